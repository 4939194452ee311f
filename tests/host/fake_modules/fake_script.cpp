// fake_script: a script module for the host's tests that breaks or keeps the host contract on
// request. Its script messages name what it does:
//   "tg"            asks TG for Out_01's text, hands the reply back, replies "got:<text>"
//   "tg-twice"      hands a TG reply back twice
//   "tg-keep"       keeps a TG reply (hands it back on "give-back")
//   "xi=PREFIX"     asks XI for PREFIX, replies with the list it got (or "none")
//   "release-bogus" hands back a pointer the host never gave
//   "release-ps"    hands back the result of a PS
//   "kind9"         sends kind 9 to the host
//   "send=TEXT"     sends TEXT as a command
//   "drive"         sends "GS 675 5 1 1" and then "TP 'text=after' '1' 'Out_01'"
//   "version"       replies the module's version: "1", or what FAKE_SCRIPT_VERSION says (the
//                   module fake_script_v2 is this file built with "2", a module that behaves
//                   differently for the tests that load another module in its place)
// A state report sets the statesheet of Out_0<index> to "on" or "off"; built with
// FAKE_SCRIPT_OTHERWISE (fake_script_otherwise), "lit" for "on": a script that behaves otherwise
// in that one thing, for the tests that replay a recording against another module.
// Every notification checks that it does not arrive while another is running; if one does, it
// sends "XX nested", which the host reports as an unknown command.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarn_client_callback.h"
#include "tarn_records.h"

#ifndef FAKE_SCRIPT_VERSION
#define FAKE_SCRIPT_VERSION "1"
#endif

namespace {

class FakeScript : public tarn_client_callback {
public:
    FakeScript(tarn_client_callback* host, const char* path) : host_(host), path_(path) {
        std::string ps = "PS '1' '" + path_ + "/fake.tarn_ui'";
        send(ps);
        send("GR 675 1 8");
        send("GP 675 1 3");
    }
    ~FakeScript() override {
        send("GU 675");
        send("AS");
    }

    char* deliver(void* data, tarn_kind kind) override {
        if (busy_) {
            send("XX nested");
        }
        busy_ = true;
        char* result = handle(data, kind);
        busy_ = false;
        return result;
    }

private:
    char* send(const std::string& text) {
        return host_ == nullptr ? nullptr
                                : host_->deliver(const_cast<char*>(text.c_str()), KIND_COMMAND);
    }

    char* reply(const std::string& text) {
        char* r = static_cast<char*>(std::malloc(text.size() + 1));
        std::memcpy(r, text.c_str(), text.size() + 1);
        return r;
    }

    char* handle(void* data, tarn_kind kind) {
        if (kind == KIND_RELEASE) {
            std::free(data);
            return nullptr;
        }
#ifdef FAKE_SCRIPT_OTHERWISE
        const char* const on = "lit";
#else
        const char* const on = "on";
#endif
        if (kind == KIND_STATE_REPORT) {
            const tarn_state_report_record* r = static_cast<const tarn_state_report_record*>(data);
            send(std::string("TP 'statesheet=") + (r->state != 0 ? on : "off") + "' '1' 'Out_0" +
                 std::to_string(r->index) + "'");
            return nullptr;
        }
        if (kind == KIND_CONTROL_EVENT) {
            const tarn_control_event_record* e =
                static_cast<const tarn_control_event_record*>(data);
            send("TP 'text=" + std::string(e->event) + "/" + e->message->head + "/" +
                 e->message->value + "' '1' '" + e->id + "'");
            return nullptr;
        }
        if (kind != KIND_SCRIPT_MESSAGE) {
            return nullptr;
        }
        std::string message = static_cast<const char*>(data);
        if (message == "tg" || message == "tg-twice" || message == "tg-keep") {
            char* r = send("TG '1' 'Out_01' 'text'");
            if (r == nullptr) {
                return reply("got:null");
            }
            std::string copy = r;
            if (message == "tg-keep") {
                kept_ = r;
                return nullptr;
            }
            host_->deliver(r, KIND_RELEASE);
            if (message == "tg-twice") {
                host_->deliver(r, KIND_RELEASE);
            }
            return reply("got:" + copy);
        }
        if (message == "give-back" && kept_ != nullptr) {
            host_->deliver(kept_, KIND_RELEASE);
            kept_ = nullptr;
            return nullptr;
        }
        if (message.rfind("xi=", 0) == 0) {
            char* r = send("XI '1' '" + message.substr(3) + "'");
            if (r == nullptr) {
                return reply("none");
            }
            std::string copy = r;
            host_->deliver(r, KIND_RELEASE);
            return reply(copy);
        }
        if (message == "release-bogus") {
            static char mine[] = "mine";
            host_->deliver(mine, KIND_RELEASE);
            return nullptr;
        }
        if (message == "release-ps") {
            char* r = send("PS '1' '" + path_ + "/fake.tarn_ui'");
            host_->deliver(r, KIND_RELEASE);
            return nullptr;
        }
        if (message == "kind9") {
            host_->deliver(nullptr, 9);
            return nullptr;
        }
        if (message.rfind("send=", 0) == 0) {
            send(message.substr(5));
            return nullptr;
        }
        if (message == "version") {
            return reply(FAKE_SCRIPT_VERSION);
        }
        if (message == "drive") {
            send("GS 675 5 1 1");
            send("TP 'text=after' '1' 'Out_01'");
            return nullptr;
        }
        return nullptr;
    }

    tarn_client_callback* host_;
    std::string path_;
    bool busy_ = false;
    char* kept_ = nullptr;
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new FakeScript(host, path);
}
