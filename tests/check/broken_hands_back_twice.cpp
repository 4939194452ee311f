// Broken on purpose: hands the reply to its value read back to the host twice. Only
// replies.handed-back is to fail.
#include "test_panel.h"

namespace {

class hands_back_twice : public test_panel {
public:
    using test_panel::test_panel;

protected:
    void readBack(const tarn_string& id) override {
        if (host == nullptr) {
            return;
        }
        tarn_string text = tarn_string("TG '1' '%1' 'value'").arg(id);
        char* reply =
            host->deliver(const_cast<char*>(static_cast<const char*>(text)), KIND_COMMAND);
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
