// Fuzz target: the string toolkit. The first byte picks an operation, the rest gives its texts
// and numbers; each result is compared with a plain std::string model of the behaviour that
// tarn_string.h and tarn_stringlist.h document: arg (texts and numbers), split, the list
// constructor with toString and iteration, toInt, firstInt, the comparison with a number,
// startsWith, concatenation and copies (short texts live inside the object, long ones on the
// heap, so both are reached).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tarn_string.h"
#include "tarn_stringlist.h"

namespace {

// Copies the text by length(), then checks that reading it as a C string stops at the same place.
// The first NUL must sit exactly at length(), so an embedded NUL or a missing terminator is
// reported here, in every check that goes through this helper.
std::string str(const tarn_string& text) {
    const std::string out(static_cast<const char*>(text), text.length());
    FUZZ_CHECK(std::string(static_cast<const char*>(text)) == out,
               "length() disagrees with the NUL: " + fuzz::shown(out));
    return out;
}

void checkArgText(fuzz::Reader& input) {
    const std::string pattern = input.text();
    const std::string text = input.text();
    // argModel replaces every occurrence of the lowest-numbered placeholder and keeps the others
    // as written. For example, "%2 and %1%1" with "x" must give "%2 and xx".
    const tarn_string result = tarn_string(pattern.c_str()).arg(tarn_string(text.c_str()));
    FUZZ_CHECK(str(result) == fuzz::argModel(pattern, text), fuzz::shown(pattern) + ".arg(" +
                                                                 fuzz::shown(text) + ") gave " +
                                                                 fuzz::shown(str(result)));
}

void checkArgNumber(fuzz::Reader& input) {
    const int value = input.i32();
    const uint8_t how = input.byte();
    // The low two bits pick the fill. A fill of 0 means no padding at all.
    const char fills[] = {0, '0', ' ', '*'};
    const char fill = fills[how & 3];
    // Bit 4 picks a small width under 40. Otherwise the width can reach 4999, past the 4096 cap in
    // numberModel, so the cap is exercised too.
    const unsigned width = (how & 4) != 0 ? input.byte() % 40 : input.u32() % 5000;
    // Unless bit 8 forces base 10, the base is a signed byte. Negative and over-36 bases are then
    // reached, and the model treats them as base 10.
    const int base = (how & 8) != 0 ? 10 : static_cast<int>(static_cast<int8_t>(input.byte()));
    const std::string pattern = input.text();
    const std::string number = fuzz::numberModel(value, fill, width, base);
    // The constructor is checked on its own first. Then the same number text is what argModel
    // substitutes for the placeholder.
    const tarn_string made(value, fill, width, base);
    FUZZ_CHECK(str(made) == number, "number " + std::to_string(value) + " fill " +
                                        std::to_string(fill) + " width " + std::to_string(width) +
                                        " base " + std::to_string(base) + " gave " +
                                        fuzz::shown(str(made)));
    const tarn_string result = tarn_string(pattern.c_str()).arg(value, fill, width, base);
    FUZZ_CHECK(str(result) == fuzz::argModel(pattern, number),
               fuzz::shown(pattern) + ".arg(" + std::to_string(value) + ")");
}

void checkSplit(fuzz::Reader& input) {
    // OR-ing with 1 also makes the separator odd, so even byte values never act as separators.
    const char sep = static_cast<char>(input.byte() | 1); // never NUL
    const uint8_t how = input.byte();
    const std::string text = input.text();
    // The text is cut at the first separator only. For "ab,c,d" with ',', left is "ab", right is
    // "c,d" and split returns 2; without a separator all goes left, right is empty and the result
    // is -1.
    const size_t at = text.find(sep);
    const std::string left = at == std::string::npos ? text : text.substr(0, at);
    const std::string right = at == std::string::npos ? "" : text.substr(at + 1);
    const int expected = at == std::string::npos ? -1 : static_cast<int>(at);

    tarn_string source(text.c_str());
    // Both targets start non-empty, one short and one long. A target that split leaves unset would
    // therefore keep text that fails the comparison, whether it lives in inline or heap storage.
    tarn_string l("left over");
    tarn_string r("right over, and long enough to live on the heap of the component....");
    int found = 0;
    // The two low bits choose whether the source also serves as a target, or one object serves as
    // both.
    switch (how % 4) {
    case 0:
        found = source.split(sep, l, r);
        FUZZ_CHECK(str(l) == left && str(r) == right, fuzz::shown(text));
        FUZZ_CHECK(str(source) == text, "split changed its source");
        break;
    case 1: // the source is also the left target
        found = source.split(sep, source, r);
        FUZZ_CHECK(str(source) == left && str(r) == right, fuzz::shown(text));
        break;
    case 2: // the source is also the right target
        found = source.split(sep, l, source);
        FUZZ_CHECK(str(l) == left && str(source) == right, fuzz::shown(text));
        break;
    default: // one target for both: it ends as the right text
        found = source.split(sep, l, l);
        FUZZ_CHECK(str(l) == right && str(source) == text, fuzz::shown(text));
        break;
    }
    // The index must match even in the cases where the source itself was overwritten as a target.
    FUZZ_CHECK(found == expected, fuzz::shown(text) + " split gave " + std::to_string(found));
}

void checkList(fuzz::Reader& input) {
    const char sep = static_cast<char>(input.byte() | 1);
    const std::string text = input.text();
    // An empty text has no entries. A doubled or trailing separator yields an empty piece, so
    // "a,,b," gives four entries.
    const std::vector<std::string> pieces = fuzz::piecesModel(text, sep);
    const tarn_stringlist list(tarn_string(text.c_str()), sep);
    FUZZ_CHECK(list.count() == pieces.size(), fuzz::shown(text));
    size_t i = 0;
    for (tarn_stringlistIterator it = list.begin(); it != list.end(); ++it, ++i) {
        FUZZ_CHECK(i < pieces.size(), "the walk runs past the entries");
        FUZZ_CHECK(str(*it) == pieces[i],
                   "entry " + std::to_string(i) + " of " + fuzz::shown(text));
    }
    FUZZ_CHECK(i == pieces.size(), "the walk stops early");
    // Joining the entries with the same separator must rebuild the text exactly, empty pieces
    // included.
    FUZZ_CHECK(str(list.toString(sep)) == text, "toString does not give back " + fuzz::shown(text));

    // A copy is independent and appending keeps the order.
    tarn_stringlist copy(list);
    const std::string extra = input.text();
    copy << tarn_string(extra.c_str());
    FUZZ_CHECK(copy.count() == pieces.size() + 1 && list.count() == pieces.size(), "copy");
    // An empty list's copy holds only the extra entry, so no separator is added. For example, text
    // "a", sep ',' and extra "b" must give "a,b".
    std::string joined = text.empty() ? extra : text + sep + extra;
    FUZZ_CHECK(str(copy.toString(sep)) == joined, fuzz::shown(text) + " << " + fuzz::shown(extra));
}

void checkNumbers(fuzz::Reader& input) {
    const std::string text = input.text();
    const tarn_string value(text.c_str());
    // For "x12y34", toInt must give 0 because of the non-digits, while firstInt gives 12. A text
    // without any digit makes firstInt give -1.
    FUZZ_CHECK(value.toInt() == fuzz::toIntModel(text),
               fuzz::shown(text) + ".toInt() gave " + std::to_string(value.toInt()));
    FUZZ_CHECK(value.firstInt() == fuzz::firstIntModel(text),
               fuzz::shown(text) + ".firstInt() gave " + std::to_string(value.firstInt()));
    // The % keeps the sign, so the number lies in -999..999. The comparison must hold only when
    // the text is exactly its decimal form, so "05" or "+5" never equals 5.
    const int number = input.i32() % 1000;
    FUZZ_CHECK((value == number) == (text == std::to_string(number)),
               fuzz::shown(text) + " == " + std::to_string(number));
    // For "007", toInt gives 7, yet the text is not "7". The comparison with 7 must therefore be
    // false, so it cannot just compare through toInt.
    FUZZ_CHECK((value == fuzz::toIntModel(text)) ==
                   (text == std::to_string(fuzz::toIntModel(text))),
               fuzz::shown(text) + " == its own value");
}

void checkValue(fuzz::Reader& input) {
    const std::string a = input.text();
    const std::string b = input.text();
    const tarn_string ta(a.c_str());
    const tarn_string tb(b.c_str());
    FUZZ_CHECK(str(ta + tb) == a + b, "text + text");
    FUZZ_CHECK(str(ta + b.c_str()) == a + b, "text + chars");
    FUZZ_CHECK(str(a.c_str() + tb) == a + b, "chars + text");
    // An empty b always counts as a prefix.
    FUZZ_CHECK(ta.startsWith(tb) == (a.compare(0, b.size(), b) == 0 && a.size() >= b.size()),
               fuzz::shown(a) + " starts with " + fuzz::shown(b));
    FUZZ_CHECK((ta == b.c_str()) == (a == b), "== chars");
    FUZZ_CHECK((ta != tb) == (a != b), "!=");

    tarn_string grown(ta);
    grown += tb;
    grown += b.c_str();
    FUZZ_CHECK(str(grown) == a + b + b, "+=");
    // With a="ab" and b="c", grown goes from "abcc" to "abccabcc". Appending itself must read its
    // own text before any growth moves it.
    grown += grown; // appending itself
    FUZZ_CHECK(str(grown) == a + b + b + a + b + b, "+= itself");
    tarn_string assigned("x");
    assigned = grown;
    tarn_string& alias = assigned;
    assigned = alias; // self-assignment keeps the text
    FUZZ_CHECK(str(assigned) == str(grown), "assignment");
    // The guard matters because an empty text would make +1 point past its NUL.
    if (assigned.length() != 0) {
        // The result matches the substring only if the pointer into its own buffer is read before
        // the old storage is released.
        assigned = static_cast<const char*>(assigned) + 1; // a piece of its own text
        FUZZ_CHECK(str(assigned) == str(grown).substr(1), "assigned from its own text");
    }
}

} // namespace

// This runs once before any input, so findings from every check can still be printed after
// standard error is closed.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::keepReportChannel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader input(data, size);
    // The first byte picks one of six checks. An empty input reads as zero bytes, which leads to
    // checkArgText with two empty texts.
    switch (input.byte() % 6) {
    case 0:
        checkArgText(input);
        break;
    case 1:
        checkArgNumber(input);
        break;
    case 2:
        checkSplit(input);
        break;
    case 3:
        checkList(input);
        break;
    case 4:
        checkNumbers(input);
        break;
    default:
        checkValue(input);
        break;
    }
    // The return is always 0, since findings end the run through the trap in FUZZ_CHECK.
    return 0;
}
