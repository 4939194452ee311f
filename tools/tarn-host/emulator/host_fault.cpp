#include "emulator/host_fault.h"

namespace tarn_host {

std::string faultText(const HostFault& fault) {
    switch (fault.kind) {
    case HostFault::Kind::TgNull:
        return "TG null";
    case HostFault::Kind::TgEmpty:
        return "TG empty";
    case HostFault::Kind::XiNull:
        return "XI null";
    case HostFault::Kind::XiEmpty:
        return "XI empty";
    case HostFault::Kind::XiMany:
        return "XI many " + std::to_string(fault.count);
    case HostFault::Kind::PsNull:
        return "PS null";
    case HostFault::Kind::GsRefused:
        return "GS refused";
    case HostFault::Kind::DeviceOffline:
        return "device " + std::to_string(fault.device) + " offline";
    }
    return "?";
}

} // namespace tarn_host
