// PieceReader: one piece of a capture, read from its bytes as untrusted input.
//
// The bytes may be anything: cut at any byte, changed, of any length. The reader checks every
// length against what is there, never reads outside the bytes, does a bounded amount of work
// per block, and when it can go no further says where and why (PieceEnd). It owns the bytes; the
// events it gives own their texts.
//
// A crossing is given with its outcome when the outcome is stored in its own block (nearly every
// call), or when its return block lies within LOOK_AHEAD bytes after it in the same piece (a call
// that returned a text, or one nested deeper than the capture module follows blocks); the return
// of one found further on is given as a CaptureReturn when the reader comes to it. Each block is
// looked at at most twice, so the work grows with the piece and no more.
#ifndef TARN_HOST_CAPTURE_CAPTURE_PIECE_H
#define TARN_HOST_CAPTURE_CAPTURE_PIECE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "capture/capture_events.h"

namespace tarn_host {

// A pair of readings that dates the ticks of a piece.
struct ClockPair {
    uint64_t ticks = 0;
    uint64_t clock = 0;
    uint64_t perSecond = 0;
};

// How the reading of a piece stopped.
struct PieceEnd {
    enum class Kind {
        Whole,     // every block written was read
        Unwritten, // a block was being written when the process ended (its type not yet set)
        Cut,       // the file ends inside what was written
        Corrupt,   // bytes that are no block where one was due
    };
    Kind kind = Kind::Whole;
    uint64_t offset = 0; // where it stopped
    std::string why;     // for Cut and Corrupt
    uint32_t state = 0;  // the section's PieceState
    bool closed = false; // a close block was read
};

class PieceReader {
public:
    static constexpr size_t LOOK_AHEAD = 1024 * 1024;

    explicit PieceReader(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    // Reads the section. False, with why set, when the bytes are no piece a reader of this
    // format can read.
    bool open(std::string& why);
    const CapturePiece& piece() const { return piece_; }
    uint64_t startClock() const { return startClock_; }
    // The clock pairs of the piece: its section's and every clock block's, in order.
    const std::vector<ClockPair>& clocks() const { return clocks_; }

    // The next event; false at the end of what can be read (end() then says why).
    bool next(CaptureEvent& event);
    const PieceEnd& end() const { return end_; }

private:
    enum class Frame { Block, End };
    Frame frameAt(size_t at, uint32_t& type, uint32_t& length, bool setEnd);
    bool decode(size_t at, uint32_t type, uint32_t length, CaptureEvent& event, std::string& why);
    void findOutcome(CaptureCrossing& crossing);
    void collectClocks();

    std::vector<unsigned char> bytes_;
    CapturePiece piece_;
    uint64_t startClock_ = 0;
    std::vector<ClockPair> clocks_;
    size_t at_ = 0;
    size_t limit_ = 0; // the bytes written, as the section says and the file has
    size_t sectionEnd_ = 0;
    size_t cutAt_ = 0; // the file's end, when it ends before what was written
    bool ended_ = false;
    PieceEnd end_;
    size_t scannedTo_ = 0;                       // how far returns were looked for
    std::unordered_map<uint64_t, size_t> ahead_; // returns seen ahead: number, offset
    std::unordered_set<size_t> given_;           // returns given with their crossing
};

} // namespace tarn_host

#endif
