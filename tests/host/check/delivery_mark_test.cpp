// The delivery mark: the text a crashing check's child sends about the delivery it fell over
// in, written by hand into a fixed buffer, for every kind and the extremes of a timer's id and
// of a kind; empty once the delivery has returned.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "check/delivery_mark.h"

using namespace tarn_host;

namespace {

void* word(intptr_t value) {
    return reinterpret_cast<void*>(value);
}

TEST(DeliveryMark, NamesTheKindInTheReportsWordsAndATimersId) {
    static char text[] = "GU 675";
    const struct {
        tarn_kind kind;
        void* data;
        const char* expected;
    } cases[] = {
        {KIND_STATE_REPORT, text, "delivering kind 1 (a state report)"},
        {KIND_CONTROL_EVENT, text, "delivering kind 2 (a control event)"},
        {KIND_SCRIPT_MESSAGE, text, "delivering kind 3 (a script message)"},
        {KIND_TIMER, word(7), "delivering kind 4 (a timer, id 7)"},
        {KIND_TIMER, word(0), "delivering kind 4 (a timer, id 0)"},
        {KIND_TIMER, word(-1), "delivering kind 4 (a timer, id -1)"},
        {KIND_TIMER, word(INT32_MIN), "delivering kind 4 (a timer, id -2147483648)"},
        {KIND_TIMER, word(INT32_MAX), "delivering kind 4 (a timer, id 2147483647)"},
        {KIND_RELEASE, nullptr, "delivering kind 5 (a hand-back)"},
        {KIND_6, nullptr, "delivering kind 6"},
        {KIND_7, text, "delivering kind 7"},
        {0, text, "delivering kind 0"},
        {8, nullptr, "delivering kind 8"},
        {INT32_MIN, nullptr, "delivering kind -2147483648"},
        {INT32_MAX, text, "delivering kind 2147483647"},
    };
    for (const auto& c : cases) {
        markDelivery(c.kind, c.data);
        EXPECT_EQ(std::string(deliveryText()), c.expected);
    }
    clearDelivery();
    EXPECT_EQ(std::string(deliveryText()), "");
}

} // namespace
