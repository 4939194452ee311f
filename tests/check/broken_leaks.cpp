// Broken on purpose: keeps a block of memory for every state report and never frees it. Only
// memory.flat is to fail.
#include "test_panel.h"

#if defined(_WIN32)
// The DLL has no C runtime: the block comes from the process heap through kernel32, as the
// platform layer's own blocks do.
extern "C" __declspec(dllimport) void* __stdcall GetProcessHeap();
extern "C" __declspec(dllimport) void* __stdcall HeapAlloc(void* heap, unsigned long flags,
                                                           size_t size);
#define TEST_PANEL_ALLOCATE(size) HeapAlloc(GetProcessHeap(), 0, size)
#else
#include <cstdlib>
#define TEST_PANEL_ALLOCATE(size) std::malloc(size)
#endif

namespace {

struct Block {
    Block* next;
    char bytes[56];
};

Block* kept = nullptr;

class leaks : public test_panel {
public:
    using test_panel::test_panel;

protected:
    int32_t onStateReport(tarn_state_report& report) override {
        Block* block = static_cast<Block*>(TEST_PANEL_ALLOCATE(sizeof(Block)));
        if (block != nullptr) {
            for (char& byte : block->bytes) {
                byte = static_cast<char>(report.state());
            }
            block->next = kept;
            kept = block;
        }
        return test_panel::onStateReport(report);
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new leaks(host, path);
}
