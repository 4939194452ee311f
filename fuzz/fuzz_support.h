// Shared pieces of the fuzz targets: an input reader, a failure report, a recording host, and
// plain reference models (std::string based) of the behaviours the targets check the
// component against.
//
// A finding is reported with FUZZ_CHECK, which prints what went wrong and traps, so that
// libFuzzer keeps the input as a crash. Reports go to a copy of standard error taken at start,
// because the runs close standard error (-close_fd_mask=2) to silence the component's own
// debug output.
#ifndef TARN_FUZZ_SUPPORT_H
#define TARN_FUZZ_SUPPORT_H

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tarn_client_callback.h"

namespace fuzz {

inline int& reportFd() {
    static int fd = -1;
    return fd;
}

// Called from LLVMFuzzerInitialize, before libFuzzer closes standard error.
inline void keepReportChannel() {
    if (reportFd() < 0) {
        reportFd() = dup(2);
    }
}

[[noreturn]] inline void fail(const char* file, int line, const std::string& what) {
    const std::string text =
        std::string(file) + ":" + std::to_string(line) + ": finding: " + what + "\n";
    const int fd = reportFd() >= 0 ? reportFd() : 2;
    if (write(fd, text.data(), text.size()) < 0) {
        // nothing more can be done; the trap below still marks the input
    }
    __builtin_trap();
}

#define FUZZ_CHECK(condition, what)                                                                \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            ::fuzz::fail(__FILE__, __LINE__, std::string(#condition) + ": " + (what));             \
        }                                                                                          \
    } while (0)

// Shows a text with its unprintable bytes escaped, for reports.
inline std::string shown(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    return out + "\"";
}

// Takes the fuzzer's bytes piece by piece; an exhausted input reads as zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return size_ == 0; }

    uint8_t byte() {
        if (size_ == 0) {
            return 0;
        }
        --size_;
        return *data_++;
    }
    uint32_t u32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= static_cast<uint32_t>(byte()) << (8 * i);
        }
        return value;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64() { return static_cast<uint64_t>(u32()) | (static_cast<uint64_t>(u32()) << 32); }

    // A NUL-terminated text: the bytes up to the next NUL (or the end), which is consumed.
    std::string text() {
        std::string out;
        while (size_ != 0) {
            const char c = static_cast<char>(byte());
            if (c == '\0') {
                break;
            }
            out += c;
        }
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

// A panel host that records the commands a script sends and answers "TG" and "XI" from queues
// the target fills. It checks the reply rules: only replies to "TG" and "XI" come back, each
// exactly once; nothing but commands and hand-backs reaches the host.
class Host : public tarn_client_callback {
public:
    std::vector<std::string> commands;
    std::vector<std::optional<std::string>> xiReplies; // taken from the front, then null
    std::vector<std::optional<std::string>> tgReplies;
    size_t xiTaken = 0;
    size_t tgTaken = 0;

    ~Host() override {
        for (char* reply : outstanding_) {
            std::free(reply);
        }
    }

    char* deliver(void* data, tarn_kind kind) override {
        if (kind == KIND_RELEASE) {
            char* reply = static_cast<char*>(data);
            FUZZ_CHECK(reply != nullptr, "a null reply was handed back");
            FUZZ_CHECK(outstanding_.erase(reply) == 1,
                       "a pointer the host does not own was handed back");
            std::free(reply);
            return nullptr;
        }
        FUZZ_CHECK(kind == KIND_COMMAND, "the script sent kind " + std::to_string(kind));
        FUZZ_CHECK(data != nullptr, "a null command text");
        const std::string command(static_cast<const char*>(data));
        commands.push_back(command);
        if (command.compare(0, 3, "PS ") == 0) {
            static char accepted[] = "1";
            return accepted; // tested for null only, never handed back
        }
        std::optional<std::string> answer;
        if (command.compare(0, 3, "XI ") == 0 && xiTaken < xiReplies.size()) {
            answer = xiReplies[xiTaken++];
        } else if (command.compare(0, 3, "TG ") == 0 && tgTaken < tgReplies.size()) {
            answer = tgReplies[tgTaken++];
        }
        if (!answer) {
            return nullptr;
        }
        char* reply = static_cast<char*>(std::malloc(answer->size() + 1));
        std::memcpy(reply, answer->c_str(), answer->size() + 1);
        outstanding_.insert(reply);
        return reply;
    }

    size_t outstanding() const { return outstanding_.size(); }

private:
    std::set<char*> outstanding_;
};

// ---- Reference models ------------------------------------------------------------------

// The parse of a message text: head, sub-tokens, value; the copy with its separators cut.
struct ParseModel {
    std::string head;
    std::vector<std::string> subTokens;
    bool hasValue = false;
    std::string value;
    std::string cut; // the copy as the parse leaves it (NULs over the processed separators)
};

inline ParseModel parseModel(const std::string& text) {
    ParseModel model;
    model.cut = text;
    std::vector<size_t> starts;
    size_t valueStart = std::string::npos;
    for (size_t at = 0; at < text.size(); ++at) {
        if (starts.size() >= 32) {
            break;
        }
        if (text[at] == '.') {
            model.cut[at] = '\0';
            starts.push_back(at + 1);
        } else if (text[at] == '=') {
            model.cut[at] = '\0';
            valueStart = at + 1;
            break;
        }
    }
    auto pieceAt = [&](size_t start) { return std::string(model.cut.c_str() + start); };
    model.head = text.empty() ? std::string() : pieceAt(0);
    for (size_t start : starts) {
        model.subTokens.push_back(pieceAt(start));
    }
    if (valueStart != std::string::npos) {
        model.hasValue = true;
        model.value = pieceAt(valueStart);
    }
    return model;
}

// toInt: an optional sign and decimal digits, nothing else; saturating; otherwise 0.
inline int toIntModel(const std::string& text) {
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size()) {
        return 0;
    }
    long long value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return 0;
        }
        value = value * 10 + (text[at] - '0');
        if (value > 1LL << 33) {
            value = 1LL << 33; // far beyond 32 bits either way; keeps the sum bounded
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int>(value);
}

