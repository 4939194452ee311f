// The host command set of tarn_script_helper.
//
// Every command is one text sent with KIND_COMMAND through host; nothing is sent while host is
// null. The replies to "TG" and "XI" are copied and handed back with KIND_RELEASE at once,
// exactly once, on every path that received one; the reply to "PS" is only tested for null;
// every other reply is ignored.
//
// The texts are built by the helpers of tarn_command_text.h (defined in tarn_command_text.cpp):
// joined once into a local buffer (the heap only for texts longer than it), numeric commands
// into a buffer that holds the longest possible text, and placeholders filled in one pass, so
// the caller's texts always reach the host unchanged and whole. A text command that cannot be
// built for want of memory is not sent at all; the operation then reports as it does for a host
// that did not answer.
#include "tarn_command_text.h"
#include "tarn_platform.h"
#include "tarn_script_helper.h"

// ---------------------------------------------------------------------------------------------
// Replies and the debug output

namespace {

// Copies a host reply into copy; false when it could not be copied whole (no memory).
bool copyReply(const char* reply, tarn_string& copy) {
    copy = reply;
    return copy.length() == tarn_platform_text_length(reply);
}

// Byte-for-byte equality of two texts: case and every space count.
bool sameText(const tarn_string& left, const tarn_string& right) {
    return left.length() == right.length() &&
           tarn_platform_compare(static_cast<const char*>(left), static_cast<const char*>(right),
                                 left.length()) == 0;
}

// True when splitting text at ',' would give an empty piece. The scan for ",," has no early
// exit, so that the compiler can run it many bytes at a time over a long reply.
bool hasEmptyItem(const tarn_string& text) {
    const unsigned char* chars =
        reinterpret_cast<const unsigned char*>(static_cast<const char*>(text));
    unsigned length = text.length();
    if (length == 0 || chars[0] == ',' || chars[length - 1] == ',') {
        return true;
    }
    unsigned doubled = 0;
    for (unsigned i = 1; i < length; ++i) {
        doubled |=
            static_cast<unsigned>(chars[i] == ',') & static_cast<unsigned>(chars[i - 1] == ',');
    }
    return doubled != 0;
}

// The control ids of an "XI" reply, in reply order. Empty pieces (an empty reply, a leading or
// trailing ',' or ",,") are dropped: an empty piece names no control, and a command addressed
// to the control '' would reach no control at all.
tarn_stringlist controlIds(const tarn_string& reply) {
    if (reply.length() == 0) {
        return tarn_stringlist();
    }
    if (!hasEmptyItem(reply)) {
        return tarn_stringlist(reply, ',');
    }
    const tarn_stringlist pieces(reply, ',');
    tarn_stringlist ids;
    for (tarn_stringlistIterator it = pieces.begin(); it != pieces.end(); ++it) {
        if ((*it).length() != 0) {
            ids << *it;
        }
    }
    return ids;
}

// Fills pattern with texts in one pass and writes it to the debug output in one piece. When no
// memory can be had for a long message, nothing is written rather than a part of it.
void writeDebug(const tarn_text_piece& pattern, const tarn_text_piece* texts, size_t count) {
    const tarn_pattern_fill fill(pattern, texts, count);
    tarn_command_text message;
    if (message.fill(fill)) {
        tarn_platform_debug_output(message.text());
    }
}

constexpr tarn_text_piece NO_TEXT = {"", 0};

} // namespace

// ---------------------------------------------------------------------------------------------
// Sending

char* tarn_script_helper::sendCommand(const char* text) {
    if (host == nullptr || text == nullptr) {
        return nullptr;
    }
    // The host only reads the text, and only during this call.
    return host->deliver(const_cast<char*>(text), KIND_COMMAND);
}

void tarn_script_helper::releaseReply(char* reply) {
    if (host != nullptr && reply != nullptr) {
        host->deliver(reply, KIND_RELEASE);
    }
}

void tarn_script_helper::hostDetach() {
    sendCommand("AS");
}

// ---------------------------------------------------------------------------------------------
// Text commands

