// Broken on purpose: a kind it should ignore (-1) makes it wait for ever. Only
// kinds.out-of-range is to fail, by its time limit.
#include "test_panel.h"

#if defined(_WIN32)
// The DLL has no C runtime: kernel32's Sleep, declared here as the platform layer declares its
// own few kernel32 functions.
extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
#define TEST_PANEL_SLEEP() Sleep(1000)
#else
#include <unistd.h>
#define TEST_PANEL_SLEEP() sleep(1)
#endif

namespace {

class hangs_on_kind : public test_panel {
public:
    using test_panel::test_panel;

    char* deliver(void* data, tarn_kind kind) override {
        while (kind == -1) {
            TEST_PANEL_SLEEP();
        }
        return test_panel::deliver(data, kind);
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new hangs_on_kind(host, path);
}
