// The words for what a capture holds: crossings as lines in the form of run's traffic and
// transcripts (">> press \"Out_07\" event \"1\"", "   << GS 675 7 1 1"), and the findings,
// notes and endings as sentences. Every text from the capture is shown escaped.
#ifndef TARN_HOST_CAPTURE_CAPTURE_WORDING_H
#define TARN_HOST_CAPTURE_CAPTURE_WORDING_H

#include <optional>
#include <string>

#include "capture/capture_events.h"
#include "capture/capture_reader.h"

namespace tarn_host {

// The crossing as a line of run's traffic: indented three spaces a level of nesting, the
// marker, "@N " when instances are named, what crossed, and for a command the host's reply
// ("  => loaded", "  => \"Out_01,Out_02\"").
std::string crossingLine(const CaptureCrossing& crossing, bool nameInstance);

// What follows a crossing once it returned, as a line of its own: the script's reply to a
// message ("<< reply \"...\""), a factory that made no script, a result where none is due.
// nullopt when nothing is said.
std::optional<std::string> outcomeLine(const CaptureCrossing& crossing, bool nameInstance);

std::string findingText(const CaptureFinding& finding);
std::string noteText(const CaptureNote& note);
std::string lossText(const CaptureLoss& loss);

// How the capture ends, as one sentence ("the capture was closed cleanly", "the capture ends
// inside crossing 233: >> press ...").
std::string endingText(const CaptureEnding& ending);

// "Linux x86-64", "Windows x86", ...
std::string platformText(const CapturePiece& piece);

// What a capture is, from its first piece: "capture of PATH (Windows x64), process 4711, begun
// 2026-12-13 23:05:16 UTC".
std::string captureTitle(const CapturePiece& piece);

// A number as the capture shows a pointer: "0x7f3a..."; "null" for 0.
std::string addressText(uint64_t value);

} // namespace tarn_host

#endif
