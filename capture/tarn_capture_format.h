// The capture file format: what the capture module writes and every reader of a capture reads.
//
// A capture is the record of one process's use of a script module: every crossing between the
// host and the script. It is kept as pieces, each a file of its own ending ".tcap" that reads
// alone: a piece begins with a section block that says which capture it belongs to, its place
// in it and the number of its first crossing, then the instances alive when it began, then the
// blocks in the order they were written. docs/capture-format.md is the table of every block.
//
// Blocks are shaped as pcapng's: a 32-bit type, a 32-bit total length, the body, the total
// length again. Lengths count the whole block and are multiples of 4. All numbers are
// little-endian and unaligned within the body; texts are stored decoded (their bytes, never a
// pointer into memory), so a capture made on one platform reads on another. A block is written
// once, in the order length, body, trailing length, type, so a block cut by a crash shows as a
// zero type; the one exception is a crossing's outcome, stored into its own block when the call
// returns, the mark that says so last. A reader skips block types it does not know; a new major
// version is one it must refuse.
//
// This header holds constants only (and one constant function), so that the writer, which has
// no library, and the readers in tarn-host share one copy.
#ifndef TARN_CAPTURE_FORMAT_H
#define TARN_CAPTURE_FORMAT_H

#include <stdint.h>

namespace tarn_capture_format {

// Version 2: texts without padding of their own, and a crossing's outcome stored in its own
// block. Version 1 (two blocks a call, texts padded) is read by no reader of version 2.
constexpr uint16_t MAJOR_VERSION = 2;
constexpr uint16_t MINOR_VERSION = 0;

// The file name's end, and the setup file that "tarn-host capture wrap" writes beside the
// capture module: "<module file name>.capture", holding "max-size=<bytes>" lines.
constexpr const char* FILE_SUFFIX = ".tcap";
constexpr const char* SETUP_SUFFIX = ".capture";
// The real module lies beside the capture module under the capture module's file name and this.
constexpr const char* REAL_SUFFIX = ".real";

constexpr uint64_t DEFAULT_MAX_SIZE = 256ull * 1024 * 1024;
constexpr uint64_t SMALLEST_MAX_SIZE = 128ull * 1024;
// A capture is cut into at least this many pieces, so that the oldest part can go.
constexpr uint32_t PIECES_PER_CAPTURE = 8;
constexpr uint32_t SMALLEST_PIECE = 16 * 1024;
constexpr uint32_t LARGEST_PIECE = 64 * 1024 * 1024;

// Block framing: type, length, ..., length.
constexpr uint32_t BLOCK_HEAD = 8;
constexpr uint32_t BLOCK_FRAME = 12;

// The length of a block whose body (after type and length, before the trailing length) takes
// body bytes: padded to a multiple of 4.
constexpr uint32_t blockSize(uint32_t body) {
    return BLOCK_FRAME + ((body + 3u) & ~3u);
}

enum BlockType : uint32_t {
    BLOCK_SECTION = 0x50414354, // "TCAP": the first block of every piece
    BLOCK_CROSSING = 1,         // a call begins (written before it is forwarded)
    BLOCK_RETURN = 2,           // a call returned (written after it came back)
    BLOCK_FINDING = 3,          // the host broke the contract
    BLOCK_INSTANCE = 4,         // an instance alive when the piece began
    BLOCK_CLOCK = 5,            // a pair of clock readings that dates the ticks
    BLOCK_LOSS = 6,             // blocks that could not be written
    BLOCK_NOTE = 7,             // what the capture module did about its own trouble
    BLOCK_CLOSE = 8,            // the capture was closed cleanly
};

// The section block's body, by offset from the start of the block (a fixed part, then texts).
// "used" and "state" change in place while the piece is written.
enum SectionField : uint32_t {
    SECTION_MAJOR = 8,         // u16
    SECTION_MINOR = 10,        // u16
    SECTION_STATE = 12,        // u32 PieceState
    SECTION_USED = 16,         // u32 bytes of the piece written, from its start
    SECTION_SIZE = 20,         // u32 size of the piece file
    SECTION_CAPTURE_ID = 24,   // u64 the same in every piece of one capture
    SECTION_SEQUENCE = 32,     // u32 the piece's place in its capture, from 0
    SECTION_PROCESS = 36,      // u32 the process id
    SECTION_FIRST = 40,        // u64 number of the piece's first crossing (from 1)
    SECTION_TICKS = 48,        // u64 tick count when the piece began
    SECTION_CLOCK = 56,        // u64 the platform's monotonic clock then
    SECTION_FREQUENCY = 64,    // u64 that clock's units per second
    SECTION_WALL = 72,         // u64 Unix time in seconds when the capture began
    SECTION_PLATFORM = 80,     // u8 Platform
    SECTION_POINTER_SIZE = 81, // u8 4 or 8
    SECTION_FLAGS = 82,        // u16, none defined
    SECTION_TEXT_LIMIT = 84,   // u32 longest text stored whole; longer ones are cut
    SECTION_START_CLOCK = 88,  // u64 the monotonic clock when the capture began
    SECTION_MODULE = 96,       // a text: the capture module's own path, then the real module's
};
constexpr uint32_t SECTION_FIXED = 96;

enum PieceState : uint32_t {
    PIECE_OPEN = 0,      // being written, or the process ended without closing it
    PIECE_CONTINUED = 1, // full: the capture goes on in the next piece
    PIECE_CLOSED = 2,    // the capture was closed cleanly in this piece
};

enum Platform : uint8_t { PLATFORM_LINUX = 1, PLATFORM_WINDOWS = 2 };

// A text: a u32 head, then the bytes stored, with nothing between one text and what follows it.
// The head is TEXT_NULL for a null pointer; a text stored whole has its length as the head; a
// text stored cut (longer than the piece's text limit) has TEXT_CUT with the bytes stored in
// the head, then a u32 with its full length, then those bytes.
constexpr uint32_t TEXT_NULL = 0xFFFFFFFFu;
constexpr uint32_t TEXT_CUT = 0x80000000u;
// The longest length a text is said to have; a text longer still is said to be this long.
constexpr uint32_t TEXT_LONGEST = 0xFFFFFFF0u;

// BLOCK_CROSSING body: u64 number, u64 ticks, u64 data word, u64 result, u32 instance, u32
// thread, i32 kind, u16 depth, u8 Side, u8 flags (CrossingFlag), u32 CrossingState, then what the
// side and kind carry. The block is written whole before the call is forwarded, with result and
// state 0; when the call returns, its result is stored into the block, then the state. A call
// that returns a text (the script's reply to a message, the host's to "TG" and "XI") also has a
// return block after it, with the text; one whose block the capture module no longer holds when
// it returns (its piece unmapped: a call nested deeper than the module follows, during which
// the piece changed) has the return block alone, its state left CROSSING_IN_FLIGHT. What the
// side and kind carry:
//   SIDE_FACTORY                the resource path (text)
//   SIDE_HOST kind 1            unless FLAG_RECORD_NULL: i32 device, host word, index, state
//   SIDE_HOST kind 2            unless FLAG_RECORD_NULL: i32 host word, host word, text event,
//                               text id, then unless FLAG_MESSAGE_NULL: i32 sub-token count as
//                               the record holds it, u32 hasValue, text head, text value, and
//                               the sub-tokens (the count kept within 0 to 32) as texts
//   SIDE_HOST kind 3            the message (text)
//   SIDE_HOST / SIDE_SCRIPT 5   u64 number of the crossing whose reply is handed back (0: none
//                               that the capture knows of), the reply (text; null when unknown)
//   SIDE_SCRIPT kind 0          the command (text)
//   anything else               nothing more: the data word says it (kind 4: the timer id)
enum Side : uint8_t {
    SIDE_FACTORY = 1, // the host calls load_tarn_client_script
    SIDE_HOST = 2,    // the host calls the script's deliver
    SIDE_DELETE = 3,  // the host deletes the script
    SIDE_SCRIPT = 4,  // the script calls the host's deliver
};
enum CrossingFlag : uint8_t {
    FLAG_RECORD_NULL = 1,   // the data word was null where a record was due
    FLAG_MESSAGE_NULL = 2,  // the control event's message was null
    FLAG_HOST_NULL = 4,     // the factory was given no host callback
    FLAG_NOT_FORWARDED = 8, // a call into a script the host had deleted: nothing decoded or
                            // forwarded, nothing follows the fixed part
};
enum CrossingField : uint32_t {
    CROSSING_NUMBER = 8,    // u64
    CROSSING_TICKS = 16,    // u64
    CROSSING_DATA = 24,     // u64
    CROSSING_RESULT = 32,   // u64, stored when the call returns
    CROSSING_INSTANCE = 40, // u32
    CROSSING_THREAD = 44,   // u32
    CROSSING_KIND = 48,     // i32
    CROSSING_DEPTH = 52,    // u16
    CROSSING_SIDE = 54,     // u8
    CROSSING_FLAGS = 55,    // u8
    CROSSING_STATE = 56,    // u32 CrossingState, stored last when the call returns
};
enum CrossingState : uint32_t {
    CROSSING_IN_FLIGHT = 0, // not returned, or completed by a return block alone
    CROSSING_RETURNED = 1,  // returned; the result is the call's, and no return block follows
    CROSSING_REPLIED = 2,   // returned with a text: the result is the call's, and a return
                            // block after it has the text (unless its piece went)
};
constexpr uint32_t CROSSING_FIXED = 52; // the body's fixed part

// BLOCK_RETURN body: u64 number of the crossing, u64 ticks, u64 the result as a number, u32
// ReturnFlag, then the reply when RETURN_TEXT (the script's reply to kind 3, the host's to "TG"
// and "XI"). Written only for a call that returned a text, or whose block was no longer held.
enum ReturnFlag : uint32_t { RETURN_TEXT = 1 };
constexpr uint32_t RETURN_FIXED = 28;

// BLOCK_FINDING body: u64 number of the crossing it concerns, u64 ticks, u32 Finding, u32
// instance, u32 thread, u32 zero, u64 first argument, u64 second argument.
enum Finding : uint32_t {
    FINDING_TWO_THREADS = 1,       // args: the other thread, its crossing in the script
    FINDING_REPLY_NOT_BACK = 2,    // at the deletion: args: the reply's crossing, its address
    FINDING_UNKNOWN_HAND_BACK = 3, // args: the address, 0
    FINDING_RECORD_CHANGED = 4,    // args: RecordPart that changed, 0
    FINDING_AFTER_DELETION = 5,    // args: the kind called, the deletion's crossing
    FINDING_DELETED_TWICE = 6,     // args: the first deletion's crossing, 0
    FINDING_REPLIES_UNTRACKED = 7, // args: replies outstanding at once, 0
};
enum RecordPart : uint32_t { PART_FIELDS = 1, PART_TEXTS = 2, PART_MESSAGE = 3 };
constexpr uint32_t FINDING_BODY = 48;

// BLOCK_INSTANCE body: u32 instance, u32 zero, u64 the crossing that made it, text resource
// path.
constexpr uint32_t INSTANCE_FIXED = 16;

// BLOCK_CLOCK body: u64 ticks, u64 monotonic clock, u64 clock units per second.
constexpr uint32_t CLOCK_BODY = 24;

// BLOCK_LOSS body: u64 blocks lost, u64 crossings among them, u32 Trouble, u32 the system's
// error code, text what the system said.
constexpr uint32_t LOSS_FIXED = 24;

// BLOCK_NOTE body: u32 Trouble, u32 the system's error code, text the file or folder, text what
// the system said.
constexpr uint32_t NOTE_FIXED = 8;

enum Trouble : uint32_t {
    TROUBLE_FOLDER = 1,      // the capture module's folder could not be written: this one used
    TROUBLE_NO_PIECE = 2,    // no piece file could be made (no folder, a full disk)
    TROUBLE_REAL_MODULE = 3, // the real module could not be loaded
    TROUBLE_NO_FACTORY = 4,  // the real module has no load_tarn_client_script
    TROUBLE_SETUP = 5,       // the setup file could not be read as written: defaults used
    TROUBLE_OLD_PIECE = 6,   // an old piece could not be removed
};

// BLOCK_CLOSE body: u64 ticks, u64 crossings in the whole capture.
constexpr uint32_t CLOSE_BODY = 16;

} // namespace tarn_capture_format

#endif
