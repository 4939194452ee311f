// The test panel as it is: keeps the whole contract, so every check passes on it.
#include "test_panel.h"

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new test_panel(host, path);
}
