// Broken on purpose: a counter shared by every object of the module numbers the values it sets on
// each state report, and the deletion of an object sets it back to 0. One object after another
// counts alike; two objects alive together count for each other, so each sends other values than
// it would alone. Only objects.independent, which drives two live objects in turns, is to fail.
#include "test_panel.h"

namespace {

int shared = 0; // the fault: state of the module, not of the object

class shares_counter : public test_panel {
public:
    using test_panel::test_panel;
    ~shares_counter() override { shared = 0; }

protected:
    int32_t onStateReport(tarn_state_report& report) override {
        if (report.device() != GPI_DEVICE || report.index() < 1 || report.index() > 8) {
            return 0;
        }
        ++shared;
        textSet("value", tarn_string("%1").arg(shared, 0, 0, 10), MAIN_PANEL,
                tarn_string("alm_%1").arg(report.index(), 0, 0, 10));
        return 0;
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new shares_counter(host, path);
}
