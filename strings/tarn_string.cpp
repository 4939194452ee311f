// tarn_string: see tarn_string.h for the decided behaviours.
//
// Invariant after every public operation: the text lives in room_ exactly when it fits there
// (length_ <= INLINE_CAPACITY). Otherwise room_ holds the address of a block of capacity + 1
// bytes from the platform heap and that capacity, and length_ <= capacity. Every text ends in a
// NUL at [length_] and holds no other NUL, since all input is NUL-terminated text.
#include "tarn_string.h"

#include "internal/tarn_text_rules.h"
#include "tarn_platform.h"

namespace {

// Longest text an object holds. Far enough below the unsigned limit that length + 1, twice a
// capacity and the sums made while joining never wrap, on 32-bit targets as well.
constexpr unsigned MAX_LENGTH = 0x7FFFFFF0u;

// First heap block of a text that grows out of the object: room for twice the inline text, so
// that the next few appends do not reallocate again.
constexpr unsigned FIRST_HEAP_CAPACITY = 2 * tarn_string::INLINE_CAPACITY + 1;

constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";

char* allocateText(unsigned capacity) {
    return static_cast<char*>(tarn_platform_alloc(static_cast<size_t>(capacity) + 1));
}

// value * 10 + digit, held at limit instead of passing it (value is at most limit, so the
// 64-bit sum cannot wrap).
uint32_t addDigit(uint32_t value, char digit, uint32_t limit) {
    const uint64_t next = static_cast<uint64_t>(value) * 10u + static_cast<uint32_t>(digit - '0');
    return next > limit ? limit : static_cast<uint32_t>(next);
}

// True when the first size bytes of left and right are the same. Short texts (prefixes,
// numbers) are compared a byte at a time, which costs less than a call and, unlike a wide load,
// need not wait for bytes stored a moment ago; long ones go to the platform's compare.
bool sameBytes(const char* left, const char* right, unsigned size) {
    if (size > 16) {
        return tarn_platform_compare(left, right, size) == 0;
    }
    for (unsigned i = 0; i < size; ++i) {
        if (left[i] != right[i]) {
            return false;
        }
    }
    return true;
}

// Length of a NUL-terminated text, or a value beyond MAX_LENGTH for a text too long to hold.
unsigned textLength(const char* text) {
    const size_t length = tarn_platform_text_length(text);
    return length > MAX_LENGTH ? MAX_LENGTH + 1 : static_cast<unsigned>(length);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and assignment

void tarn_string::assignLong(const char* text) {
    length_ = 0;
    room_[0] = '\0';
    const unsigned length = textLength(text);
    if (length <= MAX_LENGTH) {
        assign(text, length);
    }
}

tarn_string::tarn_string(const tarn_string& other) : length_(0) {
    if (!other.onHeap()) {
        // The whole room in one copy of fixed size; the bytes after the NUL go along unread.
        __builtin_memcpy(room_, other.room_, sizeof room_);
        length_ = other.length_;
        return;
    }
    room_[0] = '\0';
    char* out = startText(other.length_);
    if (out != nullptr) {
        tarn_platform_copy(out, other.heapText(), other.length_);
    }
}

tarn_string::tarn_string(int value, char fill, unsigned width, int base) : length_(0) {
    room_[0] = '\0';
    const uint32_t radix = base >= 2 && base <= 36 ? static_cast<uint32_t>(base) : 10u;
    const bool negative = value < 0;
    // The magnitude in unsigned arithmetic, so that INT32_MIN has one too.
    uint32_t magnitude =
        negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[32]; // least significant first; 32 binary digits at most
    unsigned count = 0;
    do {
        digits[count++] = DIGITS[magnitude % radix];
        magnitude /= radix;
    } while (magnitude != 0);

    const unsigned used = count + (negative ? 1u : 0u);
    if (width > MAX_FIELD_WIDTH) {
        width = MAX_FIELD_WIDTH;
    }
    const unsigned padding = fill != '\0' && width > used ? width - used : 0;
    char* out = startText(used + padding);
    if (out == nullptr) {
        return; // a wide field without memory: the empty text
    }
    if (fill == '0') {
        if (negative) {
            *out++ = '-';
        }
        tarn_platform_fill(out, '0', padding);
        out += padding;
    } else {
        tarn_platform_fill(out, static_cast<unsigned char>(fill), padding);
        out += padding;
        if (negative) {
            *out++ = '-';
        }
    }
    while (count > 0) {
        *out++ = digits[--count];
    }
}

void tarn_string::freeHeap() {
    tarn_platform_free(heapText());
}

tarn_string& tarn_string::operator=(const tarn_string& other) {
    if (this != &other) {
        assign(other, other.length_);
    }
    return *this;
}

tarn_string& tarn_string::operator=(tarn_string&& other) noexcept {
    if (this != &other) {
        if (onHeap()) {
            freeHeap();
        }
        __builtin_memcpy(room_, other.room_, sizeof room_);
        length_ = other.length_;
        other.length_ = 0;
        other.room_[0] = '\0';
    }
    return *this;
}

tarn_string& tarn_string::assignText(const char* text) {
    if (text == nullptr) {
        text = "";
    }
    // A short text is copied a byte at a time while it is measured, without library calls: an
    // id or label that was just written is read back at once, where a wide load would have to
    // wait for the bytes just stored. text may lie in room_ (from its start on, so the forward
    // copy is safe). The room is kept aside, in case the text proves too long and then cannot
    // be had.
    if (!onHeap()) {
        char kept[sizeof room_];
        __builtin_memcpy(kept, room_, sizeof room_);
        const unsigned keptLength = length_;
        if (copyShort(text)) {
            return *this;
        }
        __builtin_memcpy(room_, kept, sizeof room_);
        length_ = keptLength;
    }
    const unsigned length = textLength(text);
    if (length <= MAX_LENGTH) {
        assign(text, length);
    }
    return *this;
}

tarn_string& tarn_string::operator+=(const tarn_string& other) {
    append(other, other.length_);
    return *this;
}

tarn_string& tarn_string::operator+=(const char* text) {
    if (text != nullptr) {
        const unsigned length = textLength(text);
        if (length <= MAX_LENGTH) {
            append(text, length);
        }
    }
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool tarn_string::startsWithLong(const tarn_string& prefix) const {
    return prefix.length_ <= length_ && sameBytes(*this, prefix, prefix.length_);
}

int tarn_string::toInt() const {
    const char* text = *this;
    unsigned at = 0;
    bool negative = false;
    if (length_ > 0 && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        at = 1;
    }
    if (at == length_) {
        return 0; // empty, or a sign alone
    }
    // Held at 2^31: the magnitude of INT32_MIN, one past INT32_MAX.
    const uint32_t limit = 0x80000000u;
    uint32_t value = 0;
    for (; at < length_; ++at) {
        if (!isDigit(text[at])) {
            return 0;
        }
        value = addDigit(value, text[at], limit);
    }
    if (negative) {
        return value == limit ? INT32_MIN : -static_cast<int>(value);
    }
    return value > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(value);
}

int tarn_string::firstIntLong() const {
    const char* at = *this;
    const char* const end = at + length_;
    while (at != end && !isDigit(*at)) {
        ++at;
    }
    if (at == end) {
        return -1;
    }
    // Once the value passes INT32_MAX it stays there, whatever digits follow.
    const uint32_t limit = static_cast<uint32_t>(INT32_MAX);
    uint32_t value = 0;
    for (; at != end && isDigit(*at); ++at) {
        value = addDigit(value, *at, limit);
    }
    return static_cast<int>(value);
}

// ---------------------------------------------------------------------------------------------
// Placeholders and pieces

tarn_string tarn_string::arg(const tarn_string& text) const {
    // Every path returns this one object, so that it is made in the caller's place and never
    // copied on the way out.
    tarn_string result;
    const char* pattern = *this;
    unsigned lowest = TARN_MAX_PLACEHOLDER + 1;
    unsigned count = 0;
    for (size_t at = 0; at < length_;) {
        size_t size = 1;
        const unsigned number = tarn_placeholder_at(pattern, length_, at, size);
        if (number != 0 && number < lowest) {
            lowest = number;
            count = 1;
        } else if (number != 0 && number == lowest) {
            ++count;
        }
        at += size;
    }
    if (count == 0) {
        result = *this;
        return result;
    }

    const unsigned placeholderSize = lowest < 10 ? 2 : 3;
    const unsigned kept = length_ - count * placeholderSize;
    if (text.length_ != 0 && count > (MAX_LENGTH - kept) / text.length_) {
        return result; // would exceed the longest text
    }
    char* out = result.startText(kept + count * text.length_);
    if (out == nullptr) {
        return result; // out of memory: the empty text
    }
    // One pass that copies the pattern around each occurrence; the inserted text is only
    // copied, never scanned.
    const char* inserted = text;
    size_t copied = 0;
    for (size_t at = 0; at < length_;) {
        size_t size = 1;
        const unsigned number = tarn_placeholder_at(pattern, length_, at, size);
        if (number == lowest) {
            out = tarn_move_short(out, pattern + copied, at - copied);
            out = tarn_move_short(out, inserted, text.length_);
            copied = at + size;
        }
        at += size;
    }
    tarn_move_short(out, pattern + copied, length_ - copied);
    return result;
}

tarn_string tarn_string::arg(int value, char fill, unsigned width, int base) const {
    const tarn_string number(value, fill, width, base);
    if (number.length_ == 0) {
        return tarn_string(); // no memory for a wide field; a number is never empty
    }
    return arg(number);
}

int tarn_string::split(char sep, tarn_string& left, tarn_string& right) const {
    const char* text = *this;
    unsigned at = 0;
    while (at < length_ && text[at] != sep) {
        ++at;
    }
    const bool found = at < length_;
    const char* rightText = found ? text + at + 1 : "";
    const unsigned rightLength = found ? length_ - at - 1 : 0;

    // Each target is assigned from this object's characters, so a target that is this object
    // is assigned last (assign copes with a piece of its own text). One object given as both
    // targets ends as the right text, as if left and then right had been assigned.
    if (&left == &right) {
        left.assign(rightText, rightLength);
    } else if (&left == this) {
        right.assign(rightText, rightLength);
        left.assign(text, at);
    } else {
        left.assign(text, at);
        right.assign(rightText, rightLength);
    }
    return found ? static_cast<int>(at) : -1;
}

// ---------------------------------------------------------------------------------------------
// Storage

char* tarn_string::startText(unsigned length) {
    if (length <= INLINE_CAPACITY) {
        room_[length] = '\0';
        length_ = length;
        return room_;
    }
    if (length > MAX_LENGTH) {
        return nullptr;
    }
    char* block = allocateText(length);
    if (block == nullptr) {
        return nullptr;
    }
    block[length] = '\0';
    setHeap(block, length);
    length_ = length;
    return block;
}

bool tarn_string::assign(const char* text, unsigned size) {
    if (size <= INLINE_CAPACITY) {
        // text may lie in room_ (a piece of this text) or in the heap block, whose address the
        // copy overwrites: it is kept aside and freed only after the copy.
        char* const block = onHeap() ? heapText() : nullptr;
        tarn_move_short(room_, text, size);
        room_[size] = '\0';
        length_ = size;
        if (block != nullptr) {
            tarn_platform_free(block);
        }
        return true;
    }
    if (onHeap() && size <= heapCapacity()) {
        char* block = heapText();
        tarn_platform_move(block, text, size);
        block[size] = '\0';
        length_ = size;
        return true;
    }
    if (size > MAX_LENGTH) {
        return false;
    }
    char* block = allocateText(size);
    if (block == nullptr) {
        return false;
    }
    tarn_platform_copy(block, text, size);
    block[size] = '\0';
    if (onHeap()) {
        freeHeap();
    }
    setHeap(block, size);
    length_ = size;
    return true;
}

bool tarn_string::append(const char* text, unsigned size) {
    if (size == 0) {
        return true;
    }
    if (size > MAX_LENGTH - length_) {
        return false;
    }
    const unsigned total = length_ + size;
    if (total <= (onHeap() ? heapCapacity() : INLINE_CAPACITY)) {
        // text may be this very text (s += s): the move copes with the overlap.
        char* out = data();
        tarn_platform_move(out + length_, text, size);
        out[total] = '\0';
        length_ = total;
        return true;
    }
    // Geometric growth keeps a run of appends linear; if the doubled block cannot be had, the
    // exact size may still be.
    unsigned grown = FIRST_HEAP_CAPACITY;
    if (onHeap()) {
        grown = heapCapacity() > MAX_LENGTH / 2 ? MAX_LENGTH : heapCapacity() * 2;
    }
    if (grown < total) {
        grown = total;
    }
    char* block = allocateText(grown);
    if (block == nullptr && grown > total) {
        grown = total;
        block = allocateText(grown);
    }
    if (block == nullptr) {
        return false;
    }
    // The old text (and text, which may be it) is still there while it is read.
    tarn_platform_copy(block, static_cast<const char*>(*this), length_);
    tarn_platform_copy(block + length_, text, size);
    block[total] = '\0';
    if (onHeap()) {
        freeHeap();
    }
    setHeap(block, grown);
    length_ = total;
    return true;
}

void tarn_string::release() {
    if (onHeap()) {
        freeHeap();
    }
    length_ = 0;
    room_[0] = '\0';
}

char* tarn_string::takeHeapText() {
    if (!onHeap()) {
        return nullptr;
    }
    char* block = heapText();
    length_ = 0;
    room_[0] = '\0';
    return block;
}

// ---------------------------------------------------------------------------------------------
// Joining and comparing

tarn_string tarn_string::joined(const char* left, unsigned leftLength, const char* right,
                                unsigned rightLength) {
    // One result object on every path, so that it is made in the caller's place and never
    // copied on the way out.
    tarn_string result;
    if (leftLength > MAX_LENGTH || rightLength > MAX_LENGTH - leftLength) {
        return result;
    }
    char* out = result.startText(leftLength + rightLength);
    if (out != nullptr) {
        out = tarn_move_short(out, left, leftLength);
        tarn_move_short(out, right, rightLength);
    }
    return result;
}

const tarn_string operator+(const tarn_string& left, const tarn_string& right) {
    return tarn_string::joined(left, left.length_, right, right.length_);
}

const tarn_string operator+(const tarn_string& left, const char* right) {
    return tarn_string::joined(left, left.length_, right != nullptr ? right : "",
                               textLength(right));
}

const tarn_string operator+(const char* left, const tarn_string& right) {
    return tarn_string::joined(left != nullptr ? left : "", textLength(left), right, right.length_);
}

bool operator!=(const tarn_string& left, const tarn_string& right) {
    return left.length_ != right.length_ || !sameBytes(left, right, left.length_);
}

bool tarn_string::equalsNumber(int number) const {
    if (length_ == 0 || length_ > 11) {
        return false; // no int has an empty text or one longer than "-2147483648"
    }
    // The canonical decimal form, written backwards into a local buffer and compared in place.
    char digits[12];
    unsigned at = sizeof digits;
    uint32_t magnitude =
        number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0) {
        digits[--at] = '-';
    }
    const unsigned size = static_cast<unsigned>(sizeof digits) - at;
    return length_ == size && sameBytes(*this, digits + at, size);
}
