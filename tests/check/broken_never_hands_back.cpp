// Broken on purpose: asks the host for a control's value and keeps the reply, never handing it
// back with KIND_RELEASE. Only replies.handed-back is to fail.
#include "test_panel.h"

namespace {

class never_hands_back : public test_panel {
public:
    using test_panel::test_panel;

protected:
    void readBack(const tarn_string& id) override {
        char* reply = askValue(id);
        (void)reply; // read, and then forgotten
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new never_hands_back(host, path);
}
