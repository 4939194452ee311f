/*
 * Hand-written counterparts of a script's hot paths: each composes its command texts into a stack
 * buffer with put, putInt and putFilled and hands them to the host through send, which
 * NUL-terminates and delivers them as KIND_COMMAND. FloorScript sends 115 texts when built (PS,
 * the 112 TP texts of the controls, GR, GP) and 2 when destroyed (GU, AS). Its deliver routes
 * state reports, control events and script messages, and frees its own replies when the host hands
 * them back with KIND_RELEASE. floorControlFind, floorAlarmGroup (which calls floorControlFind)
 * and floorParseCopy stand alone, taking the host as an argument. All heap use goes through
 * floor_runtime.
 */
#include "floor.h"

#include "floor_runtime.h"

namespace {

// The device number of every GR, GP, GU and GS text, and the only device whose state reports are
// acted on.
constexpr int32_t GPI_DEVICE = 675;

// A literal piece: a copy of known size, which the compiler makes a few stores.
template <size_t N> inline char* put(char* out, const char (&literal)[N]) {
    // N counts the literal's terminating NUL, so "GS " (N = 4) writes 3 bytes; no NUL is written
    // here, send adds it.
    __builtin_memcpy(out, literal, N - 1);
    return out + N - 1;
}

inline char* put(char* out, const char* text, size_t length) {
    floor_runtime::copy(out, text, length);
    return out + length;
}

// Plain signed decimal.
inline char* putInt(char* out, int32_t value) {
    // The magnitude is taken in unsigned arithmetic so that INT32_MIN, whose magnitude 2147483648
    // has no int32_t form, still negates correctly by wrap-around.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    // Ten digits cover the largest magnitude, 4294967295.
    char digits[10];
    int count = 0;
    // The do-while writes "0" for zero; digits come least significant first and are reversed
    // below, so 675 is stored as '5','7','6' and written "675".
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0);
    while (count > 0) {
        *out++ = digits[--count];
    }
    return out;
}

// Zero-filled to width digits (the value has at most that many).
inline char* putFilled(char* out, uint32_t value, int width) {
    // Fills from the right: 7 at width 2 gives "07", 101 at width 3 gives "101"; digits beyond
    // width would be dropped.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    }
    return out + width;
}

// end must leave one byte of the buffer for the NUL; any reply the host returns for a command is
// ignored.
inline void send(tarn_client_callback* host, char* buffer, char* end) {
    *end = '\0';
    host->deliver(buffer, KIND_COMMAND);
}

// The host's records, as the component reads them.
struct StateRecord {
    // Read by casting the host's data, so field order and widths must match the host's record.
    int32_t device;
    int32_t hostWord;
    int32_t index;
    int32_t state;
};

struct EventRecord {
    int32_t hostWord0;
    int32_t hostWord1;
    const char* event;
    const char* id;
    const void* message;
};

// Lengths are compared first, so a head that only begins with the literal, such as "returnX", does
// not match "return".
inline bool same(const char* text, size_t length, const char* literal) {
    const size_t literalLength = floor_runtime::length(literal);
    return length == literalLength && floor_runtime::same(text, literal, length);
}

// The reply is returned from deliver and comes back through KIND_RELEASE, where it is released;
// null means no reply.
char* reply(const char* first, size_t firstLength, const char* second, size_t secondLength) {
    char* text = static_cast<char*>(floor_runtime::allocate(firstLength + secondLength + 1));
    if (text == nullptr) {
        return nullptr;
    }
    floor_runtime::copy(text, first, firstLength);
    floor_runtime::copy(text + firstLength, second, secondLength);
    text[firstLength + secondLength] = '\0';
    return text;
}

// An id "alm_k" into a TP/TG text.
char* putText(char* out, const char* text) {
    return put(out, text, floor_runtime::length(text));
}

} // namespace

