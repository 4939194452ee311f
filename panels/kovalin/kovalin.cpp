#include "kovalin.h"

namespace {
const char LAYOUT_FILE[] = "kovalin.tarn_ui";

// Room for the longest control id ("Out_64", "In_148") and its NUL.
constexpr int CONTROL_ID_CAPACITY = 8;

// Writes the id of the control of a table index at id: "Out_" and two digits for outputs 0 to
// 64, "In_" and three digits for inputs 101 to 148. Returns where its number begins (the label
// of the control is that number), or null for an index that names no control.
char* writeControlId(char (&id)[CONTROL_ID_CAPACITY], int index) {
    if (index >= 0 && index <= kovalin::OUTPUT_COUNT) {
        id[0] = 'O';
        id[1] = 'u';
        id[2] = 't';
        id[3] = '_';
        id[4] = static_cast<char>('0' + index / 10);
        id[5] = static_cast<char>('0' + index % 10);
        id[6] = '\0';
        return id + 4;
    }
    if (index >= kovalin::FIRST_INPUT && index <= kovalin::LAST_INPUT) {
        id[0] = 'I';
        id[1] = 'n';
        id[2] = '_';
        id[3] = static_cast<char>('0' + index / 100);
        id[4] = static_cast<char>('0' + index / 10 % 10);
        id[5] = static_cast<char>('0' + index % 10);
        id[6] = '\0';
        return id + 3;
    }
    return nullptr;
}
} // namespace

int kovalin::controlSlot(int index) {
    if (index >= 0 && index <= OUTPUT_COUNT) {
        return index;
    }
    if (index >= FIRST_INPUT && index <= LAST_INPUT) {
        return OUTPUT_COUNT + 1 + (index - FIRST_INPUT);
    }
    return -1;
}

kovalin::kovalin(tarn_client_callback* host, const char* path)
    : tarn_script_helper(host, path), myParam(), instance(), mainPanel(MAIN_PANEL),
      textProperty("text"), sheetProperty("statesheet"), sheetOn("alarm_alarm"),
      sheetOff("destgroup_deselected"), outputPrefix("Out_") {
    // A refused layout does not stop the panel: the labels and registrations still go out.
    (void)panelLoad(mainPanel, LAYOUT_FILE, tarn_string());
    for (int i = 0; i <= OUTPUT_COUNT; ++i) {
        outputStates[i] = 0;
    }
    // Each control is labelled with its number: "01" to "64" for "Out_01" to "Out_64", "101"
    // to "148" for "In_101" to "In_148". Output 0 has an id for its reports but no control to
    // label.
    char id[CONTROL_ID_CAPACITY];
    for (int index = 0; index <= LAST_INPUT; ++index) {
        const int slot = controlSlot(index);
        if (slot >= 0) {
            writeControlId(id, index);
            controlIds[slot] = id;
        }
    }
    for (int index = 1; index <= LAST_INPUT; ++index) {
        const int slot = controlSlot(index);
        if (slot >= 0) {
            const char* number = writeControlId(id, index);
            textSet(textProperty, tarn_string(number), mainPanel, controlIds[slot]);
        }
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
    if (!id.startsWith(outputPrefix)) {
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
    // Indices below 0, from 65 to 100 and above 148 name no control: nothing stored, nothing
    // sent.
    const int slot = controlSlot(index);
    if (slot < 0) {
        return 0;
    }
    if (index <= OUTPUT_COUNT) {
        outputStates[index] = state;
    }
    textSet(sheetProperty, state != 0 ? sheetOn : sheetOff, mainPanel, controlIds[slot]);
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
