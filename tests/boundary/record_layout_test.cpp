// Records built as raw bytes at the host's offsets reach the views unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tarn_control_event.h"
#include "tarn_state_report.h"

namespace {

// Checks that tarn_state_report and tarn_control_event read each field from a record laid out byte
// by byte at the host's offsets, that null pointers read as empty texts or 0, and that accessors
// hand back copies. Each test fills a buffer with a filler byte, writes fields at fixed offsets
// through put, wraps the buffer in a view and compares the accessors' results.
constexpr size_t kPointer = sizeof(void*);

// memcpy lets the offset be unaligned for T; a string literal deduces T as const char*, so the
// pointer itself is stored, not its characters.
template <typename T> void put(unsigned char* record, size_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof value);
}

TEST(RecordLayout, StateReportFieldsAtTheirOffsets) {
    alignas(8) unsigned char record[16];
    // The filler fills bytes 4 to 7, so a view that read index from offset 4 would get filler
    // instead of -3.
    std::memset(record, 0xA5, sizeof record);
    put<int32_t>(record, 0, 675);
    put<int32_t>(record, 8, -3);
    put<int32_t>(record, 12, INT32_MIN);
    tarn_state_report view(record);
    EXPECT_EQ(view.device(), 675);
    EXPECT_EQ(view.index(), -3);
    EXPECT_EQ(view.state(), INT32_MIN);
}

TEST(RecordLayout, ControlEventFieldsAtTheirOffsets) {
    // host words, event, id, message: 0, 4, 8, 12, 16 with 4-byte pointers; 0, 4, 8, 16, 24
    // with 8-byte pointers.
    const size_t eventAt = 8;
    // With 8-byte pointers: event at 8, id at 16, message at 24.
    const size_t idAt = eventAt + kPointer;
    const size_t messageAt = idAt + kPointer;
    alignas(8) unsigned char parse[sizeof(tarn_message_parse)];
    std::memset(parse, 0, sizeof parse);
    const char* head = "alarm";
    const char* value = "3";
    put(parse, 0, head);
    // The value pointer follows head and MAX_SUB_TOKENS sub-token pointers, at kPointer * (1 +
    // MAX_SUB_TOKENS).
    put(parse, kPointer + MAX_SUB_TOKENS * kPointer, value);

    alignas(8) unsigned char record[8 + 3 * sizeof(void*)];
    std::memset(record, 0x5A, sizeof record);
    put(record, eventAt, "1");
    put(record, idAt, "ActionAll");
    put(record, messageAt, static_cast<const void*>(parse));
    tarn_control_event view(record);
    EXPECT_STREQ(view.event(), "1");
    EXPECT_STREQ(view.id(), "ActionAll");
    EXPECT_STREQ(view.messageHead(), "alarm");
    EXPECT_STREQ(view.messageValue(), "3");
}

TEST(RecordLayout, NullPointersFromABrokenHostReadAsEmptyTexts) {
    tarn_control_event_record record{};
    tarn_control_event view(&record);
    EXPECT_STREQ(view.event(), "");
    EXPECT_STREQ(view.id(), "");
    EXPECT_STREQ(view.messageHead(), "");
    EXPECT_STREQ(view.messageValue(), "");

    alignas(8) unsigned char parse[sizeof(tarn_message_parse)];
    std::memset(parse, 0, sizeof parse); // head and value null
    // A message whose head and value pointers are null reads as empty too.
    record.message = reinterpret_cast<const tarn_message_parse*>(parse);
    EXPECT_STREQ(view.messageHead(), "");
    EXPECT_STREQ(view.messageValue(), "");

    tarn_control_event none(nullptr);
    EXPECT_STREQ(none.id(), "");
    tarn_state_report noReport(nullptr);
    EXPECT_EQ(noReport.device(), 0);
}

TEST(RecordLayout, AccessorsReturnIndependentCopies) {
    char id[] = "Out_07";
    tarn_control_event_record record{};
    record.id = id;
    tarn_control_event view(&record);
    tarn_string first = view.id();
    tarn_string second = view.id();
    // The copies taken before keep "Out_07", while a new call sees "Out_97": each call copies the
    // record's text at that moment.
    id[4] = '9';
    EXPECT_STREQ(first, "Out_07");
    EXPECT_STREQ(second, "Out_07");
    EXPECT_STREQ(view.id(), "Out_97");
}

} // namespace
