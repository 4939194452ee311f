/*
 * Renders a ManualInput as a roff man page in section 1. manPage writes the fixed sections and,
 * for each command, a synopsis and a section. Both of these recurse through sub-commands, naming
 * each one by the words that reach it, such as "capture wrap". Each command's usage text is read
 * by readUsageText. Its prose, literal and entry blocks become paragraphs, no-fill displays and
 * tagged paragraphs. Text passes through roffText on its way in, so none of it is read as a roff
 * request.
 */
#include "manual/manual.h"

#include "manual/usage_text.h"

namespace tarn_host {

namespace {

// A roff line that holds text as it is, a control line guarded.
std::string line(const std::string& text) {
    // roffText guards only the start of its text, so a caller passes one line at a time; literal
    // splits its text for this reason.
    return roffText(text) + "\n";
}

std::string taggedParagraph(const std::string& term, const std::string& description) {
    return ".TP\n.B " + roffText(term) + "\n" + line(description);
}

std::string literal(const std::string& text) {
    // No-fill (.nf) keeps each line and its spacing as written, inside an indent (.RS) that .RE
    // closes.
    std::string out = ".PP\n.RS\n.nf\n";
    size_t start = 0;
    // Running until start passes the size emits the piece after the last newline even when it is
    // empty. Example: "a\nb" gives "a" and "b", "a\n" gives "a" and an empty line, and an empty
    // text gives one empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        out += line(text.substr(start, end - start));
        start = end + 1;
    }
    return out + ".fi\n.RE\n";
}

std::string blocksText(const std::vector<UsageBlock>& blocks) {
    std::string out;
    for (const UsageBlock& block : blocks) {
        switch (block.kind) {
        case UsageBlock::Kind::Prose:
            out += ".PP\n" + line(block.text);
            break;
        case UsageBlock::Kind::Literal:
            out += literal(block.text);
            break;
        case UsageBlock::Kind::Entries:
            // The heading that introduced the entries, such as "Options:", stays a paragraph of
            // its own ahead of the tagged ones.
            if (!block.heading.empty()) {
                out += ".PP\n" + line(block.heading);
            }
            for (const UsageEntry& entry : block.entries) {
                out += taggedParagraph(entry.term, entry.description);
            }
            break;
        }
    }
    return out;
}

// An option's help as one paragraph: the breaks that --help makes are no part of it.
std::string joinedLines(std::string text) {
    // Each newline becomes one space; the spaces that indented a continuation line are kept.
    for (char& c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return text;
}

// The section of the command that words name ("run", "capture wrap"), then its sub-commands'.
std::string commandSection(const std::string& words, const CommandHelp& help) {
    // Only the text before the option table holds a synopsis; the text after it is read as blocks
    // alone.
    const UsageText usage = readUsageText(help.before);
    std::string out = ".SS \"tarn-host " + roffText(words) + "\"\n";
    out += ".nf\n";
    for (const std::string& synopsis : usage.synopsis) {
        out += line(synopsis);
    }
    out += ".fi\n";
    out += blocksText(usage.blocks);
    for (const OptionInfo& option : help.options) {
        out += taggedParagraph(optionTerm(option), joinedLines(option.help));
    }
    if (!help.subcommands.empty()) {
        out += ".PP\nCommands:\n";
    }
    for (const SubcommandHelp& subcommand : help.subcommands) {
        out += taggedParagraph(subcommand.name, subcommand.summary);
    }
    out += blocksText(readUsageBlocks(help.after));
    for (const SubcommandHelp& subcommand : help.subcommands) {
        // Sub-command sections follow the whole parent section, each named by the parent's words
        // plus its own.
        out += commandSection(words + " " + subcommand.name, subcommand.help);
    }
    return out;
}

// The synopsis of the command that words name and of its sub-commands, the command's own words
// in bold.
std::string synopsis(const std::string& words, const CommandHelp& help) {
    const UsageText usage = readUsageText(help.before);
    const std::string command = "tarn-host " + words;
    std::string out;
    for (size_t i = 0; i < usage.synopsis.size(); ++i) {
        const std::string& text = usage.synopsis[i];
        // rfind at 0 is a prefix test. For words "run", a first line "tarn-host run [OPTIONS]"
        // gets "tarn-host run" in bold and the rest in the regular font.
        if (i == 0 && text.rfind(command, 0) == 0) {
            out +=
                "\\fB" + roffText(command) + "\\fR" + roffText(text.substr(command.size())) + "\n";
        } else {
            // readUsageText hands later lines back without their indent, so four spaces set them
            // under the first line.
            out += (i == 0 ? "" : "    ") + roffText(text) + "\n";
        }
    }
    for (const SubcommandHelp& subcommand : help.subcommands) {
        out += synopsis(words + " " + subcommand.name, subcommand.help);
    }
    return out;
}

} // namespace

std::string roffText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            // \e prints a literal backslash and \- a minus sign, which option names need in place
            // of a hyphen.
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out.push_back(c);
        }
    }
    // A line beginning with '.' or '\'' would be read as a control line; the zero-width \& in
    // front of it makes it text.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

