#include "check/import_table.h"

#include "binary/pe_file.h"
#include "common/windows_text.h"

#include <windows.h>

namespace tarn_host {

namespace {

// Writes value into the slot, whose page may be read-only once the loader has bound it.
bool writeSlot(void** slot, void* value) {
    DWORD before = 0;
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &before)) {
        return false;
    }
    *slot = value;
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof(void*), before, &ignored);
    FlushInstructionCache(GetCurrentProcess(), slot, sizeof(void*));
    return true;
}

} // namespace

// The loader compares full paths, so the path is made full (and its slashes backslashes) first,
// as the loader did when it loaded the file.
void* loadedModule(const std::string& path) {
    const std::wstring given = wide(path);
    std::wstring full(MAX_PATH, L'\0');
    DWORD length =
        GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameW(given.c_str(), length, full.data(), nullptr);
    }
    full.resize(length);
    HMODULE module = nullptr;
    return length != 0 && GetModuleHandleExW(0, full.c_str(), &module) ? module : nullptr;
}

void releaseModule(void* module) {
    if (module != nullptr) {
        FreeLibrary(static_cast<HMODULE>(module));
    }
}

// The image's headers lie in its first page, which the loader always maps; its size, read
// from them, bounds every read of its import directory (binary/pe_file.h).
std::vector<ImportSlot> importSlots(void* module) {
    std::vector<ImportSlot> slots;
    char* base = static_cast<char*>(module);
    if (base == nullptr) {
        return slots;
    }
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const uint32_t size = mappedImageSize(std::string_view(base, system.dwPageSize));
    std::string error;
    for (const PeImportSlot& slot : readMappedImports(std::string_view(base, size), error)) {
        slots.push_back(
            {slot.dll, slot.function, reinterpret_cast<void**>(base + slot.slotAddress)});
    }
    return slots;
}

ImportPatch::ImportPatch(void** slot, void* replacement) : slot_(slot), original_(*slot) {
    ok_ = writeSlot(slot_, replacement);
}

ImportPatch::~ImportPatch() {
    if (ok_) {
        writeSlot(slot_, original_);
    }
}

} // namespace tarn_host