// Output controls are Out_01..Out_64 and inputs In_101..In_148; i = 5 sends "TP 'text=05' '1'
// 'Out_05'". The 64-byte buffer fits the longest text.
FloorScript::FloorScript(tarn_client_callback* host) : host_(host) {
    char buffer[64];
    char* out = put(buffer, "PS '1' 'kovalin.tarn_ui'");
    send(host_, buffer, out);
    // 65 entries so that any index 0..64 accepted by stateReport and controlEvent can be used
    // directly.
    for (int i = 0; i <= 64; ++i) {
        outputStates_[i] = 0;
    }
    for (uint32_t i = 1; i <= 64; ++i) {
        out = put(buffer, "TP 'text=");
        out = putFilled(out, i, 2);
        out = put(out, "' '1' 'Out_");
        out = putFilled(out, i, 2);
        out = put(out, "'");
        send(host_, buffer, out);
    }
    for (uint32_t i = 101; i <= 148; ++i) {
        out = put(buffer, "TP 'text=");
        out = putFilled(out, i, 3);
        out = put(out, "' '1' 'In_");
        out = putFilled(out, i, 3);
        out = put(out, "'");
        send(host_, buffer, out);
    }
    out = put(buffer, "GR ");
    out = putInt(out, GPI_DEVICE);
    out = put(out, " 1 148");
    send(host_, buffer, out);
    out = put(buffer, "GP ");
    out = putInt(out, GPI_DEVICE);
    out = put(out, " 1 148");
    send(host_, buffer, out);
}

FloorScript::~FloorScript() {
    char buffer[16];
    char* out = put(buffer, "GU ");
    out = putInt(out, GPI_DEVICE);
    send(host_, buffer, out);
    out = put(buffer, "AS");
    send(host_, buffer, out);
}

// Being noexcept, a null result makes the new-expression yield null without running the
// constructor, so floorCreate then returns null.
void* FloorScript::operator new(size_t size) noexcept {
    return floor_runtime::allocate(size);
}

void FloorScript::operator delete(void* block) noexcept {
    floor_runtime::release(block);
}

tarn_client_callback* floorCreate(tarn_client_callback* host) {
    return new FloorScript(host);
}

// Kinds other than the four handled are ignored with no reply.
char* FloorScript::deliver(void* data, tarn_kind kind) {
    switch (kind) {
    case KIND_STATE_REPORT:
        stateReport(data);
        return nullptr;
    case KIND_CONTROL_EVENT:
        controlEvent(data);
        return nullptr;
    case KIND_SCRIPT_MESSAGE:
        return scriptMessage(static_cast<const char*>(data));
    case KIND_RELEASE:
        floor_runtime::release(data);
        return nullptr;
    default:
        return nullptr;
    }
}

// Example: index 3, state 1 sends "TP 'statesheet=alarm_alarm' '1' 'Out_03'" and records 1 for
// output 3.
void FloorScript::stateReport(const void* data) {
    const StateRecord* record = static_cast<const StateRecord*>(data);
    // The negative check keeps the outputStates_ store within 0..64.
    if (record->device != GPI_DEVICE || record->index < 0) {
        return;
    }
    const int32_t index = record->index;
    char buffer[64];
    char* out = put(buffer, "TP 'statesheet=");
    if (record->state != 0) {
        out = put(out, "alarm_alarm");
    } else {
        out = put(out, "destgroup_deselected");
    }
    if (index <= 64) {
        outputStates_[index] = record->state;
        out = put(out, "' '1' 'Out_");
        out = putFilled(out, static_cast<uint32_t>(index), 2);
    } else if (index >= 101 && index <= 148) {
        out = put(out, "' '1' 'In_");
        out = putFilled(out, static_cast<uint32_t>(index), 3);
    } else {
        return;
    }
    out = put(out, "'");
    send(host_, buffer, out);
}

// A toggle: sends GS with 1 when the last reported state of the output is 0, else 0. outputStates_
// changes only when the resulting state report arrives.
void FloorScript::controlEvent(const void* data) {
    const EventRecord* record = static_cast<const EventRecord*>(data);
    const char* event = record->event;
    if (event[0] != '1' || event[1] != '\0') {
        return;
    }
    const char* id = record->id;
    if (!floor_runtime::startsWith(id, "Out_", 4)) {
        return;
    }
    const char* digit = id + 4;
    while (*digit != '\0' && (*digit < '0' || *digit > '9')) {
        ++digit;
    }
    uint32_t index = 0;
    const char* start = digit;
    // Stopping once index passes 64 keeps long digit runs from overflowing: "Out_123" reads 1, 12,
    // 123, stops and is rejected below; "Out_07" gives 7.
    for (; *digit >= '0' && *digit <= '9' && index <= 64; ++digit) {
        index = index * 10u + static_cast<uint32_t>(*digit - '0');
    }
    if (digit == start || index > 64) {
        return;
    }
    char buffer[32];
    char* out = put(buffer, "GS ");
    out = putInt(out, GPI_DEVICE);
    out = put(out, " ");
    out = putInt(out, static_cast<int32_t>(index));
    out = put(out, outputStates_[index] == 0 ? " 1 1" : " 0 1");
    send(host_, buffer, out);
}

