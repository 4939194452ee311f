// tarn_stringlistIterator: walks the entries of a tarn_stringlist in order.
//
// It points at one entry of a list and owns nothing. It stays valid while the list it came
// from lives and is not changed; appending to the list may move the entries.
#ifndef TARN_STRINGLISTITERATOR_H
#define TARN_STRINGLISTITERATOR_H

#include "tarn_string.h"

class tarn_stringlistIterator {
public:
    explicit tarn_stringlistIterator(tarn_string* entry) : entry_(entry) {}

    tarn_string& operator*() const { return *entry_; }
    tarn_stringlistIterator operator++() {
        ++entry_;
        return *this;
    }
    bool operator!=(const tarn_stringlistIterator& other) const { return entry_ != other.entry_; }

private:
    tarn_string* entry_;
};

#endif
