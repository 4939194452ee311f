#include "alarm_panel.h"

namespace {
const char LAYOUT_FILE[] = "alarm_panel.tarn_ui";
const char ALARM_PREFIX[] = "alm_";
const char RAISED[] = "1";
const char ACKNOWLEDGED[] = "4";
} // namespace

alarm_panel::alarm_panel(tarn_client_callback* host, const char* path)
    : tarn_script_helper(host, path) {
    // "ActionAll" and "AckAll" are answered by the base from now on.
    alarmGroupHandling = true;
    // A refused layout does not stop the panel: the registration still goes out.
    (void)panelLoad(MAIN_PANEL, LAYOUT_FILE, tarn_string());
    const int lastInput = FIRST_INPUT + ALARM_COUNT - 1;
    gpiWatch(GPI_DEVICE, FIRST_INPUT, lastInput, false);
    gpiQuery(GPI_DEVICE, FIRST_INPUT, lastInput);
}

alarm_panel::~alarm_panel() {
    // The base's destructor sends "AS" after this.
    gpiUnwatch(GPI_DEVICE);
}

void alarm_panel::onControlEvent(tarn_control_event& event) {
    // Only events the group actions did not take arrive here. A press on one alarm control
    // acknowledges that control alone.
    if (!(event.event() == 1)) {
        return;
    }
    const tarn_string id = event.id();
    if (!id.startsWith(ALARM_PREFIX)) {
        return;
    }
    const int number = id.firstInt();
    if (number < 1 || number > ALARM_COUNT) {
        return;
    }
    textSet("alarm", "ack", MAIN_PANEL, id);
    textSet("value", ACKNOWLEDGED, MAIN_PANEL, id);
}

int32_t alarm_panel::onStateReport(tarn_state_report& report) {
    // The view is valid only during this call: read what is needed, keep nothing of it.
    if (report.device() != GPI_DEVICE || report.state() == 0) {
        return 0;
    }
    const int number = report.index() - FIRST_INPUT + 1;
    if (number < 1 || number > ALARM_COUNT) {
        return 0;
    }
    textSet("value", RAISED, MAIN_PANEL, tarn_string("alm_%1").arg(number, 0, 0, 10));
    return 0;
}

tarn_string alarm_panel::onScriptMessage(tarn_script_message& message) {
    // The one message answered: "return" with the value "alarms" lists the alarm controls the
    // host currently has. The reply is copied by the base into a buffer the host hands back.
    if (message.head() == "return" && message.value() == "alarms") {
        return controlFind(MAIN_PANEL, ALARM_PREFIX).toString(',');
    }
    return tarn_string();
}

void alarm_panel::onTimer(int32_t timerId) {
    timerEnd(timerId);
}