bool tarn_script_helper::panelLoad(const tarn_string& panel, const tarn_string& file,
                                   const tarn_string& extra) {
    if (host == nullptr) {
        return true;
    }
    tarn_text_piece pieces[10];
    size_t count = 0;
    pieces[count++] = tarn_literal("PS '");
    pieces[count++] = tarn_piece(panel);
    pieces[count++] = tarn_literal("' '");
    // The "/" goes in whatever the path ends with.
    if (resourcePath.length() != 0) {
        pieces[count++] = tarn_piece(resourcePath);
        pieces[count++] = tarn_literal("/");
    }
    pieces[count++] = tarn_piece(file);
    pieces[count++] = tarn_literal("'");
    if (extra.length() != 0) {
        pieces[count++] = tarn_literal(" '");
        pieces[count++] = tarn_piece(extra);
        pieces[count++] = tarn_literal("'");
    }
    tarn_command_text text;
    if (!text.join(pieces, count)) {
        return false; // the layout could not even be asked for
    }
    // Only whether there is a reply counts; it is never read and never handed back.
    return sendCommand(text.text()) != nullptr;
}

void tarn_script_helper::textSet(const tarn_string& property, const tarn_string& value,
                                 const tarn_string& panel, const tarn_string& control) {
    // The command of every state report and label. When its four texts live inside their
    // objects it is written straight into a buffer that holds the longest such command and one
    // spare room: each text as its room, each fixed piece as stores of known size.
    if (tarn_text_block::fits(property) && tarn_text_block::fits(value) &&
        tarn_text_block::fits(panel) && tarn_text_block::fits(control)) {
        constexpr size_t FIXED = sizeof("TP '=' '' ''") - 1;
        char buffer[FIXED + 4 * tarn_text_block::SIZE];
        char* out = tarn_put_literal(buffer, "TP '");
        out = tarn_text_block::put(out, property);
        out = tarn_put_literal(out, "=");
        out = tarn_text_block::put(out, value);
        out = tarn_put_literal(out, "' '");
        out = tarn_text_block::put(out, panel);
        out = tarn_put_literal(out, "' '");
        out = tarn_text_block::put(out, control);
        out = tarn_put_literal(out, "'");
        *out = '\0';
        sendCommand(buffer);
        return;
    }
    textSetJoined(property, value, panel, control);
}

// Out of line, so that the short texts' path above keeps a small frame.
__attribute__((noinline)) void tarn_script_helper::textSetJoined(const tarn_string& property,
                                                                 const tarn_string& value,
                                                                 const tarn_string& panel,
                                                                 const tarn_string& control) {
    if (host == nullptr) {
        return;
    }
    const tarn_text_piece pieces[] = {
        tarn_literal("TP '"), tarn_piece(property), tarn_literal("="),
        tarn_piece(value),    tarn_literal("' '"),  tarn_piece(panel),
        tarn_literal("' '"),  tarn_piece(control),  tarn_literal("'"),
    };
    tarn_command_text text;
    if (text.join(pieces, sizeof(pieces) / sizeof(pieces[0]))) {
        sendCommand(text.text());
    }
}

void tarn_script_helper::textGet(const tarn_string& property, const tarn_string& panel,
                                 const tarn_string& control, tarn_string& result) {
    // result may be one of the other arguments: it is written only after they have been read.
    char* reply = nullptr;
    if (host != nullptr) {
        const tarn_text_piece pieces[] = {
            tarn_literal("TG '"), tarn_piece(panel),    tarn_literal("' '"), tarn_piece(control),
            tarn_literal("' '"),  tarn_piece(property), tarn_literal("'"),
        };
        tarn_command_text text;
        if (text.join(pieces, sizeof(pieces) / sizeof(pieces[0]))) {
            reply = sendCommand(text.text());
        }
    }
    if (reply == nullptr) {
        result = "";
        return;
    }
    tarn_string copy;
    const bool whole = copyReply(reply, copy);
    releaseReply(reply); // handed back at once; only the copy is used from here on
    if (!whole) {
        result = "";
        return;
    }
    if (property == "all") {
        result = copy;
        return;
    }
    tarn_string name;
    tarn_string value;
    copy.split('=', name, value);
    if (sameText(name, property)) {
        result = value;
        return;
    }
    const tarn_text_piece texts[] = {
        tarn_piece(name),  tarn_piece(property),
        tarn_piece(copy),  tarn_piece(control),
        tarn_piece(panel), NO_TEXT,
        NO_TEXT,           NO_TEXT,
        NO_TEXT,
    };
    writeDebug(tarn_literal("textGet: value returned \"%1\" was not the value requested \"%2\" "
                            "(value returned was \"%3\" from control \"%4\", on panel \"%5\")"),
               texts, sizeof(texts) / sizeof(texts[0]));
    result = "";
}

