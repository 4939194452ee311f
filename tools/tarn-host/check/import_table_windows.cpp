#include "check/import_table.h"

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

std::vector<ImportSlot> importSlots(void* module) {
    std::vector<ImportSlot> slots;
    unsigned char* base = static_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (base == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return slots;
    }
    // The module was loaded by this program's loader for this program's machine, so its
    // headers are of this build's width.
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (headers->Signature != IMAGE_NT_SIGNATURE ||
        headers->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) {
        return slots;
    }
    const IMAGE_DATA_DIRECTORY& directory =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        return slots;
    }
    for (auto* dll =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         dll->Name != 0; ++dll) {
        const char* dllName = reinterpret_cast<const char*>(base + dll->Name);
        // The names come from the lookup table; the address table holds the bound functions.
        const DWORD namesAt =
            dll->OriginalFirstThunk != 0 ? dll->OriginalFirstThunk : dll->FirstThunk;
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + namesAt);
        auto* bound = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++bound) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            slots.push_back({dllName, reinterpret_cast<const char*>(byName->Name),
                             reinterpret_cast<void**>(&bound->u1.Function)});
        }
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
