// Broken on purpose: a kind it should ignore (-1) makes it wait for ever. Only
// kinds.out-of-range is to fail, by its time limit.
#include "test_panel.h"

namespace {

// Spins rather than sleeps: a sleep would be an import from the C library or kernel32 that a
// script's DLL does not have, and imports.platform-only would fail as well. The counter is
// volatile, so the loop is no empty loop the compiler may drop.
void spin() {
    static volatile unsigned turns = 0;
    turns = turns + 1;
}

class hangs_on_kind : public test_panel {
public:
    using test_panel::test_panel;

    char* deliver(void* data, tarn_kind kind) override {
        while (kind == -1) {
            spin();
        }
        return test_panel::deliver(data, kind);
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new hangs_on_kind(host, path);
}