tarn_stringlist tarn_script_helper::controlFind(const tarn_string& panel,
                                                const tarn_string& prefix) {
    tarn_string copy;
    char* reply = nullptr;
    if (host != nullptr) {
        const tarn_text_piece texts[] = {tarn_piece(panel), tarn_piece(prefix)};
        const tarn_pattern_fill fill(tarn_literal("XI '%1' '%2'"), texts, 2);
        tarn_command_text text;
        if (text.fill(fill)) {
            reply = sendCommand(text.text());
        }
    }
    if (reply != nullptr) {
        const bool whole = copyReply(reply, copy);
        releaseReply(reply);
        if (!whole) {
            copy = "";
        }
    }
    return controlIds(copy);
}

// ---------------------------------------------------------------------------------------------
// Numeric commands

void tarn_script_helper::gpiWatch(int device, int first, int last, bool add) {
    if (host == nullptr) {
        return;
    }
    tarn_number_text text("GR");
    text.number(device);
    text.number(first);
    text.number(last);
    if (add) {
        text.tail(tarn_literal(" 'ADD'"));
    }
    sendCommand(text.text());
}

void tarn_script_helper::gpiQuery(int device, int first, int last) {
    if (host == nullptr) {
        return;
    }
    tarn_number_text text("GP");
    text.number(device);
    text.number(first);
    text.number(last);
    sendCommand(text.text());
}

namespace {

// "GS device index state flag" into text, which holds GS_TEXT_MAX + 1 bytes.
inline void writeDrive(char* text, int device, uint8_t state, int index, bool flag) {
    char* out = tarn_put_literal(text, "GS ");
    out = tarn_write_number(out, device);
    *out++ = ' ';
    out = tarn_write_number(out, index);
    *out++ = ' ';
    out = tarn_write_small_int(out, state);
    *out++ = ' ';
    *out++ = flag ? '1' : '0';
    *out = '\0';
}

// The drive command of a device or index beyond three digits, out of the way of the button
// press's path.
__attribute__((noinline)) void sendWideDrive(tarn_client_callback* host, int device, uint8_t state,
                                             int index, bool flag) {
    char text[GS_TEXT_MAX + 1];
    writeDrive(text, device, state, index, flag);
    host->deliver(text, KIND_COMMAND);
}

} // namespace

void tarn_script_helper::gpiDrive(int device, uint8_t state, int index, bool flag) {
    tarn_client_callback* const target = host;
    if (target == nullptr) {
        return;
    }
    // The command of every button press (the text carries the index before the state): with a
    // device and an index of up to three digits, written without a call before the host's.
    if (!tarn_is_small_int(device) || !tarn_is_small_int(index)) {
        sendWideDrive(target, device, state, index, flag);
        return;
    }
    char text[GS_TEXT_MAX + 1];
    writeDrive(text, device, state, index, flag);
    target->deliver(text, KIND_COMMAND);
}

void tarn_script_helper::gpiUnwatch(int device) {
    if (host == nullptr) {
        return;
    }
    tarn_number_text text("GU");
    text.number(device);
    sendCommand(text.text());
}

void tarn_script_helper::timerEnd(int timerId) {
    if (host == nullptr) {
        return;
    }
    tarn_number_text text("ET");
    text.number(timerId);
    sendCommand(text.text());
}

// ---------------------------------------------------------------------------------------------
// Debug output

void tarn_script_helper::debugOut(const tarn_string& pattern, const tarn_string& text1,
                                  const tarn_string& text2, const tarn_string& text3,
                                  const tarn_string& text4, const tarn_string& text5,
                                  const tarn_string& text6, const tarn_string& text7,
                                  const tarn_string& text8, const tarn_string& text9) {
    // Nine substitutions, lowest placeholder first, as successive arg() calls would make them,
    // but in one pass, so that a text containing "%2" is written as it is.
    const tarn_text_piece texts[] = {
        tarn_piece(text1), tarn_piece(text2), tarn_piece(text3),
        tarn_piece(text4), tarn_piece(text5), tarn_piece(text6),
        tarn_piece(text7), tarn_piece(text8), tarn_piece(text9),
    };
    writeDebug(tarn_piece(pattern), texts, sizeof(texts) / sizeof(texts[0]));
}