std::string manPage(const ManualInput& input) {
    std::string out = ".\\\" tarn-host(1), written by \"tarn-host --print-man\" from the program's "
                      "own usage texts and tables.\n";
    // .TH takes the name, the section, a date (left empty here), the footer source and the
    // manual's title.
    out +=
        ".TH TARN\\-HOST 1 \"\" \"tarn-host " + roffText(input.version) + "\" \"User Commands\"\n";
    out += ".SH NAME\ntarn\\-host \\- panel host emulator and contract validator for script "
           "modules\n";
    out += ".SH SYNOPSIS\n.nf\n";
    // Each command's synopsis as its usage gives it, the command's own words in bold.
    for (const ManualCommand& command : input.commands) {
        out += synopsis(command.name, command.help);
    }
    out += ".B tarn\\-host \\-\\-help\n.B tarn\\-host \\-\\-version\n.fi\n";
    out += ".SH DESCRIPTION\n"
           "A panel host emulator: it loads a script module, simulates panel \"1\" and GPI "
           "device 675, and shows every call that crosses between host and script. Given a "
           "Windows DLL on Linux, run and check hand it to the Windows build of tarn\\-host "
           "under Wine.\n";
    out += ".SH COMMANDS\n";
    for (const ManualCommand& command : input.commands) {
        out += taggedParagraph(command.name, command.summary);
    }
    for (const ManualCommand& command : input.commands) {
        out += commandSection(command.name, command.help);
    }
    out += ".SH CHECKS\nThe checks of \\fBtarn\\-host check\\fR, in the order they run; "
           "\\fB\\-\\-only\\fR and \\fB\\-\\-skip\\fR take their names.\n";
    for (const ManualTerm& check : input.checks) {
        out += taggedParagraph(check.term, check.description);
    }
    out += ".SH SCENARIOS\nA scenario, played by \\fBtarn\\-host run \\-\\-scenario\\fR, holds "
           "one step a line; '#' begins a comment.\n.SS Steps\n";
    for (const ManualTerm& step : input.steps) {
        out += taggedParagraph(step.term, step.description);
    }
    out += ".SS Expectations\n";
    for (const ManualTerm& expectation : input.expectations) {
        out += taggedParagraph(expectation.term, expectation.description);
    }
    out += ".SH EXIT STATUS\n"
           ".TP\n.B 0\nall well\n"
           ".TP\n.B 1\na check failed: an expectation, a transcript comparison, the host contract, "
           "a check of the validator\n"
           ".TP\n.B 2\na usage, load, scenario or file error (one line says why)\n"
           ".PP\nEach command's section above gives its own statuses.\n";
    out += ".SH SEE ALSO\nThe guides of the script SDK: tarn\\-host\\-run.md, "
           "tarn\\-host\\-check.md, tarn\\-host\\-serve.md, writing\\-a\\-script.md.\n";
    return out;
}

} // namespace tarn_host
