// tarn_client_callback: the one interface at which a panel host and a script meet.
//
// Both sides implement it. The host passes its own callback to the factory; the script object
// the factory returns is itself a tarn_client_callback. Every exchange is one synchronous call
// of deliver(data, kind) (kinds in tarn_kind.h).
//
// The declaration is fixed: the virtual destructor first, deliver second, no data members, so
// that host and module, built apart, agree on the virtual table of the platform's object model.
//
// Replies: a non-null result of deliver is a NUL-terminated text allocated by the side that
// returned it, which keeps owning it until the receiver hands the same pointer back with
// KIND_RELEASE; the receiver copies what it needs first and never frees the reply itself.
#ifndef TARN_CLIENT_CALLBACK_H
#define TARN_CLIENT_CALLBACK_H

#include "tarn_kind.h"

// TARN_CDECL: the factory's calling convention, cdecl on 32-bit Windows (compilers for the
// MSVC object model: Microsoft's, clang-cl, clang with an MSVC target).
#if defined(_WIN32) && !defined(_WIN64) && defined(_MSC_VER)
#define TARN_CDECL __cdecl
#else
#define TARN_CDECL
#endif

// TARN_SCRIPT_EXPORT: marks a module's factory as its export, the one symbol a script module
// makes visible: dllexport on Windows, default visibility for GCC and Clang elsewhere. A
// script's factory is declared
//   extern "C" TARN_SCRIPT_EXPORT tarn_client_callback* TARN_CDECL
//   load_tarn_client_script(tarn_client_callback* host, const char* path) { ... }
#if defined(_WIN32)
#define TARN_SCRIPT_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define TARN_SCRIPT_EXPORT __attribute__((visibility("default")))
#else
#define TARN_SCRIPT_EXPORT
#endif

class tarn_client_callback {
public:
    virtual ~tarn_client_callback() {}
    virtual char* deliver(void* data, tarn_kind kind) = 0;
};

// The factory every script module exports (C linkage, undecorated name, cdecl on 32-bit
// Windows). host may be null; path is copied during the call. Null when no memory could be had.
extern "C" typedef tarn_client_callback* TARN_CDECL tarn_script_factory(tarn_client_callback* host,
                                                                        const char* path);

#endif
