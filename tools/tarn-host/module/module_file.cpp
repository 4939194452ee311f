/*
 * Tells, as one error line, why a path cannot be handed to a module loader. The file's status is
 * checked first, so that only a regular file is ever opened. Then its first four bytes pick the
 * kind of module, and the ELF or PE header checks read the rest through readFromStream, which is
 * given the open stream as an opaque pointer. An empty result lets the loader go ahead.
 */
#include "module/module_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "binary/elf_file.h"
#include "binary/pe_file.h"
#include "common/text_util.h"

namespace tarn_host {

namespace {

bool readFromStream(void* file, uint64_t offset, size_t length, unsigned char* into) {
    std::ifstream& in = *static_cast<std::ifstream*>(file);
    // clear resets eof or fail left by an earlier short read, which would otherwise make this seek
    // and read fail; a read that yields fewer than length bytes gives false.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(length));
    return in.gcount() == static_cast<std::streamsize>(length);
}

std::string fileTypeProblem(std::filesystem::file_type type) {
    switch (type) {
    case std::filesystem::file_type::regular:
        return "";
    case std::filesystem::file_type::not_found:
        return "no such file";
    case std::filesystem::file_type::directory:
        return "it is a folder, not a module file";
    case std::filesystem::file_type::fifo:
        return "it is a FIFO (a named pipe), not a module file";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character:
        return "it is a device, not a module file";
    case std::filesystem::file_type::socket:
        return "it is a socket, not a module file";
    default:
        return "it is not a regular file";
    }
}

} // namespace

std::string moduleFileError(const std::string& path) {
    const std::string prefix = "cannot load module '" + escapeText(path) + "': ";
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::status(path, code);
    // A missing file is not reported here: status then gives not_found, which fileTypeProblem
    // words as "no such file".
    if (code && code != std::errc::no_such_file_or_directory) {
        return prefix + code.message();
    }
    std::string problem = fileTypeProblem(status.type());
    if (!problem.empty()) {
        return prefix + problem;
    }
    const uint64_t size = std::filesystem::file_size(path, code);
    std::ifstream file(path, std::ios::binary);
    if (code || !file) {
        return prefix + "cannot read the file";
    }
    char head[4] = {};
    file.read(head, sizeof head);
    // A file shorter than four bytes gives a shorter view, sized by gcount.
    switch (moduleFileKind(std::string_view(head, static_cast<size_t>(file.gcount())))) {
    case ModuleFileKind::Elf:
        problem = elfFileProblem(&file, readFromStream, size);
        break;
    case ModuleFileKind::Pe:
        problem = peFileProblem(&file, readFromStream, size);
        break;
    case ModuleFileKind::Other:
        break; // the loader names what it is not
    }
    return problem.empty() ? "" : prefix + problem;
}

} // namespace tarn_host
