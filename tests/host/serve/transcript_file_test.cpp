// serve's transcript file: the header and the lines appended, read back in pieces as a download
// reads them while the host goes on appending, and kept out of memory.
#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <thread>

#include "emulator/transcript.h"
#include "serve/transcript_file.h"

#if defined(__SANITIZE_ADDRESS__)
// TEST_ASAN is set from GCC's sanitizer macro or from Clang's feature check. With it, heapInUse
// reads the sanitizer's own allocation count instead of mallinfo2.
#define TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ASAN 1
#endif
#endif
#ifdef TEST_ASAN
// The sanitizer runtime defines this function; it is declared here by hand because no header is
// included for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace tarn_host;

namespace {

// Bytes in use on the heap of this process.
long long heapInUse() {
#ifdef TEST_ASAN
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    // uordblks is glibc's count of bytes in chunks currently allocated.
    return static_cast<long long>(mallinfo2().uordblks);
#endif
}

// The bytes [0, size) read back in pieces of piece bytes.
std::string readInPieces(const TranscriptFile& file, uint64_t size, size_t piece) {
    std::string out;
    std::string buffer(piece, '\0');
    while (out.size() < size) {
        // The last piece is cut short: a size of 10 read in pieces of 4 gives reads of 4, 4 and
        // then 2.
        const size_t want = std::min<uint64_t>(piece, size - out.size());
        const size_t got = file.read(out.size(), buffer.data(), want);
        // A read that returns nothing ends the loop, so a file shorter than size yields a shorter
        // string instead of looping forever.
        if (got == 0) {
            break;
        }
        out.append(buffer.data(), got);
    }
    return out;
}

} // namespace

TEST(TranscriptFile, HoldsTheHeaderAndEveryLineAppendedReadBackInPieces) {
    TranscriptFile file;
    const std::string header = std::string(TRANSCRIPT_HEADER) + "\n";
    std::string why;
    // A new file already holds the header line. end returns the size as an optional value, with
    // why set when it fails.
    ASSERT_EQ(file.end(why), header.size()) << why;
    EXPECT_EQ(file.text(), header);

    std::string expected = header;
    // The empty line checks that a blank line is still written as a newline of its own.
    for (const char* line : {">> create '<resources>'", "<< GR 675 1 64", "", "<< AS"}) {
        file.append(line);
        expected += std::string(line) + "\n";
    }
    ASSERT_EQ(file.end(why), expected.size()) << why;
    // Pieces of 1 and 7 bytes split lines across reads, and a 4096-byte piece takes everything in
    // one read.
    for (size_t piece : {1, 7, 64, 4096}) {
        EXPECT_EQ(readInPieces(file, expected.size(), piece), expected) << piece;
    }
    // A read at the ended size returns 0, which is what stops readInPieces.
    EXPECT_EQ(file.read(expected.size(), why.data(), 1), 0u);
}

TEST(TranscriptFile, ADownloadReadsWhatWasEndedWhileTheHostAppendsMore) {
    TranscriptFile file;
    for (int i = 0; i < 1000; ++i) {
        file.append("<< TP 'text=" + std::to_string(i) + "' '1' 'Out_01'");
    }
    std::string why;
    const auto size = file.end(why);
    ASSERT_TRUE(size) << why;
    // text() may hold more than the ended size, so before is cut to size.
    const std::string before = file.text().substr(0, *size);

    std::string downloaded;
    // The download reads only up to the size taken before the appends begin. It must therefore
    // return exactly before, even while the main thread appends 100000 lines at the same time.
    std::thread download([&] { downloaded = readInPieces(file, *size, 100); });
    for (int i = 0; i < 100000; ++i) {
        file.append("<< GS 675 7 1 1");
    }
    download.join();
    EXPECT_EQ(downloaded, before);
    const auto later = file.end(why);
    ASSERT_TRUE(later) << why;
    // Each appended line adds its text plus one newline, 16 bytes for this line.
    EXPECT_EQ(*later, *size + 100000 * std::string("<< GS 675 7 1 1\n").size());
}

TEST(TranscriptFile, KeepsTheTrafficOutOfMemory) {
    TranscriptFile file;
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
    // 400000 lines of 51 bytes make about 20 MB of transcript. The heap may grow by less than 1
    // MiB, so the lines must not be kept in memory.
    EXPECT_LT(heapInUse() - before, 1 << 20) << "the heap grew with the transcript";
}
