// Broken on purpose: hands the reply to its value read back to the host twice. Only
// replies.handed-back is to fail.
#include "test_panel.h"

namespace {

class hands_back_twice : public test_panel {
public:
    using test_panel::test_panel;

protected:
    void readBack(const tarn_string& id) override {
        char* reply = askValue(id);
        if (reply != nullptr) {
            host->deliver(reply, KIND_RELEASE);
            host->deliver(reply, KIND_RELEASE);
        }
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new hands_back_twice(host, path);
}
