// The command parser: every command of the set read into its fields, and every way a command
// can be malformed named.
#include <gtest/gtest.h>

#include <string>

#include "protocol/command_parser.h"

using namespace tarn_host;

namespace {

// The fields a parse set, "name=value" in a fixed order, the empty ones left out.
std::string fieldsOf(const ParsedCommand& c) {
    // A field is written only when its shown flag is true, joined to the previous one by a single
    // space, so the expected strings below can leave out fields a command never sets.
    std::string out;
    auto text = [&out](const char* name, const std::string& value, bool shown) {
        if (shown) {
            out += std::string(out.empty() ? "" : " ") + name + "=" + value;
        }
    };
    auto number = [&out](const char* name, int32_t value, bool shown) {
        if (shown) {
            out += std::string(out.empty() ? "" : " ") + name + "=" + std::to_string(value);
        }
    };
    // Only the four numeric commands carry a device; ET's number is shown as timer instead.
    const bool numeric = c.word == CommandWord::GR || c.word == CommandWord::GP ||
                         c.word == CommandWord::GS || c.word == CommandWord::GU;
    text("panel", c.panel, !c.panel.empty());
    text("file", c.file, !c.file.empty());
    // extra goes by hasExtra, not by emptiness, so an empty third PS argument still shows as
    // "extra=" and is told apart from no third argument at all.
    text("extra", c.extra, c.hasExtra);
    text("property", c.property, !c.property.empty());
    // value for TP and prefix for XI are shown even when empty, which is how "value=" and
    // "prefix=" appear in the cases.
    text("value", c.value, c.word == CommandWord::TP);
    text("control", c.control, !c.control.empty());
    text("prefix", c.prefix, c.word == CommandWord::XI);
    number("device", c.device, numeric);
    number("first", c.first, c.word == CommandWord::GR || c.word == CommandWord::GP);
    number("last", c.last, c.word == CommandWord::GR || c.word == CommandWord::GP);
    // add has no value of its own; it shows as "add=yes" only when the quoted 'ADD' was given.
    text("add", "yes", c.add);
    number("index", c.index, c.word == CommandWord::GS);
    number("state", c.state, c.word == CommandWord::GS);
    number("flag", c.flag, c.word == CommandWord::GS);
    number("timer", c.timer, c.word == CommandWord::ET);
    return out;
}

} // namespace

