// Shell-style patterns matched by code of their own, for systems whose C library has no
// fnmatch (Windows), by the rules of the GNU C library's fnmatch without flags, which
// glob_posix.cpp uses: '*' matches any run of characters, '/' included; '?' any one character;
// a bracket expression one character of a set ("[a-f]", "[!0-9]" or "[^0-9]" for the others,
// ']' first stands for itself, "[:digit:]" and the other classes, "[.c.]" and "[=c=]" for c);
// a backslash makes the next character stand for itself. A '[' whose expression is not closed
// is an ordinary character. A pattern that the C library finds malformed matches nothing: one
// that ends in a lone backslash, or whose unclosed bracket expression ends in a range or holds
// an unclosed "[." or "[=".
#include <cctype>
#include <cstring>

#include "check/glob.h"

namespace tarn_host {

namespace {

enum class Bracket { Takes, Refuses, Unclosed, Malformed };

unsigned char byte(char c) {
    return static_cast<unsigned char>(c);
}

// Whether c is of the named character class ("digit"); false for an unknown name.
bool inClass(const std::string& name, char c) {
    const struct {
        const char* name;
        int (*test)(int);
    } classes[] = {{"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank},
                   {"cntrl", iscntrl}, {"digit", isdigit}, {"graph", isgraph},
                   {"lower", islower}, {"print", isprint}, {"punct", ispunct},
                   {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit}};
    for (const auto& known : classes) {
        if (name == known.name) {
            return known.test(byte(c)) != 0;
        }
    }
    return false;
}

// The bracket expression at pattern[at] (just after '['), tried on c. end is set to the
// position after its ']'.
Bracket tryBracket(const std::string& pattern, size_t at, char c, size_t& end) {
    const bool negated = at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^');
    at += negated ? 1 : 0;
    bool takes = false;
    bool first = true;
    while (at < pattern.size() && (first || pattern[at] != ']')) {
        first = false;
        if (pattern[at] == '[' && at + 1 < pattern.size() && std::strchr(":.=", pattern[at + 1])) {
            const char kind = pattern[at + 1];
            const size_t close = pattern.find(std::string(1, kind) + "]", at + 2);
            if (close == std::string::npos) {
                if (kind != ':') {
                    return Bracket::Malformed;
                }
            } else {
                const std::string name = pattern.substr(at + 2, close - at - 2);
                takes = takes || (kind == ':' ? inClass(name, c) : name == std::string(1, c));
                at = close + 2;
                continue;
            }
        }
        char low = pattern[at];
        if (low == '\\' && at + 1 < pattern.size()) {
            low = pattern[++at];
        }
        ++at;
        char high = low;
        if (at < pattern.size() && pattern[at] == '-' &&
            (at + 1 >= pattern.size() || pattern[at + 1] != ']')) {
            if (at + 1 >= pattern.size()) {
                return Bracket::Malformed; // a range cut off by the end of the pattern
            }
            high = pattern[at + 1];
            if (high == '\\' && at + 2 < pattern.size()) {
                high = pattern[at + 2];
                ++at;
            }
            at += 2;
        }
        takes = takes || (byte(low) <= byte(c) && byte(c) <= byte(high));
    }
    if (at >= pattern.size()) {
        return Bracket::Unclosed;
    }
    end = at + 1;
    return takes != negated ? Bracket::Takes : Bracket::Refuses;
}

} // namespace

bool globMatches(const std::string& pattern, const std::string& text) {
    size_t p = 0, t = 0;
    // Where to go on after the last '*' when what follows it fails: the pattern after the star,
    // and the text one character further than last time.
    size_t starP = std::string::npos, starT = 0;
    for (;;) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size() && pattern[p] == '\\' && p + 1 == pattern.size()) {
            return false; // a lone backslash at the end: malformed
        }
        if (t == text.size()) {
            break;
        }
        bool step = false;
        size_t next = p + 1;
        if (p < pattern.size()) {
            const char c = pattern[p];
            if (c == '?') {
                step = true;
            } else if (c == '[') {
                size_t end = 0;
                const Bracket bracket = tryBracket(pattern, p + 1, text[t], end);
                if (bracket == Bracket::Malformed) {
                    return false;
                }
                step = bracket == Bracket::Unclosed ? text[t] == '[' : bracket == Bracket::Takes;
                next = bracket == Bracket::Unclosed ? next : end;
            } else if (c == '\\') {
                step = pattern[p + 1] == text[t];
                next = p + 2;
            } else {
                step = c == text[t];
            }
        }
        if (step) {
            p = next;
            ++t;
        } else if (starP != std::string::npos && starT < text.size()) {
            p = starP;
            t = ++starT;
        } else {
            return false;
        }
    }
    return p == pattern.size();
}

} // namespace tarn_host
