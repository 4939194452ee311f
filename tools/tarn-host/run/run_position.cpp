/*
 * Holds the process's one RunPosition behind a pointer that placeRunPosition can move into shared
 * memory. It escapes, cuts and stores stage texts, and it describes the position without
 * allocating.
 */
#include "run/run_position.h"

#include <string>

#include "common/text_util.h"

namespace tarn_host {

namespace {

RunPosition ownPosition;
RunPosition* position = &ownPosition;

} // namespace

RunPosition& runPosition() {
    return *position;
}

void placeRunPosition(RunPosition* shared) {
    position = shared;
}

void RunPosition::keep(char (&into)[TEXT], std::string_view text) {
    // Escaped a byte at a time, so that the cut never falls inside an escape.
    size_t length = 0;
    for (char c : text) {
        const std::string shown = escapeText(std::string_view(&c, 1));
        // Stops before an escape that would not fit beside the final NUL. This keeps at most 199
        // characters and never splits an escape.
        if (length + shown.size() > TEXT - 1) {
            break;
        }
        shown.copy(into + length, shown.size());
        length += shown.size();
    }
    into[length] = '\0';
}

void RunPosition::playing(size_t step, int line, std::string_view source) {
    step_ = step;
    line_ = line;
    keep(source_, source);
    isStep_ = true;
    call_[0] = '\0';
    progressed();
}

void RunPosition::playing(std::string_view what) {
    keep(other_, what);
    isStep_ = false;
    call_[0] = '\0';
    progressed();
}

void RunPosition::calling(std::string_view crossing) {
    // The traffic's texts are escaped already; kept as they are shown.
    size_t length = crossing.size() < TEXT - 1 ? crossing.size() : TEXT - 1;
    crossing.copy(call_, length);
    call_[length] = '\0';
    progressed();
}

void RunPosition::describe(void (*write)(const char*)) const {
    if (!isStep_) {
        write(other_);
        return;
    }
    write("step ");
    writeDecimal(step_, write);
    write(" (line ");
    writeDecimal(static_cast<size_t>(line_), write);
    write(": ");
    write(source_);
    write(")");
}

std::string RunPosition::place() const {
    // describe takes a plain function pointer, so the lambda cannot capture; the target string
    // reaches it through this thread-local pointer instead.
    static thread_local std::string* text = nullptr;
    std::string described;
    text = &described;
    describe([](const char* part) { *text += part; });
    text = nullptr;
    std::string place = " in " + described;
    if (call_[0] != '\0') {
        place += std::string(", during the call: ") + call_;
    }
    return place;
}

void writeDecimal(size_t number, void (*write)(const char*)) {
    char digits[24];
    // Digits are filled backwards from the end. 24 bytes hold a 64-bit size_t's 20 digits plus the
    // NUL, and the do-while still gives "0" for zero.
    size_t at = sizeof digits;
    digits[--at] = '\0';
    do {
        digits[--at] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    write(digits + at);
}

} // namespace tarn_host
