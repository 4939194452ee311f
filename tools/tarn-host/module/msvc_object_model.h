// The MSVC object model of tarn_client_callback, for a host built with another compiler (mingw's
// g++, or g++ and clang on Linux for the tests), which lays out its classes by the Itanium ABI.
//
// A module built for Windows (clang-cl or Microsoft's compiler) sees a tarn_client_callback as
// a pointer to an object whose first word points at a virtual table of two entries:
//   [0] the scalar deleting destructor, void* (this, unsigned flags): bit 0 of flags set means
//       "free the memory too"; it returns this
//   [1] deliver, char* (this, void* data, int32_t kind)
// both __thiscall on x86 (this in ECX, the callee pops the arguments) and of the Microsoft x64
// convention on x64. The factory is a C function, cdecl on x86.
//
// Two adapters meet the module in that model:
//  - MsvcHostCallback: the host's own tarn_client_callback, presented to the module as an
//    object with such a table, whose entries forward to the host's deliver. The module only
//    borrows it; the host keeps it alive until the script made with it has been destroyed.
//  - MsvcScript: the host-side stand-in for an object the module made; its deliver calls the
//    module's entry [1], and destroyInModule calls entry [0] with flags 1 (the module runs its
//    destructor chain and frees the memory with its own heap). The stand-in owns the
//    MsvcHostCallback the object was made with.
// Header-only, so that other hosts of this repository (the DLL benchmarks) can use it too.
#ifndef TARN_HOST_MODULE_MSVC_OBJECT_MODEL_H
#define TARN_HOST_MODULE_MSVC_OBJECT_MODEL_H

#include <cstdint>
#include <memory>
#include <type_traits>

#include "tarn_client_callback.h"

#if defined(__i386__)
// x86: members are __thiscall; code entered from the module may find the stack aligned to 4
// bytes only (the MSVC rule), so the host's entries realign it for their own code.
#define TARN_MSVC_MEMBER __attribute__((thiscall))
#define TARN_MSVC_FREE __attribute__((cdecl))
#define TARN_MSVC_ENTRY __attribute__((force_align_arg_pointer))
#elif defined(__x86_64__)
// x64: the Microsoft convention, which is mingw's default and, on Linux, ms_abi.
#define TARN_MSVC_MEMBER __attribute__((ms_abi))
#define TARN_MSVC_FREE __attribute__((ms_abi))
#define TARN_MSVC_ENTRY
#else
#error "the MSVC object model is laid out here for x86 and x64 only"
#endif

namespace tarn_host {

struct MsvcObject;

// The virtual table of a tarn_client_callback in the MSVC object model.
struct MsvcVtable {
    void*(TARN_MSVC_MEMBER* scalarDeletingDestructor)(MsvcObject* self, unsigned int flags);
    char*(TARN_MSVC_MEMBER* deliver)(MsvcObject* self, void* data, int32_t kind);
};

// An object of that model, as the module sees it: its table pointer first.
struct MsvcObject {
    const MsvcVtable* vtable;
};

// Bit 0 of the scalar deleting destructor's flags: free the object's memory after destroying it.
constexpr unsigned int MSVC_DELETE_MEMORY = 1;

// The factory every script module exports, as the module's compiler declares it.
typedef MsvcObject* TARN_MSVC_FREE MsvcScriptFactory(MsvcObject* host, const char* path);

// The host's tarn_client_callback as an object of the MSVC model: a table pointer, then the
// host it forwards to. Not copyable: the module keeps its address.
class MsvcHostCallback {
public:
    explicit MsvcHostCallback(tarn_client_callback& host) : object_{&VTABLE}, host_(&host) {}
    MsvcHostCallback(const MsvcHostCallback&) = delete;
    MsvcHostCallback& operator=(const MsvcHostCallback&) = delete;

    // What the module is given as its host.
    MsvcObject* object() { return &object_; }

    // How many times the module called the host's destructor, which a script must never do (it
    // does not own its host). The call is not passed on: the host lives on.
    unsigned destroyCalls() const { return destroyCalls_; }

private:
    static MsvcHostCallback* self(MsvcObject* object) {
        // object_ is the first member of a standard-layout class: the two share an address.
        return reinterpret_cast<MsvcHostCallback*>(object);
    }

    TARN_MSVC_ENTRY static void* TARN_MSVC_MEMBER destroyEntry(MsvcObject* object, unsigned int) {
        ++self(object)->destroyCalls_;
        return object;
    }

    TARN_MSVC_ENTRY static char* TARN_MSVC_MEMBER deliverEntry(MsvcObject* object, void* data,
                                                               int32_t kind) {
        return self(object)->host_->deliver(data, kind);
    }

    static constexpr MsvcVtable VTABLE = {destroyEntry, deliverEntry};

    MsvcObject object_;
    tarn_client_callback* host_;
    unsigned destroyCalls_ = 0;
};
static_assert(std::is_standard_layout<MsvcHostCallback>::value,
              "the module's object pointer is the adapter's address");

// A script object of the module, seen by the host as a tarn_client_callback.
class MsvcScript : public tarn_client_callback {
public:
    MsvcScript(MsvcObject* object, std::unique_ptr<MsvcHostCallback> host)
        : object_(object), host_(std::move(host)) {}
    MsvcScript(const MsvcScript&) = delete;
    MsvcScript& operator=(const MsvcScript&) = delete;

    char* deliver(void* data, tarn_kind kind) override {
        return object_->vtable->deliver(object_, data, kind);
    }

    // Destroys the module's object through its scalar deleting destructor, freeing its memory.
    // The stand-in itself is left to its owner; it must not be used for deliver afterwards.
    void destroyInModule() {
        object_->vtable->scalarDeletingDestructor(object_, MSVC_DELETE_MEMORY);
        object_ = nullptr;
    }

    // The host adapter the module was given (null when it was given no host).
    const MsvcHostCallback* host() const { return host_.get(); }

private:
    MsvcObject* object_;
    std::unique_ptr<MsvcHostCallback> host_;
};

// Calls the module's factory with host presented in the MSVC model (null stays null) and
// returns the stand-in for the object it made; null when the factory returned null.
inline std::unique_ptr<MsvcScript> makeMsvcScript(MsvcScriptFactory* factory,
                                                  tarn_client_callback* host, const char* path) {
    std::unique_ptr<MsvcHostCallback> adapter;
    if (host != nullptr) {
        adapter = std::make_unique<MsvcHostCallback>(*host);
    }
    MsvcObject* object = factory(adapter ? adapter->object() : nullptr, path);
    if (object == nullptr) {
        return nullptr;
    }
    return std::make_unique<MsvcScript>(object, std::move(adapter));
}

} // namespace tarn_host

#endif
