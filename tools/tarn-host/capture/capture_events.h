// What a capture holds, as the reader gives it: the crossings and the other events of a capture
// file, decoded (texts as bytes, records as numbers), in the order they were written.
//
// These are plain values: each owns its texts, and nothing points into the file. The format
// itself is tarn_capture_format.h and docs/capture-format.md.
#ifndef TARN_HOST_CAPTURE_CAPTURE_EVENTS_H
#define TARN_HOST_CAPTURE_CAPTURE_EVENTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarn_host {

// A text as it crossed: its bytes (at most the capture's text limit of them), and its full
// length; null when the pointer was null.
struct CaptureText {
    std::string bytes;
    uint32_t full = 0;
    bool null = true;

    bool cut() const { return !null && full > bytes.size(); }
};

enum class CrossingSide : uint8_t {
    Factory = 1, // the host calls load_tarn_client_script
    Host = 2,    // the host calls the script's deliver
    Delete = 3,  // the host deletes the script
    Script = 4,  // the script calls the host's deliver
};

// What came back from a call.
struct CaptureOutcome {
    // When the call came back; the crossing's own ticks when the outcome was stored in the
    // crossing's block, which gives it no time of its own.
    uint64_t ticks = 0;
    uint64_t result = 0; // the result as a number (a pointer's value; 0 is null)
    bool hasText = false;
    CaptureText text; // the reply, for a script message, "TG" and "XI"
};

// One call across the boundary.
struct CaptureCrossing {
    uint64_t number = 0;
    uint64_t ticks = 0;
    uint32_t instance = 0;
    uint32_t thread = 0;
    uint32_t depth = 0;
    CrossingSide side = CrossingSide::Host;
    int32_t kind = 0;
    uint64_t data = 0; // the data word as a number (kind 4: the timer id in its low 32 bits)

    bool recordNull = false;   // a state report or control event with a null record
    bool hostNull = false;     // a factory call given no host callback
    bool notForwarded = false; // a call into a deleted script: recorded, not forwarded

    // Kind 1: device, host word, index, state. Kind 2: the two host words in [0] and [1].
    int32_t words[4] = {0, 0, 0, 0};
    // The factory's path, a script message, a command, or the reply handed back (kind 5).
    CaptureText text;
    // Kind 2: the event, the control id and the attached message parse.
    CaptureText event;
    CaptureText id;
    bool messageNull = false;
    int32_t subTokenCount = 0; // as the record held it
    bool hasValue = false;
    CaptureText head;
    CaptureText value;
    std::vector<CaptureText> subTokens;
    // Kind 5: the crossing whose reply is handed back; 0 when none the capture knew of.
    uint64_t handedBack = 0;

    // How the call came back: set when it was stored in the crossing's own block, or its return
    // block was found near it in the file; otherwise it comes later as a CaptureReturn event, or
    // never (the call was in flight when the capture ended, or its return block went with a
    // piece removed).
    std::optional<CaptureOutcome> outcome;
    // The crossing's block says the call returned: also when the text it returned is in a
    // return block that is not near it, or no longer in the capture.
    bool returned = false;

    int32_t timer() const { return static_cast<int32_t>(static_cast<uint32_t>(data)); }
};

// The return of a crossing given earlier without its outcome.
struct CaptureReturn {
    uint64_t number = 0;
    CaptureOutcome outcome;
};

// The host broke the contract (codes: tarn_capture_format::Finding).
struct CaptureFinding {
    uint32_t code = 0;
    uint64_t crossing = 0;
    uint64_t ticks = 0;
    uint32_t instance = 0;
    uint32_t thread = 0;
    uint64_t first = 0;
    uint64_t second = 0;
};

// The capture module's own trouble (codes: tarn_capture_format::Trouble).
struct CaptureNote {
    uint32_t trouble = 0;
    uint32_t error = 0;
    std::string path;
    std::string words;
};

// Blocks that could not be written.
struct CaptureLoss {
    uint64_t blocks = 0;
    uint64_t crossings = 0;
    uint32_t trouble = 0;
    uint32_t error = 0;
    std::string words;
};

// An instance alive when a piece began.
struct CaptureAlive {
    uint32_t instance = 0;
    uint64_t madeAt = 0;
    CaptureText path;
};

// A piece of the capture begins: what its section says.
struct CapturePiece {
    std::string file;
    uint32_t sequence = 0;
    uint64_t captureId = 0;
    uint64_t firstCrossing = 0;
    uint32_t process = 0;
    uint8_t platform = 0;    // 1 Linux, 2 Windows
    uint8_t pointerSize = 0; // 4 or 8
    uint64_t wallStart = 0;  // Unix seconds when the capture began
    uint32_t size = 0;
    uint32_t textLimit = 0;
    uint16_t minorVersion = 0;
    std::string modulePath;
    std::string realPath;
    // Crossings that are not in the capture before this piece (older pieces removed to keep
    // the size, or missing): from missingFrom to firstCrossing - 1; none when equal.
    uint64_t missingFrom = 0;
};

// A block the reader could not use and went past (its framing was whole).
struct CaptureSkipped {
    uint64_t offset = 0;
    std::string why;
};

struct CaptureClosed {
    uint64_t crossings = 0;
};

using CaptureEvent =
    std::variant<CapturePiece, CaptureCrossing, CaptureReturn, CaptureFinding, CaptureNote,
                 CaptureLoss, CaptureAlive, CaptureSkipped, CaptureClosed>;

} // namespace tarn_host

#endif
