// tarn-host capture: field capture of a real host's traffic with a script (docs/field-capture.md).
//   capture wrap MODULE DIR [--max-size SIZE]   sets DIR up with the capture module
//   capture show CAPTURE [--transcript]         prints a capture
//   capture scenario CAPTURE                    prints a capture as a scenario run plays
// Each sub-command has its table of options (options/option_table.h).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "capture/command/capture_scenario.h"
#include "capture/command/capture_show.h"
#include "capture/command/capture_wrap.h"
#include "options/command_help.h"
#include "options/option_table.h"
#include "options/usage_error.h"
#include "common/text_util.h"
#include "subcommands.h"
#include "tarn_capture_format.h"

namespace tarn_host {

namespace {

// The top-level help text, given to captureHelp along with each sub-command's own usage.
const char* const USAGE =
    "usage: tarn-host capture wrap MODULE DIR [--max-size SIZE]\n"
    "       tarn-host capture show CAPTURE [--transcript]\n"
    "       tarn-host capture scenario CAPTURE\n\n"
    "Field capture: a capture module stands in front of a script module on a real host and\n"
    "records every call between them, crash-safe, within a size set beforehand. 'tarn-host\n"
    "replay' plays a capture's host against a module.\n";

const char* const USAGE_EXIT =
    "An option's value is the argument after it; one that begins with '--' is taken for a\n"
    "missing value (name such a file ./--NAME).\n"
    "The guide is docs/field-capture.md; the file format is docs/capture-format.md.\n\n"
    "Exit status:\n"
    "  0  all well (show, scenario: the capture was read to its end, however it ends)\n"
    "  2  a usage error, a module or folder that cannot be wrapped, a file that is no capture\n";

const char* const WRAP_USAGE =
    "usage: tarn-host capture wrap MODULE DIR [--max-size SIZE]\n\n"
    "Sets the folder DIR up: the capture module under MODULE's file name, MODULE beside it as\n"
    "NAME.real, and the setup NAME.capture; DIR may be MODULE's own folder. MODULE is a .so or\n"
    "a DLL (x86, x64). Captures go to DIR as NAME-DATE-TIME-PID-PIECE.tcap.\n";

const char* const SCENARIO_USAGE =
    "usage: tarn-host capture scenario CAPTURE\n\n"
    "Prints the capture that the file CAPTURE is a piece of as a scenario that 'tarn-host run'\n"
    "plays: each call of the real host a step, what the script sent then pinned by expectations\n"
    "after it, the real host's replies to TG, XI and PS as 'answer' steps before it. One line\n"
    "of counts goes to standard error.\n";

const char* const SHOW_USAGE =
    "usage: tarn-host capture show CAPTURE [--transcript]\n\n"
    "Prints the capture that the file CAPTURE is a piece of, as a transcript in run's form: the\n"
    "time in seconds, the thread, each crossing, the host's findings, and how the capture ends.\n";

// One struct serves all three sub-commands. Each table binds only the members its sub-command
// takes, and the rest keep their defaults.
struct CaptureOptions {
    std::vector<std::string> operands;
    uint64_t maxSize = tarn_capture_format::DEFAULT_MAX_SIZE;
    bool transcript = false;
};

// "256M", "128K", "1G", "1048576": bytes; nullopt for anything else or beyond 1 TiB.
std::optional<uint64_t> parseSize(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // The last character picks a binary unit. Without one, the whole text must be digits.
    uint64_t unit = 1;
    std::string digits = text;
    switch (digits.back()) {
    case 'K':
    case 'k':
        unit = 1024;
        break;
    case 'M':
    case 'm':
        unit = 1024 * 1024;
        break;
    case 'G':
    case 'g':
        unit = 1024 * 1024 * 1024;
        break;
    default:
        break;
    }
    if (unit != 1) {
        digits.pop_back();
    }
    // At most 13 digits keeps the number within what stoull reads without throwing. Example:
    // "256M" gives 256 × 1048576 = 268435456.
    if (digits.empty() || digits.size() > 13 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const uint64_t value = std::stoull(digits) * unit;
    // Exactly 1 TiB is accepted; one byte more is not.
    if (value > (1ull << 40)) {
        return std::nullopt;
    }
    return value;
}

// The callback holds options by reference, so parsing writes into the caller's struct, and the
// table must not outlive it. Sizes below SMALLEST_MAX_SIZE are refused with the message below.
OptionTable wrapTable(CaptureOptions& options) {
    OptionTable table;
    table.value("--max-size", "SIZE", Completion::Number,
                "what the captures of this wrap may take on disk together, in bytes or with K, M "
                "or G (default 256M, at least 128K); the oldest part goes first",
                [&options](const std::string& value, std::string& error) {
                    const std::optional<uint64_t> size = parseSize(value);
                    if (!size || *size < tarn_capture_format::SMALLEST_MAX_SIZE) {
                        error = "--max-size '" + value +
                                "' is no size of at least 128K (bytes, or a number with K, M or "
                                "G)";
                        return false;
                    }
                    options.maxSize = *size;
                    return true;
                });
    table.words(options.operands);
    return table;
}

OptionTable scenarioTable(CaptureOptions& options) {
    OptionTable table;
    table.words(options.operands);
    return table;
}

OptionTable showTable(CaptureOptions& options) {
    OptionTable table;
    table.flag("--transcript", options.transcript,
               "the crossings alone, as 'tarn-host run --record' writes them");
    table.words(options.operands);
    return table;
}

// Picks the largest binary unit that divides exactly: 268435456 gives "256 MiB", 131072 gives "128
// KiB", and 1536 gives "1536 bytes".
std::string sizeText(uint64_t bytes) {
    if (bytes % (1024 * 1024 * 1024) == 0) {
        return std::to_string(bytes >> 30) + " GiB";
    }
    if (bytes % (1024 * 1024) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    if (bytes % 1024 == 0) {
        return std::to_string(bytes >> 10) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

// Expects exactly two operands, which captureCommand checks. A failed wrap exits with EXIT_USAGE,
// as the exit text lists.
int wrap(const CaptureOptions& options) {
    WrapResult result;
    std::string why;
    if (!wrapModule(options.operands[0], options.operands[1], options.maxSize, result, why)) {
        std::fprintf(stderr, "tarn-host: %s\n", why.c_str());
        return EXIT_USAGE;
    }
    // The name pattern uses the capture module's file name, the part after the last slash or
    // backslash. With neither present, find_last_of gives npos, and npos + 1 is 0, so the whole
    // path is used.
    std::printf("tarn-host: '%s' is the capture module, the real module is '%s'; captures go to "
                "'%s' (%s-*.tcap, at most %s together), or where the host's user may not "
                "write there, to that user's folder for them (docs/field-capture.md)\n",
                escapeText(result.capture).c_str(), escapeText(result.real).c_str(),
                escapeText(result.folder).c_str(),
                escapeText(result.capture.substr(result.capture.find_last_of("/\\") + 1)).c_str(),
                sizeText(options.maxSize).c_str());
    return EXIT_OK;
}

} // namespace

// Builds each table against a throwaway options struct only to list its options; nothing is
// parsed.
CommandHelp captureHelp() {
    CaptureOptions unused;
    CommandHelp wrapHelp{WRAP_USAGE, wrapTable(unused).options(), "", {}};
    CommandHelp showHelp{SHOW_USAGE, showTable(unused).options(), "", {}};
    CommandHelp scenarioHelp{SCENARIO_USAGE, scenarioTable(unused).options(), "", {}};
    return CommandHelp{
        USAGE,
        {},
        USAGE_EXIT,
        {{"wrap", "set a folder up with the capture module in front of MODULE", wrapHelp},
         {"show", "print a capture as a transcript, with its findings and end", showHelp},
         {"scenario", "print a capture as a scenario that run plays, its expectations pinned",
          scenarioHelp}}};
}

// The action is checked first, so that the matching table is built before parsing. Operand counts
// are checked after: two for wrap, one for show and scenario. Exit codes come from usageError,
// wrap, captureScenario or showCapture.
int captureCommand(const std::vector<std::string>& args) {
    if (args.empty()) {
        return usageError("capture", "no action given (wrap, show or scenario)");
    }
    const std::string& action = args[0];
    if (action != "wrap" && action != "show" && action != "scenario") {
        return usageError("capture", "unknown action '" + action + "' (wrap, show or scenario)");
    }
    // The action word is left out, so the table sees only the options and operands.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    CaptureOptions options;
    std::string error;
    const OptionTable table = action == "wrap"   ? wrapTable(options)
                              : action == "show" ? showTable(options)
                                                 : scenarioTable(options);
    if (!table.parse(rest, error)) {
        return usageError("capture " + action, error);
    }
    if (action == "wrap") {
        if (options.operands.size() != 2) {
            return usageError("capture wrap", "takes a module and a folder");
        }
        return wrap(options);
    }
    if (options.operands.size() != 1) {
        return usageError("capture " + action, "takes one capture file");
    }
    if (action == "scenario") {
        return captureScenario(options.operands[0], stdout, stderr);
    }
    ShowOptions show;
    show.capture = options.operands[0];
    show.transcript = options.transcript;
    return showCapture(show, stdout, stderr);
}

} // namespace tarn_host
