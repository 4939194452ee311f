// The probe: the one extra export of the benchmark DLLs (kovalin-bench-probe.dll, the component;
// kovalin-bench-floor.dll, its floor), through which the DLL benchmark reaches what a host
// cannot reach through the factory: a control list, an alarm group action and a parse, and the
// count of the DLL's heap requests.
//
// C linkage and plain C types, cdecl on 32-bit Windows, so that the benchmark host (mingw-w64)
// and the DLLs (clang, MSVC object model) agree on it. script is an object made by the DLL's
// own factory, host the host object the DLL was given (both as the DLL sees them: pointers to
// objects of the MSVC model). The probe table is constant data of the DLL and lives as long as
// the DLL is loaded.
#ifndef TARN_BENCH_PROBE_H
#define TARN_BENCH_PROBE_H

#include <stddef.h>
#include <stdint.h>

#include "tarn_client_callback.h"

extern "C" {

// Counts one heap request of size bytes; nonzero lets it through (the gate never refuses).
typedef int(TARN_CDECL* tarn_bench_alloc_gate)(size_t size);

struct tarn_bench_probe {
    // TARN_BENCH_PROBE_VERSION of the DLL's build; the host refuses any other.
    uint32_t version;
    // controlFind("1", "alm_"): the number of ids; with ids not null, also the ids, each ended by
    // '\n', cut at capacity bytes (no NUL is written).
    size_t(TARN_CDECL* controlFind)(void* script, void* host, char* ids, size_t capacity);
    // The alarm group action action over the controls of "XI '1' 'alm_'".
    void(TARN_CDECL* alarmGroup)(void* script, void* host, const char* action);
    // One parse of text (the floor: only the copy).
    void(TARN_CDECL* parse)(const char* text);
    // Sends every heap request of the DLL through gate (null: none).
    void(TARN_CDECL* setAllocGate)(tarn_bench_alloc_gate gate);
};

#define TARN_BENCH_PROBE_VERSION 1u
#define TARN_BENCH_PROBE_EXPORT "tarn_bench_probe_table"

typedef const tarn_bench_probe*(TARN_CDECL tarn_bench_probe_function)(void);
}

#endif
