// The module's one export: the host calls it once per panel instance.
#include "kovalin.h"

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback* TARN_CDECL
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    // kovalin's operator new yields null instead of throwing; the constructor then never runs
    // and nothing is sent.
    kovalin* script = new kovalin(host, path);
    return script;
}
