// kovalin-bench-floor.dll: the floors of floor.cpp as a module built like kovalin.dll (same
// compiler, same flags, no C runtime; their heap and byte helpers are the platform layer's, as
// the component's are), with the factory of the floor script and the probe of the benchmark.
#include "floor.h"
#include "tarn_bench_probe.h"
#include "tarn_platform.h"

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback* TARN_CDECL
load_tarn_client_script(tarn_client_callback* host, const char*) {
    return floorCreate(host);
}

namespace {

size_t TARN_CDECL controlFind(void*, void* host, char* ids, size_t capacity) {
    FloorIdList list;
    floorControlFind(static_cast<tarn_client_callback*>(host), "1", "alm_", list);
    if (ids != nullptr) {
        size_t at = 0;
        for (size_t i = 0; i < list.count; ++i) {
            for (const char* id = list.text + list.starts[i]; *id != '\0' && at < capacity; ++id) {
                ids[at++] = *id;
            }
            if (at < capacity) {
                ids[at++] = '\n';
            }
        }
    }
    return list.count;
}

void TARN_CDECL alarmGroup(void*, void* host, const char* action) {
    floorAlarmGroup(static_cast<tarn_client_callback*>(host), action);
}

void TARN_CDECL parse(const char* text) {
    floorParseCopy(text);
}

void TARN_CDECL setAllocGate(tarn_bench_alloc_gate gate) {
    tarn_platform_set_alloc_gate(gate);
}

constexpr tarn_bench_probe PROBE = {TARN_BENCH_PROBE_VERSION, controlFind, alarmGroup, parse,
                                    setAllocGate};

} // namespace

extern "C" TARN_SCRIPT_EXPORT const tarn_bench_probe* TARN_CDECL tarn_bench_probe_table(void) {
    return &PROBE;
}
