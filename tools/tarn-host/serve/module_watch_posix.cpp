// The look at a module file on POSIX systems: its device, inode, size and times, by stat.
#include "serve/module_watch.h"

#include <sys/stat.h>

namespace tarn_host {

ModuleWatch::Look ModuleWatch::look(const std::string& path) {
    Look seen;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return seen;
    }
    constexpr long long NANO = 1000000000LL;
    seen.exists = true;
    seen.device = static_cast<unsigned long long>(status.st_dev);
    seen.inode = static_cast<unsigned long long>(status.st_ino);
    seen.size = static_cast<long long>(status.st_size);
    seen.modified = static_cast<long long>(status.st_mtim.tv_sec) * NANO + status.st_mtim.tv_nsec;
    seen.changed = static_cast<long long>(status.st_ctim.tv_sec) * NANO + status.st_ctim.tv_nsec;
    return seen;
}

} // namespace tarn_host
