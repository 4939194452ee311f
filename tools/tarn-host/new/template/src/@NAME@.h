// @NAME@: a panel script. The host creates it through the factory (@NAME@_factory.cpp) once per
// panel instance, delivers notifications to the handlers below and deletes it when the panel
// closes. The base class, tarn_script_helper, decodes the notifications and offers the commands
// a script sends to its host (panelLoad, textSet, gpiWatch, timerEnd, ...).
#ifndef @NAME_UPPER@_H
#define @NAME_UPPER@_H

#include <tarn/tarn_script_helper.h>

class @NAME@ : public tarn_script_helper {
public:
    @NAME@(tarn_client_callback* host, const char* path);
    ~@NAME@() override;

protected:
    void onControlEvent(tarn_control_event& event) override;
    int32_t onStateReport(tarn_state_report& report) override;
    tarn_string onScriptMessage(tarn_script_message& message) override;
    void onTimer(int32_t timerId) override;
    void onKind6(tarn_kind6_notice& notice) override;
    void onKind7(tarn_kind7_notice& notice) override;
};

#endif
