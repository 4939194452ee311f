// The random notifications of the storm and of the command check: a seed gives one stream,
// whatever compiler built tarn-host (the Windows build repeats the Linux build's runs), and the
// quote-free stream carries no single quote.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "check/notifications.h"

using namespace tarn_host;

namespace {

// FNV-1a over every field of the first notifications of a stream and a few paths between them.
struct Digest {
    uint64_t value = 1469598103934665603ull;

    void add(const void* data, size_t size) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            value = (value ^ bytes[i]) * 1099511628211ull;
        }
    }
    void add(const std::string& text) {
        add(text.data(), text.size());
        add("\0", 1);
    }
    void add(int32_t number) { add(&number, sizeof number); }
};

uint64_t streamDigest(uint64_t seed, bool quoteFree, std::string& allTexts) {
    RandomNotifications random(seed, quoteFree);
    Digest digest;
    for (int i = 0; i < 3000; ++i) {
        const Notification n = random.next();
        digest.add(static_cast<int32_t>(n.kind));
        for (int32_t number : {n.device, n.index, n.state, n.timer}) {
            digest.add(number);
        }
        for (const std::string* text : {&n.id, &n.event, &n.message, &n.text}) {
            digest.add(*text);
            allTexts += *text;
        }
        digest.add(n.record.data(), n.record.size());
        if (i % 60 == 0) {
            digest.add(random.path());
            digest.add(static_cast<int32_t>(random.below(1000)));
        }
    }
    return digest.value;
}

} // namespace

TEST(RandomNotifications, ASeedGivesTheSameStreamWithEveryCompiler) {
    // The figures were taken once; a compiler that evaluated the random draws of one
    // notification in another order would give another stream, and another digest.
    struct Case {
        uint64_t seed;
        bool quoteFree;
        uint64_t digest;
    };
    const Case cases[] = {
        {1, false, 0x39b7892cda51d5eaull},
        {42, true, 0xa24c923d636aa5deull},
        {18446744073709551615ull, false, 0x8bef989700171689ull},
    };
    for (const Case& c : cases) {
        std::string texts;
        EXPECT_EQ(streamDigest(c.seed, c.quoteFree, texts), c.digest)
            << "seed " << c.seed << std::hex << " digest 0x"
            << streamDigest(c.seed, c.quoteFree, texts);
        if (c.quoteFree) {
            EXPECT_EQ(texts.find('\''), std::string::npos) << "seed " << c.seed;
        }
    }
}
