#include "tarn_message_parse.h"

#include "tarn_platform.h"

const char EMPTY_TEXT[1] = {'\0'};

tarn_message_parse::tarn_message_parse(const char* text)
    : head(EMPTY_TEXT), value(EMPTY_TEXT), subTokenCount(0), hasValue(0), fill{0, 0, 0},
      ownedCopy(nullptr) {
    for (int i = 0; i < MAX_SUB_TOKENS; ++i) {
        subTokens[i] = EMPTY_TEXT;
    }
    const size_t length = tarn_platform_text_length(text);
    if (length == 0) {
        return;
    }
    char* copy = static_cast<char*>(tarn_platform_alloc(length + 1));
    if (copy == nullptr) {
        return; // no memory: the message reads as empty
    }
    tarn_platform_copy(copy, text, length);
    copy[length] = '\0';
    ownedCopy = copy;

    // Cut in place: every processed separator becomes a NUL and the pieces are pointers into
    // the copy. The sub-token limit is tested before a character is looked at, so the last
    // sub-token keeps whatever follows it, separators included.
    for (size_t position = 0; position < length; ++position) {
        if (subTokenCount >= MAX_SUB_TOKENS) {
            break;
        }
        const char c = copy[position];
        if (c == '.') {
            copy[position] = '\0';
            subTokens[subTokenCount] = copy + position + 1;
            ++subTokenCount;
        } else if (c == '=') {
            copy[position] = '\0';
            hasValue = 1;
            value = copy + position + 1;
            break;
        }
    }
    head = copy;
}

tarn_message_parse::~tarn_message_parse() {
    tarn_platform_free(ownedCopy);
}
