// Broken on purpose: timer 7 makes it write through a null pointer, and nothing else does.
// Every check that delivers the common notifications (timer 7 among them) crashes on it; the
// reason of each must name that delivery, not only what a crash in the check most often means.
#include "test_panel.h"

namespace {

int* volatile nowhere = nullptr;

class crashes_on_timer : public test_panel {
public:
    using test_panel::test_panel;

protected:
    void onTimer(int32_t timerId) override {
        if (timerId == 7) {
            *nowhere = 7;
        }
        test_panel::onTimer(timerId);
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new crashes_on_timer(host, path);
}
