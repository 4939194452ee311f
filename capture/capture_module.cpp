// The capture module's one export, and its start: the setup beside it, the real module beside
// it, the log.
//
// The capture module takes the place of a script module in the host's folder, under the
// script's file name ("tarn-host capture wrap" puts it there). The real module lies beside it
// under its own name and ".real"; the setup "<name>.capture" gives the size the captures may
// take (default 256 MiB). Nothing happens when the module is loaded: the first factory call
// starts the capture and loads the real module, so that a host that only looks at the file
// costs nothing.
#include "capture_crossing.h"
#include "capture_instance.h"
#include "capture_log.h"
#include "capture_threads.h"
#include "tarn_capture_format.h"
#include "tarn_capture_platform.h"
#include "tarn_client_callback.h"
#include "tarn_platform.h"

using namespace tarn_capture_format;

// What "tarn-host capture wrap" looks for to tell a capture module from a script module (up to
// the "="), with the major version of the captures it writes.
extern "C" const char tarn_capture_marker[] = "TARN_CAPTURE_MODULE,format=2";
static_assert(MAJOR_VERSION == 2, "the marker says the format version the module writes");

namespace {

struct RealModule {
    CaptureLock lock; // held while the real module is looked for (never while a call runs)
    void* module;
    tarn_script_factory* factory;
    bool started;
    PathText ownPath;
    CaptureSetup setup; // kept here rather than on the stack: it holds four paths
};
RealModule real;

// "max-size=BYTES" in the setup file; false when the file is there but says something else.
bool readSetup(const PathText& ownPath, uint64_t& maxSize) {
    PathText path = ownPath;
    path.append(SETUP_SUFFIX);
    char text[512];
    size_t length = 0;
    if (!tarn_capture_read_small_file(path.bytes, text, sizeof text - 1, &length)) {
        return true; // no setup: the defaults
    }
    text[length] = '\0';
    static const char KEY[] = "max-size=";
    bool found = false;
    for (size_t line = 0; line < length;) {
        size_t end = line;
        while (end < length && text[end] != '\n' && text[end] != '\r') {
            ++end;
        }
        if (end - line > sizeof KEY - 1 &&
            tarn_platform_compare(text + line, KEY, sizeof KEY - 1) == 0) {
            uint64_t value = 0;
            size_t at = line + sizeof KEY - 1;
            for (; at < end && text[at] >= '0' && text[at] <= '9' && value < (1ull << 50); ++at) {
                value = value * 10 + static_cast<uint64_t>(text[at] - '0');
            }
            if (at != end || value < SMALLEST_MAX_SIZE) {
                return false;
            }
            maxSize = value;
            found = true;
        }
        line = end + 1;
    }
    return found || length == 0;
}

// Starts the capture and loads the real module on the first factory call; after a failure to
// load, each factory call tries again (the file may be put in place later).
void start() {
    // Read once, so that no link leaves the marker out.
    (void)*static_cast<const volatile char*>(tarn_capture_marker);
    CaptureLockHeld held(real.lock);
    if (!real.started) {
        real.started = true;
        real.ownPath.clear();
        if (tarn_capture_own_path(real.ownPath.bytes, sizeof real.ownPath.bytes)) {
            real.ownPath.length = tarn_platform_text_length(real.ownPath.bytes);
        }
        CaptureSetup& setup = real.setup;
        setup.ownPath = real.ownPath;
        setup.realPath = real.ownPath;
        setup.realPath.append(REAL_SUFFIX);
        setup.folder = real.ownPath;
        setup.folder.toFolder();
        setup.moduleName.clear();
        setup.moduleName.append(real.ownPath.fileName());
        setup.maxSize = DEFAULT_MAX_SIZE;
        setup.setupTrouble = !readSetup(real.ownPath, setup.maxSize);
        captureThreads.places = static_cast<CaptureThread*>(
            tarn_platform_alloc(sizeof(CaptureThread) * CaptureThreads::PLACES));
        if (captureThreads.places != nullptr) {
            tarn_platform_fill(captureThreads.places, 0,
                               sizeof(CaptureThread) * CaptureThreads::PLACES);
        }
        CaptureLockHeld log(captureLog.lock);
        captureLog.setInstances(&liveInstances);
        captureLog.start(setup);
    }
    if (real.factory != nullptr) {
        return;
    }
    PathText realPath = real.ownPath;
    realPath.append(REAL_SUFFIX);
    char message[512] = "";
    if (real.module == nullptr) {
        real.module = tarn_capture_load_module(realPath.bytes, message, sizeof message);
    }
    if (real.module != nullptr) {
        real.factory =
            reinterpret_cast<tarn_script_factory*>(tarn_capture_find_factory(real.module));
    }
    if (real.factory == nullptr) {
        CaptureLockHeld log(captureLog.lock);
        captureLog.note(real.module == nullptr ? TROUBLE_REAL_MODULE : TROUBLE_NO_FACTORY, 0,
                        realPath.bytes, message[0] != '\0' ? message : nullptr);
    }
}

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback* TARN_CDECL
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    start();
    CaptureInstance* instance = makeInstance(host, path);
    if (instance == nullptr) {
        return nullptr; // no memory: what the script's own factory says then
    }
    CrossingRecord call{};
    beginFactory(call, instance, path);
    tarn_client_callback* made = nullptr;
    if (real.factory != nullptr) {
        made = real.factory(host != nullptr ? instance->hostProxy() : nullptr, path);
    }
    endFactory(call, instance, made);
    instanceMade(instance, made);
    return made != nullptr ? instance->scriptProxy() : nullptr;
}

void tarn_capture_unloading(bool processEnding) {
    // At the end of a process a thread that held the lock may have been stopped already: try
    // for a while, and leave the capture unclosed rather than hang the process.
    if (captureLog.lock.tryLock(1000)) {
        captureLog.close();
        // What the capture keeps for the process's life goes back when the module is unloaded
        // with no call in flight, so that a host that loads and unloads it holds no copies; a
        // process that is ending keeps it (its other threads may be stopped anywhere).
        if (!processEnding && captureThreads.release()) {
            freeRetiredInstances();
        }
        captureLog.lock.unlock();
    }
}
