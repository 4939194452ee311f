#include "capture_crossing.h"

#include "capture_block.h"
#include "capture_log.h"
#include "capture_threads.h"
#include "tarn_capture_format.h"
#include "tarn_records.h"

using namespace tarn_capture_format;

CaptureThreads captureThreads;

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

    void write(BlockBuilder& block) const {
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
            block.text(texts[i]);
        }
    }
};

// Mixes whole 32-bit words (the records are made of them), so that a record costs a few
// multiplications.
uint32_t mix(uint32_t hash, const void* bytes, uint32_t size) {
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    for (uint32_t i = 0; i + 4 <= size; i += 4) {
        uint32_t word;
        tarn_platform_copy(&word, at + i, 4);
        hash = (hash ^ word) * 16777619u;
    }
    return hash;
}

uint32_t mixPointer(uint32_t hash, const void* pointer) {
    return mix(hash, &pointer, sizeof pointer);
}

uint32_t mixText(uint32_t hash, const char* text) {
    if (text == nullptr) {
        return hash * 31u + 1u;
    }
    for (; *text != '\0'; ++text) {
        hash = (hash ^ static_cast<unsigned char>(*text)) * 16777619u;
    }
    return hash;
}

constexpr uint32_t FNV_START = 2166136261u;

// Fingerprints of what a notification hands the script: its record's own words and pointers,
// the texts they point at, the attached message parse.
void fingerprint(void* data, tarn_kind kind, uint32_t& fields, uint32_t& texts, uint32_t& message) {
    fields = texts = message = FNV_START;
    if (data == nullptr) {
        return;
    }
    if (kind == KIND_STATE_REPORT) {
        fields = mix(FNV_START, data, sizeof(tarn_state_report_record));
    } else if (kind == KIND_CONTROL_EVENT) {
        const tarn_control_event_record* record = static_cast<tarn_control_event_record*>(data);
        fields = mix(FNV_START, record, sizeof *record);
        texts = mixText(mixText(FNV_START, record->event), record->id);
        if (const tarn_message_parse* parse = record->message) {
            // The parts a script reads (head, value) and those that say how it was cut.
            message = mixPointer(mixPointer(FNV_START, parse->head), parse->value);
            message = mix(message, &parse->subTokenCount, sizeof parse->subTokenCount);
            message = mixText(mixText(message + parse->hasValue, parse->head), parse->value);
        }
    } else if (kind == KIND_SCRIPT_MESSAGE) {
        texts = mixText(FNV_START, static_cast<const char*>(data));
    }
}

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

// Takes the lock's share of a beginning: the thread, its depth, the number, the block.
void writeCrossing(CrossingRecord& call, const CaptureInstance* instance, uint8_t side,
                   tarn_kind kind, const void* data, Payload& payload) {
    CaptureThread* thread = captureThreads.current();
    call.thread = thread;
    const uint32_t depth = thread->depth++;
    const uint64_t ticks = tarn_capture_ticks();
    captureLog.clockIfDue(ticks);
    call.number = captureLog.takeCrossingNumber();
    payload.fit();
    const uint32_t length = blockSize(payload.size());
    unsigned char* at = captureLog.reserve(length, true);
    if (at == nullptr) {
        return;
    }
    BlockBuilder block(at, length);
    block.u64(call.number);
    block.u64(ticks);
    block.u32(instance != nullptr ? instance->number : 0);
    block.u32(thread->number);
    block.u16(static_cast<uint16_t>(depth > 0xFFFF ? 0xFFFF : depth));
    block.u8(side);
    block.u8(payload.flags);
    block.i32(kind);
    block.u64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)));
    payload.write(block);
    block.finish(BLOCK_CROSSING);
}

void writeReturn(CrossingRecord& call, const void* result, const char* text) {
    if (call.thread->depth > 0) {
        --call.thread->depth;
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

// The host enters the script: a finding when another thread is inside it already.
void enter(CrossingRecord& call, CaptureInstance* instance) {
    const uintptr_t key = call.thread->key;
    call.entered = true;
    if (instance->insideKey == 0 || instance->insideDepth == 0) {
        instance->insideKey = key;
        instance->insideThread = call.thread->number;
        instance->insideDepth = 1;
        instance->insideCrossing = call.number;
    } else if (instance->insideKey == key) {
        ++instance->insideDepth;
    } else {
        call.entered = false;
        writeFinding(FINDING_TWO_THREADS, call.number, instance, call.thread->number,
                     instance->insideThread, instance->insideCrossing);
    }
}

void leave(CrossingRecord& call, CaptureInstance* instance) {
    if (call.entered && instance->insideKey == call.thread->key && instance->insideDepth > 0) {
        --instance->insideDepth;
    }
}

} // namespace

void beginFactory(CrossingRecord& call, CaptureInstance* instance, const char* path) {
    Payload payload;
    payload.add(path);
    if (instance->host == nullptr) {
        payload.flags |= FLAG_HOST_NULL;
    }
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
    fingerprint(data, kind, call.fields, call.texts, call.message);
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
    uint32_t fields = 0;
    uint32_t texts = 0;
    uint32_t message = 0;
    fingerprint(data, kind, fields, texts, message);
    const bool reply = kind == KIND_SCRIPT_MESSAGE && result != nullptr;
    CaptureLockHeld held(captureLog.lock);
    leave(call, instance);
    writeReturn(call, result, reply ? result : nullptr);
    if (reply) {
        keepReply(instance->scriptReplies, instance, result, call.number, call.thread->number);
    }
    uint32_t part = 0;
    if (fields != call.fields) {
        part = PART_FIELDS;
    } else if (texts != call.texts) {
        part = PART_TEXTS;
    } else if (message != call.message) {
        part = PART_MESSAGE;
    }
    if (part != 0) {
        writeFinding(FINDING_RECORD_CHANGED, call.number, instance, call.thread->number, part, 0);
    }
}

void beginDeletion(CrossingRecord& call, CaptureInstance* instance) {
    Payload payload;
    CaptureLockHeld held(captureLog.lock);
    writeCrossing(call, instance, SIDE_DELETE, 0, instance->script, payload);
    enter(call, instance);
}

void endDeletion(CrossingRecord& call, CaptureInstance* instance) {
    CaptureLockHeld held(captureLog.lock);
    leave(call, instance);
    writeReturn(call, nullptr, nullptr);
    for (uint32_t i = 0; i < CaptureInstance::REPLIES; ++i) {
        OutstandingReply& due = instance->scriptReplies[i];
        if (due.pointer != nullptr) {
            writeFinding(FINDING_REPLY_NOT_BACK, call.number, instance, call.thread->number,
                         due.crossing,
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
    CaptureLockHeld held(captureLog.lock);
    writeReturn(call, result, reply ? result : nullptr);
    if (reply) {
        keepReply(instance->hostReplies, instance, result, call.number, call.thread->number);
    }
}

void callAfterDeletion(CaptureInstance* instance, void* data, tarn_kind kind, bool deletion) {
    CrossingRecord call{};
    Payload payload;
    payload.flags = FLAG_NOT_FORWARDED;
    CaptureLockHeld held(captureLog.lock);
    writeCrossing(call, instance, deletion ? SIDE_DELETE : SIDE_HOST, kind, data, payload);
    writeFinding(deletion ? static_cast<uint32_t>(FINDING_DELETED_TWICE)
                          : static_cast<uint32_t>(FINDING_AFTER_DELETION),
                 call.number, instance, call.thread->number,
                 deletion ? instance->deletedAt : static_cast<uint64_t>(kind),
                 deletion ? 0 : instance->deletedAt);
    writeReturn(call, nullptr, nullptr);
}
