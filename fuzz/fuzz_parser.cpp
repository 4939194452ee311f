// Fuzz target: the message parser. Every input is one message text (up to its first NUL); the
// parse must hold its invariants (no null text pointer, unset ones at EMPTY_TEXT, every set one
// inside its own copy) and agree with the reference model piece by piece. The script-message
// view over it must read the same head and value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "tarn_message_parse.h"
#include "tarn_script_message.h"

namespace {

bool pointsInto(const char* pointer, const char* block, size_t size) {
    return pointer >= block && pointer <= block + size;
}

void checkParse(const char* input) {
    const std::string text = input != nullptr ? input : "";
    const fuzz::ParseModel model = fuzz::parseModel(text);
    const tarn_message_parse parse(input);

    FUZZ_CHECK(parse.subTokenCount >= 0 && parse.subTokenCount <= MAX_SUB_TOKENS,
               std::to_string(parse.subTokenCount));
    FUZZ_CHECK(static_cast<size_t>(parse.subTokenCount) == model.subTokens.size(),
               fuzz::shown(text));
    FUZZ_CHECK(parse.hasValue == (model.hasValue ? 1 : 0), fuzz::shown(text));
    FUZZ_CHECK(parse.head != nullptr && parse.value != nullptr, fuzz::shown(text));
    FUZZ_CHECK(parse.head == model.head, fuzz::shown(text));
    FUZZ_CHECK(parse.value == model.value, fuzz::shown(text));
    if (!parse.hasValue) {
        FUZZ_CHECK(parse.value == EMPTY_TEXT, fuzz::shown(text));
    }
    for (int i = 0; i < MAX_SUB_TOKENS; ++i) {
        const char* token = parse.subTokens[i];
        FUZZ_CHECK(token != nullptr, fuzz::shown(text));
        if (i < parse.subTokenCount) {
            FUZZ_CHECK(token == model.subTokens[static_cast<size_t>(i)],
                       "sub-token " + std::to_string(i) + " of " + fuzz::shown(text));
        } else {
            FUZZ_CHECK(token == EMPTY_TEXT, "sub-token " + std::to_string(i));
        }
    }

    if (text.empty()) {
        FUZZ_CHECK(parse.ownedCopy == nullptr, "a copy of the empty text");
        FUZZ_CHECK(parse.head == EMPTY_TEXT, "head of the empty text");
    } else {
        FUZZ_CHECK(parse.ownedCopy != nullptr, fuzz::shown(text));
        const char* copy = parse.ownedCopy;
        FUZZ_CHECK(std::string(copy, text.size() + 1) == model.cut + std::string(1, '\0'),
                   "the cut copy of " + fuzz::shown(text));
        FUZZ_CHECK(parse.head == copy, fuzz::shown(text));
        if (parse.hasValue) {
            FUZZ_CHECK(pointsInto(parse.value, copy, text.size()), fuzz::shown(text));
        }
        for (int i = 0; i < parse.subTokenCount; ++i) {
            FUZZ_CHECK(pointsInto(parse.subTokens[i], copy, text.size()), fuzz::shown(text));
        }
    }

    tarn_script_message message(&parse);
    FUZZ_CHECK(std::string(message.head()) == model.head, fuzz::shown(text));
    FUZZ_CHECK(std::string(message.value()) == model.value, fuzz::shown(text));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::keepReportChannel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        checkParse(nullptr);
        return 0;
    }
    // The host's texts end at their NUL; the bytes up to the first one are the message.
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkParse(text.c_str());
    return 0;
}
