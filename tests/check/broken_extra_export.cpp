// Broken on purpose: exports two more functions beside the factory, one with C names and one
// with C++ names. Only exports.factory-only is to fail.
#include "test_panel.h"

extern "C" TARN_SCRIPT_EXPORT int test_panel_version() {
    return 1;
}

namespace test_panel_info {
TARN_SCRIPT_EXPORT int version() {
    return 1;
}
} // namespace test_panel_info

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new test_panel(host, path);
}
