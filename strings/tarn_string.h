// tarn_string: an 8-bit, NUL-terminated text value.
//
// Value semantics: construction and assignment copy the characters, so a tarn_string never
// refers to memory it does not own. Texts of up to INLINE_CAPACITY characters live inside the
// object itself; only longer texts take a block from the component's heap. That keeps the hot
// paths (a state report, a button press) free of heap allocations.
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
#ifndef TARN_STRING_H
#define TARN_STRING_H

#include <stddef.h>
#include <stdint.h>

class tarn_string {
public:
    // Characters kept inside the object before the heap is used.
    static constexpr unsigned INLINE_CAPACITY = 63;
    // Widest field the number formatting pads to.
    static constexpr unsigned MAX_FIELD_WIDTH = 4096;

    tarn_string();
    // null gives the empty text. Inline: a short text is measured while it is copied into the
    // object, so the hot paths' ids and labels cost no call; a longer one goes out of line.
    tarn_string(const char* text) : heap_(nullptr), length_(0), capacity_(0) {
        inline_[0] = '\0';
        if (text == nullptr) {
            return;
        }
        for (unsigned i = 0; i < INLINE_CAPACITY + 1; ++i) {
            const char c = text[i];
            inline_[i] = c;
            if (c == '\0') {
                length_ = i;
                return;
            }
        }
        assignLong(text);
    }
    tarn_string(const tarn_string& other);
    tarn_string(int value, char fill, unsigned width, int base);
    // Inline, so that a text that never left the object costs no call to go.
    ~tarn_string() {
        if (heap_ != nullptr) {
            freeHeap();
        }
    }

    tarn_string& operator=(const tarn_string& other);
    tarn_string& operator=(const char* text);
    tarn_string& operator+=(const tarn_string& other);
    tarn_string& operator+=(const char* text);

    operator const char*() const { return heap_ != nullptr ? heap_ : inline_; }
    unsigned length() const { return length_; }

    bool startsWith(const tarn_string& prefix) const;
    int toInt() const;
    int firstInt() const;

    tarn_string arg(const tarn_string& text) const;
    tarn_string arg(int value, char fill, unsigned width, int base) const;

    int split(char sep, tarn_string& left, tarn_string& right) const;

private:
    // The list builds its entries straight from pieces of a text (no NUL after them) and joins
    // them into one block, so it uses the byte-range helpers below.
    friend class tarn_stringlist;
    // The command layer writes texts that live inside their object into its buffers as whole
    // inline blocks (one copy of fixed size instead of one of the text's length).
    friend struct tarn_text_block;

    // operator+ makes its result in one block of the right size.
    friend const tarn_string operator+(const tarn_string& left, const tarn_string& right);
    friend const tarn_string operator+(const tarn_string& left, const char* right);
    friend const tarn_string operator+(const char* left, const tarn_string& right);
    // left followed by right, in one block; the empty text, never a part, when it is longer than
    // any text can be or no memory can be had.
    static tarn_string joined(const char* left, unsigned leftLength, const char* right,
                              unsigned rightLength);

    // The constructor's slow path for a text longer than INLINE_CAPACITY; the empty text when
    // no memory can be had.
    void assignLong(const char* text);
    // Replaces the contents with size bytes from text; false (contents kept) when out of memory.
    bool assign(const char* text, unsigned size);
    // Appends size bytes; false (contents kept) when out of memory.
    bool append(const char* text, unsigned size);
    // Makes room for capacity characters; false when out of memory.
    bool reserve(unsigned capacity);
    void release();
    // Gives the heap block back (the destructor's slow path).
    void freeHeap();
    char* data() { return heap_ != nullptr ? heap_ : inline_; }

    char* heap_;        // the text when it does not fit inline, else null
    unsigned length_;   // characters before the NUL
    unsigned capacity_; // characters heap_ can hold before its NUL (0 while inline)
    char inline_[INLINE_CAPACITY + 1];
};

const tarn_string operator+(const tarn_string& left, const tarn_string& right);
const tarn_string operator+(const tarn_string& left, const char* right);
const tarn_string operator+(const char* left, const tarn_string& right);

bool operator==(const tarn_string& left, const char* right); // null compares as the empty text
// The same with the operands the other way round, so that "abc" == text compares the texts and
// not two pointers.
inline bool operator==(const char* left, const tarn_string& right) {
    return right == left;
}
bool operator!=(const tarn_string& left, const tarn_string& right);
bool operator==(const tarn_string& left, int right);

#endif
