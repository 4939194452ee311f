// tarn_string: an 8-bit, NUL-terminated text value.
//
// Value semantics: construction and assignment copy the characters, so a tarn_string never
// refers to memory it does not own; moving (from a temporary, or with an explicit cast to an
// rvalue) hands the characters over instead and leaves the source empty. Texts of up to
// INLINE_CAPACITY characters live inside the 28-byte object; only longer texts take a block
// from the component's heap. That keeps the hot paths (a state report, a button press) free of
// heap allocations and the objects small (a list entry, a member of a script). Fixed short
// texts can be made when compiling, as images (imageOf), and a text made from one is one copy.
//
// The object holds no pointer to itself, so it may be moved by copying its bytes, and an
// all-zero object is a valid empty text (the list relies on both).
//
// The pointer from operator const char* stays valid while the object lives unchanged.
//
// Decided behaviours (the interface leaves them open):
// - Out of memory: an operation that would need more heap than can be had leaves the target
//   as it was (a copy or construction yields the empty text). Nothing aborts.
// - Numbers are written in bases 2 to 36 with lower-case letters; any other base counts as 10.
//   Negative numbers get a leading '-'. fill 0 means no fill. width counts the whole text,
//   sign included, and is capped at MAX_FIELD_WIDTH; with fill '0' the sign stands before the
//   zeros ("-05"), any other fill stands before the sign ("  -5").
// - Placeholders are '%' followed by 1 or 2 decimal digits naming 1 to 99, the first digit not
//   0: "%10" is placeholder 10, "%100" is placeholder 10 followed by "0", "%0" and "%" are
//   plain text. arg() replaces every occurrence of the lowest-numbered placeholder; within
//   that call the text put in is not scanned again, but a later arg() call on the result sees
//   any placeholder the text brought in ("%1".arg("%2").arg("x") gives "x").
// - toInt(): an optional '+' or '-' followed by decimal digits and nothing else; any other
//   text (empty, spaces, letters, trailing characters) gives 0. Values beyond 32 bits saturate
//   at INT32_MAX / INT32_MIN.
// - firstInt(): the first run of decimal digits, without sign, as a number; a run beyond 32 bits
//   saturates at INT32_MAX; a text without digits gives -1 (an index no table has).
// - operator==(text, int): true only for the canonical decimal form ("1" but not "01" or "+1").
// - split(): cuts at the first sep. Found: left is the text before it, right the text after it,
//   the result is its position. Not found: left is the whole text, right is empty, the result
//   is -1. left and right may be this very object.
// - startsWith(), ==, !=: byte-wise and case-sensitive ("Value" is not "value"); every text
//   starts with the empty text.
// - A moved-from text is empty and can be used as any other.
//
// Short texts take inline paths in this header (construction from a pointer, startsWith,
// firstInt and the comparisons): an id or an event text of a button press costs no call.
#ifndef TARN_STRING_H
#define TARN_STRING_H

#include <stddef.h>
#include <stdint.h>

class tarn_string {
public:
    // Characters kept inside the object before the heap is used.
    static constexpr unsigned INLINE_CAPACITY = 23;
    // Widest field the number formatting pads to.
    static constexpr unsigned MAX_FIELD_WIDTH = 4096;

    // A short text in the form the object keeps it, made when compiling (imageOf): a table of
    // fixed texts, such as the ids and labels of a panel's controls, is then constant data, and
    // a tarn_string is made from an entry by one copy of fixed size instead of a walk over its
    // characters. Only imageOf makes one, so every image holds a whole text and its NUL.
    class image {
    public:
        constexpr image() : room_(), length_(0) {}

    private:
        friend class tarn_string;
        char room_[INLINE_CAPACITY + 1];
        uint32_t length_;
    };
    // The image of text, cut to INLINE_CAPACITY characters (a longer text has no image); null
    // gives the empty text. The bytes after the text are zero.
    static constexpr image imageOf(const char* text) {
        image result;
        uint32_t length = 0;
        while (text != nullptr && length < INLINE_CAPACITY && text[length] != '\0') {
            result.room_[length] = text[length];
            ++length;
        }
        result.length_ = length;
        return result;
    }

