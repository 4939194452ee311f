// tarn_stringlist: an ordered list of tarn_string entries, with value semantics.
//
// The list owns its entries; copying a list copies every entry. Iterators from begin() and
// end() point into the list and stay valid while it lives unchanged.
//
// Decided behaviours:
// - tarn_stringlist(text, sep): an empty text gives an empty list; otherwise every piece
//   between separators is an entry, empty pieces included ("a,,b" gives "a", "", "b" and "a,"
//   gives "a", "").
// - toString(sep): entries joined with sep between neighbours; an empty list gives "".
// - Out of memory: an entry that cannot be stored is dropped, the list stays usable.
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

    tarn_string toString(char sep) const;

    const tarn_stringlistIterator begin() const;
    const tarn_stringlistIterator end() const;

    // Number of entries.
    unsigned count() const { return count_; }

private:
    bool grow(unsigned wanted);
    void clear();

    tarn_string* entries_;
    unsigned count_;
    unsigned capacity_;
};

#endif
