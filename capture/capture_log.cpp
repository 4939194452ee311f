/*
 * Writes the capture into a series of mapped piece files and moves from one piece to the next.
 * start fixes the piece size, the name stamp and the capture id, then makes the first piece. When
 * a block no longer fits, reserveSlowly ends the current piece and makes the next. makePiece tries
 * the configured folder and then a fallback folder once. It makes room by removing the oldest
 * files of this module, or by taking over one of this capture's own pieces. Every new piece opens
 * with a section block, then any notes, the live instances and a loss block. A piece that an
 * in-flight call still pins stays mapped (retained) until unmapRetained finds it free.
 */
#include "capture_log.h"

#include "capture_instance.h"

using namespace tarn_capture_format;

CaptureLog captureLog;

namespace {

// After a failed attempt to make a piece, the next attempt waits until this many more blocks are
// lost, so a folder that cannot be written is not tried again at every block.
constexpr uint64_t RETRY_AFTER_LOST_BLOCKS = 4096;

// Civil date of a count of days since 1970-01-01 (Howard Hinnant's algorithm), in 32-bit
// arithmetic: a 32-bit Windows module has no runtime to divide 64-bit numbers.
void civilDate(uint32_t days, uint32_t& year, uint32_t& month, uint32_t& day) {
    // A worked case: days 0 gives z 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306,
    // mp 10. That yields day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const uint32_t z = days + 719468;
    const uint32_t era = z / 146097;
    const uint32_t dayOfEra = z - era * 146097;
    const uint32_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const uint32_t mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// The size of each piece: an eighth of the whole, in whole pages, within the format's bounds.
uint32_t pieceSizeFor(uint64_t maxSize) {
    // For example, a maxSize of 100000000 split eight ways is 12500000. Masking rounds it down to
    // 12496896, which is 3051 pages of 4096, and then the clamps apply.
    uint64_t size = maxSize / PIECES_PER_CAPTURE; // a division by a power of two: a shift
    size &= ~static_cast<uint64_t>(4095);
    if (size < SMALLEST_PIECE) {
        size = SMALLEST_PIECE;
    }
    if (size > LARGEST_PIECE) {
        size = LARGEST_PIECE;
    }
    return static_cast<uint32_t>(size);
}

struct Oldest {
    PathText name;
    uint64_t size; // of the oldest
    uint64_t total;
    // Files that must stay: those that could not be removed, and the retained pieces.
    const PathText* skip[16];
    uint32_t skipCount;
};

static_assert(sizeof(Oldest::skip) / sizeof(Oldest::skip[0]) >= 4 + 8,
              "room for the pieces kept and the retained ones");

// total counts every listed file, skipped ones included, because they all take up room. Only files
// that are not skipped can become the oldest.
bool seeFile(void* context, const char* name, uint64_t size) {
    Oldest& oldest = *static_cast<Oldest*>(context);
    oldest.total += size;
    const size_t length = tarn_platform_text_length(name);
    for (uint32_t i = 0; i < oldest.skipCount; ++i) {
        const PathText& kept = *oldest.skip[i];
        if (length == kept.length && tarn_platform_compare(name, kept.bytes, kept.length) == 0) {
            return true;
        }
    }
    // Piece names carry the module, the date and time at fixed widths, and then the rest. Among
    // them, the bytewise smallest name, with a shorter name first on a tie, is taken as the
    // oldest.
    bool older = oldest.name.length == 0;
    if (!older) {
        const size_t shorter = length < oldest.name.length ? length : oldest.name.length;
        const int order = tarn_platform_compare(name, oldest.name.bytes, shorter);
        older = order < 0 || (order == 0 && length < oldest.name.length);
    }
    if (older) {
        oldest.name.clear();
        oldest.name.append(name, length);
        oldest.size = size;
    }
    return true;
}

bool startsWith(const PathText& text, const PathText& start) {
    return text.length >= start.length &&
           tarn_platform_compare(text.bytes, start.bytes, start.length) == 0;
}

} // namespace

void CaptureLog::start(const CaptureSetup& setup) {
    if (started_) {
        return;
    }
    started_ = true;
    tarn_capture_choose_ticks();
    setup_ = setup;
    folder_ = setup.folder;
    pieceSize_ = pieceSizeFor(setup.maxSize);
    textLimit_ = pieceSize_ / 8;
    wallStart_ = tarn_capture_wall_seconds();
    uint64_t clock = 0;
    uint64_t perSecond = 0;
    tarn_capture_clock(&clock, &perSecond);
    startClock_ = clock;
    // Wall time, process id, tick count and clock are mixed together so that two captures, even
    // from one process, are unlikely to share an id.
    captureId_ = (wallStart_ << 32) ^ (static_cast<uint64_t>(tarn_capture_process_id()) << 8) ^
                 tarn_capture_ticks() ^ clock;
    // clockNow quadruples this at each clock block: 2^16, 2^18 and so on, stopping once it reaches
    // 2^32.
    clockInterval_ = 1u << 16; // a first rate soon, for a short capture; then less often

    const uint32_t seconds = static_cast<uint32_t>(wallStart_);
    uint32_t year = 0;
    uint32_t month = 0;
    uint32_t day = 0;
    civilDate(seconds / 86400, year, month, day);
    const uint32_t inDay = seconds % 86400;
    PathText stamp;
    stamp.clear();
    stamp.append("-");
    stamp.appendNumber(year, 4);
    stamp.appendNumber(month, 2);
    stamp.appendNumber(day, 2);
    stamp.append("-");
    stamp.appendNumber(inDay / 3600, 2);
    stamp.appendNumber(inDay / 60 % 60, 2);
    stamp.appendNumber(inDay % 60, 2);
    stamp.append("-");
    stamp.appendNumber(tarn_capture_process_id());
    stamp.append("-");
    // The stamp reads "-", the date, "-", the time of day, "-", the process id, "-". It is cut to
    // fit stamp_, and the last byte is forced to a terminator.
    tarn_platform_copy(stamp_, stamp.bytes,
                       stamp.length + 1 < sizeof stamp_ ? stamp.length + 1 : sizeof stamp_);
    stamp_[sizeof stamp_ - 1] = '\0';

    // The setup trouble is noted only when a piece exists to hold the note.
    if (makePiece() && setup.setupTrouble) {
        PathText file = setup.ownPath;
        file.append(SETUP_SUFFIX);
        note(TROUBLE_SETUP, 0, file.bytes, "the setup file could not be read; 256 MiB used");
    }
}

void CaptureLog::pieceName(PathText& path, const PathText& folder, uint32_t sequence) const {
    path = folder;
    const char separator[2] = {tarn_capture_separator(), '\0'};
    path.append(separator);
    path.append(setup_.moduleName.bytes);
    path.append(stamp_);
    path.appendNumber(sequence, 6);
    path.append(FILE_SUFFIX);
}

// Makes room in folder for a new piece: removes the oldest pieces of this module's captures
// until it fits within the size allowed, or, when the oldest is a piece of this capture of the
// size of a new one, chooses it to be taken over (takeOver_). False when that cannot be done (a
// piece that may not be removed).
bool CaptureLog::makeRoom(const PathText& folder) {
    // A takeover chosen on an earlier call must not carry over, so it is cleared before anything
    // else.
    takeOver_.clear();
    PathText prefix = setup_.moduleName;
    prefix.append("-");
    PathText own = setup_.moduleName;
    own.append(stamp_);
    uint32_t keptCount = 0;
    for (;;) {
        Oldest oldest;
        oldest.name.clear();
        oldest.size = 0;
        oldest.total = 0;
        oldest.skipCount = 0;
        // Each pass rebuilds the skip list: the files whose removal failed so far and the retained
        // pieces, which are still mapped.
        for (uint32_t i = 0; i < keptCount; ++i) {
            oldest.skip[oldest.skipCount++] = &kept_[i];
        }
        for (uint32_t i = 0; i < retainedCount_; ++i) {
            oldest.skip[oldest.skipCount++] = &retained_[i].name;
        }
        if (!tarn_capture_list_files(folder.bytes, prefix.bytes, FILE_SUFFIX, seeFile, &oldest)) {
            return true; // no folder yet: making the piece says what is wrong
        }
        // Each pass removes at most one file and then lists the folder again, until the new piece
        // fits within maxSize.
        if (oldest.total + pieceSize_ <= setup_.maxSize) {
            return true;
        }
        if (oldest.name.length == 0) {
            return false;
        }
        const char separator[2] = {tarn_capture_separator(), '\0'};
        // Reusing a piece of this capture with exactly the new size avoids a remove and a create.
        // It is refused once noTakeOver_ is set, because then a piece may still be mapped without
        // a record.
        if (!noTakeOver_ && oldest.size == pieceSize_ && oldest.total <= setup_.maxSize &&
            startsWith(oldest.name, own)) {
            takeOver_ = folder;
            takeOver_.append(separator);
            takeOver_.append(oldest.name.bytes);
            return true;
        }
        PathText path = folder;
        path.append(separator);
        path.append(oldest.name.bytes);
        uint32_t error = 0;
        // A file that cannot be removed is skipped from then on and its error kept for a note.
        // When KEPT such files have piled up, making room gives up.
        if (!tarn_capture_remove_file(path.bytes, &error)) {
            pendingError_ = error;
            pendingPath_ = path;
            if (keptCount == KEPT) {
                return false;
            }
            kept_[keptCount++] = oldest.name;
        }
    }
}

bool CaptureLog::openPieceIn(const PathText& folder, uint32_t* error) {
    if (!makeRoom(folder)) {
        *error = 0;
        return false;
    }
    PathText path;
    pieceName(path, folder, sequence_);
    if (takeOver_.length > 0 &&
        tarn_capture_map_old_file(takeOver_.bytes, path.bytes, pieceSize_, &map_, error)) {
        return true;
    }
    // A piece that could not be taken over is gone (the platform removes it): a new one fits.
    return tarn_capture_map_new_file(path.bytes, pieceSize_, &map_, error);
}

// Makes the next piece and begins it: in the folder the setup names, else in the fallback
// folder (said in a note in it). False, with the trouble kept for the loss block, when neither
// can be written.
bool CaptureLog::makePiece() {
    unmapRetained();
    // making_ keeps the blocks that the new piece's opening writes through reserve from ending or
    // remaking a piece while one is being made.
    making_ = true;
    const bool made = makePieceNow();
    making_ = false;
    return made;
}

bool CaptureLog::makePieceNow() {
    uint32_t error = 0;
    bool made = openPieceIn(folder_, &error);
    uint32_t folderError = error;
    bool movedNow = false;
    // The fallback is tried only once per capture. Once it succeeds, folder_ stays on the fallback
    // for every later piece.
    if (!made && !fallbackUsed_) {
        PathText fallback;
        fallback.clear();
        uint32_t ignored = 0;
        if (tarn_capture_fallback_folder(fallback.bytes, sizeof fallback.bytes)) {
            fallback.length = tarn_platform_text_length(fallback.bytes);
            if (tarn_capture_make_folder(fallback.bytes, &ignored)) {
                folder_ = fallback;
                fallbackUsed_ = true;
                movedNow = true;
                made = openPieceIn(folder_, &error);
            }
        }
    }
    if (!made) {
        lostTrouble_ = TROUBLE_NO_PIECE;
        lostError_ = error;
        // For example, a failure at 10 lost blocks sets retryAfter_ to 4106, and the 4106th lost
        // block tries again.
        retryAfter_ = lostBlocks_ + RETRY_AFTER_LOST_BLOCKS;
        return false;
    }
    used_ = 0;
    // The section goes first, at the start of the mapping; every note, instance and loss block
    // after it is reserved behind it.
    writeSection();
    if (movedNow) {
        // The trouble with the configured folder is noted in the new piece in the fallback folder,
        // with the system text of the first attempt's error.
        note(TROUBLE_FOLDER, folderError, setup_.folder.bytes, nullptr);
    }
    if (pendingPath_.length > 0) {
        note(TROUBLE_OLD_PIECE, pendingError_, pendingPath_.bytes, nullptr);
        pendingPath_.clear();
    }
    // The live instances are written again into every piece, so each piece names the instances its
    // crossings refer to.
    writeInstances();
    if (lostBlocks_ > 0) {
        // The loss block reports the blocks lost while there was no piece, then resets the counts.
        writeLoss();
    }
    return true;
}

// This measures the texts with the same limits as writeSection, so the length reserved and the
// length written agree.
uint32_t CaptureLog::sectionLength() const {
    const TextPiece own = measureText(setup_.ownPath.bytes, 4096);
    const TextPiece real = measureText(setup_.realPath.bytes, 4096);
    return blockSize(SECTION_FIXED - BLOCK_HEAD + textSize(own) + textSize(real));
}

void CaptureLog::writeSection() {
    const TextPiece own = measureText(setup_.ownPath.bytes, 4096);
    const TextPiece real = measureText(setup_.realPath.bytes, 4096);
    const uint32_t length = sectionLength();
    uint64_t clock = 0;
    uint64_t perSecond = 0;
    tarn_capture_clock(&clock, &perSecond);
    const uint64_t ticks = tarn_capture_ticks();
    // A section carries a clock reading, so it also counts as the last clock block.
    lastClockTicks_ = ticks;
    // The section is built straight at the base of the mapping, not through reserve, which is why
    // used_ is set by hand afterwards.
    BlockBuilder block(map_.base, length);
    block.u16(MAJOR_VERSION);
    block.u16(MINOR_VERSION);
    block.u32(PIECE_OPEN);
    block.u32(length); // used, kept up to date below
    block.u32(pieceSize_);
    block.u64(captureId_);
    block.u32(sequence_);
    block.u32(tarn_capture_process_id());
    // This is the number the next crossing will get, that is, the first crossing this piece can
    // hold.
    block.u64(crossings_ + 1);
    block.u64(ticks);
    block.u64(clock);
    block.u64(perSecond);
    block.u64(wallStart_);
    block.u8(tarn_capture_platform());
    block.u8(static_cast<uint8_t>(sizeof(void*)));
    block.u16(0);
    block.u32(textLimit_);
    block.u64(startClock_);
    block.text(own);
    block.text(real);
    block.finish(BLOCK_SECTION);
    used_ = length;
}

void CaptureLog::writeInstances() {
    if (instances_ == nullptr) {
        return;
    }
    for (const CaptureInstance* instance = *instances_; instance != nullptr;
         instance = instance->next) {
        const TextPiece path = measureText(instance->resourcePath, textLimit_);
        const uint32_t length = blockSize(INSTANCE_FIXED + textSize(path));
        unsigned char* at = reserve(length, false);
        // When reserve fails, the remaining instances are left out of this piece.
        if (at == nullptr) {
            return;
        }
        BlockBuilder block(at, length);
        block.u32(instance->number);
        block.u32(0);
        block.u64(instance->madeAt);
        block.text(path);
        block.finish(BLOCK_INSTANCE);
    }
}

void CaptureLog::writeLoss() {
    char words[256];
    tarn_capture_error_text(lostError_, words, sizeof words);
    const TextPiece said = measureText(lostError_ != 0 ? words : nullptr, 256);
    const uint32_t length = blockSize(LOSS_FIXED + textSize(said));
    const uint64_t blocks = lostBlocks_;
    const uint64_t crossings = lostCrossings_;
    // The counts are taken and zeroed before reserving, so losses counted while this block is
    // reserved are not folded into it.
    lostBlocks_ = 0;
    lostCrossings_ = 0;
    unsigned char* at = reserve(length, false);
    if (at == nullptr) {
        return;
    }
    BlockBuilder block(at, length);
    block.u64(blocks);
    block.u64(crossings);
    block.u32(lostTrouble_);
    block.u32(lostError_);
    block.text(said);
    block.finish(BLOCK_LOSS);
}

void CaptureLog::note(uint32_t trouble, uint32_t error, const char* path, const char* words) {
    char system[256];
    // The system's text for the error is used only when the caller gave no words of its own.
    if (words == nullptr && error != 0) {
        tarn_capture_error_text(error, system, sizeof system);
        words = system;
    }
    const TextPiece file = measureText(path, 4096);
    const TextPiece said = measureText(words, 1024);
    const uint32_t length = blockSize(NOTE_FIXED + textSize(file) + textSize(said));
    unsigned char* at = reserve(length, false);
    if (at == nullptr) {
        return;
    }
    BlockBuilder block(at, length);
    block.u32(trouble);
    block.u32(error);
    block.text(file);
    block.text(said);
    block.finish(BLOCK_NOTE);
}

unsigned char* CaptureLog::reserveSlowly(uint32_t length, bool crossing) {
    if (!started_ || closed_) {
        return nullptr;
    }
    // A block too large for what is left ends the piece as continued and starts the next piece
    // with the next sequence.
    if (map_.base != nullptr && !making_ && used_ + length > map_.size) {
        endPiece(PIECE_CONTINUED);
        // The store is atomic because the sequence is read without the lock, for pinning.
        __atomic_store_n(&sequence_, sequence_ + 1, __ATOMIC_RELAXED);
        makePiece();
    } else if (map_.base == nullptr && !making_ && lostBlocks_ >= retryAfter_) {
        makePiece();
    }
    // A block still lost here is counted, along with whether it was a crossing, for the next loss
    // block. This includes a block larger than an empty piece, which does not fit even after a new
    // piece.
    if (map_.base == nullptr || used_ + length > map_.size) {
        ++lostBlocks_;
        if (crossing) {
            ++lostCrossings_;
        }
        return nullptr;
    }
    return take(length);
}

void CaptureLog::endPiece(uint32_t state) {
    if (map_.base == nullptr) {
        return;
    }
    // The state word in the section is stored with release ordering, after every block of the
    // piece.
    __atomic_store_n(reinterpret_cast<uint32_t*>(map_.base + SECTION_STATE), state,
                     __ATOMIC_RELEASE);
    letGo(map_, sequence_);
}

// A piece no more written: unmapped, or retained while calls may still store into it.
void CaptureLog::letGo(tarn_capture_mapping& map, uint32_t sequence) {
    if (!captureThreads.pinned(sequence)) {
        tarn_capture_unmap(&map);
        return;
    }
    // When every retained slot is full, the piece stays mapped with no record of it. Taking over
    // is then turned off for the rest of the capture, since this file could otherwise be chosen as
    // the oldest piece of this capture.
    if (retainedCount_ == RETAINED) {
        noTakeOver_ = true; // mapped for good: its file must never be written as another piece
    } else {
        Retained& kept = retained_[retainedCount_++];
        kept.map = map;
        kept.sequence = sequence;
        // The name is built the same way pieceName builds it, without the folder, so makeRoom can
        // skip the file by its listed name.
        kept.name = setup_.moduleName;
        kept.name.append(stamp_);
        kept.name.appendNumber(sequence, 6);
        kept.name.append(FILE_SUFFIX);
    }
    // Clearing map leaves map_ empty once the piece has been handed over, so reserveSlowly sees no
    // piece until the next one is made.
    map.base = nullptr;
    map.size = 0;
    map.handle = 0;
}

// Tells whether the piece with that sequence is still mapped, either as the current piece or as a
// retained one, so a block in it can still be written.
bool CaptureLog::holds(uint32_t sequence) const {
    if (map_.base != nullptr && sequence == sequence_) {
        return true;
    }
    for (uint32_t i = 0; i < retainedCount_; ++i) {
        if (retained_[i].sequence == sequence) {
            return true;
        }
    }
    return false;
}

// Unmaps the retained pieces that no call pins any more: at a change of piece, and when a call
// that began in an earlier piece returns (once a piece or so, never a crossing's cost).
void CaptureLog::unmapRetained() {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < retainedCount_; ++i) {
        if (captureThreads.pinned(retained_[i].sequence)) {
            // The still-pinned entries are moved down in place and keep their order; the others
            // are unmapped.
            if (kept != i) {
                retained_[kept] = retained_[i];
            }
            ++kept;
        } else {
            tarn_capture_unmap(&retained_[i].map);
        }
    }
    retainedCount_ = kept;
}

