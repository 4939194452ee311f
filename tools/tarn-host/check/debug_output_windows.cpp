/*
 * Copies a module's debug output to standard error by pointing its OutputDebugStringA and
 * OutputDebugStringW import slots at wrappers that write the text and then call the saved
 * originals. The constructor walks the loaded module's import slots, records each original pointer
 * in a file-wide variable, and installs an ImportPatch per slot. The destructor drops the patches
 * before releasing the module.
 */
#include "check/debug_output.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check/import_table.h"

namespace tarn_host {

namespace {

using DebugStringA = void(WINAPI*)(LPCSTR);
using DebugStringW = void(WINAPI*)(LPCWSTR);
// Filled by the constructor from the slot before it is patched; the wrappers call through these.
DebugStringA realOutputDebugStringA = nullptr;
DebugStringW realOutputDebugStringW = nullptr;

// The text as it is, in one write, as the POSIX platform layer writes it.
void toStandardError(const char* text, size_t length) {
    std::fwrite(text, 1, length, stderr);
    std::fflush(stderr);
}

void WINAPI capturedOutputDebugStringA(LPCSTR text) {
    if (text != nullptr) {
        toStandardError(text, std::strlen(text));
    }
    realOutputDebugStringA(text);
}

void WINAPI capturedOutputDebugStringW(LPCWSTR text) {
    if (text != nullptr) {
        // With -1 the length includes the terminating NUL: "hi" gives 3 and 2 bytes are written; 1
        // (empty text) and 0 (failure) write nothing.
        int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        if (length > 1) {
            std::string utf8(static_cast<size_t>(length), '\0');
            WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
            toStandardError(utf8.data(), static_cast<size_t>(length - 1));
        }
    }
    // The original is called for every text, null and empty included.
    realOutputDebugStringW(text);
}

template <typename F> void* functionOf(F function) {
    return reinterpret_cast<void*>(function);
}

} // namespace

struct DebugOutputCapture::Diversion {
    void* module = nullptr;
    std::vector<std::unique_ptr<ImportPatch>> patches;

    ~Diversion() {
        patches.clear(); // the module's own imports back before it may be unloaded
        releaseModule(module);
    }
};

DebugOutputCapture::DebugOutputCapture(const std::string& modulePath)
    : diversion_(std::make_unique<Diversion>()) {
    diversion_->module = loadedModule(modulePath);
    if (diversion_->module == nullptr) {
        return;
    }
    for (const ImportSlot& slot : importSlots(diversion_->module)) {
        void* replacement = nullptr;
        if (slot.function == "OutputDebugStringA") {
            replacement = functionOf(capturedOutputDebugStringA);
            // Copies the slot's current pointer before the patch replaces it.
            std::memcpy(&realOutputDebugStringA, slot.slot, sizeof(void*));
        } else if (slot.function == "OutputDebugStringW") {
            replacement = functionOf(capturedOutputDebugStringW);
            std::memcpy(&realOutputDebugStringW, slot.slot, sizeof(void*));
        } else {
            continue;
        }
        auto patch = std::make_unique<ImportPatch>(slot.slot, replacement);
        // A patch that does not succeed is discarded.
        if (patch->ok()) {
            diversion_->patches.push_back(std::move(patch));
        }
    }
}

DebugOutputCapture::~DebugOutputCapture() = default;

} // namespace tarn_host
