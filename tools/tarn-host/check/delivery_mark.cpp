#include "check/delivery_mark.h"

#include <cstdint>
#include <cstring>

namespace tarn_host {

namespace {

// Long enough for "delivering kind -2147483648" and for a timer's "(a timer, id -2147483648)".
char ownMark[MARK_SIZE];
char* mark = ownMark;

// Appends text at at, returns the new end.
char* put(char* at, const char* text) {
    size_t length = std::strlen(text);
    std::memcpy(at, text, length);
    return at + length;
}

// Appends a signed 32-bit number in decimal, returns the new end.
char* putNumber(char* at, int32_t number) {
    uint32_t magnitude =
        number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    if (number < 0) {
        *at++ = '-';
    }
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) {
        *at++ = digits[--count];
    }
    return at;
}

// What a kind carries, in the words the reports use; null for a kind outside 1 to 7 and for
// the records of kinds 6 and 7, which carry nothing to name.
const char* wordsFor(tarn_kind kind) {
    switch (kind) {
    case KIND_STATE_REPORT:
        return "a state report";
    case KIND_CONTROL_EVENT:
        return "a control event";
    case KIND_SCRIPT_MESSAGE:
        return "a script message";
    case KIND_TIMER:
        return "a timer, id ";
    case KIND_RELEASE:
        return "a hand-back";
    default:
        return nullptr;
    }
}

} // namespace

void markDelivery(tarn_kind kind, const void* data) {
    char* at = putNumber(put(mark, "delivering kind "), kind);
    if (const char* words = wordsFor(kind)) {
        at = put(put(at, " ("), words);
        if (kind == KIND_TIMER) {
            at = putNumber(at, static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
        }
        *at++ = ')';
    }
    *at = '\0';
}

void markCall(const char* text) {
    size_t length = std::strlen(text);
    length = length < MARK_SIZE - 1 ? length : MARK_SIZE - 1;
    std::memcpy(mark, text, length);
    mark[length] = '\0';
}

void placeDeliveryMark(char* buffer) {
    std::memcpy(buffer, mark, MARK_SIZE);
    mark = buffer;
}

void clearDelivery() {
    mark[0] = '\0';
}

const char* deliveryText() {
    return mark;
}

} // namespace tarn_host
