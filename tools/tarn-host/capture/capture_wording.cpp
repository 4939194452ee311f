/*
 * Turns decoded capture events into text: crossing and outcome lines, sentences for findings,
 * notes, losses and endings, and a capture's title and platform. crossingLine dispatches on the
 * crossing's side, using notification() for host calls and commandReply() for script commands.
 * endingText reuses crossingLine to name the call a process ended in. Text taken from the capture
 * goes through quoteText or escapeText, and a cut text carries its full length.
 */
#include "capture/capture_wording.h"

#include <cstdio>
#include <ctime>

#include "common/text_util.h"
#include "tarn_capture_format.h"

namespace tarn_host {

using namespace tarn_capture_format;

namespace {

// A null text prints as the bare word null, so it is told apart from an empty quoted text. A cut
// text adds the length it had before cutting.
std::string quoted(const CaptureText& text) {
    if (text.null) {
        return "null";
    }
    std::string out = quoteText(text.bytes);
    if (text.cut()) {
        out += " (cut: " + std::to_string(text.full) + " bytes)";
    }
    return out;
}

// The message text the host attached to a control event, put back together from its parse.
std::string messageText(const CaptureCrossing& c) {
    // Example: head "A", sub-tokens "b" and "c", and value "1" give "A.b.c=1".
    std::string text = c.head.bytes;
    for (const CaptureText& sub : c.subTokens) {
        text += "." + sub.bytes;
    }
    if (c.hasValue) {
        text += "=" + c.value.bytes;
    }
    return text;
}

// Kinds 1 and 2 read the record's fields, so a null record gets only the kind's word. Kind 1 shows
// words 0, 2 and 3. Kind 2 adds the message only when it is not null and not empty.
std::string notification(const CaptureCrossing& c) {
    if ((c.kind == 1 || c.kind == 2) && c.recordNull) {
        return std::string(c.kind == 1 ? "report" : "press") + " (null record)";
    }
    switch (c.kind) {
    case 1:
        return "report " + std::to_string(c.words[0]) + " " + std::to_string(c.words[2]) + " " +
               std::to_string(c.words[3]);
    case 2: {
        std::string line = "press " + quoted(c.id) + " event " + quoted(c.event);
        const std::string message = c.messageNull ? "" : messageText(c);
        if (!message.empty()) {
            line += " message " + quoteText(message);
        }
        return line;
    }
    case 3:
        return "message " + quoted(c.text);
    case 4:
        return "timer " + std::to_string(c.timer());
    case 5:
        return "release " + (c.text.null ? addressText(c.data) : quoted(c.text));
    case 6:
        return "kind6";
    case 7:
        return "kind7";
    default:
        return "kind " + std::to_string(c.kind);
    }
}

// Empty when no outcome came. A text outcome wins. Otherwise the command's first three characters
// pick the wording: PS shows loaded or null by whether result is non-zero, TG and XI always show
// null, and anything else shows its result as an address, or nothing for 0.
std::string commandReply(const CaptureCrossing& c) {
    if (!c.outcome) {
        return "";
    }
    const CaptureOutcome& out = *c.outcome;
    if (out.hasText) {
        return "  => " + quoted(out.text);
    }
    const std::string word = c.text.bytes.substr(0, 3);
    // A bare "PS" command matches too, since substr then gives just two characters.
    if (word == "PS " || word == "PS") {
        return out.result != 0 ? "  => loaded" : "  => null";
    }
    if (word == "TG " || word == "XI ") {
        return "  => null";
    }
    return out.result != 0 ? "  => " + addressText(out.result) : "";
}

std::string instanceName(uint32_t instance) {
    return "@" + std::to_string(instance);
}

} // namespace

// Lowercase hex with a 0x prefix; 32 characters hold any 64-bit value.
std::string addressText(uint64_t value) {
    if (value == 0) {
        return "null";
    }
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Indentation is three spaces per depth level, capped at 40 levels (120 spaces) whatever depth the
// capture holds. ">>" marks every side but Script, and "<<" marks a call from the script.
std::string crossingLine(const CaptureCrossing& c, bool nameInstance) {
    std::string line(static_cast<size_t>(std::min<uint32_t>(c.depth, 40)) * 3, ' ');
    const bool toScript = c.side != CrossingSide::Script;
    line += toScript ? ">> " : "<< ";
    if (nameInstance) {
        line += instanceName(c.instance) + " ";
    }
    // A call that was not forwarded to a deleted script says so and stops here, without its
    // payload.
    if (c.notForwarded) {
        line += c.side == CrossingSide::Delete
                    ? "delete (a deleted script: not forwarded)"
                    : "kind " + std::to_string(c.kind) + " (a deleted script: not forwarded)";
        return line;
    }
    switch (c.side) {
    case CrossingSide::Factory:
        line += "create " + quoted(c.text);
        break;
    case CrossingSide::Delete:
        line += "delete";
        break;
    case CrossingSide::Host:
        line += notification(c);
        break;
    case CrossingSide::Script:
        if (c.kind == 0) {
            line += c.text.null ? "(null command text)" : escapeText(c.text.bytes);
            if (c.text.cut()) {
                line += " (cut: " + std::to_string(c.text.full) + " bytes)";
            }
            line += commandReply(c);
        } else if (c.kind == 5) {
            line += "release " + (c.text.null ? addressText(c.data) : quoted(c.text));
        } else {
            line += "kind " + std::to_string(c.kind);
        }
        break;
    }
    return line;
}

// Speaks in three cases only: a factory that returned null, the script's reply to a host kind 3
// message (null when it has no text), and a non-zero result to any other host call. Crossings
// without an outcome, or not forwarded, give nullopt.
std::optional<std::string> outcomeLine(const CaptureCrossing& c, bool nameInstance) {
    if (!c.outcome || c.notForwarded) {
        return std::nullopt;
    }
    const std::string indent(static_cast<size_t>(std::min<uint32_t>(c.depth, 40)) * 3, ' ');
    const std::string name = nameInstance ? instanceName(c.instance) + " " : "";
    const CaptureOutcome& out = *c.outcome;
    if (c.side == CrossingSide::Factory) {
        if (out.result == 0) {
            return indent + "-- " + name + "load_tarn_client_script returned null: no script";
        }
        return std::nullopt;
    }
    if (c.side == CrossingSide::Host && c.kind == 3) {
        return indent + "<< " + name + "reply " + (out.hasText ? quoted(out.text) : "null");
    }
    if (c.side == CrossingSide::Host && out.result != 0) {
        return indent + "-- " + name + "the script answered with " + addressText(out.result) +
               " where null is due";
    }
    return std::nullopt;
}

// What first and second hold depends on the code: a thread, a crossing number, an address or a
// part.
std::string findingText(const CaptureFinding& f) {
    const std::string instance = instanceName(f.instance);
    switch (f.code) {
    case FINDING_TWO_THREADS:
        return "the host called " + instance + " on thread " + std::to_string(f.thread) +
               " while thread " + std::to_string(f.first) + " was inside it (crossing " +
               std::to_string(f.second) + "): one thread at a time may call a script";
    case FINDING_REPLY_NOT_BACK:
        return "the host deleted " + instance + " without handing back the reply of crossing " +
               std::to_string(f.first) + " (" + addressText(f.second) + ")";
    case FINDING_UNKNOWN_HAND_BACK:
        return "the host handed " + instance + " back " + addressText(f.first) +
               ", which is no reply of the script that is due back (never given, or handed back "
               "already)";
    case FINDING_RECORD_CHANGED: {
        const char* part = f.first == PART_FIELDS  ? "its fields"
                           : f.first == PART_TEXTS ? "its texts"
                                                   : "its message parse";
        return "the record of crossing " + std::to_string(f.crossing) + " changed (" + part +
               ") while the script held it";
    }
    case FINDING_AFTER_DELETION:
        return "the host called " + instance + " (kind " +
               std::to_string(static_cast<int32_t>(f.first)) + ") after deleting it at crossing " +
               std::to_string(f.second) + "; not forwarded";
    case FINDING_DELETED_TWICE:
        return "the host deleted " + instance + " a second time (first at crossing " +
               std::to_string(f.first) + "); not forwarded";
    case FINDING_REPLIES_UNTRACKED:
        // Example: first 33 reads "more than 32 replies".
        return "more than " + std::to_string(f.first - 1) + " replies of " + instance +
               " were due back at once: the capture follows no more of them";
    default:
        return "a finding of a kind this reader does not know (" + std::to_string(f.code) + ")";
    }
}

// words, when present, is added escaped in parentheses; an unknown trouble code is still reported
// with its number.
std::string noteText(const CaptureNote& n) {
    const std::string path = quoteText(n.path);
    const std::string words = n.words.empty() ? "" : " (" + escapeText(n.words) + ")";
    switch (n.trouble) {
    case TROUBLE_FOLDER:
        return "the capture module's folder " + path + " could not be written" + words +
               ": the capture is in this folder instead";
    case TROUBLE_REAL_MODULE:
        return "the real module " + path + " could not be loaded" + words +
               ": the factory returns null";
    case TROUBLE_NO_FACTORY:
        return "the real module " + path +
               " has no load_tarn_client_script: the factory returns null";
    case TROUBLE_SETUP:
        return "the setup " + path + " could not be read as written" + words;
    case TROUBLE_OLD_PIECE:
        return "an old piece " + path + " could not be removed" + words;
    default:
        return "a note of a kind this reader does not know (" + std::to_string(n.trouble) + ") " +
               path + words;
    }
}

std::string lossText(const CaptureLoss& l) {
    return std::to_string(l.blocks) + " blocks (" + std::to_string(l.crossings) +
           " crossings among them) were not recorded: no capture file could be made" +
           (l.words.empty() ? "" : " (" + escapeText(l.words) + ")");
}

// A clean close is reported even when calls are still in flight. Otherwise the last in-flight call
// is named, using its crossingLine with the indentation stripped. A cut appends why as it is,
// damage prefixes it, and any other why is appended plainly.
std::string endingText(const CaptureEnding& e) {
    std::string text;
    if (e.closed) {
        text = "the capture was closed cleanly";
    } else if (!e.inFlight.empty()) {
        const CaptureCrossing& last = e.inFlight.back();
        std::string line = crossingLine(last, false);
        line.erase(0, line.find_first_not_of(' '));
        text = "the capture ends inside crossing " + std::to_string(last.number) + " of " +
               instanceName(last.instance) + " (" + line + "): the process ended during that call";
    } else {
        text = "the capture was not closed: the process ended without closing it (killed or "
               "crashed), or it still runs";
    }
    if (e.cut) {
        text += "; " + e.why;
    } else if (e.damaged) {
        text += "; it is damaged: " + e.why;
    } else if (!e.why.empty()) {
        text += "; " + e.why;
    }
    if (e.nextMissing) {
        text += "; the piece after the last one is missing";
    }
    return text;
}

namespace {

// gmtime_s and gmtime_r fill parts rather than a shared static buffer. The 32-byte text holds the
// 23-character result.
std::string utcText(uint64_t seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &when);
#else
    gmtime_r(&when, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

} // namespace

// wallStart is passed to gmtime as seconds.
std::string captureTitle(const CapturePiece& piece) {
    return "capture of " + escapeText(piece.realPath) + " (" + platformText(piece) + "), process " +
           std::to_string(piece.process) + ", begun " + utcText(piece.wallStart);
}

// Any pointer size other than 4 shows as x64.
std::string platformText(const CapturePiece& piece) {
    const std::string system = piece.platform == PLATFORM_WINDOWS ? "Windows"
                               : piece.platform == PLATFORM_LINUX ? "Linux"
                                                                  : "an unknown system";
    const std::string machine = piece.pointerSize == 4 ? "x86" : "x64";
    return system + " " + machine;
}

} // namespace tarn_host
