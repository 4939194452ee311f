// CaptureInstance: one script object made through the capture module, and the two proxies that
// stand between it and its host.
//
// The host gets the script proxy in place of the real script object and the script gets the
// host proxy in place of the host's callback; each forwards every call unchanged (the same data
// word and kind, on the same thread, the result given back as it came) and records it before it
// forwards it and after it returns (capture_crossing.h). The real script object is owned by
// the host as before: the proxy deletes it when the host deletes the proxy.
//
// An instance outlives the host's deletion of its script: the proxy's memory becomes a deleted
// script (a tombstone) that records any later call or second deletion as a finding and forwards
// nothing, since the real object is gone. Tombstones are kept for the last RETIRED_KEPT
// deletions; an older one is freed, after which a call into it is what it would be without the
// capture.
//
// Instances are allocated with the platform allocator; the list of live ones and every field
// below are read and written with the log's lock held, but for insideDepth, which the thread
// inside lowers without it when its call returns (capture_crossing.cpp, enter and leave).
#ifndef TARN_CAPTURE_INSTANCE_H
#define TARN_CAPTURE_INSTANCE_H

#include <stdint.h>

#include "tarn_client_callback.h"

struct CaptureInstance;

// What the host holds: forwards to the real script.
class ScriptProxy : public tarn_client_callback {
public:
    explicit ScriptProxy(CaptureInstance* instance) : instance_(instance) {}
    ~ScriptProxy() override;
    char* deliver(void* data, tarn_kind kind) override;
    // The memory is the instance's: it becomes a tombstone instead of being freed.
    static void operator delete(void* proxy) noexcept;

private:
    CaptureInstance* instance_;
};

// What a script proxy becomes when the host has deleted it.
class DeletedScript : public tarn_client_callback {
public:
    explicit DeletedScript(CaptureInstance* instance) : instance_(instance) {}
    ~DeletedScript() override;
    char* deliver(void* data, tarn_kind kind) override;
    static void operator delete(void* proxy) noexcept;

private:
    CaptureInstance* instance_;
};

// What the script holds: forwards to the host's callback.
class HostProxy : public tarn_client_callback {
public:
    explicit HostProxy(CaptureInstance* instance) : instance_(instance) {}
    ~HostProxy() override;
    char* deliver(void* data, tarn_kind kind) override;
    // The memory is the instance's; a script must never delete its host, and when it does the
    // host's own callback is deleted as it would have been.
    static void operator delete(void*) noexcept {}

private:
    CaptureInstance* instance_;
};

// A reply text that has been given and not yet handed back.
struct OutstandingReply {
    const void* pointer;
    uint64_t crossing;
};

struct CaptureInstance {
    static constexpr uint32_t REPLIES = 8;

    // The two proxies are built in place here (tarn_placement.h), so that the instance stays
    // a plain record and a proxy finds its instance from its own address.
    alignas(ScriptProxy) unsigned char scriptStorage[sizeof(ScriptProxy)];
    alignas(HostProxy) unsigned char hostStorage[sizeof(HostProxy)];

    uint32_t number;
    tarn_client_callback* host;   // the host's own callback (may be null)
    tarn_client_callback* script; // the real script object, once made
    char* resourcePath;           // a copy, for the pieces that begin while it lives
    uint64_t madeAt;              // the factory's crossing
    uint64_t deletedAt;           // the deletion's crossing, 0 while it lives
    bool deleted;

    // Who is inside the script now: the thread key and how deep, and the crossing it entered by.
    uintptr_t insideKey;
    uint32_t insideThread;
    uint32_t insideDepth;
    uint64_t insideCrossing;

    OutstandingReply scriptReplies[REPLIES]; // the script's replies to messages, due back
    OutstandingReply hostReplies[REPLIES];   // the host's replies to "TG" and "XI", due back
    bool repliesUntracked;

    CaptureInstance* next; // the live instances, newest first
    CaptureInstance* previous;

    tarn_client_callback* scriptProxy() {
        return reinterpret_cast<tarn_client_callback*>(scriptStorage);
    }
    tarn_client_callback* hostProxy() {
        return reinterpret_cast<tarn_client_callback*>(hostStorage);
    }
};

// Makes an instance for a factory call (its number given, not yet live); null without memory.
CaptureInstance* makeInstance(tarn_client_callback* host, const char* path);
// The script was made: the instance is live. Or it was not: the instance is retired.
void instanceMade(CaptureInstance* instance, tarn_client_callback* script);
void retireInstance(CaptureInstance* instance);
// Frees every tombstone; with the log's lock held, when the module is being unloaded.
void freeRetiredInstances();

// The head of the live list, for the log's snapshots.
extern CaptureInstance* liveInstances;

#endif
