/*
 * Builds the notifications a check delivers to a script module: a fixed standard sequence and a
 * seeded random stream from RandomNotifications. Both use the same factory functions, which fill
 * only the fields their kind uses, and describe() turns one notification into text for a report.
 * Every random choice goes through below() or rng_() in a fixed order, so a seed always gives the
 * same stream. When a script vocabulary is given, about half the control ids and script messages
 * come from it.
 */
#include "check/notifications.h"

#include <climits>

#include "check/script_vocabulary.h"
#include "common/text_util.h"
#include "emulator/gpi_device.h"

namespace tarn_host {

// Free text goes through shortText, so a long id or message stays short in a report.
std::string Notification::describe() const {
    switch (kind) {
    case Kind::StateReport:
        return "state report (device " + std::to_string(device) + ", index " +
               std::to_string(index) + ", state " + std::to_string(state) + ")";
    case Kind::ControlEvent:
        return "control event " + shortText(id) + " event " + shortText(event) + " message " +
               shortText(message);
    case Kind::Message:
        return "script message " + shortText(text);
    case Kind::Timer:
        return "timer " + std::to_string(timer);
    case Kind::Kind6:
        return "kind 6";
    case Kind::Kind7:
        return "kind 7";
    case Kind::ReleaseNull:
        return "kind 5 with null";
    }
    // Reached only by a kind value outside the cases above.
    return "notification";
}

Notification stateReport(int32_t device, int32_t index, int32_t state) {
    Notification n;
    n.kind = Notification::Kind::StateReport;
    n.device = device;
    n.index = index;
    n.state = state;
    return n;
}

Notification controlEvent(std::string id, std::string event, std::string message) {
    Notification n;
    n.kind = Notification::Kind::ControlEvent;
    n.id = std::move(id);
    n.event = std::move(event);
    n.message = std::move(message);
    return n;
}

Notification scriptMessage(std::string text) {
    Notification n;
    n.kind = Notification::Kind::Message;
    n.text = std::move(text);
    return n;
}

Notification timerNotice(int32_t id) {
    Notification n;
    n.kind = Notification::Kind::Timer;
    n.timer = id;
    return n;
}

Notification plainNotification(Notification::Kind kind) {
    Notification n;
    n.kind = kind;
    if (kind == Notification::Kind::Kind6 || kind == Notification::Kind::Kind7) {
        // Kind6 and Kind7 start with a 32-byte record, every byte 0xA5; other kinds carry no
        // record. The random stream replaces it.
        n.record.assign(32, 0xA5);
    }
    return n;
}

// Eight fixed control events, with ids "AckAll" and "ActionAll" and "alarm=" and "level="
// messages, some repeated with another event or message.
std::vector<Notification> alarmEvents() {
    return {
        controlEvent("AckAll", "1", ""),           controlEvent("ActionAll", "1", "alarm=ack"),
        controlEvent("ActionAll", "1", "alarm=4"), controlEvent("ActionAll", "1", "alarm=3"),
        controlEvent("ActionAll", "1", "alarm=0"), controlEvent("ActionAll", "1", "alarm=reset"),
        controlEvent("ActionAll", "1", "level=3"), controlEvent("AckAll", "0", "alarm=1"),
    };
}

namespace {

// Includes repeats, an empty message, a lone "=", dotted heads and an unknown word as well as the
// ordinary forms.
std::vector<Notification> standardMessages() {
    return {
        scriptMessage("return=all"),
        scriptMessage("return=myParam"),
        scriptMessage("myParam=abc"),
        scriptMessage("return=all"),
        scriptMessage("instance=north"),
        scriptMessage("instance=north"),
        scriptMessage("_events"),
        scriptMessage("_commands"),
        scriptMessage("return=alarms"),
        scriptMessage("return"),
        scriptMessage(""),
        scriptMessage("a.b.c=d"),
        scriptMessage("return.x=all"),
        scriptMessage("="),
        scriptMessage("unknown"),
    };
}

} // namespace

std::vector<Notification> standardSequence() {
    std::vector<Notification> run;
    // Each index gets 1 and then 0 on the default device, including 0 and -1 at the end.
    for (int32_t index : {1, 2, 7, 64, 65, 101, 148, 149, 0, -1}) {
        run.push_back(stateReport(GpiDevice::DEFAULT_NUMBER, index, 1));
        run.push_back(stateReport(GpiDevice::DEFAULT_NUMBER, index, 0));
    }
    run.push_back(stateReport(1, 7, 1));
    // Each id is sent as "1" with no message, then as "0" with "value=1"; the list includes an
    // empty id.
    for (const char* id : {"Out_01", "Out_07", "Out_64", "Out_65", "Out_00", "In_101", "alm_1",
                           "alm_4", "", "Out_4294967303"}) {
        run.push_back(controlEvent(id, "1", ""));
        run.push_back(controlEvent(id, "0", "value=1"));
    }
    for (Notification& n : alarmEvents()) {
        run.push_back(std::move(n));
    }
    for (Notification& n : standardMessages()) {
        run.push_back(std::move(n));
    }
    for (int32_t id : {1, 7, 0, -1}) {
        run.push_back(timerNotice(id));
    }
    run.push_back(plainNotification(Notification::Kind::Kind6));
    run.push_back(plainNotification(Notification::Kind::Kind7));
    run.push_back(plainNotification(Notification::Kind::ReleaseNull));
    // Repeats an ordinary state report and control event after the unusual kinds.
    run.push_back(stateReport(GpiDevice::DEFAULT_NUMBER, 7, 1));
    run.push_back(controlEvent("Out_07", "1", ""));
    return run;
}

Notification RandomNotifications::next() {
    // Picks 0–29 give a state report, 30–59 a control event, 60–81 a script message, 82–89 a
    // timer, 90–95 Kind6 or Kind7 with a random record, and 96–99 ReleaseNull.
    unsigned pick = below(100);
    // Each draw is a statement of its own: the order in which a function's arguments are
    // evaluated is left to the compiler, and the same seed must give the same stream whatever
    // built tarn-host.
    if (pick < 30) {
        // Six of ten draws use the default device; the rest use any int.
        const int32_t device = below(10) < 6 ? GpiDevice::DEFAULT_NUMBER : anyInt();
        const int32_t index = anyInt();
        // A quarter of the states are any int; the rest are 0 or 1.
        const int32_t state = below(4) == 0 ? anyInt() : static_cast<int32_t>(below(2));
        return stateReport(device, index, state);
    }
    if (pick < 60) {
        std::string id = controlId();
        std::string event = eventText();
        std::string message = messageText();
        return controlEvent(std::move(id), std::move(event), std::move(message));
    }
    if (pick < 82) {
        return scriptMessage(scriptMessageText());
    }
    if (pick < 90) {
        return timerNotice(anyInt());
    }
    if (pick < 96) {
        Notification n = plainNotification(below(2) == 0 ? Notification::Kind::Kind6
                                                         : Notification::Kind::Kind7);
        // One draw in five leaves the record empty; otherwise it holds 1 to 64 random bytes.
        n.record.resize(below(5) == 0 ? 0 : 1 + below(64));
        for (unsigned char& byte : n.record) {
            byte = static_cast<unsigned char>(below(256));
        }
        return n;
    }
    return plainNotification(Notification::Kind::ReleaseNull);
}

std::string RandomNotifications::path() {
    // A quarter of the paths are empty, a quarter are random text, and half are "/tmp/panels/"
    // with a number from 0 to 999.
    switch (below(4)) {
    case 0:
        return "";
    case 1:
        return text();
    default:
        return "/tmp/panels/" + std::to_string(below(1000));
    }
}

// Covers small values of either sign, the four values nearest each end of int32_t, and a full
// 32-bit draw.
int32_t RandomNotifications::anyInt() {
    switch (below(6)) {
    case 0:
        return static_cast<int32_t>(below(200));
    case 1:
        // below(200) is at most 199, so the negation cannot overflow.
        return -static_cast<int32_t>(below(200));
    case 2:
        return INT32_MIN + static_cast<int32_t>(below(4));
    case 3:
        return INT32_MAX - static_cast<int32_t>(below(4));
    default:
        // The cast to uint32_t keeps the low 32 bits of the draw, which then read as a signed
        // value.
        return static_cast<int32_t>(static_cast<uint32_t>(rng_()));
    }
}

std::string RandomNotifications::number() {
    switch (below(5)) {
    case 0:
        return std::to_string(below(70));
    case 1:
        return std::to_string(anyInt());
    case 2:
        // Example: a draw of 7 gives "07".
        return "0" + std::to_string(below(200)); // a leading zero
    case 3: {
        // Far out of range: two draws, in this order.
        std::string high = std::to_string(rng_());
        // The draws are separate statements because the order in which the operands of + are
        // evaluated is not fixed.
        return high + std::to_string(rng_());
    }
    default:
        return std::to_string(100 + below(60));
    }
}

// Any bytes but NUL: short, long, dotted, with "=" and bytes above 127.
std::string RandomNotifications::text() {
    unsigned shape = below(100);
    if (shape < 50) {
        // Half the texts are 0 to 16 bytes from 1 to 255.
        return bytes(below(17), 1);
    }
    if (shape < 75) {
        return bytes(below(300), 1);
    }
    if (shape < 85) {
        // Hundreds of dots, and an '=' now and then.
        std::string dotted = bytes(below(4), 33);
        // 20 to 619 parts, each a '.', or one time in 50 an '=', followed by 0 to 2 bytes from 33
        // up.
        unsigned parts = 20 + below(600);
        for (unsigned i = 0; i < parts; ++i) {
            dotted += below(50) == 0 ? '=' : '.';
            dotted += bytes(below(3), 33);
        }
        return dotted;
    }
    if (shape < 97) {
        return bytes(below(40), 128); // high bytes only
    }
    // The longest shape: 1000 bytes plus up to 64 KiB more.
    return bytes(1000 + below(64 * 1024), 1); // long
}

// Each byte is lowest plus a draw below 256 - lowest, so it falls in lowest..255: lowest 1 keeps
// out NUL, 33 keeps out control bytes and space.
std::string RandomNotifications::bytes(size_t length, unsigned lowest) {
    std::string out(length, ' ');
    for (char& c : out) {
        c = static_cast<char>(lowest + below(256 - lowest));
        // Where quotes must not appear, each ' becomes a backquote.
        if (quoteFree_ && c == '\'') {
            c = '`';
        }
    }
    return out;
}

std::string RandomNotifications::controlId() {
    // Half the ids, where the script's own are known, are those of its panels.
    if (vocabulary_ != nullptr && !vocabulary_->controlIds.empty() && below(2) == 0) {
        return vocabulary_
            ->controlIds[below(static_cast<unsigned>(vocabulary_->controlIds.size()))];
    }
    // Ids with the prefixes "Out_", "In_" and "alm_" and a number, and the two fixed names, take
    // one draw in eight each; the other three in eight are random text.
    switch (below(8)) {
    case 0:
        return "Out_" + number();
    case 1:
        return "In_" + number();
    case 2:
        return "alm_" + number();
    case 3:
        return "ActionAll";
    case 4:
        return "AckAll";
    default:
        return text();
    }
}

std::string RandomNotifications::eventText() {
    switch (below(4)) {
    case 0:
        return "1";
    case 1:
        return "0";
    case 2:
        return number();
    default:
        return text();
    }
}

std::string RandomNotifications::messageText() {
    static const char* const ACTIONS[] = {"ack", "3", "4", "0", "reset", "", "12"};
    switch (below(4)) {
    case 0:
        // below(7) can pick each of the seven actions, including the empty one.
        return std::string("alarm=") + ACTIONS[below(7)];
    case 1:
        return "alarm=" + text();
    case 2:
        return "";
    default:
        return text();
    }
}

std::string RandomNotifications::scriptMessageText() {
    // Half the messages, where the script's own are known, are its own: a message given whole,
    // or a head it lists, bare, with a value, or asked for with "return".
    if (vocabulary_ != nullptr && below(2) == 0) {
        const std::vector<std::string>& given = vocabulary_->messages;
        const std::vector<std::string>& heads = vocabulary_->messageHeads;
        // With both lists filled, half the picks give a whole message and half a head; with no
        // heads, a whole message is always given.
        if (!given.empty() && (heads.empty() || below(2) == 0)) {
            return given[below(static_cast<unsigned>(given.size()))];
        }
        if (!heads.empty()) {
            const std::string& head = heads[below(static_cast<unsigned>(heads.size()))];
            switch (below(4)) {
            case 0:
                return head;
            case 1:
                return "return=" + head;
            case 2:
                return head + "=" + number();
            default:
                return head + "=" + text();
            }
        }
    }
    // Reached when the vocabulary draw fails, when no vocabulary is given, or when it has neither
    // messages nor heads; that draw was still taken, which keeps the stream the same for a given
    // seed.
    static const char* const HEADS[] = {"return", "instance", "myParam", "_events", "_commands"};
    switch (below(3)) {
    case 0: {
        std::string head = HEADS[below(5)];
        return below(2) == 0 ? head + "=" + text() : head;
    }
    case 1:
        return std::string("return=") + (below(2) == 0 ? "all" : "myParam");
    default:
        return text();
    }
}

} // namespace tarn_host
