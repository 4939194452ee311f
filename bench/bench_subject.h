// BenchSubject: one side of the benchmarks, the component or its floor, however it is reached.
//
// The Linux benchmark links both sides in (kovalin_bench.cpp); the DLL benchmark loads them from
// DLLs built for the MSVC object model and reaches them through hand-laid virtual tables
// (bench/dll). The operations (bench_operations.h) and the checks that each floor sends what its
// component path sends (bench_paths.h) are written once against this interface.
//
// A script made by create() belongs to the caller until it hands it to destroy(); host must
// outlive it. Texts passed in are only read during the call.
#ifndef TARN_BENCH_SUBJECT_H
#define TARN_BENCH_SUBJECT_H

#include <cstddef>
#include <string>
#include <vector>

#include "tarn_client_callback.h"

class BenchSubject {
public:
    virtual ~BenchSubject() = default;

    // The factory's script for host (path ""), and its deletion as a host deletes it.
    virtual tarn_client_callback* create(tarn_client_callback* host) = 0;
    virtual void destroy(tarn_client_callback* script) = 0;

    // The control list of panel "1" for prefix "alm_": the component asks through script's
    // controlFind, the floor through host. The number of ids, and the ids themselves when ids is
    // not null.
    virtual size_t controlFind(tarn_client_callback* script, tarn_client_callback* host,
                               std::vector<std::string>* ids) = 0;
    // The alarm group action over the controls of "XI '1' 'alm_'".
    virtual void alarmGroup(tarn_client_callback* script, tarn_client_callback* host,
                            const char* action) = 0;
    // The parse of one message text (the floor: only the copy a parse must make).
    virtual void parse(const char* text) = 0;
};

#endif