// Examples: "myParam=abc" has head "myParam" and value "abc"; "instance.x=y" has head "instance"
// and value "y"; "return=all" replies "myParam=" plus the stored parameter.
char* FloorScript::scriptMessage(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    // The head runs to the first '.' or '='; the value follows the first '=' unless 32 dots
    // came before it.
    size_t headLength = 0;
    while (text[headLength] != '\0' && text[headLength] != '.' && text[headLength] != '=') {
        ++headLength;
    }
    const char* value = "";
    size_t valueLength = 0;
    int dots = 0;
    for (const char* at = text + headLength; *at != '\0' && dots < 32; ++at) {
        if (*at == '.') {
            ++dots;
        } else if (*at == '=') {
            value = at + 1;
            valueLength = floor_runtime::length(value);
            break;
        }
    }
    if (same(text, headLength, "return")) {
        if (same(value, valueLength, "all") || same(value, valueLength, "myParam")) {
            return reply("myParam=", 8, myParam_.text(), myParam_.length);
        }
        return nullptr;
    }
    // An equal instance value falls through, matches no later head, and also returns null.
    if (same(text, headLength, "instance") && !instance_.equals(value, valueLength)) {
        instance_.set(value, valueLength);
        return nullptr;
    }
    if (same(text, headLength, "myParam")) {
        myParam_.set(value, valueLength);
        return nullptr;
    }
    if (same(text, headLength, "_events")) {
        return reply("notify=*", 8, "", 0);
    }
    if (same(text, headLength, "_commands")) {
        return reply("myParam=[value]", 15, "", 0);
    }
    return nullptr;
}

FloorScript::Parameter::~Parameter() {
    floor_runtime::release(block);
}

bool FloorScript::Parameter::equals(const char* value, size_t valueLength) const {
    return valueLength == length && floor_runtime::same(value, text(), length);
}

// Values of 0..63 characters go inside; longer ones go to block, grown only past capacity. Setting
// 100 characters allocates 101 bytes; then 80 reuses it; then 10 releases it so text() returns
// inside. On allocation failure the old value stays.
void FloorScript::Parameter::set(const char* value, size_t valueLength) {
    char* to = inside;
    if (valueLength >= sizeof inside) {
        if (valueLength > capacity) {
            char* grown = static_cast<char*>(floor_runtime::allocate(valueLength + 1));
            if (grown == nullptr) {
                return;
            }
            floor_runtime::release(block);
            block = grown;
            capacity = valueLength;
        }
        to = block;
    } else if (block != nullptr) {
        floor_runtime::release(block);
        block = nullptr;
        capacity = 0;
    }
    floor_runtime::copy(to, value, valueLength);
    to[valueLength] = '\0';
    length = valueLength;
}

// Runs whether or not floorControlFind filled the list.
FloorIdList::~FloorIdList() {
    floor_runtime::release(text);
    floor_runtime::release(starts);
}

// The reply is a comma-separated list of ids. "alm_1,,alm_2" (length 12) gives pieces 3, starts
// {0, 7} and count 2, since the empty piece between the commas is skipped.
void floorControlFind(tarn_client_callback* host, const char* panel, const char* prefix,
                      FloorIdList& ids) {
    char buffer[256];
    char* out = put(buffer, "XI '");
    out = putText(out, panel);
    out = put(out, "' '");
    out = putText(out, prefix);
    out = put(out, "'");
    *out = '\0';
    char* answer = host->deliver(buffer, KIND_COMMAND);
    // No reply leaves the list empty.
    if (answer == nullptr) {
        return;
    }
    const size_t length = floor_runtime::length(answer);
    ids.text = static_cast<char*>(floor_runtime::allocate(length + 1));
    if (ids.text == nullptr) {
        host->deliver(answer, KIND_RELEASE);
        return;
    }
    floor_runtime::copy(ids.text, answer, length + 1);
    // The host's reply is handed back as soon as it is copied; all later work uses the copy.
    host->deliver(answer, KIND_RELEASE);
    // One more piece than commas: an upper bound on the ids, so starts cannot overflow.
    size_t pieces = 1;
    for (size_t at = 0; at < length; ++at) {
        pieces += ids.text[at] == ',' ? 1 : 0;
    }
    ids.starts = static_cast<uint32_t*>(floor_runtime::allocate(pieces * sizeof(uint32_t)));
    // On failure the text stays with count 0, and the destructor releases it.
    if (ids.starts == nullptr) {
        return;
    }
    size_t start = 0;
    for (size_t at = 0; at <= length; ++at) {
        if (at < length && ids.text[at] != ',') {
            continue;
        }
        ids.text[at] = '\0';
        if (at > start) { // empty pieces name no control
            ids.starts[ids.count++] = static_cast<uint32_t>(start);
        }
        start = at + 1;
    }
}

