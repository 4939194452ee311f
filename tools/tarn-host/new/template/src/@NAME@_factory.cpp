// The module's one export: the host calls it once per panel instance with its callback and the
// resource path. tarn_add_script_module links the module so that this is all it exports.
#include "@NAME@.h"

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback* TARN_CDECL
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    // The base's operator new yields null when no memory can be had; the host then gets null.
    return new @NAME@(host, path);
}
