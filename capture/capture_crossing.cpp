#include "capture_crossing.h"

#include "capture_block.h"
#include "capture_log.h"
#include "capture_threads.h"
#include "tarn_capture_format.h"
#include "tarn_records.h"

using namespace tarn_capture_format;

namespace {

constexpr uint32_t MAX_TEXTS = 4 + MAX_SUB_TOKENS;

// What a crossing block carries after its fixed part, in the order it is written: the number of
// a handed-back reply, record words, texts; for a control event's message its count and flag
// before the third text.
struct Payload {
    uint8_t flags = 0;
    bool handBack = false;
    uint64_t handedBack = 0;
    int32_t words[4] = {};
    uint32_t wordCount = 0;
    bool message = false;
    int32_t subTokenCount = 0;
    uint32_t hasValue = 0;
    TextPiece texts[MAX_TEXTS];
    uint32_t textCount = 0;

    void add(const char* text) { texts[textCount++] = measureText(text, captureLog.textLimit()); }

    // Keeps the block within half a piece however many long texts it has.
    void fit() {
        const uint32_t budget = captureLog.textLimit() * 4;
        uint64_t total = 0;
        for (uint32_t i = 0; i < textCount; ++i) {
            total += texts[i].stored;
        }
        if (total <= budget || textCount == 0) {
            return;
        }
        const uint32_t each = budget / textCount;
        for (uint32_t i = 0; i < textCount; ++i) {
            if (texts[i].stored > each) {
                texts[i].stored = each;
            }
        }
    }

    uint32_t size() const {
        uint32_t bytes = CROSSING_FIXED + wordCount * 4 + (handBack ? 8 : 0) + (message ? 8 : 0);
        for (uint32_t i = 0; i < textCount; ++i) {
            bytes += textSize(texts[i]);
        }
        return bytes;
    }

