/*
 * Loads a script module with dlopen and finds its factory, turning each failure into one line that
 * names the file and the cause. A LoadedModule holds the handle and closes it when destroyed.
 * folderOf takes the folder part of a path, and programFolder applies it to the running program's
 * /proc/self/exe link.
 */
#include "module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace tarn_host {

LoadedModule::~LoadedModule() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

std::unique_ptr<LoadedModule> LoadedModule::load(const std::string& path, std::string& error) {
    std::string prefix = "cannot load module '" + path + "': ";
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        error = prefix + (errno == ENOENT ? "no such file" : std::strerror(errno));
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        error = prefix + "it is a folder, not a module file";
        return nullptr;
    }
    // dlopen searches the library path for a name without '/', so name the file itself.
    std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // Clearing dlerror first makes the message read after a failed dlopen this call's own.
    dlerror();
    void* handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error =
            prefix + "not a loadable module (" + (why != nullptr ? why : "unknown reason") + ")";
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(handle, FACTORY_NAME);
    if (symbol == nullptr) {
        dlclose(handle);
        error = prefix + "it does not export " + FACTORY_NAME;
        return nullptr;
    }
    tarn_script_factory* factory = nullptr;
    static_assert(sizeof(factory) == sizeof(symbol), "function and data pointers differ");
    std::memcpy(&factory, &symbol, sizeof factory);
    return std::unique_ptr<LoadedModule>(new LoadedModule(path, handle, factory));
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    // For "/prog" the slash is at 0, and the folder is the root rather than an empty string.
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

std::string programFolder() {
    char buffer[PATH_MAX];
    // readlink does not terminate the text, so one byte is kept for the terminator; a failure or
    // an empty result falls back to the current folder.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return ".";
    }
    buffer[n] = '\0';
    return folderOf(buffer);
}

} // namespace tarn_host
