/*
 * Reads a capture that may be split over several piece files, with one piece's bytes in memory at
 * a time. open() checks the given file as a piece and takes its capture id. It then keeps those
 * sibling files whose names share its stem and whose section carries that id, and opens the first
 * of them in name order. next() yields, for each piece, a CapturePiece event and then that piece's
 * events, moves on to the next readable piece when one runs out, and calls finish() at the end to
 * complete the ending. track() keeps counts and the calls still waiting for their return across
 * pieces, and seconds() converts ticks with the current piece's clock pairs plus the last pair of
 * the piece before.
 */
#include "capture/capture_reader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "tarn_capture_format.h"

namespace tarn_host {

namespace fs = std::filesystem;

namespace {

// A piece file is never larger than the largest piece; anything much larger is read no
// further than that, and shows as damaged.
constexpr uintmax_t LARGEST_FILE = 2ull * tarn_capture_format::LARGEST_PIECE;

// Fills bytes with the file's content, up to LARGEST_FILE. It returns false, with why, for a
// folder, a file that cannot be opened, or a hard read failure. A short read is no error: what was
// read is kept.
bool readFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& why) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        why = "it is a folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code code(errno, std::generic_category());
        why = code.message();
        return false;
    }
    // Read in one go where the size is known (a piece is large: no copy of it as it grows).
    bytes.clear();
    // When file_size fails, the loop below reads everything in 64 KiB chunks. When it succeeds,
    // the loop only picks up bytes that arrived after the size was taken, and it does not run at
    // all once LARGEST_FILE bytes are in.
    const uintmax_t size = fs::file_size(path, error);
    if (!error) {
        bytes.resize(static_cast<size_t>(std::min(size, LARGEST_FILE)));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Shrinks to what was actually read, so a file that shrank after file_size leaves no zero
        // tail.
        bytes.resize(static_cast<size_t>(in.gcount()));
    }
    char buffer[65536];
    // The bound is checked once per chunk, so the bytes can end up to one buffer past
    // LARGEST_FILE.
    while (in && bytes.size() < LARGEST_FILE) {
        in.read(buffer, sizeof buffer);
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    }
    // Only bad() counts as failure, because eof and failbit are how each read above normally ends.
    if (in.bad()) {
        why = "it cannot be read";
        return false;
    }
    return true;
}

// "<stem>-NNNNNN.tcap": the stem, or empty when the name is not a piece's.
std::string pieceStem(const std::string& name) {
    // The name needs the suffix, six digits, a dash and at least one stem character, hence suffix
    // size + 8. Example: with suffix ".tcap", "app-000012.tcap" (15 characters) gives digits = 15
    // - 5 - 6 = 4. name[3] is '-' and the stem returned is "app-", dash included.
    const std::string suffix = tarn_capture_format::FILE_SUFFIX;
    if (name.size() < suffix.size() + 8 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return "";
    }
    const size_t digits = name.size() - suffix.size() - 6;
    if (name[digits - 1] != '-' || !std::all_of(name.begin() + digits, name.begin() + digits + 6,
                                                [](char c) { return c >= '0' && c <= '9'; })) {
        return "";
    }
    return name.substr(0, digits);
}

} // namespace

// Lists the folder for names with the same stem. Equal stems and fixed-width numbers make a plain
// name sort put the pieces in piece order. If the given file is not among the names found (an
// unreadable folder, say), the path alone is returned.
std::vector<std::string> capturePieceFiles(const std::string& path) {
    const fs::path given(path);
    const std::string stem = pieceStem(given.filename().string());
    if (stem.empty()) {
        return {path};
    }
    std::vector<std::string> names;
    std::error_code error;
    // A bare file name is looked for in the current folder, and the paths returned are then built
    // under ".".
    const fs::path folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (pieceStem(name) == stem) {
            names.push_back(name);
        }
    }
    if (std::find(names.begin(), names.end(), given.filename().string()) == names.end()) {
        return {path};
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        paths.push_back((folder / name).string());
    }
    return paths;
}

