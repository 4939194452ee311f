// Text as the Windows API takes and gives it (Windows build only): UTF-8 made wide for the
// "W" functions, and the system's message for an error code, on one line. The one copy for
// every part of tarn-host that calls the system on Windows (common/windows_text_windows.cpp).
#ifndef TARN_HOST_COMMON_WINDOWS_TEXT_H
#define TARN_HOST_COMMON_WINDOWS_TEXT_H

#include <string>

namespace tarn_host {

// UTF-8 text as UTF-16, for the system's wide functions.
std::wstring wide(const std::string& text);

// The system's message for an error code (GetLastError), on one line, without its full stop;
// "error N" when the system has none. An insert the message names ("%1") reads "the file".
std::string systemMessage(unsigned long code);
// "error N: MESSAGE" (or "error N" alone): the code with what the system says of it.
std::string errorText(unsigned long code);

} // namespace tarn_host

#endif
