/*
 * Rebuilds the data that a captured notification carried. The constructor chooses a record by the
 * crossing's kind, fills it from the captured words and texts, and points data_ at it. Every text
 * goes through keep, whose copies stay in texts_ for as long as the object lives.
 */
#include "replay/rebuilt_notification.h"

#include <cstring>

#include "tarn_kind.h"

namespace tarn_host {

namespace {
const char EMPTY_TEXT[1] = {0};
}

RebuiltNotification::RebuiltNotification(const CaptureCrossing& c) {
    switch (c.kind) {
    case KIND_STATE_REPORT:
        report_ = {c.words[0], c.words[1], c.words[2], c.words[3]};
        data_ = c.recordNull ? nullptr : &report_;
        break;
    case KIND_CONTROL_EVENT:
        controlEvent(c);
        data_ = c.recordNull ? nullptr : &event_;
        break;
    case KIND_SCRIPT_MESSAGE:
        // The script may not write into it; a copy of our own all the same.
        data_ = const_cast<char*>(keep(c.text));
        break;
    case KIND_TIMER:
        data_ = reinterpret_cast<void*>(static_cast<uintptr_t>(c.data));
        break;
    default:
        data_ = c.data == 0 ? nullptr : unread_;
        break;
    }
}

const char* RebuiltNotification::keep(const CaptureText& text) {
    if (text.null) {
        return nullptr;
    }
    // Earlier c_str pointers stay valid here because a deque never moves its existing elements
    // when it grows at the back.
    texts_.push_back(text.bytes);
    return texts_.back().c_str();
}

void RebuiltNotification::controlEvent(const CaptureCrossing& c) {
    event_.hostWord0 = c.words[0];
    event_.hostWord1 = c.words[1];
    event_.event = keep(c.event);
    event_.id = keep(c.id);
    event_.message = nullptr;
    if (c.messageNull) {
        return;
    }
    parse_.head = keep(c.head);
    for (size_t i = 0; i < MAX_SUB_TOKENS; ++i) {
        // Sub-token slots past the captured ones point at EMPTY_TEXT, an empty string, not at
        // null.
        parse_.subTokens[i] = i < c.subTokens.size() ? keep(c.subTokens[i]) : EMPTY_TEXT;
    }
    parse_.value = keep(c.value);
    parse_.subTokenCount = c.subTokenCount;
    parse_.hasValue = c.hasValue ? 1 : 0;
    std::memset(parse_.fill, 0, sizeof parse_.fill);
    parse_.ownedCopy = nullptr;
    event_.message = reinterpret_cast<const tarn_message_parse*>(&parse_);
}

} // namespace tarn_host
