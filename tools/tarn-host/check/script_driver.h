// ScriptDriver: the host's calls into one script object under check, each one call from the
// top: the factory call, the notifications of kinds 1 to 7, the hand-back of the script's
// replies, and the deletion. The object is made and deleted through its ScriptModule, and the
// CheckHost (if any) is told when each call begins and ends.
//
// It checks the script's results without trusting them: a reply to a message is read only as
// far as it is readable memory, and a result where none belongs is noted.
#ifndef TARN_HOST_CHECK_SCRIPT_DRIVER_H
#define TARN_HOST_CHECK_SCRIPT_DRIVER_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "check/check_host.h"
#include "check/notifications.h"
#include "module/script_module.h"
#include "tarn_client_callback.h"

namespace tarn_host {

class ScriptDriver {
public:
    // host may be null: the script is then created without one. module and host must outlive
    // the driver, which deletes a script still alive when it goes.
    ScriptDriver(ScriptModule& module, CheckHost* host) : module_(module), host_(host) {}
    ~ScriptDriver();
    ScriptDriver(const ScriptDriver&) = delete;
    ScriptDriver& operator=(const ScriptDriver&) = delete;

    // The factory call; false when it returned null.
    bool create(const char* path);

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

private:
    char* call(void* data, tarn_kind kind);
    char* sendMessage(const Notification& n, std::optional<std::string>* reply);

    ScriptModule& module_;
    CheckHost* host_;
    tarn_client_callback* object_ = nullptr;
    std::vector<std::string> resultProblems_;
};

} // namespace tarn_host

#endif
