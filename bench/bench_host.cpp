/*
 * Answers the component's callbacks at the least cost: deliver sorts each call by kind and counts
 * commands and hand-backs. While recording is on, it logs them. Three command words are answered
 * with texts that stay owned by the host.
 */
#include "bench_host.h"

namespace {
char layoutReply[] = "1";
}

// Both replies start as a lone NUL byte, so before any set call "XI" and "TG" get an empty text,
// not null.
BenchHost::BenchHost()
    : listReply_(1, '\0'), valueReply_(1, '\0'), recording_(false), commands_(0), releases_(0) {}

BenchHost::~BenchHost() = default;

void BenchHost::setListReply(const std::string& text) {
    listReply_.assign(text.begin(), text.end());
    // The NUL is appended so that data() can be handed out as a C string.
    listReply_.push_back('\0');
}

void BenchHost::setValueReply(const std::string& text) {
    valueReply_.assign(text.begin(), text.end());
    valueReply_.push_back('\0');
}

void BenchHost::record(bool on) {
    recording_ = on;
}

char* BenchHost::deliver(void* data, tarn_kind kind) {
    if (kind == KIND_RELEASE) {
        // Replies are preallocated and stay owned by the host: a hand-back only counts.
        ++releases_;
        if (recording_) {
            log_.push_back("release " + std::string(data != nullptr ? "reply" : "null"));
        }
        return nullptr;
    }
    // Null command data is ignored before it is read or counted.
    if (kind != KIND_COMMAND || data == nullptr) {
        return nullptr;
    }
    const char* text = static_cast<const char*>(data);
    ++commands_;
    if (recording_) {
        log_.emplace_back(text);
    }
    // Only the first two characters are compared: "XIanything" also matches. An empty text stops
    // at text[0], so text[1] is not read.
    if (text[0] == 'X' && text[1] == 'I') {
        return listReply_.data();
    }
    if (text[0] == 'T' && text[1] == 'G') {
        return valueReply_.data();
    }
    if (text[0] == 'P' && text[1] == 'S') {
        return layoutReply;
    }
    return nullptr;
}
