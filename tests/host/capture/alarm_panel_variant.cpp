// alarm_panel_variant: the example alarm_panel with one press answered otherwise, for replay's
// tests: a press on "alm_2" acknowledges it with the value "5" where alarm_panel writes "4".
// Built three times (capture_tests.cmake): ALARM_VARIANT 0 answers so; 1 crashes there (a store
// through a null pointer); 2 never returns from that press.
#include "alarm_panel.h"

namespace {

class alarm_panel_variant : public alarm_panel {
public:
    alarm_panel_variant(tarn_client_callback* host, const char* path) : alarm_panel(host, path) {}

protected:
    void onControlEvent(tarn_control_event& event) override {
        if (!(event.id() == "alm_2") || !(event.event() == 1)) {
            alarm_panel::onControlEvent(event);
            return;
        }
        if (ALARM_VARIANT == 1) {
            *static_cast<volatile int*>(nullptr) = 1;
        }
        if (ALARM_VARIANT == 2) {
            for (volatile int spin = 0;; spin = spin + 1) {
            }
        }
        textSet("alarm", "ack", MAIN_PANEL, event.id());
        textSet("value", "5", MAIN_PANEL, event.id());
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback* TARN_CDECL
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new alarm_panel_variant(host, path);
}
