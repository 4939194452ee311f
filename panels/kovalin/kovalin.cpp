#include "kovalin.h"

namespace {
const char LAYOUT_FILE[] = "kovalin.tarn_ui";
const char SHEET_ON[] = "alarm_alarm";
const char SHEET_OFF[] = "destgroup_deselected";
const char OUTPUT_PREFIX[] = "Out_";
} // namespace

kovalin::kovalin(tarn_client_callback* host, const char* path)
    : tarn_script_helper(host, path), myParam(), instance() {
    // A refused layout does not stop the panel: the labels and registrations still go out.
    (void)panelLoad(MAIN_PANEL, LAYOUT_FILE, tarn_string());
    for (int i = 0; i <= OUTPUT_COUNT; ++i) {
        outputStates[i] = 0;
    }
    const tarn_string outputTemplate("Out_%1");
    const tarn_string inputTemplate("In_%1");
    const tarn_string labelTemplate("%1");
    for (int i = 1; i <= OUTPUT_COUNT; ++i) {
        textSet("text", labelTemplate.arg(i, '0', 2, 10), MAIN_PANEL,
                outputTemplate.arg(i, '0', 2, 10));
    }
    for (int i = FIRST_INPUT; i <= LAST_INPUT; ++i) {
        textSet("text", labelTemplate.arg(i, 0, 0, 10), MAIN_PANEL, inputTemplate.arg(i, 0, 0, 10));
    }
    gpiWatch(GPI_DEVICE, 1, LAST_INPUT, false);
    gpiQuery(GPI_DEVICE, 1, LAST_INPUT);
}

kovalin::~kovalin() {
    gpiUnwatch(GPI_DEVICE);
}

void kovalin::onControlEvent(tarn_control_event& event) {
    if (!(event.event() == 1)) {
        return;
    }
    const tarn_string id = event.id();
    if (!id.startsWith(OUTPUT_PREFIX)) {
        return;
    }
    // An id whose number lies outside the table ("Out_99", "Out_" without digits, or a number
    // too large for 32 bits) names no output: nothing is read and nothing is sent.
    const int index = id.firstInt();
    if (index < 0 || index > OUTPUT_COUNT) {
        return;
    }
    const uint8_t newState = outputStates[index] == 0 ? 1 : 0;
    gpiDrive(GPI_DEVICE, newState, index, true);
}

int32_t kovalin::onStateReport(tarn_state_report& report) {
    if (report.device() != GPI_DEVICE) {
        return 0;
    }
    const int32_t index = report.index();
    const int32_t state = report.state();
    const char* sheet = state != 0 ? SHEET_ON : SHEET_OFF;
    if (index < 0) {
        return 0; // no such output: nothing stored, nothing sent
    }
    // The control id written by hand: "Out_" and two digits (0 to 64) or "In_" and three
    // digits (101 to 148), the same text as the labels' ids.
    char id[8];
    if (index <= OUTPUT_COUNT) {
        outputStates[index] = state;
        id[0] = 'O';
        id[1] = 'u';
        id[2] = 't';
        id[3] = '_';
        id[4] = static_cast<char>('0' + index / 10);
        id[5] = static_cast<char>('0' + index % 10);
        id[6] = '\0';
    } else if (index >= FIRST_INPUT && index <= LAST_INPUT) {
        id[0] = 'I';
        id[1] = 'n';
        id[2] = '_';
        id[3] = static_cast<char>('0' + index / 100);
        id[4] = static_cast<char>('0' + index / 10 % 10);
        id[5] = static_cast<char>('0' + index % 10);
        id[6] = '\0';
    } else {
        return 0;
    }
    textSet("statesheet", sheet, MAIN_PANEL, tarn_string(id));
    return 0;
}

void kovalin::onTimer(int32_t timerId) {
    timerEnd(timerId);
}

tarn_string kovalin::onScriptMessage(tarn_script_message& message) {
    const tarn_string head = message.head();
    const tarn_string value = message.value();
    if (head == "return") {
        if (value == "all") {
            tarn_stringlist entries;
            entries << tarn_string("myParam=%1").arg(myParam);
            return entries.toString('\n');
        }
        if (value == "myParam") {
            return tarn_string("%1=%2").arg(value).arg(myParam);
        }
        return tarn_string();
    }
    if (head == "instance" && value != instance) {
        instance = value;
        return tarn_string();
    }
    if (head == "myParam") {
        myParam = value;
        return tarn_string();
    }
    if (head == "_events") {
        tarn_stringlist entries;
        entries << tarn_string("notify=*");
        return entries.toString('\n');
    }
    if (head == "_commands") {
        tarn_stringlist entries;
        entries << tarn_string("myParam=[value]");
        return entries.toString('\n');
    }
    return tarn_string();
}
