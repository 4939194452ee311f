/*
 * Tells a module file's kind from its first bytes: the ELF magic first, then "MZ", else Other.
 */
#include "common/module_file.h"

#include <fstream>

namespace tarn_host {

ModuleFileKind moduleFileKind(std::string_view head) {
    // The literal is split because \x7f would otherwise take the following 'E' as another hex
    // digit.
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
    std::ifstream file(path, std::ios::binary);
    char head[4] = {};
    file.read(head, sizeof head);
    // gcount bounds the head, so a two-byte file "MZ" is Pe and an unreadable file is Other.
    return moduleFileKind(std::string_view(head, static_cast<size_t>(file.gcount())));
}

} // namespace tarn_host
