// Broken on purpose: a kind it should ignore (8) makes it write through a null pointer. Only
// kinds.out-of-range is to fail, as a crash (SIGSEGV; on Windows an access violation).
#include "test_panel.h"

namespace {

int* volatile nowhere = nullptr;

class crashes_on_kind : public test_panel {
public:
    using test_panel::test_panel;

    char* deliver(void* data, tarn_kind kind) override {
        if (kind == 8) {
            *nowhere = 8;
        }
        return test_panel::deliver(data, kind);
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new crashes_on_kind(host, path);
}
