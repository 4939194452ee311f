// ModuleWatch: notices that a module file was replaced (a new file renamed over it) or
// rewritten in place, and says so once the file has settled, so that serve can load it again.
//
// It polls the file at a short interval, comparing its device, inode, size and modification
// and change times (on Windows its size and times of writing and creation,
// module_watch_windows.cpp): a portable way, which sees a rename over the file, a rewrite in
// place and a file removed and made again alike, and needs no notification of the platform. A
// change is reported once the file then stayed the same for `settle` and passes the module file
// checks (module_file.h): a linker still writing it is waited for. A file that stays unloadable
// (cut short, garbage, gone) is reported after `patience`, so that a broken build is shown, not
// waited on for ever. Each state of the file is reported once.
//
// onChange runs on the watch's own thread, which start begins and stop (or the destructor) ends
// and joins; whatever onChange uses must outlive the watch.
#ifndef TARN_HOST_SERVE_MODULE_WATCH_H
#define TARN_HOST_SERVE_MODULE_WATCH_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tarn_host {

class ModuleWatch {
public:
    struct Timing {
        std::chrono::milliseconds interval{100};  // between two looks at the file
        std::chrono::milliseconds settle{300};    // unchanged this long: complete
        std::chrono::milliseconds patience{1500}; // unchanged and unloadable this long: broken
    };

    // onChange receives why the file cannot be loaded, or an empty text when it may be.
    ModuleWatch(std::string path, std::function<void(const std::string& error)> onChange,
                Timing timing);
    ~ModuleWatch();
    ModuleWatch(const ModuleWatch&) = delete;
    ModuleWatch& operator=(const ModuleWatch&) = delete;

    // Takes the file as it is now as the loaded one, and starts watching.
    void start();
    void stop();

    // What is compared of the file; all zero when it cannot be read.
    struct Look {
        bool exists = false;
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = 0;
        long long modified = 0; // in the system's unit: nanoseconds, or 100 ns on Windows
        long long changed = 0;  // the change (Windows: creation) time, in the same unit
        bool operator==(const Look& other) const;
        bool operator!=(const Look& other) const { return !(*this == other); }
    };
    static Look look(const std::string& path);

private:
    void watch();

    std::string path_;
    std::function<void(const std::string&)> onChange_;
    Timing timing_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace tarn_host

#endif
