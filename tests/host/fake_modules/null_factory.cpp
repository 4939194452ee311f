// A module whose factory gives no script object.
#include "tarn_client_callback.h"

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback* load_tarn_client_script(tarn_client_callback*,
                                                                            const char*) {
    return nullptr;
}
