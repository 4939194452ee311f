// alarm_panel: a small alarm panel, the worked example of a script built on the SDK.
//
// Panel "1" shows four alarm controls ("alm_1".."alm_4") and the buttons "ActionAll" and
// "AckAll". Inputs 101 to 104 of GPI device 675 raise the alarm of the matching control: when an
// input reports state 1, the control's "value" becomes "1" (raised). The alarm stays raised
// until it is acknowledged, either one at a time by pressing the control or all at once with
// "AckAll".
//
// The group buttons are not handled here: the script switches the base's alarm group handling
// on, so the base answers "ActionAll" (with an "alarm" message) and "AckAll" itself, before
// onControlEvent sees anything, by setting "alarm" and "value" on every "alm_" control.
#ifndef ALARM_PANEL_H
#define ALARM_PANEL_H

#include <tarn/tarn_script_helper.h>

class alarm_panel : public tarn_script_helper {
public:
    static constexpr int GPI_DEVICE = 675;
    static constexpr int ALARM_COUNT = 4;
    static constexpr int FIRST_INPUT = 101;

    alarm_panel(tarn_client_callback* host, const char* path);
    ~alarm_panel() override;

protected:
    void onControlEvent(tarn_control_event& event) override;
    int32_t onStateReport(tarn_state_report& report) override;
    tarn_string onScriptMessage(tarn_script_message& message) override;
    void onTimer(int32_t timerId) override;
};

#endif
