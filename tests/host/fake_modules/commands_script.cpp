// commands_script: a script module unlike kovalin, for the tests of what serve's page offers as
// examples: it loads commands.tarn_ui (its own control ids, a long label) and lists its messages
// in its reply to "_commands". The environment variable COMMANDS_HOW changes that reply: "none"
// no reply, "crash" a SIGSEGV, "hang" no return, "spawn" a child process that sleeps (its pid
// written to the file COMMANDS_PID_FILE names) and then no return.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarn_client_callback.h"
#include "tarn_records.h"

namespace {

class CommandsScript : public tarn_client_callback {
public:
    CommandsScript(tarn_client_callback* host, const char* path) : host_(host) {
        send("PS '1' '" + std::string(path) + "/commands.tarn_ui'");
    }
    ~CommandsScript() override { send("AS"); }

    char* deliver(void* data, tarn_kind kind) override {
        if (kind == KIND_RELEASE) {
            std::free(data);
            return nullptr;
        }
        if (kind != KIND_SCRIPT_MESSAGE || std::strcmp(static_cast<char*>(data), "_commands")) {
            return nullptr;
        }
        const char* how = std::getenv("COMMANDS_HOW");
        const std::string mode = how == nullptr ? "" : how;
        if (mode == "none") {
            return nullptr;
        }
        if (mode == "crash") {
            raise(SIGSEGV);
        }
        if (mode == "spawn") {
            const pid_t child = fork();
            if (child == 0) {
                for (;;) {
                    pause();
                }
            }
            if (FILE* file = std::fopen(std::getenv("COMMANDS_PID_FILE"), "w")) {
                std::fprintf(file, "%d\n", static_cast<int>(child));
                std::fclose(file);
            }
        }
        if (mode == "hang" || mode == "spawn") {
            for (;;) {
                pause();
            }
        }
        return reply("cue=[number]\n  rundown=start \n\ncue=[number],\xE2\x80\xAE"
                     "evil=1");
    }

private:
    char* send(const std::string& text) {
        return host_->deliver(const_cast<char*>(text.c_str()), KIND_COMMAND);
    }

    static char* reply(const std::string& text) {
        char* r = static_cast<char*>(std::malloc(text.size() + 1));
        std::memcpy(r, text.c_str(), text.size() + 1);
        return r;
    }

    tarn_client_callback* host_;
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new CommandsScript(host, path);
}
