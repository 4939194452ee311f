// A module's debug output while a check runs it goes where the check's own output goes, to
// standard error, so that a failing check's reason ("[last output: ...]") and report show the
// module's last words on every platform.
//
// POSIX (debug_output_posix.cpp): the platform layer of a module writes its debug output to
// standard error itself, so nothing is done. Windows (debug_output_windows.cpp): a module writes
// it with OutputDebugStringA (or W), which only a debugger sees; for the capture's life, the
// module's imports of those functions point to functions that write the text to standard error
// as well, unchanged, before they pass it on.
#ifndef TARN_HOST_CHECK_DEBUG_OUTPUT_H
#define TARN_HOST_CHECK_DEBUG_OUTPUT_H

#include <memory>
#include <string>

namespace tarn_host {

class DebugOutputCapture {
public:
    // Starts for the module file at modulePath, loaded in this process; the module stays
    // loaded at least as long as the capture.
    explicit DebugOutputCapture(const std::string& modulePath);
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

private:
    struct Diversion; // what the platform keeps while it captures
    std::unique_ptr<Diversion> diversion_;
};

} // namespace tarn_host

#endif
