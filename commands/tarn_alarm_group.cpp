// The alarm group actions of tarn_script_helper.
//
// With alarmGroupHandling switched on, two control events act on every alarm control of the
// main panel (the ids that "XI '1' 'alm_'" lists) instead of reaching onControlEvent:
// - "ActionAll" whose attached message has the head "alarm": the message's value is the action;
// - "AckAll": the action "4", the acknowledge level.
// Each alarm control then gets "alarm" set to the action and, for a level, "value" too:
// - "ack" and any one-character action whose toInt() is 4: the acknowledge level. "value" is
//   read back and set to "4" unless it reads 0, 2, 3, 4 or 5 (a value that cannot be read
//   converts to 0 and is kept);
// - any other one-character action: "value" is set to its toInt() in decimal (a character that
//   is not a digit converts to 0);
// - anything else, the empty action included: nothing more.
// The list of alarm controls is asked for afresh by every action and lives only for its call.
#include "tarn_script_helper.h"

namespace {

constexpr int NO_LEVEL = -1;
constexpr int ACKNOWLEDGE_LEVEL = 4;

int levelOf(const tarn_string& action) {
    if (action == "ack") {
        return ACKNOWLEDGE_LEVEL;
    }
    if (action.length() == 1) {
        return action.toInt();
    }
    return NO_LEVEL;
}

// The values that an acknowledge leaves alone.
bool keepsValueOnAcknowledge(int value) {
    return value == 0 || value == 2 || value == 3 || value == 4 || value == 5;
}

} // namespace

bool tarn_script_helper::alarmGroupFilter(tarn_control_event& event) {
    if (!alarmGroupHandling) {
        return false;
    }
    const tarn_string id = event.id();
    if (id == "ActionAll") {
        // The message is looked at only for "ActionAll", its value only when the head matched.
        if (event.messageHead() == "alarm") {
            alarmGroupApply(event.messageValue());
            return true;
        }
        return false;
    }
    if (id == "AckAll") {
        alarmGroupApply(tarn_string("4"));
        return true;
    }
    return false;
}

void tarn_script_helper::alarmGroupApply(const tarn_string& action) {
    const int level = levelOf(action);
    const tarn_string panel(MAIN_PANEL);
    const tarn_stringlist controls = controlFind(panel, tarn_string("alm_"));
    if (controls.count() == 0) {
        return;
    }
    const tarn_string alarmProperty("alarm");
    const tarn_string valueProperty("value");
    const tarn_string levelText(level, 0, 0, 10);
    const tarn_string acknowledgeText("4");
    tarn_string readBack;
    for (tarn_stringlistIterator it = controls.begin(); it != controls.end(); ++it) {
        const tarn_string& control = *it;
        textSet(alarmProperty, action, panel, control);
        if (level == ACKNOWLEDGE_LEVEL) {
            textGet(valueProperty, panel, control, readBack);
            if (!keepsValueOnAcknowledge(readBack.toInt())) {
                textSet(valueProperty, acknowledgeText, panel, control);
            }
        } else if (level != NO_LEVEL) {
            textSet(valueProperty, levelText, panel, control);
        }
    }
}
