#include "kovalin.h"

namespace {
const char LAYOUT_FILE[] = "kovalin.tarn_ui";

constexpr int OUTPUT_SLOTS = kovalin::OUTPUT_COUNT + 1;
constexpr int CONTROL_SLOTS = OUTPUT_SLOTS + (kovalin::LAST_INPUT - kovalin::FIRST_INPUT + 1);

// The ids of the controls that reports address, and their labels, as images made when
// compiling: "Out_" and two digits for outputs 0 to 64 (slots 0 to 64), then "In_" and three
// digits for inputs 101 to 148; each control is labelled with the digits at the end of its id.
// A text made from an image is one copy of fixed size, which the command that carries it reads
// back at once with copies of the same size.
struct ControlTexts {
    tarn_string::image ids[CONTROL_SLOTS];
    tarn_string::image labels[CONTROL_SLOTS];
};

constexpr ControlTexts makeControlTexts() {
    ControlTexts texts{};
    for (int slot = 0; slot < CONTROL_SLOTS; ++slot) {
        char id[8] = {};
        int at = 0;
        int number = slot;
        int digits = 2;
        if (slot < OUTPUT_SLOTS) {
            id[at++] = 'O';
            id[at++] = 'u';
            id[at++] = 't';
        } else {
            number = kovalin::FIRST_INPUT + (slot - OUTPUT_SLOTS);
            digits = 3;
            id[at++] = 'I';
            id[at++] = 'n';
        }
        id[at++] = '_';
        for (int place = digits - 1; place >= 0; --place) {
            id[at + place] = static_cast<char>('0' + number % 10);
            number /= 10;
        }
        texts.ids[slot] = tarn_string::imageOf(id);
        texts.labels[slot] = tarn_string::imageOf(id + at);
    }
    return texts;
}

constexpr ControlTexts CONTROL_TEXTS = makeControlTexts();

// The fixed texts of the commands.
constexpr tarn_string::image MAIN_PANEL_IMAGE = tarn_string::imageOf(kovalin::MAIN_PANEL);
constexpr tarn_string::image TEXT_PROPERTY = tarn_string::imageOf("text");
constexpr tarn_string::image SHEET_PROPERTY = tarn_string::imageOf("statesheet");
constexpr tarn_string::image SHEET_ON = tarn_string::imageOf("alarm_alarm");
constexpr tarn_string::image SHEET_OFF = tarn_string::imageOf("destgroup_deselected");
constexpr tarn_string::image OUTPUT_PREFIX = tarn_string::imageOf("Out_");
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
    : tarn_script_helper(host, path), myParam(), instance(), mainPanel(MAIN_PANEL_IMAGE),
      textProperty(TEXT_PROPERTY), sheetProperty(SHEET_PROPERTY), sheetOn(SHEET_ON),
      sheetOff(SHEET_OFF), outputPrefix(OUTPUT_PREFIX) {
    // A refused layout does not stop the panel: the labels and registrations still go out.
    (void)panelLoad(mainPanel, LAYOUT_FILE, tarn_string());
    for (int i = 0; i <= OUTPUT_COUNT; ++i) {
        outputStates[i] = 0;
    }
    // Each control is labelled with its number: "01" to "64" for "Out_01" to "Out_64", "101"
    // to "148" for "In_101" to "In_148". Output 0 has an id for its reports but no control to
    // label.
    for (int slot = 1; slot < CONTROL_SLOTS; ++slot) {
        textSet(textProperty, tarn_string(CONTROL_TEXTS.labels[slot]), mainPanel,
                tarn_string(CONTROL_TEXTS.ids[slot]));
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
    textSet(sheetProperty, state != 0 ? sheetOn : sheetOff, mainPanel,
            tarn_string(CONTROL_TEXTS.ids[slot]));
    return 0;
}

void kovalin::onTimer(int32_t timerId) {
    timerEnd(timerId);
}

// The lists of the replies die with the reply: their one entry becomes the reply as it is
// (toString of an expiring list hands it over), and values are moved into the fields, so a long
// parameter costs no copy beyond the one the view makes.
tarn_string kovalin::onScriptMessage(tarn_script_message& message) {
    const tarn_string head = message.head();
    tarn_string value = message.value();
    if (head == "return") {
        if (value == "all") {
            tarn_stringlist entries;
            entries << tarn_string("myParam=%1").arg(myParam);
            return static_cast<tarn_stringlist&&>(entries).toString('\n');
        }
        if (value == "myParam") {
            return tarn_string("%1=%2").arg(value).arg(myParam);
        }
        return tarn_string();
    }
    if (head == "instance" && value != instance) {
        instance = static_cast<tarn_string&&>(value);
        return tarn_string();
    }
    if (head == "myParam") {
        myParam = static_cast<tarn_string&&>(value);
        return tarn_string();
    }
    if (head == "_events") {
        tarn_stringlist entries;
        entries << tarn_string("notify=*");
        return static_cast<tarn_stringlist&&>(entries).toString('\n');
    }
    if (head == "_commands") {
        tarn_stringlist entries;
        entries << tarn_string("myParam=[value]");
        return static_cast<tarn_stringlist&&>(entries).toString('\n');
    }
    return tarn_string();
}