    tarn_string() : length_(0) { room_[0] = '\0'; }
    // null gives the empty text. A short text is measured while it is copied into the object;
    // a longer one goes out of line.
    tarn_string(const char* text) : length_(0) {
        room_[0] = '\0';
        if (text == nullptr) {
            return;
        }
        if (copyShort(text)) {
            return;
        }
        assignLong(text);
    }
    // The text of an image: one copy of fixed size.
    explicit tarn_string(const image& text) { assignImage(text); }
    tarn_string(const tarn_string& other);
    // Takes other's characters (its heap block, if it has one); other is left empty.
    tarn_string(tarn_string&& other) noexcept : length_(other.length_) {
        __builtin_memcpy(room_, other.room_, sizeof room_);
        other.length_ = 0;
        other.room_[0] = '\0';
    }
    tarn_string(int value, char fill, unsigned width, int base);
    ~tarn_string() {
        if (onHeap()) {
            freeHeap();
        }
    }

    tarn_string& operator=(const tarn_string& other);
    // Takes other's characters and gives up its own; other is left empty.
    tarn_string& operator=(tarn_string&& other) noexcept;
    // Inline for a short text assigned to an empty one (a table being filled); others go out
    // of line.
    tarn_string& operator=(const char* text) {
        if (length_ == 0 && text != nullptr) {
            if (copyShort(text)) {
                return *this;
            }
            room_[0] = '\0';
        }
        return assignText(text);
    }
    tarn_string& operator=(const image& text) {
        if (onHeap()) {
            freeHeap();
        }
        assignImage(text);
        return *this;
    }
    tarn_string& operator+=(const tarn_string& other);
    tarn_string& operator+=(const char* text);

    operator const char*() const { return onHeap() ? heapText() : room_; }
    unsigned length() const { return length_; }

    // Inline for a prefix that fits inside its object (all the panel code uses); longer ones
    // go out of line.
    bool startsWith(const tarn_string& prefix) const {
        if (prefix.length_ > length_) {
            return false;
        }
        if (prefix.onHeap()) {
            return startsWithLong(prefix);
        }
        const char* text = *this;
        for (unsigned i = 0; i < prefix.length_; ++i) {
            if (text[i] != prefix.room_[i]) {
                return false;
            }
        }
        return true;
    }
    int toInt() const;
    // Inline for a text that fits inside its object and whose first digits fit 32 bits; other
    // texts go out of line.
    int firstInt() const {
        if (onHeap()) {
            return firstIntLong();
        }
        // The NUL after the text ends both walks: it is neither a digit nor skipped past.
        const char* at = room_;
        while (!isDigit(*at)) {
            if (*at == '\0') {
                return -1;
            }
            ++at;
        }
        // Nine digits always fit 32 bits; a longer run is left to the saturating path.
        const char* const start = at;
        uint32_t value = 0;
        do {
            if (at - start == 9) {
                return firstIntLong();
            }
            value = value * 10u + static_cast<uint32_t>(*at - '0');
            ++at;
        } while (isDigit(*at));
        return static_cast<int>(value);
    }

    tarn_string arg(const tarn_string& text) const;
    tarn_string arg(int value, char fill, unsigned width, int base) const;

    int split(char sep, tarn_string& left, tarn_string& right) const;

    // A decimal digit, '0' to '9', as toInt(), firstInt() and the placeholders read them.
    static bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10u; }

