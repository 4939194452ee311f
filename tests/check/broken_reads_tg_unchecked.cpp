// Broken on purpose: reads the first byte of its "TG" reply before asking whether there is one.
// A host that answers every "TG" gets by; a host that answers null crashes it. Only
// host.failing is to fail.
#include "test_panel.h"

namespace {

class reads_tg_unchecked : public test_panel {
public:
    using test_panel::test_panel;

protected:
    void readBack(const tarn_string& id) override {
        if (host == nullptr) {
            return;
        }
        char* reply = askValue(id);
        const volatile char* first = reply;
        if (*first == '\0') { // the fault: null is never looked for
            // An empty value: nothing to keep.
        }
        host->deliver(reply, KIND_RELEASE);
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new reads_tg_unchecked(host, path);
}