    // watched: where the first texts' bytes went (those a notification's check compares).
    void write(BlockBuilder& block, CrossingRecord::Watched& watched) const {
        if (handBack) {
            block.u64(handedBack);
        }
        for (uint32_t i = 0; i < wordCount; ++i) {
            block.i32(words[i]);
        }
        for (uint32_t i = 0; i < textCount; ++i) {
            if (message && i == 2) {
                block.i32(subTokenCount);
                block.u32(hasValue);
            }
            const unsigned char* stored = block.text(texts[i]);
            if (i < watched.textCount) {
                watched.texts[i] = texts[i];
                watched.stored[i] = stored;
            }
        }
    }
};

void decodeNotification(Payload& payload, void* data, tarn_kind kind) {
    const bool record = kind == KIND_STATE_REPORT || kind == KIND_CONTROL_EVENT;
    if (record && data == nullptr) {
        payload.flags |= FLAG_RECORD_NULL;
        return;
    }
    if (kind == KIND_STATE_REPORT) {
        const tarn_state_report_record* report = static_cast<tarn_state_report_record*>(data);
        payload.words[0] = report->device;
        payload.words[1] = report->hostWord;
        payload.words[2] = report->index;
        payload.words[3] = report->state;
        payload.wordCount = 4;
    } else if (kind == KIND_CONTROL_EVENT) {
        const tarn_control_event_record* event = static_cast<tarn_control_event_record*>(data);
        payload.words[0] = event->hostWord0;
        payload.words[1] = event->hostWord1;
        payload.wordCount = 2;
        payload.add(event->event);
        payload.add(event->id);
        const tarn_message_parse* parse = event->message;
        if (parse == nullptr) {
            payload.flags |= FLAG_MESSAGE_NULL;
            return;
        }
        payload.message = true;
        payload.subTokenCount = parse->subTokenCount;
        payload.hasValue = parse->hasValue;
        payload.add(parse->head);
        payload.add(parse->value);
        int32_t count = parse->subTokenCount;
        count = count < 0 ? 0 : (count > MAX_SUB_TOKENS ? MAX_SUB_TOKENS : count);
        for (int32_t i = 0; i < count; ++i) {
            payload.add(parse->subTokens[i]);
        }
    } else if (kind == KIND_SCRIPT_MESSAGE) {
        payload.add(static_cast<const char*>(data));
    }
}

// What of a notification is compared when its call returns (its texts as the block holds
// them: Payload::write).
void watch(CrossingRecord::Watched& watched, const Payload& payload, const void* data,
           tarn_kind kind) {
    watched.fieldSize = 0;
    watched.textCount = 0;
    if (kind == KIND_STATE_REPORT && data != nullptr) {
        watched.fieldSize = sizeof(tarn_state_report_record);
    } else if (kind == KIND_CONTROL_EVENT && data != nullptr) {
        watched.fieldSize = sizeof(tarn_control_event_record);
        watched.textCount = payload.message ? 4 : 2;
        if (const tarn_message_parse* parse =
                static_cast<const tarn_control_event_record*>(data)->message) {
            watched.head = parse->head;
            watched.value = parse->value;
            watched.subTokenCount = parse->subTokenCount;
            watched.hasValue = parse->hasValue != 0;
        }
    } else if (kind == KIND_SCRIPT_MESSAGE) {
        watched.textCount = 1;
    }
    tarn_platform_copy(watched.fields, data, watched.fieldSize);
}

// A text as the block holds it, compared with the text now: the same bytes, and its end where
// it was.
bool sameText(const TextPiece& was, const unsigned char* stored) {
    return was.text == nullptr ||
           (short_text::same(was.text, stored, was.stored) && was.text[was.full] == '\0');
}

// Which part of a notification's record changed during its call (RecordPart), 0 when none
// did. The texts only while the call's block is held.
uint32_t changedPart(const CrossingRecord& call, const void* data, tarn_kind kind) {
    const CrossingRecord::Watched& watched = call.watched;
    // At most 32 bytes, compared 16 at a time without a call.
    const uint32_t head = watched.fieldSize < 16 ? watched.fieldSize : 16;
    if (!short_text::same(watched.fields, data, head) ||
        !short_text::same(watched.fields + head, static_cast<const unsigned char*>(data) + head,
                          watched.fieldSize - head)) {
        return PART_FIELDS;
    }
    if (call.block == nullptr || !call.pinned) {
        return 0;
    }
    const uint32_t texts = kind == KIND_CONTROL_EVENT ? 2 : watched.textCount;
    for (uint32_t i = 0; i < texts; ++i) {
        if (!sameText(watched.texts[i], watched.stored[i])) {
            return PART_TEXTS;
        }
    }
    if (watched.textCount == 4) {
        const tarn_message_parse* parse =
            static_cast<const tarn_control_event_record*>(data)->message;
        if (parse->head != watched.head || parse->value != watched.value ||
            parse->subTokenCount != watched.subTokenCount ||
            (parse->hasValue != 0) != watched.hasValue ||
            !sameText(watched.texts[2], watched.stored[2]) ||
            !sameText(watched.texts[3], watched.stored[3])) {
            return PART_MESSAGE;
        }
    }
    return 0;
}

// A reply handed back: the crossing that gave it, taken off the list of those due; its text,
// which is still its giver's until the hand-back is forwarded. Null and 0 when none is due.
const char* takeReply(OutstandingReply* replies, const void* pointer, uint64_t& crossing) {
    crossing = 0;
    if (pointer == nullptr) {
        return nullptr;
    }
    for (uint32_t i = 0; i < CaptureInstance::REPLIES; ++i) {
        if (replies[i].pointer == pointer) {
            crossing = replies[i].crossing;
            replies[i].pointer = nullptr;
            return static_cast<const char*>(pointer);
        }
    }
    return nullptr;
}

void writeFinding(uint32_t code, uint64_t crossing, const CaptureInstance* instance,
                  uint32_t thread, uint64_t first, uint64_t second) {
    const uint32_t length = blockSize(FINDING_BODY);
    unsigned char* at = captureLog.reserve(length, false);
    if (at == nullptr) {
        return;
    }
    BlockBuilder block(at, length);
    block.u64(crossing);
    block.u64(tarn_capture_ticks());
    block.u32(code);
    block.u32(instance != nullptr ? instance->number : 0);
    block.u32(thread);
    block.u32(0);
    block.u64(first);
    block.u64(second);
    block.finish(BLOCK_FINDING);
}

void keepReply(OutstandingReply* replies, CaptureInstance* instance, const void* pointer,
               uint64_t crossing, uint32_t thread) {
    for (uint32_t i = 0; i < CaptureInstance::REPLIES; ++i) {
        if (replies[i].pointer == nullptr) {
            replies[i].pointer = pointer;
            replies[i].crossing = crossing;
            return;
        }
    }
    if (!instance->repliesUntracked) {
        instance->repliesUntracked = true;
        writeFinding(FINDING_REPLIES_UNTRACKED, crossing, instance, thread,
                     CaptureInstance::REPLIES + 1, 0);
    }
}

// The lock's share of a beginning: the thread, its depth, the number, the block, the pin.
void writeCrossing(CrossingRecord& call, const CaptureInstance* instance, uint8_t side,
                   tarn_kind kind, const void* data, Payload& payload) {
    CaptureThread* thread = captureThreads.current();
    call.thread = thread;
    call.key = thread->key;
    call.entered = false;
    const uint32_t depth = thread->loadDepth();
    call.depth = depth;
    thread->storeDepth(depth + 1);
    const uint64_t ticks = tarn_capture_ticks();
    captureLog.clockIfDue(ticks);
    payload.fit();
    const uint32_t length = blockSize(payload.size());
    unsigned char* at = captureLog.reserve(length, true);
    // Numbered once its block has its place: a piece that this block began says it begins
    // with this number.
    call.number = captureLog.takeCrossingNumber();
    call.block = at;
    call.sequence = captureLog.sequence();
    call.pinned =
        at != nullptr && !captureThreads.isSpare(thread) && depth < CaptureThread::PIN_DEPTHS;
    if (call.pinned) {
        thread->pin(depth, call.sequence);
    } else if (depth < CaptureThread::PIN_DEPTHS && !captureThreads.isSpare(thread)) {
        thread->unpin(depth);
    }
    if (at == nullptr) {
        return;
    }
    BlockBuilder block(at, length);
    block.u64(call.number);
    block.u64(ticks);
    block.u64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)));
    block.u64(0);
    block.u32(instance != nullptr ? instance->number : 0);
    block.u32(thread->number);
    block.i32(kind);
    block.u16(static_cast<uint16_t>(depth > 0xFFFF ? 0xFFFF : depth));
    block.u8(side);
    block.u8(payload.flags);
    block.u32(CROSSING_IN_FLIGHT);
    payload.write(block, call.watched);
    block.finish(BLOCK_CROSSING);
}

