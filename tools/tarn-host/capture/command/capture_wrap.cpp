/*
 * Sets a folder up so that a script module's file name leads to a capture module. wrapModule first
 * checks that the module is a regular file, works out its machine with moduleArch, and refuses a
 * file that already carries the capture marker. It then picks a capture module with
 * findCaptureModule, which tries captureModuleCandidates in order. Last, it creates the folder,
 * copies the real module aside, copies the capture module under the module's own name and writes
 * the setup file. Each failing step sets why to one line and returns false.
 */
#include "capture/command/capture_wrap.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "binary/pe_file.h"
#include "common/files.h"
#include "common/text_util.h"
#include "module/module_file.h"
#include "tarn_capture_format.h"

namespace tarn_host {

namespace fs = std::filesystem;

// wrap tells a capture module apart only by finding this text somewhere in the file's raw bytes.
const char* const CAPTURE_MODULE_MARKER = "TARN_CAPTURE_MODULE,format=";

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is unset and one that is set to empty both give "", so
    // captureModuleCandidates treats them the same way.
    return value != nullptr ? value : "";
}

bool readWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    // Reading to the end sets eof, which counts as success; a file that cannot be opened sets
    // neither good nor eof, so it gives false.
    return in.good() || in.eof();
}

bool isCaptureModule(const std::string& path) {
    std::string bytes;
    // The whole file is read into memory, and a file that cannot be read counts as no capture
    // module.
    return readWhole(path, bytes) && bytes.find(CAPTURE_MODULE_MARKER) != std::string::npos;
}

// "x86" or "x64" for a DLL, "" for a .so; why set when the module is neither.
std::optional<std::string> moduleArch(const std::string& module, std::string& why) {
    switch (moduleFileKindOf(module)) {
    case ModuleFileKind::Pe: {
        const std::optional<PeHeader> header = readPeHeaderOf(module, why);
        if (!header) {
            return std::nullopt;
        }
        if (header->machine == PeMachine::Other) {
            why = "it is a DLL for " + machineName(*header) +
                  ", for which there is no capture module (x86 and x64 only)";
            return std::nullopt;
        }
        return std::string(header->machine == PeMachine::X86 ? "x86" : "x64");
    }
    case ModuleFileKind::Elf: {
        const std::string problem = moduleFileError(module);
        if (!problem.empty()) {
            why = problem.substr(problem.find("': ") + 3) + " (the capture module here is built "
                                                            "for the machine tarn-host runs on)";
            return std::nullopt;
        }
        // An empty string, not nullopt, marks a .so; callers test arch.empty() to choose between
        // the .so path and the DLL path.
        return std::string();
    }
    case ModuleFileKind::Other:
        break;
    }
    why = "it is no script module (neither a .so nor a DLL)";
    return std::nullopt;
}

// The first candidate that is there and, for a DLL, of the module's machine.
std::optional<std::string> findCaptureModule(const std::string& arch, std::string& why) {
    // For example, arch "x64" reads TARN_CAPTURE_DLL_X64 and arch "" reads TARN_CAPTURE_SO.
    const std::string named = environmentValue(
        arch.empty() ? "TARN_CAPTURE_SO"
                     : (arch == "x86" ? "TARN_CAPTURE_DLL_X86" : "TARN_CAPTURE_DLL_X64"));
    const std::vector<std::string> candidates =
        captureModuleCandidates(programFolder(), arch, named);
    for (const std::string& candidate : candidates) {
        if (!isRegularFile(candidate)) {
            continue;
        }
        if (!arch.empty()) {
            std::string ignored;
            const std::optional<PeHeader> header = readPeHeaderOf(candidate, ignored);
            // Only "is x86" is compared on each side: with arch "x86" only an x86 header passes,
            // and with "x64" any header that is not x86 passes.
            if (!header || (header->machine == PeMachine::X86) != (arch == "x86")) {
                continue;
            }
        }
        return candidate;
    }
    // The message lists every candidate, joined by ", ", including those that exist but are of the
    // wrong machine.
    std::string list;
    for (const std::string& candidate : candidates) {
        list += (list.empty() ? "" : ", ") + candidate;
    }
    why = "no capture module for " + (arch.empty() ? std::string("a .so") : "a DLL of " + arch) +
          " was found (looked for " + list + "); " +
          (arch.empty() ? "build it with cmake --build build --target tarn_capture"
                        : "build it with scripts/build-windows " + arch);
    return std::nullopt;
}

