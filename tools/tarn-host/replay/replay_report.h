// ReplayReport: what "tarn-host replay" says on its standard output, a line at a time: which
// capture is played against which module; a note for each crossing replay could not play (the
// first MAX_NOTES of them, the rest counted); and one end:
//   - the first difference: the capture's crossing (number, instance, time, thread), what the
//     capture holds and what the module did, and the crossings before it as a transcript's
//     lines (capture_wording.h);
//   - the capture's end inside a call (the host's process died there): played up to it;
//   - the capture played to its end with no difference, and how it ends.
// Every text from the capture or the module is shown escaped. Only the last CONTEXT lines of
// the crossings are kept, so that a capture of any length is reported in flat memory.
#ifndef TARN_HOST_REPLAY_REPLAY_REPORT_H
#define TARN_HOST_REPLAY_REPLAY_REPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <set>
#include <string>

#include "capture/capture_events.h"
#include "capture/capture_reader.h"

namespace tarn_host {

// Where the module first did otherwise than the capture holds.
struct ReplayDifference {
    uint64_t crossing = 0; // the capture's crossing
    uint32_t instance = 0;
    uint32_t thread = 0;
    std::optional<double> seconds; // since the capture began; unknown for a short capture
    bool inside = false;  // the module did something inside that crossing where the capture holds
                          // nothing more
    std::string captured; // what the capture holds there, as a line or a sentence
    std::string module;   // what the module did
};

class ReplayReport {
public:
    static constexpr size_t CONTEXT = 8;
    static constexpr size_t MAX_NOTES = 10;

    explicit ReplayReport(std::FILE* out) : out_(out) {}

    // The first line: the capture (from its first piece) and the module.
    void header(const CapturePiece& first, const std::string& module);
    // An instance of the capture; lines name their instance once there are two.
    void sawInstance(uint32_t instance);
    bool namesInstances() const { return instances_.size() > 1; }
    // A crossing of the capture that replay played or matched, as run's transcript shows it
    // (crossingLine); kept for the context of a difference.
    void played(const CaptureCrossing& crossing);
    // A line the capture shows after a crossing returned (outcomeLine), kept as context.
    void context(const std::string& line);
    // A crossing replay could not play, and why; inside: the crossings nested in it, not played
    // either.
    void notReplayed(const CaptureCrossing& crossing, const std::string& why, size_t inside = 0);
    // Anything else replay must say on the way (crossings gone, instances made again).
    void note(const std::string& text);

    // The ends. Each writes its lines and flushes.
    void difference(const ReplayDifference& difference);
    void endsInside(const CaptureCrossing& crossing, bool moduleReturned,
                    const CaptureEnding& ending);
    void closing(const CaptureEnding& ending);

    size_t playedCount() const { return played_; }
    size_t notReplayedCount() const { return notReplayed_; }

private:
    void line(const std::string& text);
    // ", 3 crossings not replayed" and the crossings gone, for the closing lines.
    std::string extras(const CaptureEnding& ending) const;

    std::FILE* out_;
    std::set<uint32_t> instances_;
    std::deque<std::string> context_;
    size_t played_ = 0;
    size_t notReplayed_ = 0;
    size_t notes_ = 0;
};

} // namespace tarn_host

#endif
