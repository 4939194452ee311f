// What the parent keeps of a child's output: the beginning whole up to its limit, the end up to
// its limit, however the output comes in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "process/child_reading.h"

namespace tarn_host {
namespace {

// Output of the given length, each byte telling its position, so that a wrong cut shows.
std::string numberedOutput(size_t length) {
    std::string output;
    for (size_t at = 0; at < length; ++at) {
        output += static_cast<char>('a' + at % 23);
    }
    return output;
}

TEST(ChildReading, KeepsTheBeginningAndTheEndWhateverThePieces) {
    const size_t head = ChildReading::HEAD_KEPT;
    const size_t tail = ChildReading::OUTPUT_KEPT;
    struct Case {
        size_t length;
        size_t piece;
    } cases[] = {
        {0, 1},           {1, 1},
        {tail, 7},        {tail + 1, 4096},
        {2 * tail, 1},    {2 * tail + 1, 3},
        {head + 5, 1000}, {head * 4 + 13, 4096},
        {head * 4, 1},    {head * 4 + 13, head * 4 + 13},
    };
    for (const Case& c : cases) {
        const std::string output = numberedOutput(c.length);
        ChildReading reading;
        for (size_t at = 0; at < output.size(); at += c.piece) {
            const std::string piece = output.substr(at, c.piece);
            reading.takeOutput(piece.data(), piece.size());
        }
        ChildEnd end;
        reading.handOutputTo(end);
        const std::string where =
            "length " + std::to_string(c.length) + " in pieces of " + std::to_string(c.piece);
        EXPECT_EQ(end.outputHead, output.substr(0, head)) << where;
        EXPECT_EQ(end.outputTail, output.substr(output.size() - std::min(output.size(), tail)))
            << where;
    }
}

} // namespace
} // namespace tarn_host
