// tarn_string: see tarn_string.h for the decided behaviours.
//
// Invariant after every public operation: heap_ is null exactly when the text fits inline
// (length_ <= INLINE_CAPACITY); then capacity_ is 0. Otherwise heap_ is a block of
// capacity_ + 1 bytes from the platform heap and length_ <= capacity_. Every text ends in a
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

// True when the first size bytes of left and right are the same. The texts compared here
// (prefixes, numbers) are mostly short and often were written a moment ago (the copy a view
// accessor made): they are compared a byte at a time, which costs less than a call of the
// library's compare and, unlike a wide load, need not wait for the bytes just stored. Long
// ones go to the platform's compare.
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

tarn_string::tarn_string() : heap_(nullptr), length_(0), capacity_(0) {
    inline_[0] = '\0';
}

void tarn_string::assignLong(const char* text) {
    length_ = 0;
    inline_[0] = '\0';
    const unsigned length = textLength(text);
    if (length <= MAX_LENGTH) {
        assign(text, length);
    }
}

tarn_string::tarn_string(const tarn_string& other) : heap_(nullptr), length_(0), capacity_(0) {
    inline_[0] = '\0';
    assign(other, other.length_);
}

tarn_string::tarn_string(int value, char fill, unsigned width, int base)
    : heap_(nullptr), length_(0), capacity_(0) {
    inline_[0] = '\0';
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
    if (!reserve(used + padding)) {
        return; // a wide field without memory: the empty text
    }
    char* out = data();
    unsigned at = 0;
    if (fill == '0') {
        if (negative) {
            out[at++] = '-';
        }
        tarn_platform_fill(out + at, '0', padding);
        at += padding;
    } else {
        tarn_platform_fill(out + at, static_cast<unsigned char>(fill), padding);
        at += padding;
        if (negative) {
            out[at++] = '-';
        }
    }
    while (count > 0) {
        out[at++] = digits[--count];
    }
    out[at] = '\0';
    length_ = at;
}

void tarn_string::freeHeap() {
    tarn_platform_free(heap_);
}

tarn_string& tarn_string::operator=(const tarn_string& other) {
    if (this != &other) {
        assign(other, other.length_);
    }
    return *this;
}

tarn_string& tarn_string::operator=(const char* text) {
    if (text == nullptr) {
        assign("", 0);
        return *this;
    }
    // A short text is measured and copied a byte at a time, without library calls: an id or
    // label that was just written is read back at once, where a wide load would have to wait
    // for the bytes just stored. text may lie in this very object (inline_ or heap_): the copy
    // runs forwards and the block is freed only after it.
    unsigned length = 0;
    if (heap_ == nullptr && length_ == 0) {
        // Nothing to keep should the text prove too long: copied while it is measured.
        for (; length <= INLINE_CAPACITY; ++length) {
            const char c = text[length];
            inline_[length] = c;
            if (c == '\0') {
                length_ = length;
                return *this;
            }
        }
        inline_[0] = '\0';
        length = textLength(text);
        if (length <= MAX_LENGTH) {
            assign(text, length);
        }
        return *this;
    }
    while (length <= INLINE_CAPACITY && text[length] != '\0') {
        ++length;
    }
    if (length <= INLINE_CAPACITY) {
        for (unsigned i = 0; i <= length; ++i) {
            inline_[i] = text[i];
        }
        if (heap_ != nullptr) {
            tarn_platform_free(heap_);
            heap_ = nullptr;
            capacity_ = 0;
        }
        length_ = length;
        return *this;
    }
    length = textLength(text);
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

bool tarn_string::startsWith(const tarn_string& prefix) const {
    if (prefix.length_ > length_) {
        return false;
    }
    return sameBytes(*this, prefix, prefix.length_);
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
        if (!tarn_is_digit(text[at])) {
            return 0;
        }
        value = addDigit(value, text[at], limit);
    }
    if (negative) {
        return value == limit ? INT32_MIN : -static_cast<int>(value);
    }
    return value > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(value);
}

int tarn_string::firstInt() const {
    const char* at = *this;
    const char* const end = at + length_;
    while (at != end && !tarn_is_digit(*at)) {
        ++at;
    }
    if (at == end) {
        return -1;
    }
    // Nine digits always fit 32 bits; only a longer run is tested against INT32_MAX, at which
    // the value then stays, whatever digits follow.
    const char* const start = at;
    uint32_t value = 0;
    for (; at != end && tarn_is_digit(*at) && at - start < 9; ++at) {
        value = value * 10u + static_cast<uint32_t>(*at - '0');
    }
    for (; at != end && tarn_is_digit(*at); ++at) {
        const uint64_t next = static_cast<uint64_t>(value) * 10u + static_cast<uint32_t>(*at - '0');
        if (next > static_cast<uint64_t>(INT32_MAX)) {
            return INT32_MAX;
        }
        value = static_cast<uint32_t>(next);
    }
    return static_cast<int>(value);
}

