// CheckHost: the host side of tarn-host check, a host that watches a script keep the contract.
//
// It is the tarn_client_callback a script under check is created with. It answers "PS"
// with a token, "TG" and "XI" with replies from a ReplyLedger, and notes, without ever stopping
// the script, every breach of the contract that it can see from its side: a reply handed back
// twice, a pointer handed back that it never gave out, a reply still out when the call that
// asked for it has returned, anything that arrives after "AS", a kind other than 0 and 5, and
// (when asked to keep commands) every command text that is not well-formed. The other direction,
// the host's calls into the script, is ScriptDriver's (script_driver.h), which tells the host
// when each call begins and ends.
#ifndef TARN_HOST_CHECK_CHECK_HOST_H
#define TARN_HOST_CHECK_CHECK_HOST_H

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "protocol/reply_ledger.h"
#include "tarn_client_callback.h"

namespace tarn_host {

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

    // How the host answers the commands that have a reply: soundly, or failing on purpose as a
    // host may (every "TG" and "XI" answered null, or with an empty text; "PS" refused, null,
    // either way).
    enum class Answers { Sound, Null, Empty };
    void answer(Answers answers) { answers_ = answers; }

    // Told by the driver: a call into the script begins or ends.
    void begin(Phase phase);
    void end();

    // The commands kept: the first KEPT_COMMANDS of them, their texts whole for the first
    // KEPT_BYTES bytes and cut to CUT_TEXT bytes after that, so that the host's memory stays
    // bounded whatever the script sends. commandCount counts them all.
    static constexpr size_t KEPT_COMMANDS = 1 << 20;
    static constexpr size_t KEPT_BYTES = 64 << 20;
    static constexpr size_t CUT_TEXT = 64;
    const std::vector<Command>& commands() const { return commands_; }
    size_t commandCount() const { return commandCount_; }
    // Every call the script made on the host, of any kind.
    size_t crossings() const { return crossings_; }
    // Commands whose word is "TG" or "XI", and how many of them got a reply.
    size_t replyCommands() const { return replyCommands_; }
    size_t repliesGiven() const { return ledger_.givenCount(); }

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
    void keepCommand(const std::string& text);
    // The command's text; nullopt, noted as a problem, when it is null or unreadable.
    std::optional<std::string> readCommand(const void* data);
    void detach();
    // The host's answer to a command: a token for "PS", a reply for "TG" and "XI".
    char* answer(const std::string& text);
    void release(const void* data);
    void crossing(const std::string& what);
    void checkOutstanding();
    char* give(const std::string& reply, const std::string& origin);

    bool keepCommands_;
    bool forgetReplies_;
    Answers answers_ = Answers::Sound;
    size_t crossings_ = 0;
    Phase phase_ = Phase::Idle;
    int depth_ = 0;
    ReplyLedger ledger_;
    std::vector<Command> commands_;
    size_t keptBytes_ = 0;
    size_t commandCount_ = 0;
    size_t replyCommands_ = 0;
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

} // namespace tarn_host

#endif
