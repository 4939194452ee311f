// Fuzz target: tarn-host's layout reader and the panel drawn from a layout. Every input is a
// layout file's text. It is read or refused with one line; a layout read is drawn as a panel on
// a terminal (with and without UTF-8) and as SVG, and nothing of it reaches the terminal raw: no
// control byte, escape sequence or bidirectional override.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/layout.h"
#include "emulator/panel.h"
#include "emulator/panel_view.h"
#include "tool_text_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::keepReportChannel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::optional<tarn_host::Layout> layout = tarn_host::parseLayout(text, "fz", error);
    if (!layout) {
        FUZZ_CHECK(!error.empty(), "refused without a reason");
        FUZZ_CHECK_SHOWN(error, false);
        return 0;
    }
    const tarn_host::Panel panel("1", std::move(*layout));
    for (bool utf8 : {false, true}) {
        const std::string drawn =
            tarn_host::drawPanelText(panel, tarn_host::TextDrawing{false, utf8});
        FUZZ_CHECK_SHOWN(drawn, true);
    }
    const std::string svg = tarn_host::drawPanelsSvg({&panel});
    FUZZ_CHECK_SHOWN(svg, true);
    return 0;
}