// The call is done with its thread: its pin let go (after every store into its block), its
// depth given back.
void release(CrossingRecord& call) {
    if (call.pinned) {
        call.thread->unpin(call.depth);
    }
    call.thread->storeDepth(call.depth);
}

// The outcome stored into the crossing's own block: the result, then the mark (state). Without
// the lock for a pinned block: nothing else writes into a block once it is whole.
void storeOutcome(CrossingRecord& call, const void* result, uint32_t state) {
    const uint64_t value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(result));
    tarn_platform_copy(call.block + CROSSING_RESULT, &value, sizeof value);
    __atomic_store_n(reinterpret_cast<uint32_t*>(call.block + CROSSING_STATE), state,
                     __ATOMIC_RELEASE);
}

void returnInPlace(CrossingRecord& call, const void* result) {
    storeOutcome(call, result, CROSSING_RETURNED);
    release(call);
}

// Whether a call may return without the lock: nothing to write but its outcome, its block pinned,
// and its piece still the one written (a piece left during the call may be unmapped now, which
// takes the lock: writeReturn).
bool returnsAlone(const CrossingRecord& call) {
    return call.pinned && call.sequence == captureLog.sequence();
}

// The outcome with the lock held: in the crossing's block while its piece is mapped, and in a
// return block when there is a text to keep or the block is no longer there (a crossing whose
// block was lost has none).
void writeReturn(CrossingRecord& call, const void* result, const char* text) {
    const bool held = call.block != nullptr && (call.pinned || captureLog.holds(call.sequence));
    if (held) {
        storeOutcome(call, result, text != nullptr ? CROSSING_REPLIED : CROSSING_RETURNED);
    }
    release(call);
    if (call.block != nullptr && call.sequence != captureLog.sequence()) {
        captureLog.unmapRetained();
    }
    if (call.block == nullptr || (held && text == nullptr)) {
        return;
    }
    TextPiece reply = measureText(text, captureLog.textLimit() * 4);
    const bool hasText = text != nullptr;
    const uint32_t length = blockSize(RETURN_FIXED + (hasText ? textSize(reply) : 0));
    unsigned char* at = captureLog.reserve(length, false);
    if (at == nullptr) {
        return;
    }
    BlockBuilder block(at, length);
    block.u64(call.number);
    block.u64(tarn_capture_ticks());
    block.u64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(result)));
    block.u32(hasText ? static_cast<uint32_t>(RETURN_TEXT) : 0u);
    if (hasText) {
        block.text(reply);
    }
    block.finish(BLOCK_RETURN);
}