void CaptureLog::writeClock(uint64_t ticks) {
    uint64_t clock = 0;
    uint64_t perSecond = 0;
    tarn_capture_clock(&clock, &perSecond);
    const uint32_t length = blockSize(CLOCK_BODY);
    unsigned char* at = reserve(length, false);
    if (at == nullptr) {
        return;
    }
    BlockBuilder block(at, length);
    block.u64(ticks);
    block.u64(clock);
    block.u64(perSecond);
    block.finish(BLOCK_CLOCK);
}

void CaptureLog::clockNow(uint64_t ticks) {
    lastClockTicks_ = ticks;
    // The growth stops at 2^32, so the interval cannot overflow.
    if (clockInterval_ < (static_cast<uint64_t>(1) << 32)) {
        clockInterval_ <<= 2;
    }
    writeClock(ticks);
}

void CaptureLog::close() {
    if (!started_ || closed_) {
        return;
    }
    const uint32_t length = blockSize(CLOSE_BODY);
    // The close block has to fit in the current piece to be written. Without it, the piece is left
    // marked open rather than closed.
    unsigned char* at = reserve(length, false);
    if (at != nullptr) {
        BlockBuilder block(at, length);
        block.u64(tarn_capture_ticks());
        block.u64(crossings_);
        block.finish(BLOCK_CLOSE);
        endPiece(PIECE_CLOSED);
    } else {
        endPiece(PIECE_OPEN);
    }
    // Pieces that calls still pin stay mapped. Once closed_ is set, reserveSlowly refuses every
    // later block.
    unmapRetained();
    closed_ = true;
}