// firstInt: the first run of digits, unsigned, saturating at INT32_MAX; -1 without digits.
inline int firstIntModel(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] < '0' || text[at] > '9')) {
        ++at;
    }
    if (at == text.size()) {
        return -1;
    }
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > INT32_MAX) {
            value = INT32_MAX;
        }
    }
    return static_cast<int>(value);
}

// The pieces between separators; an empty text has none.
inline std::vector<std::string> piecesModel(const std::string& text, char sep) {
    std::vector<std::string> pieces;
    if (text.empty()) {
        return pieces;
    }
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The placeholder that starts at text[at] ('%' and 1 or 2 digits naming 1 to 99, the first
// not 0): its number and size, or 0.
inline unsigned placeholderModel(const std::string& text, size_t at, size_t& size) {
    if (text[at] != '%' || at + 1 >= text.size() || text[at + 1] < '1' || text[at + 1] > '9') {
        return 0;
    }
    unsigned number = static_cast<unsigned>(text[at + 1] - '0');
    size = 2;
    if (at + 2 < text.size() && text[at + 2] >= '0' && text[at + 2] <= '9') {
        number = number * 10 + static_cast<unsigned>(text[at + 2] - '0');
        size = 3;
    }
    return number;
}

// arg: every occurrence of the lowest-numbered placeholder replaced; unchanged without one.
inline std::string argModel(const std::string& pattern, const std::string& text) {
    unsigned lowest = 100;
    for (size_t at = 0; at < pattern.size();) {
        size_t size = 0;
        const unsigned number = placeholderModel(pattern, at, size);
        if (number == 0) {
            ++at;
            continue;
        }
        lowest = number < lowest ? number : lowest;
        at += size;
    }
    if (lowest == 100) {
        return pattern;
    }
    std::string out;
    for (size_t at = 0; at < pattern.size();) {
        size_t size = 0;
        const unsigned number = placeholderModel(pattern, at, size);
        if (number == 0) {
            out += pattern[at++];
            continue;
        }
        out += number == lowest ? text : pattern.substr(at, size);
        at += size;
    }
    return out;
}

// The number constructor: value in base 2 to 36 (others count as 10), lower-case letters, a
// leading '-', padded with fill (0 = none) to width (capped at 4096); '0' fill goes after the
// sign, any other fill before it.
inline std::string numberModel(int value, char fill, unsigned width, int base) {
    if (base < 2 || base > 36) {
        base = 10;
    }
    const bool negative = value < 0;
    uint32_t magnitude =
        negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    std::string digits;
    do {
        const unsigned d = magnitude % static_cast<unsigned>(base);
        digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10));
        magnitude /= static_cast<unsigned>(base);
    } while (magnitude != 0);
    const std::string sign = negative ? "-" : "";
    if (width > 4096) {
        width = 4096;
    }
    const size_t used = sign.size() + digits.size();
    const std::string pad = fill != 0 && width > used ? std::string(width - used, fill) : "";
    return fill == '0' ? sign + pad + digits : pad + sign + digits;
}

} // namespace fuzz

#endif
