// Broken on purpose: a kind it should ignore (-1) makes it wait for ever. Only
// kinds.out-of-range is to fail, by its time limit.
#include "test_panel.h"

namespace {

// Waits without an import: a sleep would be a function of the C library or kernel32 that a
// script's DLL does not have, and imports.platform-only would fail as well. On Linux the
// module asks the kernel itself to wait for a signal (pause), so the hang takes no processor
// time; elsewhere it spins on a volatile counter, which the compiler may not drop.
void waitForEver() {
#if defined(__linux__) && defined(__x86_64__)
    long result = 34; // pause
    __asm__ volatile("syscall" : "+a"(result) : : "rcx", "r11", "memory");
#elif defined(__linux__) && defined(__i386__)
    long result = 29; // pause
    __asm__ volatile("int $0x80" : "+a"(result) : : "memory");
#else
    static volatile unsigned turns = 0;
    turns = turns + 1;
#endif
}

class hangs_on_kind : public test_panel {
public:
    using test_panel::test_panel;

    char* deliver(void* data, tarn_kind kind) override {
        while (kind == -1) {
            waitForEver();
        }
        return test_panel::deliver(data, kind);
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new hangs_on_kind(host, path);
}