// TP splits its first argument at the first '=' only, so "text=a=b" gives value "a=b", and its
// last two quoted arguments are panel and control, so in "TP 'text=a' 'b' '1' 'Out_01'" everything
// between, "a' 'b", is the value. TG takes panel, control, then property. Numbers are signed
// 32-bit decimals, down to -2147483648.
TEST(CommandParser, ReadsEveryCommandOfTheSet) {
    struct Case {
        const char* text;
        CommandWord word;
        const char* fields;
    };
    const Case cases[] = {
        {"PS '1' 'kovalin.tarn_ui'", CommandWord::PS, "panel=1 file=kovalin.tarn_ui"},
        {"PS '1' 'a b/k.tarn_ui' 'x'", CommandWord::PS, "panel=1 file=a b/k.tarn_ui extra=x"},
        {"PS '1' 'k.tarn_ui' ''", CommandWord::PS, "panel=1 file=k.tarn_ui extra="},
        {"TP 'text=01' '1' 'Out_01'", CommandWord::TP,
         "panel=1 property=text value=01 control=Out_01"},
        {"TP 'text=it's' '1' 'Out_01'", CommandWord::TP,
         "panel=1 property=text value=it's control=Out_01"},
        {"TP 'text=a=b' '1' 'Out_01'", CommandWord::TP,
         "panel=1 property=text value=a=b control=Out_01"},
        {"TP 'text=a' 'b' '1' 'Out_01'", CommandWord::TP,
         "panel=1 property=text value=a' 'b control=Out_01"},
        {"TP 'text=' '1' 'Out_01'", CommandWord::TP, "panel=1 property=text value= control=Out_01"},
        {"TG '1' 'alm_3' 'value'", CommandWord::TG, "panel=1 property=value control=alm_3"},
        {"XI '1' 'alm_'", CommandWord::XI, "panel=1 prefix=alm_"},
        {"XI '1' ''", CommandWord::XI, "panel=1 prefix="},
        {"GR 675 1 148", CommandWord::GR, "device=675 first=1 last=148"},
        {"GR 675 1 148 'ADD'", CommandWord::GR, "device=675 first=1 last=148 add=yes"},
        {"GP 675 -5 0", CommandWord::GP, "device=675 first=-5 last=0"},
        {"GS 675 12 1 1", CommandWord::GS, "device=675 index=12 state=1 flag=1"},
        {"GS 675 64 255 0", CommandWord::GS, "device=675 index=64 state=255 flag=0"},
        {"GU 675", CommandWord::GU, "device=675"},
        {"ET -1", CommandWord::ET, "timer=-1"},
        {"ET -2147483648", CommandWord::ET, "timer=-2147483648"},
        {"AS", CommandWord::AS, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParsedCommand parsed = parseCommand(c.text);
        // parsed.error is streamed so that a failing case shows why the parser refused it.
        EXPECT_TRUE(parsed.ok()) << parsed.error;
        EXPECT_EQ(parsed.word, c.word);
        EXPECT_EQ(fieldsOf(parsed), c.fields);
    }
}

TEST(CommandParser, NamesWhatIsWrongWithAMalformedCommand) {
    // Arguments are separated by exactly one space, and a trailing space counts as two spaces.
    // Numbers allow no leading zero, no plus sign and no "-0", and must fit in 32 bits. GS's state
    // must lie in 0 to 255 and its flag be 0 or 1. An unquoted ADD on GR, or a quoted 'ADD' on GP,
    // is reported as a wrong count of numbers.
    const std::pair<const char*, const char*> cases[] = {
        {"", "empty command"},
        {"XX 1", "unknown command word"},
        {"ps '1' 'f'", "unknown command word"},
        {"PS '1'", "PS takes 2 or 3"},
        {"PS '1' 'f' 'x' 'y'", "PS takes 2 or 3"},
        {"PS '1' 'f", "no closing quote"},
        {"PS  '1' 'f'", "expected \" '\""},
        {"TP 'text01' '1' 'Out_01'", "no '='"},
        {"TP 'text=1' '1'", "TP takes 3"},
        {"TG '1' 'a'", "TG takes 3"},
        {"XI '1'", "XI takes 2"},
        {"GR 675 1", "GR takes 3 numbers"},
        {"GR 675 1 148 ADD", "GR takes 3 numbers"},
        {"GP 675 1 148 'ADD'", "GP takes 3 numbers, got 4 arguments"},
        {"GR 675 01 148", "'01' is not a decimal"},
        {"GR 675 +1 148", "'+1' is not a decimal"},
        {"GR 675 -0 148", "'-0' is not a decimal"},
        {"GP 675 1 2147483648", "is not a decimal 32-bit"},
        {"GP 675  1 148", "two spaces"},
        {"GP 675 1 148 ", "two spaces"},
        {"GS 675 7 256 1", "outside 0 to 255"},
        {"GS 675 7 -1 1", "outside 0 to 255"},
        {"GS 675 7 1 2", "neither 0 nor 1"},
        {"GU", "GU takes 1 number"},
        {"AS 1", "AS takes 0 numbers"},
        {"ET x", "'x' is not a decimal"},
    };
    for (const auto& [text, fragment] : cases) {
        SCOPED_TRACE(text);
        ParsedCommand parsed = parseCommand(text);
        EXPECT_FALSE(parsed.ok());
        // Only a fragment of each message is matched, so the rest of its wording can change
        // without breaking these cases.
        EXPECT_NE(parsed.error.find(fragment), std::string::npos) << parsed.error;
    }
}