// Only the given file is fully validated here, so a bad file fails open() with why. Its siblings
// are picked by the capture id in their fixed section alone, and are validated when openPiece
// reaches them.
bool CaptureReader::open(const std::string& path, std::string& why) {
    std::vector<unsigned char> bytes;
    if (!readFile(path, bytes, why)) {
        return false;
    }
    PieceReader given(std::move(bytes));
    if (!given.open(why)) {
        return false;
    }
    const uint64_t id = given.piece().captureId;
    // The other pieces of the same capture: those whose section carries its id.
    files_.clear();
    for (const std::string& file : capturePieceFiles(path)) {
        if (file == path) {
            files_.push_back(file);
            continue;
        }
        // Only the fixed part of the section is read. A file too short for it is left out, as is
        // one whose id differs.
        std::vector<unsigned char> other;
        std::string ignored;
        std::ifstream in(file, std::ios::binary);
        other.resize(tarn_capture_format::SECTION_FIXED);
        in.read(reinterpret_cast<char*>(other.data()), static_cast<std::streamsize>(other.size()));
        if (in.gcount() == static_cast<std::streamsize>(other.size())) {
            // The id is read little-endian: byte i is shifted left by 8 * i.
            uint64_t otherId = 0;
            for (int i = 0; i < 8; ++i) {
                otherId |= static_cast<uint64_t>(other[tarn_capture_format::SECTION_CAPTURE_ID + i])
                           << (8 * i);
            }
            if (otherId == id) {
                files_.push_back(file);
            }
        }
    }
    // Reading starts at the first piece in name order, which need not be the file given. open()
    // fails if that piece cannot be opened.
    fileIndex_ = 0;
    return openPiece(0, why);
}

// files_ stays empty, so next() names no file and treats this piece as the last; pieceCount() then
// reports 1.
bool CaptureReader::openBytes(std::vector<unsigned char> bytes, std::string& why) {
    files_.clear();
    piece_ = std::make_unique<PieceReader>(std::move(bytes));
    if (!piece_->open(why)) {
        piece_.reset();
        return false;
    }
    started_ = false;
    return true;
}

// piece_ is replaced only once the new piece has opened, so on failure the current piece stays.
// Resetting started_ makes next() give the new piece's CapturePiece event first.
bool CaptureReader::openPiece(size_t index, std::string& why) {
    std::vector<unsigned char> bytes;
    if (!readFile(files_[index], bytes, why)) {
        return false;
    }
    auto piece = std::make_unique<PieceReader>(std::move(bytes));
    if (!piece->open(why)) {
        return false;
    }
    piece_ = std::move(piece);
    started_ = false;
    return true;
}

// Moves to the next piece of the capture that can be read; false when there is none. A piece
// that cannot be read is said as a skipped block of the capture.
bool CaptureReader::nextPiece() {
    while (fileIndex_ + 1 < files_.size()) {
        ++fileIndex_;
        std::string why;
        if (openPiece(fileIndex_, why)) {
            return true;
        }
        // Only the latest failure's reason is kept; finish() overwrites it when the final piece is
        // cut or damaged.
        ending_.why = files_[fileIndex_] + ": " + why;
    }
    return false;
}

// A crossing with no outcome yet, not returned and forwarded, waits in pending_ by its number
// until its CaptureReturn erases it. Past IN_FLIGHT_KEPT entries, the lowest number is dropped. A
// loss adds its crossings to gone.
void CaptureReader::track(const CaptureEvent& event) {
    if (const CaptureCrossing* crossing = std::get_if<CaptureCrossing>(&event)) {
        ++ending_.crossings;
        ending_.lastCrossing = crossing->number;
        highest_ = std::max(highest_, crossing->number);
        if (!crossing->outcome && !crossing->returned && !crossing->notForwarded) {
            pending_[crossing->number] = *crossing;
            if (pending_.size() > IN_FLIGHT_KEPT) {
                pending_.erase(pending_.begin());
            }
        }
    } else if (const CaptureReturn* back = std::get_if<CaptureReturn>(&event)) {
        pending_.erase(back->number);
    } else if (const CaptureLoss* loss = std::get_if<CaptureLoss>(&event)) {
        ending_.gone += loss->crossings;
    }
}

