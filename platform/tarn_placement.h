// Placement construction without the standard library's <new>.
//
// The component builds objects inside memory it manages itself (list entries in a growing
// block). The standard placement new lives in <new>, which the component may not include, so
// this header declares a placement form of its own, told apart by a tag argument so that it
// never collides with <new> in a program that includes both.
#ifndef TARN_PLACEMENT_H
#define TARN_PLACEMENT_H

#include <stddef.h>

struct tarn_placement_tag {};

inline void* operator new(size_t, void* where, tarn_placement_tag) noexcept {
    return where;
}
inline void operator delete(void*, void*, tarn_placement_tag) noexcept {}

#endif
