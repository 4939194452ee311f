// tarn_stringlist: see tarn_stringlist.h for the decided behaviours.
//
// The entries live inline (room for INLINE_ENTRIES) or in one block from the platform heap with
// room for capacity_ of them; the first count_ are constructed. A tarn_string holds no pointer to
// itself, so growing moves the entries to a new block by copying their bytes, without constructing
// or destroying them.
#include "tarn_stringlist.h"

#include "internal/tarn_text_rules.h"
#include "tarn_placement.h"
#include "tarn_platform.h"

namespace {

// Room made by the first append to an empty list.
constexpr unsigned FIRST_CAPACITY = 4;

// Most entries one block holds: the byte size must fit in size_t and doubling must not wrap.
constexpr size_t ENTRY_LIMIT = static_cast<size_t>(-1) / sizeof(tarn_string);
constexpr unsigned MAX_ENTRIES =
    ENTRY_LIMIT < 0x7FFFFFFFu ? static_cast<unsigned>(ENTRY_LIMIT) : 0x7FFFFFFFu;

} // namespace

tarn_stringlist::tarn_stringlist()
    : entries_(nullptr), count_(0), capacity_(INLINE_ENTRIES), entriesOwnBlocks_(false), inline_() {
}

tarn_stringlist::tarn_stringlist(const tarn_stringlist& other)
    : entries_(nullptr), count_(0), capacity_(INLINE_ENTRIES), entriesOwnBlocks_(false), inline_() {
    if (!grow(other.count_)) {
        return;
    }
    for (unsigned at = 0; at < other.count_; ++at) {
        const tarn_string& entry = other.items()[at];
        tarn_string* slot = new (items() + count_, tarn_placement_tag()) tarn_string();
        if (slot->assign(entry, entry.length_)) {
            noteEntry(*slot);
            ++count_;
        } else {
            slot->~tarn_string(); // out of memory: the entry is dropped
        }
    }
}

tarn_stringlist::tarn_stringlist(const tarn_string& text, char sep)
    : entries_(nullptr), count_(0), capacity_(INLINE_ENTRIES), entriesOwnBlocks_(false), inline_() {
    const unsigned length = text.length();
    if (length == 0) {
        return;
    }
    // Count first, so that the block is allocated once and each piece copied once.
    const char* characters = text;
    unsigned pieces = 1;
    for (unsigned at = 0; at < length; ++at) {
        if (characters[at] == sep) {
            ++pieces;
        }
    }
    if (!grow(pieces)) {
        return;
    }
    unsigned start = 0;
    for (unsigned at = 0; at <= length; ++at) {
        if (at < length && characters[at] != sep) {
            continue;
        }
        tarn_string* slot = new (items() + count_, tarn_placement_tag()) tarn_string();
        if (slot->assign(characters + start, at - start)) {
            noteEntry(*slot);
            ++count_;
        } else {
            slot->~tarn_string(); // out of memory: the entry is dropped
        }
        start = at + 1;
    }
}

tarn_stringlist::~tarn_stringlist() {
    clear();
}

tarn_stringlist& tarn_stringlist::operator=(const tarn_stringlist& other) {
    if (this != &other) {
        // Build the copy aside, then take its entries and give it the old ones to destroy. An
        // entry may be moved by copying its bytes, so the inline room is swapped that way.
        tarn_stringlist copy(other);
        tarn_string* entries = entries_;
        const unsigned count = count_;
        const unsigned capacity = capacity_;
        const bool ownBlocks = entriesOwnBlocks_;
        unsigned char room[sizeof inline_];
        tarn_platform_copy(room, inline_, sizeof inline_);
        entries_ = copy.entries_;
        count_ = copy.count_;
        capacity_ = copy.capacity_;
        entriesOwnBlocks_ = copy.entriesOwnBlocks_;
        tarn_platform_copy(inline_, copy.inline_, sizeof inline_);
        copy.entries_ = entries;
        copy.count_ = count;
        copy.capacity_ = capacity;
        copy.entriesOwnBlocks_ = ownBlocks;
        tarn_platform_copy(copy.inline_, room, sizeof inline_);
    }
    return *this;
}

tarn_string* tarn_stringlist::nextSlot(const tarn_string*& entry) {
    if (count_ == capacity_) {
        // The entry may be one of this list's own, which growing moves.
        const uintptr_t address = reinterpret_cast<uintptr_t>(entry);
        const uintptr_t first = reinterpret_cast<uintptr_t>(items());
        const bool own = count_ > 0 && address >= first &&
                         address < reinterpret_cast<uintptr_t>(items() + count_);
        const size_t index = own ? (address - first) / sizeof(tarn_string) : 0;
        if (!grow(count_ + 1)) {
            return nullptr;
        }
        if (own) {
            entry = items() + index;
        }
    }
    return items() + count_;
}

