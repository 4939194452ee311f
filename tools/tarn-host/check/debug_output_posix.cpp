#include "check/debug_output.h"

namespace tarn_host {

// A module's debug output reaches standard error by itself here.
struct DebugOutputCapture::Diversion {};

DebugOutputCapture::DebugOutputCapture(const std::string& /*modulePath*/) {}

DebugOutputCapture::~DebugOutputCapture() = default;

} // namespace tarn_host
