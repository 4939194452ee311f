// The import address table of a module loaded in this process: the slots through which the
// module's code calls what it imports, each named by its DLL and function, and the replacing
// of a slot's function by one of this program for a while. The memory meter counts a module's
// allocations this way (memory_use_windows.cpp), and a check's child sends the module's debug
// output to standard error (debug_output_windows.cpp). Windows only (import_table_windows.cpp).
//
// The slots live in the module's image: they are valid while the module stays loaded, and a
// patch must end (be destroyed) before the module is unloaded.
#ifndef TARN_HOST_CHECK_IMPORT_TABLE_H
#define TARN_HOST_CHECK_IMPORT_TABLE_H

#include <string>
#include <vector>

namespace tarn_host {

struct ImportSlot {
    std::string dll;      // as the module names it: "KERNEL32.dll"
    std::string function; // "HeapAlloc"
    void** slot;          // the entry of the import address table
};

// The module loaded in this process from the file at path (its HMODULE), with a reference of
// the caller's own, so that it stays loaded until releaseModule; null when it is not loaded.
void* loadedModule(const std::string& path);
void releaseModule(void* module);

// The imports by name of the module whose image starts at module (its HMODULE), as the import
// directory lists them (read by binary/pe_file.h); imports by ordinal and delay-loaded ones are
// not listed.
std::vector<ImportSlot> importSlots(void* module);

// A slot's function replaced, from construction to destruction, which puts the old one back.
class ImportPatch {
public:
    ImportPatch(void** slot, void* replacement);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    // False when the slot could not be written (the system refused to unprotect its page).
    bool ok() const { return ok_; }
    // The function the slot held before.
    void* original() const { return original_; }

private:
    void** slot_;
    void* original_;
    bool ok_ = false;
};

} // namespace tarn_host

#endif
