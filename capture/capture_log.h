// CaptureLog: the capture file as pieces, and the writing of blocks into it.
//
// One log per process (the capture module is loaded once however many scripts the host
// makes). Its pieces are files "<module>-<YYYYMMDD>-<HHMMSS>-<pid>-<piece>.tcap" of one size,
// made full-size on disk and mapped with their pages made writable at once, so a block is
// written with stores into memory, with no system call and no page fault; a piece that is full
// is left to the system to write out and the next one is made. Before a piece is made, the
// oldest pieces of the module's captures in the folder are removed until the new one fits within
// the size the setup allows; when the oldest is a piece of this capture itself, it is taken over
// instead (renamed, its pages still on disk and mostly in memory), which costs the system far
// less than removing a file and making one.
//
// A full piece stays mapped while a call in flight may still store its outcome into a block of
// it (capture_threads.h): it is kept among the retained pieces, unmapped at a later change of
// piece once no call pins it, and neither removed nor taken over before. Beyond RETAINED such
// pieces (calls that never return, in as many pieces), one stays mapped until the process ends,
// and from then on no piece is taken over, only removed.
//
// Every member function expects the caller to hold the log's lock (capture_lock.h), and none
// of them calls into the host or the script. When no piece can be made (a folder that may not
// be written, a full disk), blocks are counted as lost instead, a new piece is tried again after
// a while, and the next piece begins with a block that says how many went and why.
#ifndef TARN_CAPTURE_LOG_H
#define TARN_CAPTURE_LOG_H

#include <stddef.h>
#include <stdint.h>

#include "capture_block.h"
#include "capture_lock.h"
#include "capture_text.h"
#include "capture_threads.h"
#include "tarn_capture_platform.h"

struct CaptureInstance;

// What the log was told when it started.
struct CaptureSetup {
    PathText folder;     // where the captures go first
    PathText moduleName; // the capture module's file name: the captures' names begin with it
    PathText ownPath;    // the capture module's path (written into every piece)
    PathText realPath;   // the real module's path
    uint64_t maxSize;
    bool setupTrouble; // the setup file could not be read as written
};

struct CaptureLog {
    CaptureLock lock;

    // Starts the log (the first piece, in the folder or the fallback). Later calls do nothing.
    void start(const CaptureSetup& setup);
    bool started() const { return started_; }

    // Memory for a block of length bytes (blockSize), or null when it cannot be written
    // (then counted as lost; crossing says whether the block is a crossing's beginning). Inline
    // while the piece has room; a new piece, or a loss, out of line.
    unsigned char* reserve(uint32_t length, bool crossing) {
        if (map_.base != nullptr && map_.size - used_ >= length) {
            return take(length);
        }
        return reserveSlowly(length, crossing);
    }

    // The number the next crossing gets; numbering goes on whether or not blocks are lost.
    uint64_t takeCrossingNumber() { return ++crossings_; }

    // The piece that reserve() gave memory of last; read without the lock too (a call's end
    // tells by it whether its piece changed during the call).
    uint32_t sequence() const { return __atomic_load_n(&sequence_, __ATOMIC_RELAXED); }
    // Whether piece sequence is mapped still (the current one, or retained).
    bool holds(uint32_t sequence) const;
    // Unmaps the retained pieces that no call pins any more.
    void unmapRetained();

    // The text limit of the pieces: the longest text a block stores whole.
    uint32_t textLimit() const { return textLimit_; }

    // Writes a clock pair when the ticks have moved on far enough since the last one.
    void clockIfDue(uint64_t ticks) {
        if (ticks - lastClockTicks_ >= clockInterval_) {
            clockNow(ticks);
        }
    }

    // A note of the module's own trouble (tarn_capture_format::Trouble), with a path.
    void note(uint32_t trouble, uint32_t error, const char* path, const char* words);

    // The instances alive, written at the start of every piece so that each piece reads alone.
    void setInstances(CaptureInstance* const* first) { instances_ = first; }

    // Closes the capture: the last block, the piece marked closed. Nothing is written after.
    void close();

private:
    // A full piece kept mapped for the calls that may still store into it.
    struct Retained {
        tarn_capture_mapping map;
        uint32_t sequence;
        PathText name; // its file's name, passed over by makeRoom
    };

    // The next length bytes of the piece, which has room for them. The piece says how far it
    // is written, so that a reader of a piece cut short by a crash knows which block was being
    // written: its type is 0 until it is whole (a piece taken over holds old blocks, so the type
    // is cleared first). The lines a few blocks ahead are fetched now, so that the stores of
    // the next crossings find them in the cache rather than wait for memory, which the lock's
    // next atomic instruction would otherwise wait for too.
    unsigned char* take(uint32_t length) {
        unsigned char* at = map_.base + used_;
        used_ += length;
        __atomic_store_n(reinterpret_cast<uint32_t*>(at), 0u, __ATOMIC_RELAXED);
        __atomic_store_n(reinterpret_cast<uint32_t*>(map_.base + tarn_capture_format::SECTION_USED),
                         used_, __ATOMIC_RELEASE);
        __builtin_prefetch(map_.base + used_ + PREFETCH_AHEAD, 1);
        return at;
    }
    static constexpr uint32_t PREFETCH_AHEAD = 512;

    unsigned char* reserveSlowly(uint32_t length, bool crossing);
    void clockNow(uint64_t ticks);
    bool makePiece();
    bool makePieceNow();
    bool openPieceIn(const PathText& folder, uint32_t* error);
    void pieceName(PathText& path, const PathText& folder, uint32_t sequence) const;
    bool makeRoom(const PathText& folder);
    void letGo(tarn_capture_mapping& map, uint32_t sequence);
    void writeSection();
    void writeInstances();
    void writeLoss();
    void endPiece(uint32_t state);
    void writeClock(uint64_t ticks);
    uint32_t sectionLength() const;

    bool started_;
    bool closed_;
    CaptureSetup setup_;
    PathText folder_; // where pieces go now
    bool fallbackUsed_;
    uint32_t pieceSize_;
    uint32_t textLimit_;
    char stamp_[40]; // "-YYYYMMDD-HHMMSS-PID-" of this capture
    uint64_t captureId_;
    uint64_t wallStart_;
    uint64_t startClock_;

    tarn_capture_mapping map_;
    uint32_t used_;
    uint32_t sequence_; // of the piece mapped now, or of the next one when none is
    uint64_t crossings_;

    uint64_t lastClockTicks_;
    uint64_t clockInterval_;

    uint64_t lostBlocks_;
    uint64_t lostCrossings_;
    uint32_t lostTrouble_;
    uint32_t lostError_;
    uint64_t retryAfter_; // lost blocks before the next try to make a piece
    bool making_;         // a piece is being made: blocks go into it or are lost
    uint32_t pendingError_;
    PathText pendingPath_; // an old piece that could not be removed, for a note
    static constexpr uint32_t KEPT = 4;
    PathText kept_[KEPT]; // old pieces that could not be removed, passed over
    PathText takeOver_;   // the piece of this capture that makeRoom chose to take over, or empty

    static constexpr uint32_t RETAINED = 8;
    Retained retained_[RETAINED];
    uint32_t retainedCount_;
    bool noTakeOver_; // a piece stays mapped for good: pieces are removed, never taken over

    CaptureInstance* const* instances_;
};

// The log of this process: zero-initialised data, started by the first factory call.
extern CaptureLog captureLog;

#endif