tarn_stringlist& tarn_stringlist::operator<<(const tarn_string& entry) {
    const tarn_string* source = &entry;
    tarn_string* room = nextSlot(source);
    if (room == nullptr) {
        return *this; // out of memory: the entry is dropped
    }
    tarn_string* slot = new (room, tarn_placement_tag()) tarn_string();
    if (slot->assign(*source, source->length_)) {
        noteEntry(*slot);
        ++count_;
    } else {
        slot->~tarn_string();
    }
    return *this;
}

tarn_stringlist& tarn_stringlist::operator<<(tarn_string&& entry) {
    // An entry of this very list appended again: moving it would leave an empty entry behind, so
    // it is copied like any other.
    const uintptr_t address = reinterpret_cast<uintptr_t>(&entry);
    if (count_ > 0 && address >= reinterpret_cast<uintptr_t>(items()) &&
        address < reinterpret_cast<uintptr_t>(items() + count_)) {
        return *this << static_cast<const tarn_string&>(entry);
    }
    const tarn_string* source = &entry;
    tarn_string* room = nextSlot(source);
    if (room == nullptr) {
        return *this; // out of memory: the entry is dropped (and stays with the caller)
    }
    tarn_string* slot =
        new (room, tarn_placement_tag()) tarn_string(static_cast<tarn_string&&>(entry));
    noteEntry(*slot);
    ++count_;
    return *this;
}

tarn_string tarn_stringlist::toString(char sep) const& {
    tarn_string result;
    // A text cannot hold a NUL, so a NUL separator joins the entries with nothing between.
    const unsigned between = sep != '\0' ? 1 : 0;
    const tarn_string* entries = items();
    unsigned total = 0;
    for (unsigned at = 0; at < count_; ++at) {
        const unsigned piece = entries[at].length_ + (at > 0 ? between : 0);
        if (piece > 0xFFFFFFFFu - total) {
            return result; // longer than any text can be
        }
        total += piece;
    }
    char* out = result.startText(total);
    if (out == nullptr) {
        return result; // out of memory: the empty text
    }
    for (unsigned at = 0; at < count_; ++at) {
        if (at > 0 && between != 0) {
            *out++ = sep;
        }
        out = tarn_move_short(out, entries[at], entries[at].length_);
    }
    return result;
}

tarn_string tarn_stringlist::toString(char sep) && {
    if (count_ != 1) {
        return static_cast<const tarn_stringlist&>(*this).toString(sep);
    }
    // One entry: the text is the entry itself, which the expiring list hands over; the list is
    // left empty.
    tarn_string text(static_cast<tarn_string&&>(items()[0]));
    clear();
    return text;
}

const tarn_stringlistIterator tarn_stringlist::begin() const {
    // An entry may be changed through the iterator, and may then take a heap block.
    entriesOwnBlocks_ = true;
    return tarn_stringlistIterator(items());
}

const tarn_stringlistIterator tarn_stringlist::end() const {
    return tarn_stringlistIterator(items() + count_);
}

bool tarn_stringlist::grow(unsigned wanted) {
    if (wanted <= capacity_) {
        return true;
    }
    if (wanted > MAX_ENTRIES) {
        return false;
    }
    unsigned target = FIRST_CAPACITY;
    if (capacity_ > INLINE_ENTRIES) {
        target = capacity_ > MAX_ENTRIES / 2 ? MAX_ENTRIES : capacity_ * 2;
    }
    if (target < wanted) {
        target = wanted;
    }
    void* block = tarn_platform_alloc(static_cast<size_t>(target) * sizeof(tarn_string));
    if (block == nullptr && target > wanted) {
        target = wanted;
        block = tarn_platform_alloc(static_cast<size_t>(target) * sizeof(tarn_string));
    }
    if (block == nullptr) {
        return false;
    }
    if (count_ > 0) {
        tarn_platform_copy(block, items(), static_cast<size_t>(count_) * sizeof(tarn_string));
    }
    tarn_platform_free(entries_);
    entries_ = static_cast<tarn_string*>(block);
    capacity_ = target;
    return true;
}

void tarn_stringlist::clear() {
    if (entriesOwnBlocks_) {
        tarn_string* entries = items();
        for (unsigned at = 0; at < count_; ++at) {
            entries[at].~tarn_string();
        }
    }
    tarn_platform_free(entries_);
    entries_ = nullptr;
    count_ = 0;
    capacity_ = INLINE_ENTRIES;
    entriesOwnBlocks_ = false;
}
