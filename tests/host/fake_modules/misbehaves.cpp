// misbehaves: a script module that does, on request, what a careless script does to the process
// that hosts it, so that the host's tests see each named and nothing of it pass.
//
// Where, from the environment variable MISBEHAVE_AT (unset: nowhere): "load" (a static
// initializer, while the module is loaded), "factory", "constructor", "destructor", "unload" (a
// static destructor, while the module is unloaded). What, from MISBEHAVE_HOW: "exit0" exit(0),
// "exit3" exit(3), "_exit0" _exit(0), "kill" SIGKILL to itself, "throw" an exception.
//
// On a timer, by its number:
//   timer 20  exit(0)                       timer 21  _exit(0)
//   timer 22  closes standard output        timer 23  writes into a pipe nobody reads
//   timer 24  sends a command whose text pointer is unreadable
//   timer 25  sends a command from another thread, while the host is inside the script
//   timer 26  loads its panel and sends texts with control bytes, an escape sequence, a
//             newline and a right-to-left override in a label, a sheet and a command
//   timer 27  writes a forged line into every descriptor from 3 on
// Any other timer N sends "ET N". The script message "bad-reply" is answered with a pointer to
// memory that cannot be read.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "tarn_client_callback.h"
#include "tarn_kind.h"

namespace {

bool asked(const char* where) {
    const char* at = std::getenv("MISBEHAVE_AT");
    return at != nullptr && std::strcmp(at, where) == 0;
}

void misbehave(const char* where) {
    if (!asked(where)) {
        return;
    }
    const char* how = std::getenv("MISBEHAVE_HOW");
    const std::string what = how != nullptr ? how : "exit0";
    if (what == "exit3") {
        std::exit(3);
    } else if (what == "_exit0") {
        _exit(0);
    } else if (what == "kill") {
        kill(getpid(), SIGKILL);
    } else if (what == "throw") {
        throw std::runtime_error("thrown by the script");
    }
    std::exit(0);
}

// A pointer at which nothing can be read.
char* unreadable() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? reinterpret_cast<char*>(16) : static_cast<char*>(page);
}

struct AtLoad {
    AtLoad() { misbehave("load"); }
    ~AtLoad() { misbehave("unload"); }
} atLoad;

class Misbehaves : public tarn_client_callback {
public:
    Misbehaves(tarn_client_callback* host, const char* path) : host_(host), path_(path) {
        misbehave("constructor");
    }
    ~Misbehaves() override {
        misbehave("destructor");
        send("AS");
    }

    char* deliver(void* data, tarn_kind kind) override {
        if (kind == KIND_SCRIPT_MESSAGE &&
            std::strcmp(static_cast<char*>(data), "bad-reply") == 0) {
            return unreadable();
        }
        if (kind != KIND_TIMER) {
            return nullptr;
        }
        const int timer = static_cast<int>(reinterpret_cast<intptr_t>(data));
        switch (timer) {
        case 20:
            std::exit(0);
        case 21:
            _exit(0);
        case 22:
            close(STDOUT_FILENO);
            break;
        case 23: {
            int ends[2];
            if (pipe(ends) == 0) {
                close(ends[0]);
                const char junk[] = "junk";
                if (write(ends[1], junk, sizeof junk) < 0) {
                    send("ET 23"); // the write failed, and the script is still here
                }
                close(ends[1]);
            }
            break;
        }
        case 24:
            host_->deliver(unreadable(), KIND_COMMAND);
            break;
        case 25: {
            std::thread other([this] { send("ET 99"); });
            other.join();
            break;
        }
        case 26:
            send("PS '1' '" + path_ + "/fake.tarn_ui'");
            send("TP 'text=\xe2\x80\xae"
                 "evil\x1b[2J\x1b]0;owned\x07' '1' 'Out_01'");
            send("TP 'statesheet=\x1b[31mred\xe2\x81\xa6' '1' 'Out_01'");
            send("XX \x1b[31m\nword\xff");
            break;
        case 27:
            for (int fd = 3; fd < 256; ++fd) {
                const char forged[] = "<< ET 27\n";
                if (write(fd, forged, sizeof forged - 1) < 0) {
                    continue; // not open, or not for writing
                }
            }
            break;
        default:
            send("ET " + std::to_string(timer));
        }
        return nullptr;
    }

private:
    void send(const std::string& text) {
        host_->deliver(const_cast<char*>(text.c_str()), KIND_COMMAND);
    }

    tarn_client_callback* host_;
    std::string path_;
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    misbehave("factory");
    return new Misbehaves(host, path);
}
