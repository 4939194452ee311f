// data_factory: a module that exports its factory's name as data, not as a function: a host
// that called it would run the bytes of an array.
#include "tarn_client_callback.h"

extern "C" {
TARN_SCRIPT_EXPORT unsigned char load_tarn_client_script[16] = {0xff, 0xff, 0xff, 0xff};
}