// The host enters the script: a finding when another thread is inside it already. With the
// lock held; the thread inside leaves without it (leave), and only that thread lowers the
// depth while it is above 0.
void enter(CrossingRecord& call, CaptureInstance* instance) {
    const uintptr_t key = call.key;
    const uint32_t inside = __atomic_load_n(&instance->insideDepth, __ATOMIC_ACQUIRE);
    if (inside == 0) {
        instance->insideKey = key;
        instance->insideThread = call.thread->number;
        instance->insideCrossing = call.number;
        __atomic_store_n(&instance->insideDepth, 1u, __ATOMIC_RELEASE);
        call.entered = true;
    } else if (instance->insideKey == key) {
        __atomic_store_n(&instance->insideDepth, inside + 1, __ATOMIC_RELEASE);
        call.entered = true;
    } else {
        writeFinding(FINDING_TWO_THREADS, call.number, instance, call.thread->number,
                     instance->insideThread, instance->insideCrossing);
    }
}

void leave(CrossingRecord& call, CaptureInstance* instance) {
    if (call.entered) {
        const uint32_t inside = __atomic_load_n(&instance->insideDepth, __ATOMIC_RELAXED);
        __atomic_store_n(&instance->insideDepth, inside - 1, __ATOMIC_RELEASE);
    }
}

} // namespace

void beginFactory(CrossingRecord& call, CaptureInstance* instance, const char* path) {
    Payload payload;
    payload.add(path);
    if (instance->host == nullptr) {
        payload.flags |= FLAG_HOST_NULL;
    }
    call.watched.textCount = 0;
    CaptureLockHeld held(captureLog.lock);
    writeCrossing(call, instance, SIDE_FACTORY, 0, instance->host, payload);
    instance->madeAt = call.number;
}

void endFactory(CrossingRecord& call, CaptureInstance* instance, const tarn_client_callback* made) {
    (void)instance;
    CaptureLockHeld held(captureLog.lock);
    writeReturn(call, made, nullptr);
}

void beginHostCall(CrossingRecord& call, CaptureInstance* instance, void* data, tarn_kind kind) {
    Payload payload;
    decodeNotification(payload, data, kind);
    watch(call.watched, payload, data, kind);
    CaptureLockHeld held(captureLog.lock);
    const char* handed = nullptr;
    bool unknownHandBack = false;
    if (kind == KIND_RELEASE) {
        payload.handBack = true;
        handed = takeReply(instance->scriptReplies, data, payload.handedBack);
        unknownHandBack = data != nullptr && handed == nullptr;
        payload.add(handed);
    }
    writeCrossing(call, instance, SIDE_HOST, kind, data, payload);
    enter(call, instance);
    if (unknownHandBack) {
        writeFinding(FINDING_UNKNOWN_HAND_BACK, call.number, instance, call.thread->number,
                     static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)), 0);
    }
}

