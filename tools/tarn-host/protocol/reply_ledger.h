// ReplyLedger: the host's own replies (to "TG" and "XI") and what became of them.
//
// A reply is a NUL-terminated text the host allocates and gives to the script, which copies it
// and hands the same pointer back with KIND_RELEASE exactly once. The ledger gives out replies,
// takes them back and frees them, and tells a hand-back of a pointer it never gave, or of one
// already handed back, from a good one.
//
// Freed replies are scrubbed and held back from the allocator for a while (QUARANTINE of the
// latest ones), so that a reply handed back twice cannot be mistaken for a newer reply that the
// allocator happened to place at the same address.
#ifndef TARN_HOST_PROTOCOL_REPLY_LEDGER_H
#define TARN_HOST_PROTOCOL_REPLY_LEDGER_H

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarn_host {

class ReplyLedger {
public:
    static constexpr size_t QUARANTINE = 4096;

    enum class TakeBack {
        Freed,      // a live reply: freed now
        Twice,      // this reply had been handed back already
        NeverGiven, // the host never gave out this pointer
        NotAReply,  // a pointer the host gave as a mere token (the "PS" result)
    };

    struct Outstanding {
        const char* pointer;
        std::string text;   // the reply as given
        std::string origin; // the command that asked for it
    };

    ReplyLedger() = default;
    ReplyLedger(const ReplyLedger&) = delete;
    ReplyLedger& operator=(const ReplyLedger&) = delete;

    // A new reply holding text, given out for the command origin.
    char* give(const std::string& text, const std::string& origin);

    // The pointer handed back with KIND_RELEASE (never null here). origin and text are set to
    // what the pointer was given for, where the ledger knows it.
    TakeBack takeBack(const void* pointer, std::string& text, std::string& origin);

    // A token the host returns where only null or non-null counts ("PS"). Tokens live as long
    // as the ledger and are never freed by a hand-back.
    const char* token(const std::string& text);

    // Replies given out and not yet handed back, in the order they were given.
    std::vector<Outstanding> outstanding() const;

    // Frees every reply still out (the end of a run) and returns them.
    std::vector<Outstanding> reclaimAll();

    size_t givenCount() const { return given_; }
    size_t freedCount() const { return freed_; }

private:
    struct Entry {
        std::unique_ptr<char[]> buffer;
        std::string text;
        std::string origin;
        size_t serial;
    };

    std::map<const void*, Entry> live_;
    std::map<const void*, Entry> released_;
    std::deque<const void*> quarantineOrder_;
    std::vector<std::unique_ptr<std::string>> tokens_;
    size_t given_ = 0;
    size_t freed_ = 0;
};

} // namespace tarn_host

#endif
