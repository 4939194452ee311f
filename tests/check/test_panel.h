// test_panel: a small, sound script on the script base, from which the deliberately broken
// modules of the tarn-host check tests are made, each by overriding one thing.
//
// It switches the base's alarm group handling on (so that "AckAll" and "ActionAll" make the
// base send "XI" and "TG"), loads a layout, watches and polls inputs 1 to 8 of GPI device 675,
// reflects reports on "alm_N" controls, reads a control's value back when it is pressed, lists
// its alarms for the message "return=alarms" and ends every timer. Its deletion sends "GU 675",
// and the base "AS" after it.
#ifndef TARN_TEST_PANEL_H
#define TARN_TEST_PANEL_H

#include "tarn_script_helper.h"

class test_panel : public tarn_script_helper {
public:
    static constexpr int GPI_DEVICE = 675;

    test_panel(tarn_client_callback* host, const char* path);
    ~test_panel() override;

protected:
    void onControlEvent(tarn_control_event& event) override;
    int32_t onStateReport(tarn_state_report& report) override;
    tarn_string onScriptMessage(tarn_script_message& message) override;
    void onTimer(int32_t timerId) override;

    // A pressed alarm control's value is read back; the sound way goes through textGet.
    virtual void readBack(const tarn_string& id);

    // The broken ways go round it: asks the host for the control's value with a "TG" command
    // of its own and returns the host's reply as it came (null included), which is then the
    // caller's to hand back with KIND_RELEASE, or not. Null when there is no host.
    char* askValue(const tarn_string& id);
};

#endif
