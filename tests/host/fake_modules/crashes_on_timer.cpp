// crashes_on_timer: a script module that falls over on a timer, each timer its own way, so that
// the host's tests see what a run leaves behind when its script crashes:
//   timer 7   writes through a null pointer (SIGSEGV)
//   timer 8   aborts (SIGABRT)
//   timer 9   an undefined instruction (SIGILL)
//   timer 10  an integer divided by zero (SIGFPE)
// Any other timer N sends "ET N" and returns normally.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tarn_client_callback.h"
#include "tarn_kind.h"

namespace {

int* volatile nowhere = nullptr;
volatile int zero = 0;
volatile int quotient = 0;

class CrashesOnTimer : public tarn_client_callback {
public:
    explicit CrashesOnTimer(tarn_client_callback* host) : host_(host) {}

    char* deliver(void* data, tarn_kind kind) override {
        if (kind != KIND_TIMER) {
            return nullptr;
        }
        switch (reinterpret_cast<intptr_t>(data)) {
        case 7:
            *nowhere = 7;
            break;
        case 8:
            std::abort();
        case 9:
            __builtin_trap();
        case 10:
            quotient = 10 / zero;
            break;
        default: {
            char command[32];
            std::snprintf(command, sizeof command, "ET %d",
                          static_cast<int>(reinterpret_cast<intptr_t>(data)));
            host_->deliver(command, KIND_COMMAND);
            break;
        }
        }
        return nullptr;
    }

private:
    tarn_client_callback* host_;
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char*) {
    return new CrashesOnTimer(host);
}
