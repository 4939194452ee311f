// Fuzz target: the capture reader (tools/tarn-host/capture) on a piece of a capture. An input
// is the bytes of a piece file, taken as untrusted: the reader either says why they are no
// piece, or reads events until it ends and says how it ends; every line it words is one line
// with nothing a terminal would obey.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/capture_wording.h"
#include "tool_text_checks.h"

namespace {

void shown(const std::string& text) {
    if (fuzz::rawByteAt(text, false) != std::string::npos) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarn_host::CaptureReader reader;
    std::string why;
    if (!reader.openBytes(std::vector<unsigned char>(data, data + size), why)) {
        if (why.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    tarn_host::CaptureEvent event;
    size_t events = 0;
    while (reader.next(event)) {
        // Every event takes a block of at least 12 bytes, the piece's own first.
        if (++events > size / 12 + 1) {
            __builtin_trap();
        }
        if (auto* crossing = std::get_if<tarn_host::CaptureCrossing>(&event)) {
            shown(tarn_host::crossingLine(*crossing, true));
            if (auto line = tarn_host::outcomeLine(*crossing, true)) {
                shown(*line);
            }
            (void)reader.seconds(crossing->ticks);
        } else if (auto* finding = std::get_if<tarn_host::CaptureFinding>(&event)) {
            shown(tarn_host::findingText(*finding));
        } else if (auto* note = std::get_if<tarn_host::CaptureNote>(&event)) {
            shown(tarn_host::noteText(*note));
        } else if (auto* loss = std::get_if<tarn_host::CaptureLoss>(&event)) {
            shown(tarn_host::lossText(*loss));
        }
    }
    const std::string ending = tarn_host::endingText(reader.ending());
    if (ending.empty()) {
        __builtin_trap();
    }
    shown(ending);
    return 0;
}
