/*
 * Gathers every panel of every listed instance into one SVG. Each panel is titled with its
 * instance's name only when the host names instances; otherwise the title is empty.
 */
#include "session/host_svg.h"

#include <vector>

#include "emulator/panel_view.h"

namespace tarn_host {

std::string drawHostSvg(const EmulatedHost& host) {
    std::vector<InstancePanel> panels;
    for (const auto& instance : host.instances()) {
        for (const auto& [id, panel] : instance->panels()) {
            panels.push_back({&panel, host.namesInstances() ? instance->name() : std::string()});
        }
    }
    return drawPanelsSvg(panels);
}

} // namespace tarn_host
