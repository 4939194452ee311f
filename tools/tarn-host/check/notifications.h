// Notifications: the calls a host makes into a script (kinds 1 to 7, and kind 5 with null), as
// the checks describe them to a ScriptDriver (script_driver.h), and the runs of them the checks
// send: the usual run of every kind, the alarm group events, and a seeded stream of random ones.
#ifndef TARN_HOST_CHECK_NOTIFICATIONS_H
#define TARN_HOST_CHECK_NOTIFICATIONS_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tarn_host {

struct ScriptVocabulary;

struct Notification {
    enum class Kind { StateReport, ControlEvent, Message, Timer, Kind6, Kind7, ReleaseNull };
    Kind kind = Kind::Timer;
    int32_t device = 0, index = 0, state = 0; // state report
    std::string id, event, message;           // control event (message: its attached text)
    std::string text;                         // script message
    int32_t timer = 0;                        // timer id
    std::vector<unsigned char> record;        // kinds 6 and 7: the record's bytes

    // "state report (device 675, index 7, state 1)", "script message \"x\"", ...
    std::string describe() const;
};

Notification stateReport(int32_t device, int32_t index, int32_t state);
Notification controlEvent(std::string id, std::string event, std::string message);
Notification scriptMessage(std::string text);
Notification timerNotice(int32_t id);
// A notification without data of its own: kinds 6 and 7 (with a 32-byte record), kind 5 with
// null.
Notification plainNotification(Notification::Kind kind);

// The control events with which the base's alarm group actions act: a module that switched
// them on answers these with "XI" and "TG" commands.
std::vector<Notification> alarmEvents();

// A run of every kind of notification a host sends, with records of the usual shapes: state
// reports of the host's default GPI device and another device, presses of output, input and alarm
// controls and of the group buttons, the common script messages, timers, kinds 6 and 7, and a
// hand-back of null.
std::vector<Notification> standardSequence();

// Random notifications for the storm: every kind from 1 to 7 with records and texts that a
// careless host, or a hostile one, could send. The same seed gives the same stream.
class RandomNotifications {
public:
    // quoteFree: texts without single quotes. A command carries the texts it was given between
    // quotes, unescaped, so a quote and a space inside a text given by the host would make a
    // command that no parser can take apart, through no fault of the script.
    // vocabulary, when given and not empty, adds the script's own control ids and messages to
    // what is drawn; it must outlive this object.
    explicit RandomNotifications(uint64_t seed, bool quoteFree = false,
                                 const ScriptVocabulary* vocabulary = nullptr)
        : rng_(seed), quoteFree_(quoteFree), vocabulary_(vocabulary) {}

    Notification next();
    // A path for a factory call.
    std::string path();
    // A number from 0 to n - 1.
    unsigned below(unsigned n) { return static_cast<unsigned>(rng_() % n); }

private:
    int32_t anyInt();
    std::string number();
    std::string text();
    std::string bytes(size_t length, unsigned lowest);
    std::string controlId();
    std::string eventText();
    std::string messageText();
    std::string scriptMessageText();

    std::mt19937_64 rng_;
    bool quoteFree_;
    const ScriptVocabulary* vocabulary_;
};

} // namespace tarn_host

#endif
