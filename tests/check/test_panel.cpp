/*
 * Construction loads the layout and starts watching and polling GPI inputs 1 to 8. State reports
 * then feed the matching alm_N control's value, and pressing such a control writes its alarm and
 * reads the value back through the base.
 */
#include "test_panel.h"

test_panel::test_panel(tarn_client_callback* host, const char* path)
    : tarn_script_helper(host, path) {
    alarmGroupHandling = true;
    (void)panelLoad(MAIN_PANEL, "test_panel.tarn_ui", tarn_string());
    gpiWatch(GPI_DEVICE, 1, 8, false);
    gpiQuery(GPI_DEVICE, 1, 8);
}

test_panel::~test_panel() {
    gpiUnwatch(GPI_DEVICE);
}

void test_panel::onControlEvent(tarn_control_event& event) {
    const tarn_string id = event.id();
    // Only event "1" on a control whose id starts with alm_ counts; everything else is ignored.
    if (!(event.event() == 1) || !id.startsWith("alm_")) {
        return;
    }
    textSet("alarm", "ack", MAIN_PANEL, id);
    readBack(id);
}

void test_panel::readBack(const tarn_string& id) {
    tarn_string value;
    textGet("value", MAIN_PANEL, id, value);
}

char* test_panel::askValue(const tarn_string& id) {
    if (host == nullptr) {
        return nullptr;
    }
    tarn_string text = tarn_string("TG '1' '%1' 'value'").arg(id);
    return host->deliver(const_cast<char*>(static_cast<const char*>(text)), KIND_COMMAND);
}

int32_t test_panel::onStateReport(tarn_state_report& report) {
    // Reports from other devices, or with indexes outside 1 to 8, are ignored. Index 3 with a
    // nonzero state sets alm_3's value to "1", and a zero state sets it to "0".
    if (report.device() != GPI_DEVICE || report.index() < 1 || report.index() > 8) {
        return 0;
    }
    textSet("value", report.state() != 0 ? "1" : "0", MAIN_PANEL,
            tarn_string("alm_%1").arg(report.index(), 0, 0, 10));
    return 0;
}

tarn_string test_panel::onScriptMessage(tarn_script_message& message) {
    if (message.head() == "return" && message.value() == "alarms") {
        return controlFind(MAIN_PANEL, "alm_").toString(',');
    }
    if (message.head() == "name") {
        return "test_panel";
    }
    return tarn_string();
}

void test_panel::onTimer(int32_t timerId) {
    timerEnd(timerId);
}
