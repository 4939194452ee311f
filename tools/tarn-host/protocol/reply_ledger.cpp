/*
 * Owns every reply the host gives a script. give copies a text into a fresh buffer kept in live_.
 * takeBack moves it to released_, scrubbed and queued in quarantineOrder_, so a second hand-back
 * is still recognised. Tokens sit apart in tokens_ and are never freed. The serial from given_
 * orders outstanding().
 */
#include "protocol/reply_ledger.h"

#include <algorithm>
#include <cstring>

namespace tarn_host {

char* ReplyLedger::give(const std::string& text, const std::string& origin) {
    std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
    std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
    char* pointer = buffer.get();
    // An address still held in quarantine cannot come back from the allocator, so a live
    // pointer never collides with a released one; drop a stale record all the same.
    released_.erase(pointer);
    live_[pointer] = Entry{std::move(buffer), text, origin, given_++};
    return pointer;
}

ReplyLedger::TakeBack ReplyLedger::takeBack(const void* pointer, std::string& text,
                                            std::string& origin) {
    // Tokens are checked first, so handing back a "PS" result never touches live_ or released_.
    for (const std::unique_ptr<std::string>& token : tokens_) {
        if (token->c_str() == pointer) {
            text = *token;
            origin.clear();
            return TakeBack::NotAReply;
        }
    }
    auto live = live_.find(pointer);
    if (live != live_.end()) {
        text = live->second.text;
        origin = live->second.origin;
        Entry entry = std::move(live->second);
        live_.erase(live);
        // Scrub the text so a script that reads it after handing it back sees no stale value.
        std::memset(entry.buffer.get(), 0, entry.text.size() + 1);
        released_[pointer] = std::move(entry);
        quarantineOrder_.push_back(pointer);
        ++freed_;
        // Evicting the oldest released entry destroys its Entry, which finally frees its buffer to
        // the allocator.
        while (quarantineOrder_.size() > QUARANTINE) {
            released_.erase(quarantineOrder_.front());
            quarantineOrder_.pop_front();
        }
        return TakeBack::Freed;
    }
    auto released = released_.find(pointer);
    if (released != released_.end()) {
        text = released->second.text;
        origin = released->second.origin;
        return TakeBack::Twice;
    }
    text.clear();
    origin.clear();
    return TakeBack::NeverGiven;
}

const char* ReplyLedger::token(const std::string& text) {
    // A token with the same text is reused, so repeated "PS" results share one pointer.
    for (const std::unique_ptr<std::string>& token : tokens_) {
        if (*token == text) {
            return token->c_str();
        }
    }
    tokens_.push_back(std::make_unique<std::string>(text));
    return tokens_.back()->c_str();
}

std::vector<ReplyLedger::Outstanding> ReplyLedger::outstanding() const {
    std::vector<std::pair<size_t, Outstanding>> ordered;
    for (const auto& [pointer, entry] : live_) {
        ordered.push_back({entry.serial, Outstanding{static_cast<const char*>(pointer), entry.text,
                                                     entry.origin}});
    }
    // live_ is keyed by address, so entries are re-sorted by their give serial.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Outstanding> result;
    for (auto& item : ordered) {
        result.push_back(std::move(item.second));
    }
    return result;
}

std::vector<ReplyLedger::Outstanding> ReplyLedger::reclaimAll() {
    std::vector<Outstanding> result = outstanding();
    freed_ += live_.size();
    live_.clear();
    // With released_ cleared, a later hand-back of any of these pointers reports NeverGiven.
    released_.clear();
    quarantineOrder_.clear();
    return result;
}

} // namespace tarn_host
