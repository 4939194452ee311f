// The text that identifies the base library inside a built module. It is referenced from the
// script base's constructor, so every module built on the base carries it, and it is marked
// used so that neither the compiler nor the linker drops it.
#include "tarn_script_helper.h"

#if defined(_MSC_VER) && !defined(__clang__)
#define TARN_KEEP
#else
#define TARN_KEEP __attribute__((used))
#endif

TARN_KEEP const char TARN_SIGNATURE_MARKER[] =
    "TARN_SIG,name=tarn_script_helper,type=LIB,version=4.8.6.0,date=16/06/2017,"
    "author=kovalin panel team";
