// CaptureReader: a capture read as the crossings of one process, in the order they happened.
//
// The API that "tarn-host capture show" and replay use:
//
//   CaptureReader reader;
//   std::string why;
//   if (!reader.open(path, why)) { ... why says what is wrong with the file ... }
//   CaptureEvent event;
//   while (reader.next(event)) {
//       if (auto* crossing = std::get_if<CaptureCrossing>(&event)) { ... }
//   }
//   CaptureEnding ending = reader.ending(); // closed cleanly, or ends inside crossing N, ...
//
// open() takes any piece of a capture and reads every piece of the same capture in that folder
// ("<module>-<date>-<time>-<pid>-<piece>.tcap", told apart by the capture id in each section),
// one piece in memory at a time, so memory does not grow with the length of the capture. The
// files are untrusted input (capture_piece.h): whatever their bytes, the reader never fails
// other than by ending, and says where and why it ended.
//
// Crossings come with their outcome when it was stored in their own block or its return block
// was written near them (nearly all); otherwise the outcome follows as a CaptureReturn event, or
// never, for a call in flight when the capture ended (the ending names it).
#ifndef TARN_HOST_CAPTURE_CAPTURE_READER_H
#define TARN_HOST_CAPTURE_CAPTURE_READER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_events.h"
#include "capture/capture_piece.h"

namespace tarn_host {

// How a capture ends.
struct CaptureEnding {
    bool closed = false;      // the capture module closed it (the process ended normally or
                              // unloaded the module)
    bool damaged = false;     // the last piece ends in bytes that are no block (why says)
    bool cut = false;         // a file ends before what was written in it (copied while being
                              // written, or cut short)
    bool nextMissing = false; // the last piece says the capture goes on, and no piece follows
    std::string why;          // where the reading stopped early, when it did
    uint64_t crossings = 0;   // crossings read
    uint64_t lastCrossing = 0;
    uint64_t gone = 0; // crossings not in the files (oldest pieces removed, or lost)
    // The calls in flight when the capture ended, outermost first: a process that died inside
    // a call has it last.
    std::vector<CaptureCrossing> inFlight;
};

class CaptureReader {
public:
    // Opens the capture that the file at path is a piece of. False, with why, when that file
    // cannot be read or is no piece of a capture.
    bool open(const std::string& path, std::string& why);
    // Reads one piece from memory alone (tests, fuzzing).
    bool openBytes(std::vector<unsigned char> bytes, std::string& why);

    // The next event; false when nothing more can be read.
    bool next(CaptureEvent& event);

    // How the capture ends; complete once next() has returned false.
    const CaptureEnding& ending() const { return ending_; }

    // The first piece read (the module, the platform, when the capture began).
    const CapturePiece& firstPiece() const { return first_; }
    size_t pieceCount() const { return files_.empty() ? 1 : files_.size(); }

    // Seconds from the capture's beginning to a tick count of the piece being read; none when
    // the piece does not say how fast its ticks go (a capture shorter than a millisecond).
    std::optional<double> seconds(uint64_t ticks) const;

    // Calls kept in flight at most; beyond, the oldest are forgotten (a damaged capture).
    static constexpr size_t IN_FLIGHT_KEPT = 4096;

private:
    bool openPiece(size_t index, std::string& why);
    bool nextPiece();
    void finish();
    void track(const CaptureEvent& event);

    std::vector<std::string> files_;
    size_t fileIndex_ = 0;
    std::unique_ptr<PieceReader> piece_;
    bool started_ = false; // the current piece's CapturePiece event was given
    bool done_ = false;
    CapturePiece first_;
    bool haveFirst_ = false;
    uint32_t lastSequence_ = 0;
    uint64_t highest_ = 0; // the highest crossing number read
    uint64_t startClock_ = 0;
    std::vector<ClockPair> clocks_; // the current piece's, after the last one of the one before
    std::map<uint64_t, CaptureCrossing> pending_;
    CaptureEnding ending_;
};

// The pieces of the capture that path belongs to, in order (path alone when its name is not
// a piece's).
std::vector<std::string> capturePieceFiles(const std::string& path);

} // namespace tarn_host

#endif
