// HostFault: a way the emulated host answers badly on purpose, so that a script can be run
// against a host that fails it: a property read ("TG") or a control list ("XI") answered with
// null or with an empty text, a control list of very many ids, a layout refused ("PS" answered
// null), a drive refused ("GS": no state set, no report), a device offline (no reports, polls
// answer nothing). Switched on by a scenario's "fault" step and off by "fault clear"; the host
// shows each one in the traffic where it acts.
#ifndef TARN_HOST_EMULATOR_HOST_FAULT_H
#define TARN_HOST_EMULATOR_HOST_FAULT_H

#include <cstdint>
#include <string>

namespace tarn_host {

struct HostFault {
    enum class Kind {
        TgNull,
        TgEmpty,
        XiNull,
        XiEmpty,
        XiMany, // count: how many ids the list holds
        PsNull,
        GsRefused,
        DeviceOffline, // device: which one
    };
    Kind kind = Kind::TgNull;
    int32_t count = 0;
    int32_t device = 0;

    // The longest control list "XI many N" makes the host answer with.
    static constexpr int32_t MAX_MANY = 100000;
};

// The faults of a command, as a scenario names them after "fault": the command and how it
// fails ("TG null", "XI many N"). A device going offline, "device D offline", is the one fault
// of no command.
struct CommandFault {
    const char* command; // "TG"
    const char* how;     // "null"
    HostFault::Kind kind;
};
extern const CommandFault COMMAND_FAULTS[7];

// The fault as a scenario writes it after "fault": "TG null", "XI many 500", "device 675
// offline".
std::string faultText(const HostFault& fault);

} // namespace tarn_host

#endif