private:
    // The list builds its entries straight from pieces of a text (no NUL after them), moves
    // them and joins them into one block, so it uses the byte-range helpers below.
    friend class tarn_stringlist;
    // The dispatcher hands a script-message reply that has a heap block of its own to the host
    // as it is (takeHeapText) instead of copying it into a new one.
    friend class tarn_script_helper;
    // The command layer writes texts that live inside their object into its buffers as whole
    // rooms (a copy of fixed size instead of one of the text's length).
    friend struct tarn_text_block;

    friend bool operator==(const tarn_string& left, const char* right);
    friend bool operator!=(const tarn_string& left, const tarn_string& right);
    friend bool operator==(const tarn_string& left, int right);
    // operator+ makes its result in one block of the right size.
    friend const tarn_string operator+(const tarn_string& left, const tarn_string& right);
    friend const tarn_string operator+(const tarn_string& left, const char* right);
    friend const tarn_string operator+(const char* left, const tarn_string& right);
    // left followed by right, in one block; the empty text, never a part, when it is longer than
    // any text can be or no memory can be had.
    static tarn_string joined(const char* left, unsigned leftLength, const char* right,
                              unsigned rightLength);

    // Layout: room_ holds the text and its NUL while the text fits (length_ <= INLINE_CAPACITY);
    // a longer text lives in a heap block, whose address (HEAP_TEXT_AT) and capacity in
    // characters (HEAP_CAPACITY_AT) are kept in room_ instead.
    static constexpr size_t HEAP_TEXT_AT = 0;
    static constexpr size_t HEAP_CAPACITY_AT = sizeof(char*);

    bool onHeap() const { return length_ > INLINE_CAPACITY; }
    char* heapText() const {
        char* text;
        __builtin_memcpy(&text, room_ + HEAP_TEXT_AT, sizeof text);
        return text;
    }
    unsigned heapCapacity() const {
        unsigned capacity;
        __builtin_memcpy(&capacity, room_ + HEAP_CAPACITY_AT, sizeof capacity);
        return capacity;
    }
    void setHeap(char* text, unsigned capacity) {
        __builtin_memcpy(room_ + HEAP_TEXT_AT, &text, sizeof text);
        __builtin_memcpy(room_ + HEAP_CAPACITY_AT, &capacity, sizeof capacity);
    }
    char* data() { return onHeap() ? heapText() : room_; }

    // Copies a text that fits into the room while it measures it, a character at a time, and
    // sets the length; false (the room overwritten, the length not set) for a longer text.
    // Four characters a round: the bound is tested once a round.
    bool copyShort(const char* text) {
        static_assert((INLINE_CAPACITY + 1) % 4 == 0, "the room holds whole rounds");
        // Kept a loop: unrolled whole, the copy grows too large for the compiler to put inline
        // where a short text is made.
#if defined(__clang__)
#pragma clang loop unroll(disable)
#endif
        for (unsigned i = 0; i < INLINE_CAPACITY + 1; i += 4) {
            if (copyCharacter(text, i) || copyCharacter(text, i + 1) ||
                copyCharacter(text, i + 2) || copyCharacter(text, i + 3)) {
                return true;
            }
        }
        return false;
    }
    // Copies text[at] into the room; true, with the length set, when it was the NUL. No byte
    // after the NUL is read, but GCC, once it has inlined a copy of a short literal, cannot see
    // that the later rounds are never reached and would warn of reads past the literal.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
    bool copyCharacter(const char* text, unsigned at) {
        const char c = text[at];
        room_[at] = c;
        if (c == '\0') {
            length_ = at;
            return true;
        }
        return false;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    void assignImage(const image& text) {
        static_assert(sizeof text.room_ == sizeof room_, "an image holds a room");
        __builtin_memcpy(room_, text.room_, sizeof room_);
        length_ = text.length_;
    }

    // The out-of-line halves of the inline paths above.
    void assignLong(const char* text);
    tarn_string& assignText(const char* text);
    bool startsWithLong(const tarn_string& prefix) const;
    int firstIntLong() const;
    bool equalsNumber(int number) const;
    void freeHeap();

    // Makes this empty text a text of length characters, not yet written (the NUL after them
    // is), and returns where to write them; null (the text stays empty) when no memory can be
    // had or the length is beyond any text.
    char* startText(unsigned length);
    // Replaces the contents with size bytes from text, which may lie in this very object;
    // false (contents kept) when out of memory.
    bool assign(const char* text, unsigned size);
    // Appends size bytes; false (contents kept) when out of memory.
    bool append(const char* text, unsigned size);
    // Gives the heap block back and leaves the text empty.
    void release();
    // Hands the caller the heap block that holds the text (NUL-terminated, from the component's
    // heap, to which the caller gives it back) and leaves the text empty; null, and nothing
    // changed, for a text that lives inside the object.
    char* takeHeapText();

    char room_[INLINE_CAPACITY + 1];
    uint32_t length_; // characters before the NUL
};

static_assert(sizeof(char*) + sizeof(unsigned) <= tarn_string::INLINE_CAPACITY + 1,
              "the room holds a heap block's address and capacity");

const tarn_string operator+(const tarn_string& left, const tarn_string& right);
const tarn_string operator+(const tarn_string& left, const char* right);
const tarn_string operator+(const char* left, const tarn_string& right);

// null compares as the empty text. Inline: walks both texts at once; left holds no NUL, so a
// shorter right stops at a mismatch.
inline bool operator==(const tarn_string& left, const char* right) {
    if (right == nullptr) {
        right = "";
    }
    const char* text = left;
    const unsigned length = left.length_;
    for (unsigned at = 0; at < length; ++at) {
        if (text[at] != right[at]) {
            return false;
        }
    }
    return right[length] == '\0';
}
// The same with the operands the other way round, so that "abc" == text compares the texts and
// not two pointers.
inline bool operator==(const char* left, const tarn_string& right) {
    return right == left;
}
bool operator!=(const tarn_string& left, const tarn_string& right);
// Inline for the one-digit numbers of events and flags; others go out of line.
inline bool operator==(const tarn_string& left, int right) {
    if (right >= 0 && right <= 9) {
        const char* text = left;
        return left.length_ == 1 && text[0] == static_cast<char>('0' + right);
    }
    return left.equalsNumber(right);
}

#endif
