// tarn_stringlist: an ordered list of tarn_string entries, with value semantics.
//
// The list owns its entries; copying a list copies every entry. Iterators from begin() and
// end() point into the list and stay valid while it lives unchanged.
//
// A list of one entry keeps it inside the object, so building a one-entry list (a reply of one
// line) takes nothing from the heap; the second entry moves the entries to a heap block.
//
// Decided behaviours:
// - tarn_stringlist(text, sep): an empty text gives an empty list; otherwise every piece
//   between separators is an entry, empty pieces included ("a,,b" gives "a", "", "b" and "a,"
//   gives "a", "").
// - toString(sep): entries joined with sep between neighbours; an empty list gives "". A NUL
//   sep joins them with nothing between (a text cannot hold a NUL).
// - Out of memory: an entry that cannot be stored is dropped, the list stays usable.
// - An entry appended from a temporary (or an explicit rvalue) is moved in, not copied; one of
//   the list's own entries is copied. toString() of a list that is itself an rvalue hands a
//   one-entry list's entry over whole, without a copy, and leaves the list empty.
#ifndef TARN_STRINGLIST_H
#define TARN_STRINGLIST_H

#include "tarn_string.h"
#include "tarn_stringlistIterator.h"

class tarn_stringlist {
public:
    tarn_stringlist();
    tarn_stringlist(const tarn_stringlist& other);
    tarn_stringlist(const tarn_string& text, char sep);
    ~tarn_stringlist();

    tarn_stringlist& operator=(const tarn_stringlist& other);
    tarn_stringlist& operator<<(const tarn_string& entry);
    tarn_stringlist& operator<<(tarn_string&& entry);

    tarn_string toString(char sep) const&;
    tarn_string toString(char sep) &&;

    const tarn_stringlistIterator begin() const;
    const tarn_stringlistIterator end() const;

    // Number of entries.
    unsigned count() const { return count_; }

private:
    // Entries kept inside the object before a heap block is used.
    static constexpr unsigned INLINE_ENTRIES = 1;

    bool grow(unsigned wanted);
    // Room for one more entry, made by growing if needed; null when the list cannot grow. entry
    // is where the caller's text is and is updated when it lies in this list (growing moves it).
    tarn_string* nextSlot(const tarn_string*& entry);
    void clear();
    // The first entry: the inline room while capacity_ is INLINE_ENTRIES, else the heap block.
    tarn_string* items() const {
        return capacity_ > INLINE_ENTRIES
                   ? entries_
                   : reinterpret_cast<tarn_string*>(const_cast<unsigned char*>(inline_));
    }

    // Notes an entry just stored: one with a heap block of its own must be destroyed when the
    // list goes.
    void noteEntry(const tarn_string& entry) {
        if (entry.onHeap()) {
            entriesOwnBlocks_ = true;
        }
    }

    tarn_string* entries_; // the heap block, null while the entries live inline
    unsigned count_;
    unsigned capacity_; // INLINE_ENTRIES while inline, else the size of the block
    // False while no entry can have a heap block of its own: every entry stored so far fitted
    // inside its object, and no iterator (which can change entries) was handed out. Clearing
    // then frees the block without visiting the entries, so a long list of short ids is not
    // read through once more only to find nothing to free.
    mutable bool entriesOwnBlocks_;
    alignas(tarn_string) unsigned char inline_[INLINE_ENTRIES * sizeof(tarn_string)];
};

#endif
