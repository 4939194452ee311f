// The probe of kovalin-bench-probe.dll: kovalin's own objects (the same as kovalin.dll's), with
// the entry points through which the DLL benchmark reaches the base's controlFind and
// alarmGroupApply, the parse, and the platform heap's allocation gate. Built like kovalin.dll:
// same compiler, same flags, no C runtime.
#include "tarn_bench_probe.h"
#include "tarn_platform.h"
#include "tarn_script_helper.h"

namespace {

tarn_script_helper* helperOf(void* script) {
    return static_cast<tarn_script_helper*>(static_cast<tarn_client_callback*>(script));
}

size_t TARN_CDECL controlFind(void* script, void*, char* ids, size_t capacity) {
    const tarn_stringlist list = helperOf(script)->controlFind("1", "alm_");
    if (ids != nullptr) {
        size_t at = 0;
        for (tarn_stringlistIterator it = list.begin(); it != list.end(); ++it) {
            const char* id = *it;
            for (size_t i = 0; i < (*it).length() && at < capacity; ++i) {
                ids[at++] = id[i];
            }
            if (at < capacity) {
                ids[at++] = '\n';
            }
        }
    }
    return list.count();
}

void TARN_CDECL alarmGroup(void* script, void*, const char* action) {
    helperOf(script)->alarmGroupApply(action);
}

void TARN_CDECL parse(const char* text) {
    tarn_message_parse parse(text);
    const char* volatile head = parse.head; // the parse is used
    (void)head;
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
