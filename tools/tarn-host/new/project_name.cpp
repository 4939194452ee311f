/*
 * Checks whether a name can be a new project's name by testing, in a fixed order, that it is
 * non-empty, an identifier, not a keyword, not a reserved spelling, free of the 'tarn_' prefix and
 * at most 64 characters. It returns a message for the first rule broken, or an empty string when
 * none is. The message shows the name through quoteText.
 */
#include "new/project_name.h"

#include <algorithm>
#include <iterator>

#include "common/text_util.h"

namespace tarn_host {

namespace {

// The keywords and alternative tokens of C++17 and C++20, sorted.
const char* const KEYWORDS[] = {
    "alignas",       "alignof",     "and",
    "and_eq",        "asm",         "auto",
    "bitand",        "bitor",       "bool",
    "break",         "case",        "catch",
    "char",          "char16_t",    "char32_t",
    "char8_t",       "class",       "co_await",
    "co_return",     "co_yield",    "compl",
    "concept",       "const",       "const_cast",
    "consteval",     "constexpr",   "constinit",
    "continue",      "decltype",    "default",
    "delete",        "do",          "double",
    "dynamic_cast",  "else",        "enum",
    "explicit",      "export",      "extern",
    "false",         "float",       "for",
    "friend",        "goto",        "if",
    "inline",        "int",         "long",
    "mutable",       "namespace",   "new",
    "noexcept",      "not",         "not_eq",
    "nullptr",       "operator",    "or",
    "or_eq",         "private",     "protected",
    "public",        "register",    "reinterpret_cast",
    "requires",      "return",      "short",
    "signed",        "sizeof",      "static",
    "static_assert", "static_cast", "struct",
    "switch",        "template",    "this",
    "thread_local",  "throw",       "true",
    "try",           "typedef",     "typeid",
    "typename",      "union",       "unsigned",
    "using",         "virtual",     "void",
    "volatile",      "wchar_t",     "while",
    "xor",           "xor_eq",
};

// The underscore counts as a letter because an identifier may begin with it. Only ASCII letters
// pass, so any other byte fails the identifier test.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string projectNameProblem(const std::string& name) {
    const std::string shown = quoteText(name);
    // This test must come first: every later test reads name[0].
    if (name.empty()) {
        return "the name is empty: it must be a C++ identifier, such as my_panel";
    }
    // "2d" fails on its first character, and "x-y" fails on the '-'. Since only letters, digits
    // and '_' pass here, every later test sees plain ASCII.
    if (!isLetter(name[0]) ||
        !std::all_of(name.begin(), name.end(), [](char c) { return isLetter(c) || isDigit(c); })) {
        return shown + " is not a C++ identifier (letters, digits and '_', not beginning with a "
                       "digit), such as my_panel";
    }
    // The whole name is compared, so "classic" and "Class" are not keywords.
    if (std::find_if(std::begin(KEYWORDS), std::end(KEYWORDS),
                     [&](const char* keyword) { return name == keyword; }) != std::end(KEYWORDS)) {
        return shown + " is a C++ keyword, which cannot name a class";
    }
    // "my__panel" holds "__", and "_Panel" is '_' and a capital. "_panel" passes.
    if (name.find("__") != std::string::npos ||
        (name[0] == '_' && name.size() > 1 && name[1] >= 'A' && name[1] <= 'Z')) {
        return shown + " is reserved to the compiler (a double '_', or '_' and a capital)";
    }
    // rfind from position 0 tests only the prefix, so "tarn_x" is refused but "my_tarn_x" passes.
    if (name.rfind("tarn_", 0) == 0) {
        return shown + " begins with 'tarn_', which the SDK's own names use";
    }
    // The length is tested last, so an over-long name that also breaks an earlier rule gets that
    // rule's message. A name of exactly 64 characters passes.
    if (name.size() > 64) {
        return shown + " is longer than 64 characters";
    }
    // An empty result means the name is accepted.
    return "";
}

} // namespace tarn_host
