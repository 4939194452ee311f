// The module's one export: the host calls it once per panel instance. tarn_add_script_module
// links the module so that this is the only symbol it exports.
#include "alarm_panel.h"

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback* TARN_CDECL
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    // The base's operator new yields null when no memory can be had; the constructor then does
    // not run, nothing is sent, and the host gets null.
    return new alarm_panel(host, path);
}
