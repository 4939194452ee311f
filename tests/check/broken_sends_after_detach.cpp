// Broken on purpose: detaches ("AS") in its own destructor and cancels its watch only then, so
// a command follows "AS" (and the base sends a second "AS" after it). Only detach.last is to
// fail.
#include "test_panel.h"

namespace {

class sends_after_detach : public test_panel {
public:
    using test_panel::test_panel;
    ~sends_after_detach() override {
        if (host != nullptr) {
            host->deliver(const_cast<char*>("AS"), KIND_COMMAND);
        }
        // test_panel's destructor sends "GU 675" next.
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new sends_after_detach(host, path);
}
