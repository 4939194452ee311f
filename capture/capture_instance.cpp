/*
 * Makes, links and retires the capture's per-script instances and carries out the three proxy
 * kinds that live inside them. makeInstance zero-fills one platform allocation and builds both
 * proxies in it. instanceMade puts the instance on the live list, or retires it when no script was
 * made. When the host deletes the script proxy, its destructor records the deletion and deletes
 * the real script. Its operator delete then rebuilds the same storage as a DeletedScript and
 * retires the instance into a ring of tombstones. An instance's memory is freed only when the ring
 * overwrites its slot, or by freeRetiredInstances.
 */
#include "capture_instance.h"

#include <stddef.h>

#include "capture_crossing.h"
#include "capture_log.h"
#include "tarn_placement.h"
#include "tarn_platform.h"

CaptureInstance* liveInstances;

namespace {

constexpr uint32_t RETIRED_KEPT = 256;

// The deleted instances kept as tombstones, oldest first to go.
CaptureInstance* retired[RETIRED_KEPT];
// The slot the next retirement fills; once the ring has wrapped, that slot holds the oldest
// tombstone.
uint32_t retiredNext;
// The last number given out; the first instance gets 1, always under the log's lock.
uint32_t numbers;

// This works because a proxy is built at the start of scriptStorage: the proxy's address minus
// that field's offset is the instance.
CaptureInstance* instanceOf(void* scriptStorage) {
    return reinterpret_cast<CaptureInstance*>(static_cast<unsigned char*>(scriptStorage) -
                                              offsetof(CaptureInstance, scriptStorage));
}

void freeInstance(CaptureInstance* instance) {
    tarn_platform_free(instance->resourcePath);
    tarn_platform_free(instance);
}

} // namespace

CaptureInstance* makeInstance(tarn_client_callback* host, const char* path) {
    void* memory = tarn_platform_alloc(sizeof(CaptureInstance));
    if (memory == nullptr) {
        return nullptr;
    }
    // Zero-filling first leaves deleted false, deletedAt 0, the reply tables empty and every
    // pointer null, so only the fields set below need setting.
    tarn_platform_fill(memory, 0, sizeof(CaptureInstance));
    CaptureInstance* instance = static_cast<CaptureInstance*>(memory);
    new (instance->scriptStorage, tarn_placement_tag{}) ScriptProxy(instance);
    new (instance->hostStorage, tarn_placement_tag{}) HostProxy(instance);
    instance->host = host;
    if (path != nullptr) {
        const size_t length = tarn_platform_text_length(path);
        instance->resourcePath = static_cast<char*>(tarn_platform_alloc(length + 1));
        // When there is no memory for the copy, resourcePath stays null and the instance is still
        // made.
        if (instance->resourcePath != nullptr) {
            tarn_platform_copy(instance->resourcePath, path, length + 1);
        }
    }
    // The counter is shared by every factory call, so it is raised under the lock to keep numbers
    // unique.
    CaptureLockHeld held(captureLog.lock);
    instance->number = ++numbers;
    return instance;
}

void instanceMade(CaptureInstance* instance, tarn_client_callback* script) {
    if (script == nullptr) {
        retireInstance(instance);
        return;
    }
    CaptureLockHeld held(captureLog.lock);
    instance->script = script;
    instance->next = liveInstances;
    if (liveInstances != nullptr) {
        liveInstances->previous = instance;
    }
    liveInstances = instance;
}

// Takes the instance off the live list and keeps it among the tombstones; the oldest tombstone
// beyond RETIRED_KEPT is freed.
void retireInstance(CaptureInstance* instance) {
    CaptureInstance* freed = nullptr;
    {
        CaptureLockHeld held(captureLog.lock);
        if (instance->previous != nullptr) {
            instance->previous->next = instance->next;
        } else if (liveInstances == instance) {
            liveInstances = instance->next;
        }
        if (instance->next != nullptr) {
            instance->next->previous = instance->previous;
        }
        instance->next = instance->previous = nullptr;
        // For example, the 257th retirement lands on slot 0 again and pushes out the first
        // tombstone, which is freed only after the lock is released.
        freed = retired[retiredNext];
        retired[retiredNext] = instance;
        retiredNext = (retiredNext + 1) % RETIRED_KEPT;
    }
    if (freed != nullptr) {
        freeInstance(freed);
    }
}

void freeRetiredInstances() {
    for (CaptureInstance*& instance : retired) {
        if (instance != nullptr) {
            freeInstance(instance);
            instance = nullptr;
        }
    }
}

// ---- The script proxy: what the host holds --------------------------------------------------

char* ScriptProxy::deliver(void* data, tarn_kind kind) {
    CaptureInstance* instance = instance_;
    CrossingRecord call;
    beginHostCall(call, instance, data, kind);
    char* result = instance->script->deliver(data, kind);
    endHostCall(call, instance, data, kind, result);
    return result;
}

ScriptProxy::~ScriptProxy() {
    CaptureInstance* instance = instance_;
    CrossingRecord call;
    beginDeletion(call, instance);
    delete instance->script;
    endDeletion(call, instance);
}

void ScriptProxy::operator delete(void* proxy) noexcept {
    CaptureInstance* instance = instanceOf(proxy);
    // By now the destructor has recorded the deletion and deleted the real script. Rebuilding the
    // storage as a tombstone leaves the host's stale pointer on an object that records any later
    // call.
    new (proxy, tarn_placement_tag{}) DeletedScript(instance);
    retireInstance(instance);
}

// ---- A deleted script: a tombstone ------------------------------------------------------------

char* DeletedScript::deliver(void* data, tarn_kind kind) {
    // The real object is gone, so the host gets null and nothing is forwarded.
    callAfterDeletion(instance_, data, kind, false);
    return nullptr;
}

DeletedScript::~DeletedScript() {
    callAfterDeletion(instance_, nullptr, 0, true);
}

void DeletedScript::operator delete(void* proxy) noexcept {
    // A second delete has just run the tombstone's destructor, which records it. Rebuilding the
    // tombstone keeps catching further calls, and nothing is freed here.
    new (proxy, tarn_placement_tag{}) DeletedScript(instanceOf(proxy));
}

// ---- The host proxy: what the script holds -----------------------------------------------------

char* HostProxy::deliver(void* data, tarn_kind kind) {
    CaptureInstance* instance = instance_;
    CrossingRecord call;
    beginScriptCall(call, instance, data, kind);
    char* result = instance->host->deliver(data, kind);
    endScriptCall(call, instance, result);
    return result;
}

HostProxy::~HostProxy() {
    delete instance_->host;
}
