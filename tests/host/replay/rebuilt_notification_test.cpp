// The records replay hands a module, made again from captured crossings: every field as the
// capture decoded it, null where the real host gave null, texts and parses of replay's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "replay/rebuilt_notification.h"
#include "tarn_kind.h"
#include "tarn_message_parse.h"
#include "tarn_records.h"

namespace tarn_host {
namespace {

CaptureText text(const std::string& bytes) {
    return CaptureText{bytes, static_cast<uint32_t>(bytes.size()), false};
}

CaptureCrossing notification(int32_t kind) {
    CaptureCrossing c;
    c.side = CrossingSide::Host;
    c.kind = kind;
    return c;
}

TEST(RebuiltNotification, AStateReportHasTheCapturedFieldsOrIsNull) {
    CaptureCrossing c = notification(KIND_STATE_REPORT);
    c.words[0] = 675;
    c.words[1] = 99;
    c.words[2] = 7;
    c.words[3] = 3;
    const RebuiltNotification rebuilt(c);
    const auto* record = static_cast<const tarn_state_report_record*>(rebuilt.data());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->device, 675);
    EXPECT_EQ(record->hostWord, 99);
    EXPECT_EQ(record->index, 7);
    EXPECT_EQ(record->state, 3);
    c.recordNull = true;
    EXPECT_EQ(RebuiltNotification(c).data(), nullptr);
}

TEST(RebuiltNotification, AControlEventKeepsItsTextsAndItsParseAsTheRecordHeldThem) {
    CaptureCrossing c = notification(KIND_CONTROL_EVENT);
    c.words[0] = 12;
    c.event = text("1");
    c.id = text("ActionAll");
    c.head = text("alarm");
    c.subTokens = {text("a"), text("")};
    c.subTokenCount = 2;
    c.hasValue = true;
    c.value = text("3");
    const RebuiltNotification rebuilt(c);
    const auto* record = static_cast<const tarn_control_event_record*>(rebuilt.data());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->hostWord0, 12);
    EXPECT_STREQ(record->event, "1");
    EXPECT_STREQ(record->id, "ActionAll");
    ASSERT_NE(record->message, nullptr);
    EXPECT_STREQ(record->message->head, "alarm");
    EXPECT_EQ(record->message->subTokenCount, 2);
    EXPECT_STREQ(record->message->subTokens[0], "a");
    EXPECT_STREQ(record->message->subTokens[1], "");
    EXPECT_STREQ(record->message->subTokens[31], ""); // never a null the script would follow
    EXPECT_TRUE(record->message->hasValue);
    EXPECT_STREQ(record->message->value, "3");

    // What the real host gave null stays null; a count beyond the sub-tokens stays as it was.
    c.id = CaptureText{};
    c.value = CaptureText{};
    c.subTokenCount = 40;
    const RebuiltNotification odd(c);
    const auto* oddRecord = static_cast<const tarn_control_event_record*>(odd.data());
    EXPECT_EQ(oddRecord->id, nullptr);
    EXPECT_EQ(oddRecord->message->value, nullptr);
    EXPECT_EQ(oddRecord->message->subTokenCount, 40);
    c.messageNull = true;
    const RebuiltNotification noParse(c);
    EXPECT_EQ(static_cast<const tarn_control_event_record*>(noParse.data())->message, nullptr);
}

TEST(RebuiltNotification, MessagesTimersAndRecordsNobodyReads) {
    CaptureCrossing message = notification(KIND_SCRIPT_MESSAGE);
    message.text = text("return=all");
    const RebuiltNotification rebuilt(message);
    EXPECT_STREQ(static_cast<const char*>(rebuilt.data()), "return=all");
    message.text = CaptureText{};
    EXPECT_EQ(RebuiltNotification(message).data(), nullptr);

    CaptureCrossing timer = notification(KIND_TIMER);
    timer.data = 0xFFFFFFFFu; // timer -1 of a 32-bit host
    EXPECT_EQ(static_cast<int32_t>(reinterpret_cast<uintptr_t>(RebuiltNotification(timer).data())),
              -1);

    // The captured pointer is the other process's: replay hands a zeroed record of its own.
    CaptureCrossing six = notification(KIND_6);
    six.data = 0x7f0012345678u;
    const RebuiltNotification unread(six);
    ASSERT_NE(unread.data(), nullptr);
    EXPECT_NE(reinterpret_cast<uintptr_t>(unread.data()), six.data);
    const char zeros[16] = {};
    EXPECT_EQ(std::memcmp(unread.data(), zeros, sizeof zeros), 0);
    six.data = 0;
    EXPECT_EQ(RebuiltNotification(six).data(), nullptr);
}

} // namespace
} // namespace tarn_host
