// Guarded memory and the safe reading of texts a script hands over.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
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

// A block is usable only with its guard page in place: where the system refuses the protection
// (here: when the process runs out of memory mappings, which each guard page splits), the
// block says so, and a check cannot pass on memory that was never protected.
TEST(GuardedBlock, IsUsableOnlyWithItsGuardPageInPlace) {
    size_t mappings = 0;
    std::ifstream("/proc/sys/vm/max_map_count") >> mappings;
    if (mappings == 0 || mappings > 1000000) {
        GTEST_SKIP() << "skipped: the number of memory mappings a process may have is unknown "
                        "or too large to run out of here ("
                     << mappings << ")";
    }
    // Every block is made in place, with no allocation in the loop, so that nothing else needs
    // a mapping while there are none left.
    const size_t most = mappings / 2 + 1000;
    std::unique_ptr<std::optional<tarn_host::GuardedBlock>[]> blocks(
        new std::optional<tarn_host::GuardedBlock>[most]);
    size_t made = 0, refused = 0, unguarded = 0;
    for (size_t i = 0; i < most && refused < 10; ++i) {
        std::optional<tarn_host::GuardedBlock>& block = blocks[i];
        block.emplace(16);
        if (!block->ok()) {
            ++refused;
            block.reset();
            continue;
        }
        ++made;
        std::memset(block->data(), 'x', 16);
        unguarded += tarn_host::safeTextLength(block->data(), 1 << 20).has_value();
    }
    blocks.reset();
    EXPECT_EQ(unguarded, 0u) << "of " << made << " blocks said to be usable";
    if (refused == 0) {
        GTEST_SKIP() << "skipped: " << made << " blocks were all granted; the system's refusal "
                     << "could not be provoked";
    }
}
