#include "process/process_setup.h"

namespace tarn_host {

void setUpProcess() {}

} // namespace tarn_host