// Level: "ack" gives 4, a single digit gives that digit, any other single character 0, anything
// else -1, which sets only the alarm text. A single "4" therefore takes the same path as "ack".
// Action "3" sends "TP 'alarm=3' '1' 'alm_1'" then "TP 'value=3' '1' 'alm_1'" per id.
void floorAlarmGroup(tarn_client_callback* host, const char* action) {
    const size_t actionLength = floor_runtime::length(action);
    int level = -1;
    if (same(action, actionLength, "ack")) {
        level = 4;
    } else if (actionLength == 1) {
        level = action[0] >= '0' && action[0] <= '9' ? action[0] - '0' : 0;
    }
    FloorIdList ids;
    floorControlFind(host, "1", "alm_", ids);
    char buffer[256];
    char levelText[12];
    // The level's decimal text is built once and reused for every id.
    const size_t levelLength = static_cast<size_t>(putInt(levelText, level) - levelText);
    for (size_t i = 0; i < ids.count; ++i) {
        const char* id = ids.text + ids.starts[i];
        const size_t idLength = floor_runtime::length(id);
        char* out = put(buffer, "TP 'alarm=");
        out = put(out, action, actionLength);
        out = put(out, "' '1' '");
        out = put(out, id, idLength);
        out = put(out, "'");
        send(host, buffer, out);
        if (level == 4) {
            out = put(buffer, "TG '1' '");
            out = put(out, id, idLength);
            out = put(out, "' 'value'");
            *out = '\0';
            char* answer = host->deliver(buffer, KIND_COMMAND);
            int value = 0;
            if (answer != nullptr) {
                // "value=<sign><digits>" read in place, then handed back.
                if (floor_runtime::startsWith(answer, "value=", 6)) {
                    // "value=-7" reads -7; "value=" or any non-digit gives 0, as does no reply.
                    const char* digits = answer + 6;
                    const bool negative = *digits == '-';
                    if (*digits == '-' || *digits == '+') {
                        ++digits;
                    }
                    bool valid = *digits != '\0';
                    for (const char* at = digits; *at != '\0'; ++at) {
                        if (*at < '0' || *at > '9') {
                            valid = false;
                            break;
                        }
                        value = value * 10 + (*at - '0');
                    }
                    value = valid ? (negative ? -value : value) : 0;
                }
                host->deliver(answer, KIND_RELEASE);
            }
            // Values 0 and 2..5 are left as they are; any other, such as 1, 6 or -7, is set to 4.
            if (!(value == 0 || value == 2 || value == 3 || value == 4 || value == 5)) {
                out = put(buffer, "TP 'value=4' '1' '");
                out = put(out, id, idLength);
                out = put(out, "'");
                send(host, buffer, out);
            }
        } else if (level != -1) {
            out = put(buffer, "TP 'value=");
            out = put(out, levelText, levelLength);
            out = put(out, "' '1' '");
            out = put(out, id, idLength);
            out = put(out, "'");
            send(host, buffer, out);
        }
    }
}

// keep makes the copy observable, so the allocation and copy are not optimised away before the
// release.
void floorParseCopy(const char* text) {
    const size_t length = floor_runtime::length(text);
    char* copy = static_cast<char*>(floor_runtime::allocate(length + 1));
    if (copy == nullptr) {
        return;
    }
    floor_runtime::copy(copy, text, length + 1);
    floor_runtime::keep(copy);
    floor_runtime::release(copy);
}
