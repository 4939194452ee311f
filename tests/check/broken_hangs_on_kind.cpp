// Broken on purpose: a kind it should ignore (-1) makes it wait for ever. Only
// kinds.out-of-range is to fail, by its time limit.
#include <unistd.h>

#include "test_panel.h"

namespace {

class hangs_on_kind : public test_panel {
public:
    using test_panel::test_panel;

    char* deliver(void* data, tarn_kind kind) override {
        while (kind == -1) {
            sleep(1);
        }
        return test_panel::deliver(data, kind);
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new hangs_on_kind(host, path);
}
