// The host side of tarn-host check: a host that watches a script keep the contract, and a
// driver that makes the host's calls into a script object.
//
// CheckHost is the tarn_client_callback a script under check is created with. It answers "PS"
// with a token, "TG" and "XI" with replies from a ReplyLedger, and notes, without ever stopping
// the script, every breach of the contract that it can see from its side: a reply handed back
// twice, a pointer handed back that it never gave out, a reply still out when the call that
// asked for it has returned, anything that arrives after "AS", a kind other than 0 and 5, and
// (when asked to keep commands) every command text that is not well-formed.
//
// ScriptDriver is the other direction: the factory call, the notifications of kinds 1 to 7,
// the hand-back of the script's replies and the deletion, each one call from the top, with the
// host told when a call begins and ends. It checks the script's replies to messages without
// trusting them: a reply is read only as far as it is readable memory.
#ifndef TARN_HOST_CHECK_HOST_H
#define TARN_HOST_CHECK_HOST_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reply_ledger.h"
#include "tarn_client_callback.h"

namespace tarn_host {

// The length of the NUL-terminated text at pointer, read without trusting it: nullopt when the
// memory up to its NUL is not readable or no NUL comes within limit bytes.
std::optional<size_t> safeTextLength(const void* pointer, size_t limit);

class CheckHost : public tarn_client_callback {
public:
    enum class Phase { Idle, Creating, Calling, Destroying, Gone };

    struct Command {
        std::string text;
        Phase phase;
    };

    // keepCommands: remember every command text and check its form. forgetReplies: after each
    // call from the top, free every reply of the host's and forget the ones handed back, so
    // that the host's own memory stays flat over a long run (the memory check).
    explicit CheckHost(bool keepCommands = true, bool forgetReplies = false)
        : keepCommands_(keepCommands), forgetReplies_(forgetReplies) {}
    ~CheckHost() override;
    CheckHost(const CheckHost&) = delete;
    CheckHost& operator=(const CheckHost&) = delete;

    char* deliver(void* data, tarn_kind kind) override;

    // Told by the driver: a call into the script begins or ends.
    void begin(Phase phase);
    void end();

    const std::vector<Command>& commands() const { return commands_; }
    size_t commandCount() const { return commandCount_; }
    // Every call the script made on the host, of any kind.
    size_t crossings() const { return crossings_; }
    // Commands whose word is "TG" or "XI", and how many of them got a reply.
    size_t replyCommands() const { return replyCommands_; }
    size_t repliesGiven() const { return ledger_.givenCount(); }
    size_t repliesFreed() const { return ledger_.freedCount(); }
    size_t nullReleases() const { return nullReleases_; }
    const ReplyLedger& ledger() const { return ledger_; }

    // Breaches of the reply rule: twice, foreign pointers, replies not handed back in time.
    const std::vector<std::string>& replyProblems() const { return replyProblems_; }
    // Crossings after "AS", and "AS" sent outside the deletion or more than once.
    const std::vector<std::string>& detachProblems() const { return detachProblems_; }
    // Malformed command texts and kinds other than 0 and 5 (kinds always; texts when kept).
    const std::vector<std::string>& formProblems() const { return formProblems_; }
    size_t detachCount() const { return detachCount_; }
    bool detachedInDeletion() const { return detachedInDeletion_; }
    // Whether anything arrived since the script's deletion returned.
    size_t crossingsAfterDeletion() const { return afterGone_; }

private:
    char* command(const void* data);
    void release(const void* data);
    void crossing(const std::string& what);
    void checkOutstanding();
    char* give(const std::string& reply, const std::string& origin);

    bool keepCommands_;
    bool forgetReplies_;
    size_t crossings_ = 0;
    Phase phase_ = Phase::Idle;
    int depth_ = 0;
    ReplyLedger ledger_;
    std::vector<Command> commands_;
    size_t commandCount_ = 0;
    size_t replyCommands_ = 0;
    size_t nullReleases_ = 0;
    size_t detachCount_ = 0;
    bool detachedInDeletion_ = false;
    size_t afterGone_ = 0;
    // Replies given out during the running call from the top, and those of them not yet
    // handed back (replies from earlier calls that never came back are noted already).
    std::vector<std::pair<const void*, std::string>> givenThisCall_;
    std::set<const void*> live_;
    std::vector<std::string> replyProblems_;
    std::vector<std::string> detachProblems_;
    std::vector<std::string> formProblems_;
};

// One notification, as the checks describe them to a driver.
struct Notification {
    enum class Kind { StateReport, ControlEvent, Message, Timer, Kind6, Kind7, ReleaseNull, Raw };
    Kind kind = Kind::Timer;
    int32_t device = 0, index = 0, state = 0; // state report
    std::string id, event, message;           // control event (message: its attached text)
    std::string text;                         // script message
    int32_t timer = 0;                        // timer id
    std::vector<unsigned char> record;        // kinds 6 and 7: the record's bytes
    tarn_kind rawKind = 0;                    // Raw: this kind with rawData
    void* rawData = nullptr;

    std::string describe() const;
};

class ScriptDriver {
public:
    // host may be null: the script is then created without one.
    ScriptDriver(tarn_script_factory* factory, CheckHost* host) : factory_(factory), host_(host) {}
    ~ScriptDriver();
    ScriptDriver(const ScriptDriver&) = delete;
    ScriptDriver& operator=(const ScriptDriver&) = delete;

    // The factory call; false when it returned null.
    bool create(const char* path);
    bool alive() const { return object_ != nullptr; }
    tarn_client_callback* object() const { return object_; }

    // One notification; the result of the script's deliver (replies to messages are checked,
    // copied into reply and handed back; other results are noted when not null).
    char* send(const Notification& notification, std::optional<std::string>* reply = nullptr);
    // deliver(data, kind) as it is, from the top.
    char* raw(void* data, tarn_kind kind);
    void destroy();

    // What was wrong with the script's results: a non-null result for a kind that has none, a
    // reply that is no readable NUL-terminated text, a reply the hand-back did not answer with
    // null, a reply that is a pointer the script was given.
    const std::vector<std::string>& resultProblems() const { return resultProblems_; }
    size_t repliesHandedBack() const { return repliesHandedBack_; }

private:
    char* call(void* data, tarn_kind kind);

    tarn_script_factory* factory_;
    CheckHost* host_;
    tarn_client_callback* object_ = nullptr;
    std::vector<std::string> resultProblems_;
    size_t repliesHandedBack_ = 0;
};

// Memory laid out on pages of its own, which can be made read-only or unreadable, so that a
// script writing to a host record, or reading one after its call, faults at once.
class GuardedBlock {
public:
    explicit GuardedBlock(size_t size);
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    unsigned char* data() const { return data_; }
    bool ok() const { return data_ != nullptr; }
    void readOnly();
    void noAccess();
    void readWrite();

private:
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
    size_t length_ = 0;
};

// A pointer at which nothing can be read or written (for data words that must not be looked
// at).
void* unreadablePointer();

} // namespace tarn_host

#endif
