// The transcript writer: serve's temporary file, its header and the lines appended, read back in
// pieces as a download reads them while the host goes on appending, and kept out of memory; run's
// file, which names the bytes that something else wrote into it.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "emulator/transcript.h"
#include "session/transcript_writer.h"

#if defined(__SANITIZE_ADDRESS__)
#define TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ASAN 1
#endif
#endif
#ifdef TEST_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace tarn_host;

namespace {

// Bytes in use on the heap of this process.
long long heapInUse() {
#ifdef TEST_ASAN
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<long long>(mallinfo2().uordblks);
#endif
}

// The bytes [0, size) read back in pieces of piece bytes.
std::string readInPieces(const TranscriptWriter& file, uint64_t size, size_t piece) {
    std::string out;
    std::string buffer(piece, '\0');
    while (out.size() < size) {
        const size_t want = std::min<uint64_t>(piece, size - out.size());
        const size_t got = file.read(out.size(), buffer.data(), want);
        if (got == 0) {
            break;
        }
        out.append(buffer.data(), got);
    }
    return out;
}

} // namespace

TEST(TranscriptWriter, HoldsTheHeaderAndEveryLineAppendedReadBackInPieces) {
    std::unique_ptr<TranscriptWriter> kept = TranscriptWriter::temporary();
    TranscriptWriter& file = *kept;
    const std::string header = std::string(TRANSCRIPT_HEADER) + "\n";
    std::string why;
    ASSERT_EQ(file.end(why), header.size()) << why;
    EXPECT_EQ(file.text(), header);

    std::string expected = header;
    for (const char* line : {">> create '<resources>'", "<< GR 675 1 64", "", "<< AS"}) {
        file.append(line);
        expected += std::string(line) + "\n";
    }
    ASSERT_EQ(file.end(why), expected.size()) << why;
    for (size_t piece : {1, 7, 64, 4096}) {
        EXPECT_EQ(readInPieces(file, expected.size(), piece), expected) << piece;
    }
    EXPECT_EQ(file.read(expected.size(), why.data(), 1), 0u);
}

TEST(TranscriptWriter, ADownloadReadsWhatWasEndedWhileTheHostAppendsMore) {
    std::unique_ptr<TranscriptWriter> kept = TranscriptWriter::temporary();
    TranscriptWriter& file = *kept;
    for (int i = 0; i < 1000; ++i) {
        file.append("<< TP 'text=" + std::to_string(i) + "' '1' 'Out_01'");
    }
    std::string why;
    const auto size = file.end(why);
    ASSERT_TRUE(size) << why;
    const std::string before = file.text().substr(0, *size);

    std::string downloaded;
    std::thread download([&] { downloaded = readInPieces(file, *size, 100); });
    for (int i = 0; i < 100000; ++i) {
        file.append("<< GS 675 7 1 1");
    }
    download.join();
    EXPECT_EQ(downloaded, before);
    const auto later = file.end(why);
    ASSERT_TRUE(later) << why;
    EXPECT_EQ(*later, *size + 100000 * std::string("<< GS 675 7 1 1\n").size());
}

TEST(TranscriptWriter, KeepsTheTrafficOutOfMemory) {
    std::unique_ptr<TranscriptWriter> kept = TranscriptWriter::temporary();
    TranscriptWriter& file = *kept;
    const std::string line(50, 'x');
    const long long before = heapInUse();
    constexpr int LINES = 400000; // 20 MB of transcript
    for (int i = 0; i < LINES; ++i) {
        file.append(line);
    }
    std::string why;
    const auto size = file.end(why);
    ASSERT_TRUE(size) << why;
    EXPECT_GT(*size, uint64_t(LINES) * (line.size() + 1));
    EXPECT_LT(heapInUse() - before, 1 << 20) << "the heap grew with the transcript";
}

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// run's --record file: every line is in the file as soon as it is appended (a script that ends
// the process leaves it whole up to there), and bytes that others wrote into it are found.
TEST(TranscriptWriter, WritesRunsFileALineAtATimeAndFindsWhatOthersWroteIntoIt) {
    const std::string path = std::string(TEST_OUT) + "/writer.transcript";
    std::string why;
    std::unique_ptr<TranscriptWriter> file = TranscriptWriter::create(path, why);
    ASSERT_TRUE(file) << why;
    file->append(">> create \"<resources>\"");
    const std::string expected = std::string(TRANSCRIPT_HEADER) + "\n>> create \"<resources>\"\n";
    EXPECT_EQ(fileText(path), expected);
    EXPECT_EQ(file->written(), expected.size());
    ASSERT_TRUE(file->close(why)) << why;
    ASSERT_TRUE(file->found());
    EXPECT_EQ(*file->found(), expected.size());

    std::unique_ptr<TranscriptWriter> spoiled = TranscriptWriter::create(path, why);
    ASSERT_TRUE(spoiled) << why;
    spoiled->append("<< AS");
    std::FILE* other = std::fopen(path.c_str(), "ab");
    ASSERT_NE(other, nullptr);
    std::fputs("garbage\n", other);
    std::fclose(other);
    ASSERT_TRUE(spoiled->close(why)) << why;
    ASSERT_TRUE(spoiled->found());
    EXPECT_EQ(*spoiled->found(), spoiled->written() + 8);
}

TEST(TranscriptWriter, AFileThatCannotBeWrittenIsAResult) {
    std::string why;
    EXPECT_FALSE(TranscriptWriter::create(TEST_OUT, why));
    EXPECT_EQ(why, "it is a folder");
    EXPECT_FALSE(TranscriptWriter::create(std::string(TEST_OUT) + "/no/such/folder/x", why));
    EXPECT_FALSE(why.empty());
}
