/*
 * Decodes one capture piece held in memory into events. open() checks the section block's framing
 * and version and reads its fields. It sets limit_ to the bytes the section says were written,
 * clamped to the file, and gathers every clock pair in one pass. next() then walks the blocks
 * through frameAt(), which checks each frame and records in end_ why reading stops, and decode(),
 * which turns a block body into an event through a bounds-checked Cursor. For a crossing without a
 * stored outcome, findOutcome() looks up to LOOK_AHEAD bytes ahead for its return block; ahead_,
 * scannedTo_ and given_ let next() pass over returns already attached, so no block is scanned
 * ahead twice.
 */
#include "capture/capture_piece.h"

#include <algorithm>

#include "tarn_capture_format.h"

namespace tarn_host {

using namespace tarn_capture_format;

namespace {

// Reads a block's body front to back; any read past its end clears ok and reads zeros.
class Cursor {
public:
    Cursor(const unsigned char* at, const unsigned char* end) : at_(at), end_(end) {}

    bool ok() const { return ok_; }
    size_t left() const { return static_cast<size_t>(end_ - at_); }

    // Little-endian: byte i goes to bits 8*i, so bytes 01 02 read with size 2 give 0x0201 = 513.
    // Once ok_ is false, every later read returns 0 without moving, so one ok() check after a run
    // of reads covers them all.
    uint64_t number(size_t size) {
        if (!ok_ || left() < size) {
            ok_ = false;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i) {
            value |= static_cast<uint64_t>(at_[i]) << (8 * i);
        }
        at_ += size;
        return value;
    }
    uint8_t u8() { return static_cast<uint8_t>(number(1)); }
    uint16_t u16() { return static_cast<uint16_t>(number(2)); }
    uint32_t u32() { return static_cast<uint32_t>(number(4)); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64() { return number(8); }

    // A text as tarn_capture_format.h lays it out: its head, its full length when it is cut,
    // its bytes.
    CaptureText text() {
        CaptureText out;
        // The head is TEXT_NULL, the byte count of a whole text, or a stored count with TEXT_CUT
        // set that is followed by the full length.
        const uint32_t head = u32();
        if (!ok_ || head == TEXT_NULL) {
            return out;
        }
        uint32_t stored = head;
        uint32_t full = head;
        if ((head & TEXT_CUT) != 0) {
            stored = head & ~TEXT_CUT;
            full = u32();
            // A cut text must keep fewer bytes than its full length, and that length may not
            // exceed TEXT_LONGEST.
            if (ok_ && (stored >= full || full > TEXT_LONGEST)) {
                ok_ = false; // a text said to be cut that is whole
            }
        }
        // Checking stored against left() keeps the copy inside the body; on failure the text
        // returned stays null, as for TEXT_NULL.
        if (!ok_ || stored > left()) {
            ok_ = false;
            return out;
        }
        out.null = false;
        out.full = full;
        out.bytes.assign(reinterpret_cast<const char*>(at_), stored);
        at_ += stored;
        return out;
    }

private:
    const unsigned char* at_;
    const unsigned char* end_;
    bool ok_ = true;
};

// Reads four little-endian bytes at at without a check: the caller must already know that they
// exist.
uint32_t wordAt(const std::vector<unsigned char>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The payload of a crossing after its fixed part, as tarn_capture_format.h lays it out.
void decodePayload(Cursor& in, CaptureCrossing& c, uint8_t flags) {
    // The flags are set before the early return, so a crossing that was not forwarded still
    // carries them, although it has no payload.
    c.recordNull = (flags & FLAG_RECORD_NULL) != 0;
    c.messageNull = (flags & FLAG_MESSAGE_NULL) != 0;
    c.hostNull = (flags & FLAG_HOST_NULL) != 0;
    c.notForwarded = (flags & FLAG_NOT_FORWARDED) != 0;
    if (c.notForwarded) {
        return;
    }
    // Factory has only its text and Delete has nothing. Script has a text for kind 0, and
    // handedBack plus a text for kind 5. Host goes on below.
    switch (c.side) {
    case CrossingSide::Factory:
        c.text = in.text();
        return;
    case CrossingSide::Delete:
        return;
    case CrossingSide::Script:
        if (c.kind == 0) {
            c.text = in.text();
        } else if (c.kind == 5) {
            c.handedBack = in.u64();
            c.text = in.text();
        }
        return;
    case CrossingSide::Host:
        break;
    }
    // A state report or control event with a null record has no payload after the fixed part.
    if ((c.kind == 1 || c.kind == 2) && c.recordNull) {
        return;
    }
    if (c.kind == 1) {
        for (int32_t& word : c.words) {
            word = in.i32();
        }
    } else if (c.kind == 2) {
        c.words[0] = in.i32();
        c.words[1] = in.i32();
        c.event = in.text();
        c.id = in.text();
        if (c.messageNull) {
            return;
        }
        c.subTokenCount = in.i32();
        c.hasValue = in.u32() != 0;
        c.head = in.text();
        c.value = in.text();
        // The count is clamped to 0..32 so that a damaged count cannot drive a long loop: -5 reads
        // no sub-tokens and 100 reads 32. subTokenCount keeps the raw value.
        const int32_t count = c.subTokenCount < 0 ? 0 : std::min(c.subTokenCount, 32);
        for (int32_t i = 0; i < count && in.ok(); ++i) {
            c.subTokens.push_back(in.text());
        }
    } else if (c.kind == 3) {
        c.text = in.text();
    } else if (c.kind == 5) {
        c.handedBack = in.u64();
        c.text = in.text();
    }
}

// Fills number with the crossing that the return belongs to. The text follows only when
// RETURN_TEXT is set, and callers check in.ok() for a short body.
CaptureOutcome decodeOutcome(Cursor& in, uint64_t& number) {
    CaptureOutcome out;
    number = in.u64();
    out.ticks = in.u64();
    out.result = in.u64();
    const uint32_t flags = in.u32();
    if ((flags & RETURN_TEXT) != 0) {
        out.hasText = true;
        out.text = in.text();
    }
    return out;
}

} // namespace

// The checks run in order: the size comes before any wordAt, the type and version before the
// length, and the length against the file before the closing length word at length - 4 is read.
bool PieceReader::open(std::string& why) {
    if (bytes_.size() < BLOCK_FRAME + 4) {
        why = bytes_.empty() ? "the file is empty" : "the file ends inside the piece's first block";
        return false;
    }
    if (wordAt(bytes_, 0) != BLOCK_SECTION) {
        why = "this is no capture piece (it does not begin with a section block)";
        return false;
    }
    Cursor in(bytes_.data() + BLOCK_HEAD, bytes_.data() + bytes_.size());
    const uint32_t length = wordAt(bytes_, 4);
    // The major version is the body's first u16, read straight from the bytes; body.u16() below
    // steps over it.
    const uint16_t major = static_cast<uint16_t>(bytes_[8] | bytes_[9] << 8);
    if (major != MAJOR_VERSION) {
        why = "the piece is of format version " + std::to_string(major) +
              ", which this reader does not read (it reads version " +
              std::to_string(MAJOR_VERSION) + ")";
        return false;
    }
    if (length < SECTION_FIXED + 2 * 4 + 4 || length % 4 != 0) {
        why = "the piece's section block has a bad length (" + std::to_string(length) + ")";
        return false;
    }
    if (length > bytes_.size()) {
        why = "the file ends inside the piece's section block";
        return false;
    }
    if (wordAt(bytes_, length - 4) != length) {
        why = "the piece's section block is damaged (its two lengths differ)";
        return false;
    }
    // The body stops before the section's trailing length word.
    Cursor body(bytes_.data() + BLOCK_HEAD, bytes_.data() + length - 4);
    body.u16();
    piece_.minorVersion = body.u16();
    end_.state = body.u32();
    const uint32_t used = body.u32();
    piece_.size = body.u32();
    piece_.captureId = body.u64();
    piece_.sequence = body.u32();
    piece_.process = body.u32();
    piece_.firstCrossing = body.u64();
    ClockPair first;
    first.ticks = body.u64();
    first.clock = body.u64();
    first.perSecond = body.u64();
    piece_.wallStart = body.u64();
    piece_.platform = body.u8();
    piece_.pointerSize = body.u8();
    body.u16();
    piece_.textLimit = body.u32();
    startClock_ = body.u64();
    piece_.modulePath = body.text().bytes;
    piece_.realPath = body.text().bytes;
    if (!body.ok()) {
        why = "the piece's section block is damaged (its texts run past it)";
        return false;
    }
    clocks_.push_back(first);
    sectionEnd_ = length;
    at_ = length;
    // limit_ is the smaller of the written count and the file size. With used 4096 and a 3000-byte
    // file, limit_ and cutAt_ are both 3000, so frameAt reports Cut instead of Whole there.
    limit_ = std::min<size_t>(used, bytes_.size());
    if (used < length) {
        limit_ = length; // a damaged count: nothing after the section is trusted
        end_.kind = PieceEnd::Kind::Corrupt;
        end_.offset = length;
        end_.why = "the piece's count of bytes written is smaller than its section";
        ended_ = true;
    } else if (bytes_.size() < used) {
        cutAt_ = bytes_.size();
    }
    // Clock blocks are gathered here, once, from the first block after the section, so clocks() is
    // complete before any event is read.
    collectClocks();
    return true;
}

// Gives Block with the type and length of a whole frame at at, or End. setEnd decides whether end_
// records why, so look-ahead scans do not overwrite the reason that next() reports.
PieceReader::Frame PieceReader::frameAt(size_t at, uint32_t& type, uint32_t& length, bool setEnd) {
    auto stop = [&](PieceEnd::Kind kind, std::string why) {
        if (setEnd) {
            end_.kind = kind;
            end_.offset = at;
            end_.why = std::move(why);
        }
        return Frame::End;
    };
    // At limit_, reading ends Cut when the file stopped short of what was written and this is its
    // end; otherwise the piece ended Whole.
    if (at >= limit_) {
        return cutAt_ != 0 && at >= cutAt_
                   ? stop(PieceEnd::Kind::Cut, "the file ends at byte " + std::to_string(at) +
                                                   ", before the end of "
                                                   "what was written")
                   : stop(PieceEnd::Kind::Whole, "");
    }
    // A block head that does not fit is put down to the short file when cutAt_ is set, and to
    // damage otherwise.
    if (limit_ - at < BLOCK_HEAD) {
        return cutAt_ != 0 ? stop(PieceEnd::Kind::Cut,
                                  "the file ends inside a block at byte " + std::to_string(at))
                           : stop(PieceEnd::Kind::Corrupt, "a block at byte " + std::to_string(at) +
                                                               " runs past what was written");
    }
    type = wordAt(bytes_, at);
    length = wordAt(bytes_, at + 4);
    if (type == 0) {
        // The type is written last: a block whose writing the end of the process cut short.
        return stop(PieceEnd::Kind::Unwritten, "");
    }
    // A length of zero would keep the walk at the same offset, and a length below a frame would
    // put the trailing word inside the head.
    if (length < BLOCK_FRAME || length % 4 != 0) {
        return stop(PieceEnd::Kind::Corrupt, "the block at byte " + std::to_string(at) +
                                                 " has a bad length (" + std::to_string(length) +
                                                 ")");
    }
    if (length > limit_ - at) {
        return cutAt_ != 0
                   ? stop(PieceEnd::Kind::Cut,
                          "the file ends inside the block at byte " + std::to_string(at))
                   : stop(PieceEnd::Kind::Corrupt, "the block at byte " + std::to_string(at) +
                                                       " runs past what was written");
    }
    // A block carries its length at both ends; when they differ, the bytes between are not one
    // block.
    if (wordAt(bytes_, at + length - 4) != length) {
        return stop(PieceEnd::Kind::Corrupt, "the block at byte " + std::to_string(at) +
                                                 " is damaged (its two lengths differ)");
    }
    return Frame::Block;
}

void PieceReader::collectClocks() {
    uint32_t type = 0;
    uint32_t length = 0;
    // Walks without setEnd, so end_ is left for next() to set. A clock block is used only if it is
    // exactly the expected size.
    for (size_t at = at_; frameAt(at, type, length, false) == Frame::Block; at += length) {
        if (type == BLOCK_CLOCK && length == blockSize(CLOCK_BODY)) {
            Cursor in(bytes_.data() + at + BLOCK_HEAD, bytes_.data() + at + length - 4);
            ClockPair pair;
            pair.ticks = in.u64();
            pair.clock = in.u64();
            pair.perSecond = in.u64();
            clocks_.push_back(pair);
        }
    }
}

// Each failure (unknown side, state or type, or a body that runs short) returns false with why,
// and next() turns it into a CaptureSkipped; the frame was already checked, so the walk goes on.
bool PieceReader::decode(size_t at, uint32_t type, uint32_t length, CaptureEvent& event,
                         std::string& why) {
    Cursor in(bytes_.data() + at + BLOCK_HEAD, bytes_.data() + at + length - 4);
    switch (type) {
    case BLOCK_CROSSING: {
        CaptureCrossing c;
        c.number = in.u64();
        c.ticks = in.u64();
        c.data = in.u64();
        const uint64_t result = in.u64();
        c.instance = in.u32();
        c.thread = in.u32();
        c.kind = in.i32();
        c.depth = in.u16();
        const uint8_t side = in.u8();
        const uint8_t flags = in.u8();
        // All fixed fields are read before any check. A short body yields zeros and is caught by
        // in.ok() at the end.
        const uint32_t state = in.u32();
        if (side < 1 || side > 4) {
            why = "a crossing of an unknown side (" + std::to_string(side) + ")";
            return false;
        }
        if (state > CROSSING_REPLIED) {
            why = "a crossing in an unknown state (" + std::to_string(state) + ")";
            return false;
        }
        // Any state past in-flight means the call returned, but only CROSSING_RETURNED stores the
        // result in this block; the other outcomes come from a return block.
        c.returned = state != CROSSING_IN_FLIGHT;
        if (state == CROSSING_RETURNED) {
            CaptureOutcome outcome;
            outcome.ticks = c.ticks; // stored in the crossing's block: no time of its own
            outcome.result = result;
            c.outcome = outcome;
        }
        c.side = static_cast<CrossingSide>(side);
        decodePayload(in, c, flags);
        event = std::move(c);
        break;
    }
    case BLOCK_RETURN: {
        CaptureReturn r;
        r.outcome = decodeOutcome(in, r.number);
        event = std::move(r);
        break;
    }
    case BLOCK_FINDING: {
        CaptureFinding f;
        f.crossing = in.u64();
        f.ticks = in.u64();
        f.code = in.u32();
        f.instance = in.u32();
        f.thread = in.u32();
        in.u32();
        f.first = in.u64();
        f.second = in.u64();
        event = f;
        break;
    }
    case BLOCK_INSTANCE: {
        CaptureAlive a;
        a.instance = in.u32();
        in.u32();
        a.madeAt = in.u64();
        a.path = in.text();
        event = std::move(a);
        break;
    }
    case BLOCK_LOSS: {
        CaptureLoss l;
        l.blocks = in.u64();
        l.crossings = in.u64();
        l.trouble = in.u32();
        l.error = in.u32();
        l.words = in.text().bytes;
        event = std::move(l);
        break;
    }
    case BLOCK_NOTE: {
        CaptureNote n;
        n.trouble = in.u32();
        n.error = in.u32();
        n.path = in.text().bytes;
        n.words = in.text().bytes;
        event = std::move(n);
        break;
    }
    case BLOCK_CLOSE: {
        in.u64();
        CaptureClosed closed;
        closed.crossings = in.u64();
        // The close marks end_ closed even though the walk goes on after it.
        end_.closed = true;
        event = closed;
        break;
    }
    // A second section block also arrives here, because next() lets it through to be skipped with
    // a reason.
    default:
        why = "a block of type " + std::to_string(type) + " where none is due";
        return false;
    }
    // One check covers the whole switch, because Cursor turns every overrun into zeros and a
    // cleared ok.
    if (!in.ok()) {
        why = "a damaged block of type " + std::to_string(type) + " (its contents run past it)";
        return false;
    }
    return true;
}

// Looks for the crossing's return first in ahead_, which holds returns met by earlier scans.
// Otherwise it scans on from scannedTo_, no further than LOOK_AHEAD bytes past at_, recording
// every return it meets so that later crossings need not scan the same blocks again.
void PieceReader::findOutcome(CaptureCrossing& crossing) {
    auto hit = ahead_.find(crossing.number);
    if (hit == ahead_.end()) {
        uint32_t type = 0;
        uint32_t length = 0;
        // Resumes where the last scan stopped, but never behind the current position.
        size_t at = std::max(scannedTo_, at_);
        while (at - at_ < LOOK_AHEAD && frameAt(at, type, length, false) == Frame::Block) {
            const size_t block = at;
            at += length;
            // A return too short to hold its number is left for next() to decode and skip.
            if (type != BLOCK_RETURN || length < blockSize(RETURN_FIXED)) {
                continue;
            }
            // Only the crossing number, which is the key into ahead_, is read here.
            Cursor in(bytes_.data() + block + BLOCK_HEAD, bytes_.data() + block + 16);
            const uint64_t number = in.u64();
            ahead_.emplace(number, block);
            if (number == crossing.number) {
                break;
            }
        }
        // scannedTo_ moves on even when nothing was found, so each block is scanned ahead at most
        // once.
        scannedTo_ = at;
        hit = ahead_.find(crossing.number);
        if (hit == ahead_.end()) {
            return;
        }
    }
    const size_t block = hit->second;
    // The block was framed when it was found, so its length can be read again without checks.
    const uint32_t length = wordAt(bytes_, block + 4);
    Cursor in(bytes_.data() + block + BLOCK_HEAD, bytes_.data() + block + length - 4);
    uint64_t number = 0;
    CaptureOutcome outcome = decodeOutcome(in, number);
    // Only a return that decodes whole is attached. given_ tells next() to pass over that block
    // when it reaches it, so the return is not given twice.
    if (in.ok()) {
        crossing.outcome = std::move(outcome);
        given_.insert(block);
    }
}

// Each pass takes one framed block. Clock blocks, returns already given with their crossing, and
// block types past BLOCK_CLOSE other than a section are passed over without an event.
bool PieceReader::next(CaptureEvent& event) {
    while (!ended_) {
        uint32_t type = 0;
        uint32_t length = 0;
        const size_t at = at_;
        if (frameAt(at, type, length, true) == Frame::End) {
            ended_ = true;
            return false;
        }
        // at_ moves on before decoding, so a block that fails to decode is still stepped past.
        at_ += length;
        if (type == BLOCK_CLOCK) {
            continue;
        }
        // Reaching a return that ahead_ holds at this offset drops the entry, so ahead_ keeps only
        // returns not yet passed.
        if (type == BLOCK_RETURN && length >= blockSize(RETURN_FIXED)) {
            Cursor in(bytes_.data() + at + BLOCK_HEAD, bytes_.data() + at + 16);
            auto seen = ahead_.find(in.u64());
            if (seen != ahead_.end() && seen->second == at) {
                ahead_.erase(seen);
            }
            if (given_.erase(at) != 0) {
                continue;
            }
        }
        if (type > BLOCK_CLOSE && type != BLOCK_SECTION) {
            continue; // a block of a later minor version
        }
        std::string why;
        if (!decode(at, type, length, event, why)) {
            // A failed decode is given as an event, not as an end, because the frame itself was
            // sound.
            event = CaptureSkipped{at, why};
            return true;
        }
        CaptureCrossing* crossing = std::get_if<CaptureCrossing>(&event);
        // Only a crossing whose block did not store its outcome starts a look-ahead.
        if (crossing != nullptr && !crossing->outcome) {
            findOutcome(*crossing);
        }
        return true;
    }
    return false;
}

} // namespace tarn_host
