// The recording of crossings: each call through a proxy is written as a crossing block before
// it is forwarded and a return block after it comes back, with the checks of the host contract
// that the call allows (findings).
//
// A CrossingRecord lives on the stack of the proxy's call, from begin to end: it carries what
// the end needs (the number, the thread, what the record looked like before the call). Each
// begin and end takes the log's lock for the time of writing one block; the call itself runs
// without it. What the capture can see of the contract:
//  - a call into a script object while another thread is inside it (the second call's begin);
//  - a reply of the script to a message that the host never hands back (at the deletion), and
//    a hand-back of a pointer the script never gave or gave back already;
//  - a notification's record, its texts or its message parse changed by the time the call
//    returns (the host changed it while the script held it, or the script wrote into it). A
//    record used after its call returned cannot be seen: nothing guards the host's memory;
//  - a call into, or a second deletion of, a script object the host has deleted (tombstones).
#ifndef TARN_CAPTURE_CROSSING_H
#define TARN_CAPTURE_CROSSING_H

#include <stdint.h>

#include "capture_instance.h"
#include "tarn_client_callback.h"

struct CaptureThread;

struct CrossingRecord {
    uint64_t number;
    CaptureThread* thread;
    bool entered;    // counted as inside the instance (host to script calls)
    bool textReply;  // a command whose reply is a text due back ("TG", "XI")
    uint32_t fields; // fingerprints of the notification's record before the call
    uint32_t texts;
    uint32_t message;
};

void beginFactory(CrossingRecord& call, CaptureInstance* instance, const char* path);
void endFactory(CrossingRecord& call, CaptureInstance* instance, const tarn_client_callback* made);

void beginHostCall(CrossingRecord& call, CaptureInstance* instance, void* data, tarn_kind kind);
void endHostCall(CrossingRecord& call, CaptureInstance* instance, void* data, tarn_kind kind,
                 char* result);

void beginDeletion(CrossingRecord& call, CaptureInstance* instance);
void endDeletion(CrossingRecord& call, CaptureInstance* instance);

void beginScriptCall(CrossingRecord& call, CaptureInstance* instance, void* data, tarn_kind kind);
void endScriptCall(CrossingRecord& call, CaptureInstance* instance, char* result);

// A call into a deleted script object (deleted: a second deletion), recorded and not forwarded.
void callAfterDeletion(CaptureInstance* instance, void* data, tarn_kind kind, bool deletion);

#endif
