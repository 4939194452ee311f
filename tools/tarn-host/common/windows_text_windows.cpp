/*
 * Converts UTF-8 to UTF-16 for the Windows wide functions, and turns a system error code into one
 * line of text. messageOf fetches the system's message and cleans it up. systemMessage and
 * errorText each call it once; they differ only in how they frame the code and a missing message.
 */
#include "common/windows_text.h"

#include <windows.h>

namespace tarn_host {

std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // The first call only measures. A failed conversion returns 0, which gives an empty string
    // rather than a negative size.
    std::wstring out(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

namespace {

std::string messageOf(unsigned long code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : "";
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text, so it is released with
    // LocalFree.
    LocalFree(text);
    // Trailing line breaks, spaces and the full stop are stripped first, so the line breaks left
    // inside become single spaces only between words.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    for (char& c : message) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    // The system's texts name the file as an insert, which is not filled in here.
    for (size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1")) {
        message.replace(at, 2, "the file");
    }
    return message;
}

} // namespace

std::string systemMessage(unsigned long code) {
    const std::string message = messageOf(code);
    return message.empty() ? "error " + std::to_string(code) : message;
}

std::string errorText(unsigned long code) {
    const std::string message = messageOf(code);
    return "error " + std::to_string(code) + (message.empty() ? "" : ": " + message);
}

} // namespace tarn_host
