// CaptureCursor: the crossings of a capture one at a time, with one of look-ahead, and the
// outcome of each once it returned: what the commands that play a capture's calls in order
// read (replay, and "capture scenario", which makes the calls steps).
//
// Over a CaptureReader (capture_reader.h): the events that are no crossing go to the sink given
// (pieces, findings, notes, losses, instances alive at a piece's start, blocks passed over, the
// close), as they are read; a return that comes apart from its crossing (a call that nested
// others) is kept until the crossing's outcome is asked for, and only for a crossing taken
// without one, so that memory does not grow with the capture: the reader holds one piece, the
// cursor one crossing ahead and the returns of the calls under way.
//
// The cursor owns the crossings it gives; a pointer from peek() lives until the next take().
#ifndef TARN_HOST_CAPTURE_CAPTURE_CURSOR_H
#define TARN_HOST_CAPTURE_CAPTURE_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/capture_events.h"
#include "capture/capture_reader.h"

namespace tarn_host {

class CaptureCursor {
public:
    using EventSink = std::function<void(const CaptureEvent& event)>;

    // Opens the capture that the file at path is a piece of (CaptureReader::open).
    bool open(const std::string& path, std::string& why);
    // Reads one piece from memory alone (CaptureReader::openBytes: tests).
    bool openBytes(std::vector<unsigned char> bytes, std::string& why);
    // The events that are no crossing nor return go to sink from now on.
    void onEvent(EventSink sink) { sink_ = std::move(sink); }

    // The next crossing, read past the other events; null at the end of the capture.
    const CaptureCrossing* peek();
    // Takes the next crossing (peek() must have given one).
    CaptureCrossing take();
    // How a taken crossing came back: its outcome as it came with it, or its return read since;
    // nullopt when none was read (the call was in flight when the capture ended, or its return
    // was lost). Asked once per crossing: what was kept for it is let go.
    std::optional<CaptureOutcome> outcome(const CaptureCrossing& crossing);
    // Whether the crossing's outcome came with it or was read since (the call returned).
    bool returned(const CaptureCrossing& crossing) const {
        return crossing.outcome.has_value() || returns_.count(crossing.number) != 0;
    }

    // How the capture ends; complete once peek() gave null.
    const CaptureEnding& ending() const { return reader_.ending(); }
    // Whether the capture was read to its end.
    bool atEnd() const { return done_; }
    const CaptureReader& reader() const { return reader_; }
    // Seconds from the capture's beginning to ticks (CaptureReader::seconds).
    std::optional<double> seconds(uint64_t ticks) const { return reader_.seconds(ticks); }

    // Returns awaited at most; beyond, the oldest are forgotten (a damaged capture).
    static constexpr size_t AWAITED_KEPT = 4096;

private:
    CaptureReader reader_;
    EventSink sink_;
    std::optional<CaptureCrossing> next_;
    bool done_ = false;
    std::set<uint64_t> awaited_;                 // taken without an outcome
    std::map<uint64_t, CaptureOutcome> returns_; // read for those
};

} // namespace tarn_host

#endif
