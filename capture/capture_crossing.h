// The recording of crossings: each call through a proxy is written as a crossing block before
// it is forwarded, and its outcome is stored into that block when it returns, with the checks
// of the host contract that the call allows (findings).
//
// A CrossingRecord lives on the stack of the proxy's call, from begin to end: it carries what
// the end needs (the number, the thread, the block, what the record looked like before the
// call). A beginning takes the log's lock for the time of writing its block; the call itself
// runs without it, and so does the usual end, which only stores the result and the mark that
// the call returned into the block (the block's piece stays mapped while the call is in flight:
// capture_threads.h). An end with more to write (a reply text, a finding) takes the lock again,
// and so does one of a call that pins nothing (nested deeper than the pins go, or on a thread
// beyond every place): with the lock, its block is written to when its piece is still mapped,
// and a return block says the outcome otherwise.
//
// What the capture can see of the contract:
//  - a call into a script object while another thread is inside it (the second call's begin);
//  - a reply of the script to a message that the host never hands back (at the deletion), and
//    a hand-back of a pointer the script never gave or gave back already;
//  - a notification's record, its texts or its message parse changed by the time the call
//    returns (the host changed it while the script held it, or the script wrote into it): the
//    record's own fields are compared with a copy, its texts with what the crossing's block
//    holds of them (of a text stored cut, the part stored and its length; of a call whose block
//    the capture does not hold, the fields alone). A record used after its call returned
//    cannot be seen: nothing guards the host's memory;
//  - a call into, or a second deletion of, a script object the host has deleted (tombstones).
#ifndef TARN_CAPTURE_CROSSING_H
#define TARN_CAPTURE_CROSSING_H

#include <stdint.h>

#include "capture_block.h"
#include "capture_instance.h"
#include "tarn_client_callback.h"
#include "tarn_records.h"

struct CaptureThread;

struct CrossingRecord {
    // What a notification handed the script, to be compared when the call returns: the
    // record's bytes, the parts of its message parse a script reads, and its texts with where
    // their bytes lie in the crossing's block.
    struct Watched {
        unsigned char fields[sizeof(tarn_control_event_record)];
        uint32_t fieldSize;
        const char* head; // the message parse's
        const char* value;
        int32_t subTokenCount;
        bool hasValue;
        uint32_t textCount; // control event: event, id, then head, value; message: its text
        TextPiece texts[4];
        const unsigned char* stored[4];
    };

    uint64_t number;
    CaptureThread* thread;
    uintptr_t key;        // the thread's key, kept: its place may be given away once it returns
    unsigned char* block; // the crossing's block while the call is in flight, null when it was
                          // not written
    uint32_t sequence;    // the piece the block is in
    bool pinned;          // the block's piece stays mapped until this call unpins it
    uint32_t depth;       // the thread's depth before this call
    bool entered;         // counted as inside the instance (host to script calls)
    bool textReply;       // a command whose reply is a text due back ("TG", "XI")
    Watched watched;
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
