// Guarded memory and the safe reading of texts a script hands over.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "check/guarded_memory.h"

TEST(SafeTextLength, ReadsOnlyReadableMemory) {
    tarn_host::GuardedBlock block(16);
    ASSERT_TRUE(block.ok());
    char* text = reinterpret_cast<char*>(block.data());
    std::memset(text, 'x', 16); // no NUL before the guard page
    EXPECT_EQ(tarn_host::safeTextLength(text, 1 << 20), std::nullopt);
    text[5] = '\0';
    EXPECT_EQ(tarn_host::safeTextLength(text, 1 << 20), std::optional<size_t>(5));
    EXPECT_EQ(tarn_host::safeTextLength(text, 4), std::nullopt); // longer than the limit
    EXPECT_EQ(tarn_host::safeTextLength(nullptr, 10), std::nullopt);
    EXPECT_EQ(tarn_host::safeTextLength(tarn_host::unreadablePointer(), 10), std::nullopt);
    block.noAccess();
    EXPECT_EQ(tarn_host::safeTextLength(text, 1 << 20), std::nullopt);
    // A text that runs over many pages is read whole.
    std::string long_text(3 * 4096 + 17, 'y');
    EXPECT_EQ(tarn_host::safeTextLength(long_text.c_str(), 1 << 20),
              std::optional<size_t>(long_text.size()));
}