bool CaptureReader::next(CaptureEvent& event) {
    while (!done_ && piece_ != nullptr) {
        if (!started_) {
            started_ = true;
            CapturePiece info = piece_->piece();
            if (fileIndex_ < files_.size()) {
                info.file = files_[fileIndex_];
            }
            // A piece follows when its sequence is one past the previous piece's. If it does not
            // follow and its first crossing is past the highest seen plus one, the gap counts as
            // gone. Example: a first piece starting at crossing 501, with highest_ still 0, gets
            // missingFrom 1 and adds 500 to gone.
            const bool follows = haveFirst_ && info.sequence == lastSequence_ + 1;
            if (!follows && info.firstCrossing > highest_ + 1) {
                info.missingFrom = highest_ + 1;
                ending_.gone += info.firstCrossing - info.missingFrom;
            } else {
                info.missingFrom = info.firstCrossing;
            }
            lastSequence_ = info.sequence;
            if (!haveFirst_) {
                first_ = info;
                haveFirst_ = true;
                startClock_ = piece_->startClock();
            }
            // The previous piece's last clock pair goes in front of this piece's pairs, so that
            // ticks early in the piece still lie between two pairs.
            ClockPair before;
            const bool keep = !clocks_.empty();
            if (keep) {
                before = clocks_.back();
            }
            clocks_ = piece_->clocks();
            if (keep) {
                clocks_.insert(clocks_.begin(), before);
            }
            event = std::move(info);
            return true;
        }
        if (piece_->next(event)) {
            track(event);
            return true;
        }
        const PieceEnd& end = piece_->end();
        const bool last = fileIndex_ + 1 >= files_.size();
        // An early end of a piece other than the last becomes a CaptureSkipped event before moving
        // on; Whole and Unwritten ends pass silently. On the last piece, the end goes into the
        // ending through finish() instead.
        if (end.kind != PieceEnd::Kind::Whole && end.kind != PieceEnd::Kind::Unwritten && !last) {
            event = CaptureSkipped{end.offset, "piece " + std::to_string(piece_->piece().sequence) +
                                                   " ends early: " + end.why};
            if (!nextPiece()) {
                finish();
            }
            return true;
        }
        if (last || !nextPiece()) {
            finish();
        }
    }
    return false;
}

// Runs once, guarded by done_. closed, cut and damaged come from the current piece's end.
// nextMissing is set when that piece was not closed and its state says the capture continues.
// Waiting calls move to inFlight in ascending crossing number.
void CaptureReader::finish() {
    if (done_) {
        return;
    }
    done_ = true;
    if (piece_ != nullptr) {
        const PieceEnd& end = piece_->end();
        ending_.closed = end.closed;
        ending_.cut = end.kind == PieceEnd::Kind::Cut;
        ending_.damaged = end.kind == PieceEnd::Kind::Corrupt;
        if (ending_.cut || ending_.damaged) {
            ending_.why = end.why;
        }
        ending_.nextMissing = !end.closed && end.state == tarn_capture_format::PIECE_CONTINUED;
    }
    for (auto& [number, crossing] : pending_) {
        ending_.inFlight.push_back(std::move(crossing));
    }
    pending_.clear();
}

// Starts at index 1 and advances to the first pair at or past ticks, then interpolates linearly
// from the pair before it; outside the pairs, the nearest two extrapolate. Clock units become
// seconds by the later pair's perSecond, counted from the first piece's startClock. Example: pairs
// (ticks 0, clock 1000) and (ticks 100, clock 3000), with perSecond 1000 and startClock 1000.
// Ticks 50 give clock 2000, which is 1 second.
std::optional<double> CaptureReader::seconds(uint64_t ticks) const {
    if (clocks_.size() < 2) {
        return std::nullopt;
    }
    // The two pairs around the ticks (or the nearest two, outside them).
    size_t upper = 1;
    while (upper + 1 < clocks_.size() && clocks_[upper].ticks < ticks) {
        ++upper;
    }
    const ClockPair& a = clocks_[upper - 1];
    const ClockPair& b = clocks_[upper];
    if (b.ticks == a.ticks || b.perSecond == 0) {
        return std::nullopt;
    }
    const double rate = (static_cast<double>(b.clock) - static_cast<double>(a.clock)) /
                        (static_cast<double>(b.ticks) - static_cast<double>(a.ticks));
    const double clock = static_cast<double>(a.clock) +
                         (static_cast<double>(ticks) - static_cast<double>(a.ticks)) * rate;
    return (clock - static_cast<double>(startClock_)) / static_cast<double>(b.perSecond);
}

} // namespace tarn_host
