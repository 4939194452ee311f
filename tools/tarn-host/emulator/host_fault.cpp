/*
 * Turns a HostFault back into the words a scenario writes after "fault", using the table of the
 * seven command faults.
 */
#include "emulator/host_fault.h"

namespace tarn_host {

const CommandFault COMMAND_FAULTS[7] = {
    {"TG", "null", HostFault::Kind::TgNull},       {"TG", "empty", HostFault::Kind::TgEmpty},
    {"XI", "null", HostFault::Kind::XiNull},       {"XI", "empty", HostFault::Kind::XiEmpty},
    {"XI", "many", HostFault::Kind::XiMany},       {"PS", "null", HostFault::Kind::PsNull},
    {"GS", "refused", HostFault::Kind::GsRefused},
};

std::string faultText(const HostFault& fault) {
    // Device offline has no row in COMMAND_FAULTS, so its text is built from fault.device: device
    // 675 gives "device 675 offline".
    if (fault.kind == HostFault::Kind::DeviceOffline) {
        return "device " + std::to_string(fault.device) + " offline";
    }
    for (const CommandFault& known : COMMAND_FAULTS) {
        if (known.kind == fault.kind) {
            const std::string text = std::string(known.command) + " " + known.how;
            // Only XI many carries a number, so count 500 gives "XI many 500"; the other kinds
            // ignore count.
            return fault.kind == HostFault::Kind::XiMany ? text + " " + std::to_string(fault.count)
                                                         : text;
        }
    }
    return "?";
}

} // namespace tarn_host