bool copyInto(const std::string& from, const std::string& to, std::string& why) {
    std::error_code error;
    // overwrite_existing lets a second wrap into the same folder replace the earlier copies.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) {
        why = "cannot write '" + escapeText(to) + "': " + error.message();
        return false;
    }
    return true;
}

} // namespace

std::vector<std::string> captureModuleCandidates(const std::string& programFolder,
                                                 const std::string& arch,
                                                 const std::string& named) {
    // A module named in the environment is the only candidate, so the default places are not tried
    // behind it.
    if (!named.empty()) {
        return {named};
    }
    if (arch.empty()) {
        return {programFolder + "/tarn_capture.so",
                programFolder + "/../libexec/tarn-host/tarn_capture.so"};
    }
    return {programFolder + "/tarn_capture.dll",
            programFolder + "/../build-win-" + arch + "/tarn_capture.dll",
            programFolder + "/../libexec/tarn-host/windows-" + arch + "/tarn_capture.dll"};
}

bool wrapModule(const std::string& module, const std::string& folder, uint64_t maxSize,
                WrapResult& result, std::string& why) {
    const std::string shown = "'" + escapeText(module) + "'";
    // This stops a missing file, a folder or a special file before moduleArch or isCaptureModule
    // reads it.
    if (!isRegularFile(module)) {
        why = "cannot wrap " + shown + ": " +
              moduleFileError(module).substr(moduleFileError(module).find("': ") + 3);
        return false;
    }
    std::string problem;
    const std::optional<std::string> arch = moduleArch(module, problem);
    if (!arch) {
        why = "cannot wrap " + shown + ": " + problem;
        return false;
    }
    // This check runs after moduleArch, so a file of no supported kind is refused for its kind
    // first.
    if (isCaptureModule(module)) {
        why = "cannot wrap " + shown + ": it is a capture module already; wrap the real module (" +
              escapeText(module) + tarn_capture_format::REAL_SUFFIX + " where it was wrapped)";
        return false;
    }
    // findCaptureModule fills why itself, so its message is passed on unchanged.
    const std::optional<std::string> capture = findCaptureModule(*arch, why);
    if (!capture) {
        return false;
    }
    std::error_code error;
    // create_directories also succeeds when the folder already exists.
    fs::create_directories(folder, error);
    if (error) {
        why = "cannot make the folder '" + escapeText(folder) + "': " + error.message();
        return false;
    }
    const std::string name = fs::path(module).filename().string();
    result.folder = folder;
    // For example, module "/a/lib.dll" with folder "/out" gives capture "/out/lib.dll" and real
    // "/out/lib.dll" followed by REAL_SUFFIX.
    result.capture = (fs::path(folder) / name).string();
    result.real = result.capture + tarn_capture_format::REAL_SUFFIX;
    result.setup = result.capture + tarn_capture_format::SETUP_SUFFIX;
    // The real module first: when the folder is the module's own, the module is copied aside
    // before the capture module takes its name.
    if (!copyInto(module, result.real, why) || !copyInto(*capture, result.capture, why)) {
        return false;
    }
    std::ofstream setup(result.setup, std::ios::binary | std::ios::trunc);
    setup << "# The setup of the capture module " << name
          << ", written by tarn-host capture wrap.\n"
          << "max-size=" << maxSize << "\n";
    setup.close();
    // The stream is tested after close so that a write error that shows only when the data is
    // flushed is still caught.
    if (!setup) {
        why = "cannot write '" + escapeText(result.setup) + "'";
        return false;
    }
    return true;
}

} // namespace tarn_host