void endHostCall(CrossingRecord& call, CaptureInstance* instance, void* data, tarn_kind kind,
                 char* result) {
    const uint32_t part = changedPart(call, data, kind);
    const bool reply = kind == KIND_SCRIPT_MESSAGE && result != nullptr;
    leave(call, instance);
    if (part == 0 && !reply && returnsAlone(call)) {
        returnInPlace(call, result);
        return;
    }
    CaptureLockHeld held(captureLog.lock);
    const uint32_t thread = call.thread->number;
    writeReturn(call, result, reply ? result : nullptr);
    if (reply) {
        keepReply(instance->scriptReplies, instance, result, call.number, thread);
    }
    if (part != 0) {
        writeFinding(FINDING_RECORD_CHANGED, call.number, instance, thread, part, 0);
    }
}

void beginDeletion(CrossingRecord& call, CaptureInstance* instance) {
    Payload payload;
    call.watched.textCount = 0;
    CaptureLockHeld held(captureLog.lock);
    writeCrossing(call, instance, SIDE_DELETE, 0, instance->script, payload);
    enter(call, instance);
}

void endDeletion(CrossingRecord& call, CaptureInstance* instance) {
    leave(call, instance);
    CaptureLockHeld held(captureLog.lock);
    const uint32_t thread = call.thread->number;
    writeReturn(call, nullptr, nullptr);
    for (uint32_t i = 0; i < CaptureInstance::REPLIES; ++i) {
        OutstandingReply& due = instance->scriptReplies[i];
        if (due.pointer != nullptr) {
            writeFinding(FINDING_REPLY_NOT_BACK, call.number, instance, thread, due.crossing,
                         static_cast<uint64_t>(reinterpret_cast<uintptr_t>(due.pointer)));
            due.pointer = nullptr;
        }
    }
    instance->deleted = true;
    instance->deletedAt = call.number;
}

void beginScriptCall(CrossingRecord& call, CaptureInstance* instance, void* data, tarn_kind kind) {
    Payload payload;
    const char* text = static_cast<const char*>(data);
    call.textReply = false;
    call.watched.textCount = 0;
    if (kind == KIND_COMMAND) {
        payload.add(text);
        call.textReply = text != nullptr && (text[0] == 'T' || text[0] == 'X') &&
                         (text[1] == (text[0] == 'T' ? 'G' : 'I')) &&
                         (text[2] == ' ' || text[2] == '\0');
    }
    CaptureLockHeld held(captureLog.lock);
    if (kind == KIND_RELEASE) {
        payload.handBack = true;
        payload.add(takeReply(instance->hostReplies, data, payload.handedBack));
    }
    writeCrossing(call, instance, SIDE_SCRIPT, kind, data, payload);
}

void endScriptCall(CrossingRecord& call, CaptureInstance* instance, char* result) {
    const bool reply = call.textReply && result != nullptr;
    if (!reply && returnsAlone(call)) {
        returnInPlace(call, result);
        return;
    }
    CaptureLockHeld held(captureLog.lock);
    const uint32_t thread = call.thread->number;
    writeReturn(call, result, reply ? result : nullptr);
    if (reply) {
        keepReply(instance->hostReplies, instance, result, call.number, thread);
    }
}

void callAfterDeletion(CaptureInstance* instance, void* data, tarn_kind kind, bool deletion) {
    CrossingRecord call;
    Payload payload;
    payload.flags = FLAG_NOT_FORWARDED;
    call.watched.textCount = 0;
    CaptureLockHeld held(captureLog.lock);
    writeCrossing(call, instance, deletion ? SIDE_DELETE : SIDE_HOST, kind, data, payload);
    writeFinding(deletion ? static_cast<uint32_t>(FINDING_DELETED_TWICE)
                          : static_cast<uint32_t>(FINDING_AFTER_DELETION),
                 call.number, instance, call.thread->number,
                 deletion ? instance->deletedAt : static_cast<uint64_t>(kind),
                 deletion ? 0 : instance->deletedAt);
    writeReturn(call, nullptr, nullptr);
}
