// Loading a script module: the shared library and its factory, load_tarn_client_script.
//
// Each way loading can fail (no such file, a file that is no loadable module, a module without
// the factory) gives one error line naming the file and the cause. The module stays loaded for
// as long as the LoadedModule lives.
#ifndef TARN_HOST_MODULE_LOADER_H
#define TARN_HOST_MODULE_LOADER_H

#include <memory>
#include <string>

#include "tarn_client_callback.h"

namespace tarn_host {

constexpr const char* FACTORY_NAME = "load_tarn_client_script";

class LoadedModule {
public:
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const std::string& path() const { return path_; }
    tarn_script_factory* factory() const { return factory_; }

    // Loads path; on failure returns null and sets error to "cannot load module 'PATH': CAUSE".
    static std::unique_ptr<LoadedModule> load(const std::string& path, std::string& error);

private:
    LoadedModule(std::string path, void* handle, tarn_script_factory* factory)
        : path_(std::move(path)), handle_(handle), factory_(factory) {}

    std::string path_;
    void* handle_;
    tarn_script_factory* factory_;
};

// The folder part of a path ("." when there is none).
std::string folderOf(const std::string& path);

// The folder of the running program.
std::string programFolder();

} // namespace tarn_host

#endif
