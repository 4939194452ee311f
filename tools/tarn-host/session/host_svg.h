// The SVG picture of a session's host: the panels of every instance, titled by instance once
// the host names instances (--svg of run, /api/panel.svg of serve).
#ifndef TARN_HOST_SESSION_HOST_SVG_H
#define TARN_HOST_SESSION_HOST_SVG_H

#include <string>

#include "emulator/emulated_host.h"

namespace tarn_host {

std::string drawHostSvg(const EmulatedHost& host);

} // namespace tarn_host

#endif
