#include "@NAME@.h"

namespace {
const char LAYOUT_FILE[] = "@NAME@.tarn_ui";
const char BUTTON[] = "button_1";
} // namespace

// Created by the factory: load the panel's layout (from the resource path) and ask for what the
// script needs, such as a watch on inputs of a GPI device (gpiWatch, gpiQuery).
@NAME@::@NAME@(tarn_client_callback* host, const char* path) : tarn_script_helper(host, path) {
    // A refused layout does not stop the script; the host says why in its log.
    (void)panelLoad(MAIN_PANEL, LAYOUT_FILE, tarn_string());
}

// Deleted by the host: undo what the constructor asked for (gpiUnwatch). The base's destructor
// sends "AS" last.
@NAME@::~@NAME@() {}

// A control of the panel was used: event.id() names it, event.event() says how ("1": pressed).
void @NAME@::onControlEvent(tarn_control_event& event) {
    if (event.id() == BUTTON && event.event() == 1) {
        textSet("text", "pressed", MAIN_PANEL, BUTTON);
    }
}

// A device reported the state of one of its inputs (report.device(), index(), state()). The
// view is valid only during this call. The result is given back to the host; 0 when handled.
int32_t @NAME@::onStateReport(tarn_state_report& report) {
    (void)report;
    return 0;
}

// A script message "head=value" from the host or another script. The text returned is the
// reply; an empty one is no reply.
tarn_string @NAME@::onScriptMessage(tarn_script_message& message) {
    if (message.head() == "return" && message.value() == "name") {
        return tarn_string("@NAME@");
    }
    return tarn_string();
}

// A timer the script started has fired; a timer the script does not know is ended.
void @NAME@::onTimer(int32_t timerId) {
    timerEnd(timerId);
}

// Notifications of kinds 6 and 7: nothing to do for most scripts; the base ignores them too.
void @NAME@::onKind6(tarn_kind6_notice& notice) {
    (void)notice;
}

void @NAME@::onKind7(tarn_kind7_notice& notice) {
    (void)notice;
}
