// The floors: each hot path written by hand, as plainly and cheaply as the work allows.
//
// A floor sends exactly the command texts that the component sends for the same path (the
// benchmark binary checks this before it measures), written by hand into a stack buffer with
// memcpy and a few digit stores, and hands them to the same host through the same virtual call.
// The floors use the C library directly and none of the component's code, so the ratio of a
// path's time to its floor's is what the component's own machinery (views, tarn_string values,
// the parse copy, the command builders) costs on top of the work itself.
//
// FloorScript is the hand-written counterpart of a kovalin: a tarn_client_callback whose
// deliver handles the state report, the toggle event, the script messages and the hand-back of
// its replies, and whose construction and destruction send the 117 texts of a kovalin's life.
#ifndef TARN_BENCH_FLOOR_H
#define TARN_BENCH_FLOOR_H

#include <stddef.h>
#include <stdint.h>

#include "tarn_client_callback.h"

class FloorScript : public tarn_client_callback {
public:
    explicit FloorScript(tarn_client_callback* host);
    ~FloorScript() override;

    char* deliver(void* data, tarn_kind kind) override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    void stateReport(const void* record);
    void controlEvent(const void* record);
    char* scriptMessage(const char* text);

    // A parameter: up to 63 characters inside the object, a longer one in a block of its own,
    // kept (and grown only when needed) for the next value.
    struct Parameter {
        char inside[64];
        char* block = nullptr;
        size_t capacity = 0; // characters the block holds
        size_t length = 0;
        Parameter() { inside[0] = '\0'; }
        Parameter(const Parameter&) = delete;
        Parameter& operator=(const Parameter&) = delete;
        ~Parameter();
        const char* text() const { return block != nullptr ? block : inside; }
        bool equals(const char* value, size_t valueLength) const;
        void set(const char* value, size_t valueLength);
    };

    tarn_client_callback* host_;
    int32_t outputStates_[65];
    Parameter myParam_;
    Parameter instance_;
};

// The factory's floor: a FloorScript from the class operator new (malloc).
tarn_client_callback* floorCreate(tarn_client_callback* host);

// The ids of a control list, cut in place in one copy of the host's reply.
struct FloorIdList {
    char* text = nullptr;       // the copy, each id NUL-terminated
    uint32_t* starts = nullptr; // offset of each id in text
    size_t count = 0;
    FloorIdList() = default;
    FloorIdList(const FloorIdList&) = delete;
    FloorIdList& operator=(const FloorIdList&) = delete;
    ~FloorIdList();
};

// "XI 'panel' 'prefix'": one copy of the reply, one array of offsets, the reply handed back.
void floorControlFind(tarn_client_callback* host, const char* panel, const char* prefix,
                      FloorIdList& ids);

// The alarm group action for one action text over the controls of "XI '1' 'alm_'".
void floorAlarmGroup(tarn_client_callback* host, const char* action);

// The parse's floor: the one copy of the text that a parse must make (length, allocation,
// copy, release), without the scan for separators.
void floorParseCopy(const char* text);

#endif
