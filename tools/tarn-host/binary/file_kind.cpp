/*
 * Sorts a module file by its first bytes into ELF, PE (the "MZ" of a DOS header) or other, and
 * provides the overflow-free extent check and the cut-short message that the binary readers share.
 */
#include "binary/file_kind.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace tarn_host {

ModuleFileKind moduleFileKind(std::string_view head) {
    // The literal is split so that the hex escape \x7f does not also swallow the following 'E',
    // which is a hex digit.
    if (head.substr(0, 4) == std::string_view("\x7f"
                                              "ELF",
                                              4)) {
        return ModuleFileKind::Elf;
    }
    if (head.substr(0, 2) == "MZ") {
        return ModuleFileKind::Pe;
    }
    return ModuleFileKind::Other;
}

ModuleFileKind moduleFileKindOf(const std::string& path) {
    std::error_code code;
    // The error_code overload reports a missing path or a directory as Other instead of throwing.
    if (!std::filesystem::is_regular_file(path, code)) {
        return ModuleFileKind::Other;
    }
    std::ifstream file(path, std::ios::binary);
    char head[4] = {};
    file.read(head, sizeof head);
    // gcount gives a shorter view for files under four bytes, which then compare as Other.
    return moduleFileKind(std::string_view(head, static_cast<size_t>(file.gcount())));
}

bool fitsWithin(uint64_t offset, uint64_t count, uint64_t each, uint64_t size) {
    // Dividing instead of multiplying keeps count*each from overflowing; with size 100, offset 40
    // and each 16, up to 3 entries fit.
    return offset <= size && (each == 0 || count <= (size - offset) / each);
}

std::string cutShort(uint64_t size, const std::string& what) {
    return "the file is cut short (" + std::to_string(size) + " bytes): " + what + " past its end";
}

} // namespace tarn_host
