// tarn_message_parse: a message text cut into a head, up to 32 dotted sub-tokens and a value.
//
// "head.sub1.sub2=value": the head is the text before the first '.' or '='; each '.' starts a
// sub-token; the first '=' starts the value, which runs to the end of the text. The parse makes
// one copy of the text (ownedCopy), writes a NUL over each separator it processes and points
// into the copy, so the pieces are never copied again. Once 32 sub-tokens are taken nothing is
// split any more: the last one runs to the end of the text and no value is recorded.
//
// No text pointer is ever null: every unset one points at EMPTY_TEXT. A null or empty text
// gives the empty record and allocates nothing. Out of memory for the copy gives the empty
// record too.
//
// Layout: shared in memory with the host (a host attaches one to every control event), so the
// field order is fixed and checked below for 4-byte and 8-byte pointers. A parse made by the
// component owns ownedCopy and frees it when destroyed; one attached by the host belongs to
// the host. A parse is neither copied nor assigned.
#ifndef TARN_MESSAGE_PARSE_H
#define TARN_MESSAGE_PARSE_H

#include <stddef.h>
#include <stdint.h>

constexpr int MAX_SUB_TOKENS = 32;

// The one shared empty text at which every unset text pointer of a parse points.
extern const char EMPTY_TEXT[1];

struct tarn_message_parse {
    explicit tarn_message_parse(const char* text);
    ~tarn_message_parse();
    tarn_message_parse(const tarn_message_parse&) = delete;
    tarn_message_parse& operator=(const tarn_message_parse&) = delete;

    const char* head;
    const char* subTokens[MAX_SUB_TOKENS];
    const char* value;
    int32_t subTokenCount;
    uint8_t hasValue;
    uint8_t fill[3];
    char* ownedCopy;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(tarn_message_parse, head) == 0, "message parse layout");
static_assert(offsetof(tarn_message_parse, subTokens) == 4, "message parse layout");
static_assert(offsetof(tarn_message_parse, value) == 132, "message parse layout");
static_assert(offsetof(tarn_message_parse, subTokenCount) == 136, "message parse layout");
static_assert(offsetof(tarn_message_parse, hasValue) == 140, "message parse layout");
static_assert(offsetof(tarn_message_parse, ownedCopy) == 144, "message parse layout");
static_assert(sizeof(tarn_message_parse) == 148, "message parse layout");
#else
static_assert(offsetof(tarn_message_parse, head) == 0, "message parse layout");
static_assert(offsetof(tarn_message_parse, subTokens) == 8, "message parse layout");
static_assert(offsetof(tarn_message_parse, value) == 264, "message parse layout");
static_assert(offsetof(tarn_message_parse, subTokenCount) == 272, "message parse layout");
static_assert(offsetof(tarn_message_parse, hasValue) == 276, "message parse layout");
static_assert(offsetof(tarn_message_parse, ownedCopy) == 280, "message parse layout");
static_assert(sizeof(tarn_message_parse) == 288, "message parse layout");
#endif

#endif