tarn_string tarn_string::arg(const tarn_string& text) const {
    // Every path returns this one object, so that it is made in the caller's place and never
    // copied on the way out (a long result would otherwise take a second heap block).
    tarn_string result;
    const char* pattern = *this;
    unsigned lowest = TARN_MAX_PLACEHOLDER + 1;
    unsigned count = 0;
    for (unsigned at = 0; at < length_;) {
        size_t size = 1;
        const unsigned number = tarn_placeholder_at(pattern, length_, at, size);
        if (number == 0) {
            at += static_cast<unsigned>(size);
            continue;
        }
        if (number < lowest) {
            lowest = number;
            count = 1;
        } else if (number == lowest) {
            ++count;
        }
        at += static_cast<unsigned>(size);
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
    if (!result.reserve(kept + count * text.length_)) {
        return result; // out of memory: the empty text
    }
    // One pass that copies the pattern around each occurrence; the inserted text is only
    // copied, never scanned.
    unsigned copied = 0;
    for (unsigned at = 0; at < length_;) {
        size_t size = 1;
        const unsigned number = tarn_placeholder_at(pattern, length_, at, size);
        if (number == 0) {
            at += static_cast<unsigned>(size);
            continue;
        }
        if (number == lowest) {
            result.append(pattern + copied, at - copied);
            result.append(text, text.length_);
            copied = at + static_cast<unsigned>(size);
        }
        at += static_cast<unsigned>(size);
    }
    result.append(pattern + copied, length_ - copied);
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

bool tarn_string::assign(const char* text, unsigned size) {
    if (size <= INLINE_CAPACITY) {
        // text may lie in inline_ (a piece of this text) or in heap_, which is freed only after
        // the copy.
        tarn_move_short(inline_, text, size);
        inline_[size] = '\0';
        if (heap_ != nullptr) {
            tarn_platform_free(heap_);
            heap_ = nullptr;
            capacity_ = 0;
        }
        length_ = size;
        return true;
    }
    if (heap_ != nullptr && size <= capacity_) {
        tarn_platform_move(heap_, text, size);
        heap_[size] = '\0';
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
    tarn_platform_free(heap_);
    heap_ = block;
    capacity_ = size;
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
    if (total <= (heap_ != nullptr ? capacity_ : INLINE_CAPACITY)) {
        char* out = data();
        tarn_platform_move(out + length_, text, size);
        out[total] = '\0';
        length_ = total;
        return true;
    }
    // Geometric growth keeps a run of appends linear; if the doubled block cannot be had, the
    // exact size may still be.
    unsigned grown = FIRST_HEAP_CAPACITY;
    if (heap_ != nullptr) {
        grown = capacity_ > MAX_LENGTH / 2 ? MAX_LENGTH : capacity_ * 2;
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
    // text may be this very text (s += s): the old block is still there while it is read.
    tarn_platform_copy(block, data(), length_);
    tarn_platform_copy(block + length_, text, size);
    block[total] = '\0';
    tarn_platform_free(heap_);
    heap_ = block;
    capacity_ = grown;
    length_ = total;
    return true;
}

bool tarn_string::reserve(unsigned capacity) {
    if (capacity <= (heap_ != nullptr ? capacity_ : INLINE_CAPACITY)) {
        return true;
    }
    if (capacity > MAX_LENGTH) {
        return false;
    }
    char* block = allocateText(capacity);
    if (block == nullptr) {
        return false;
    }
    tarn_platform_copy(block, data(), length_ + 1);
    tarn_platform_free(heap_);
    heap_ = block;
    capacity_ = capacity;
    return true;
}

void tarn_string::release() {
    tarn_platform_free(heap_);
    heap_ = nullptr;
    length_ = 0;
    capacity_ = 0;
    inline_[0] = '\0';
}

tarn_string tarn_string::joined(const char* left, unsigned leftLength, const char* right,
                                unsigned rightLength) {
    // One result object on every path, so that it is made in the caller's place and never
    // copied on the way out.
    tarn_string result;
    if (leftLength > MAX_LENGTH || rightLength > MAX_LENGTH - leftLength ||
        !result.reserve(leftLength + rightLength)) {
        return result;
    }
    result.append(left, leftLength);
    result.append(right, rightLength);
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

bool operator==(const tarn_string& left, const char* right) {
    if (right == nullptr) {
        right = "";
    }
    // Walks both texts at once; left holds no NUL, so a shorter right stops at a mismatch.
    const char* text = left;
    const unsigned length = left.length();
    for (unsigned at = 0; at < length; ++at) {
        if (text[at] != right[at]) {
            return false;
        }
    }
    return right[length] == '\0';
}

bool operator!=(const tarn_string& left, const tarn_string& right) {
    return left.length() != right.length() ||
           tarn_platform_compare(static_cast<const char*>(left), static_cast<const char*>(right),
                                 left.length()) != 0;
}

bool operator==(const tarn_string& left, int right) {
    if (left.length() == 0 || left.length() > 11) {
        return false; // no int has an empty text or one longer than "-2147483648"
    }
    if (right >= 0 && right <= 9) {
        // The common case of a one-digit event or flag.
        return left.length() == 1 && static_cast<const char*>(left)[0] == '0' + right;
    }
    // The canonical decimal form, written backwards into a local buffer and compared in place.
    char digits[12];
    unsigned at = sizeof digits;
    uint32_t magnitude =
        right < 0 ? 0u - static_cast<uint32_t>(right) : static_cast<uint32_t>(right);
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (right < 0) {
        digits[--at] = '-';
    }
    const unsigned size = static_cast<unsigned>(sizeof digits) - at;
    return left.length() == size && sameBytes(left, digits + at, size);
}
