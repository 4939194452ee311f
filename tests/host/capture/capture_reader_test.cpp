// The capture reader on captures made by the capture module (tests/host/data/capture_*.tcap:
// a session of two kovalin instances closed cleanly, and a host that aborted inside "GS"), whole,
// cut at every byte, and damaged.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/capture_wording.h"
#include "tarn_capture_format.h"

namespace tarn_host {
namespace {

std::vector<unsigned char> fixture(const std::string& name) {
    std::ifstream in(std::string(TEST_DATA) + "/" + name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

struct Read {
    bool opened = false;
    std::string why;
    std::vector<CaptureCrossing> crossings;
    size_t events = 0;
    CaptureEnding ending;
};

Read readBytes(std::vector<unsigned char> bytes) {
    Read read;
    CaptureReader reader;
    read.opened = reader.openBytes(std::move(bytes), read.why);
    if (!read.opened) {
        return read;
    }
    CaptureEvent event;
    while (reader.next(event)) {
        ++read.events;
        if (auto* crossing = std::get_if<CaptureCrossing>(&event)) {
            read.crossings.push_back(*crossing);
        }
    }
    read.ending = reader.ending();
    return read;
}

TEST(CaptureReader, ReadsASessionWhole) {
    const Read read = readBytes(fixture("capture_session.tcap"));
    ASSERT_TRUE(read.opened) << read.why;
    EXPECT_TRUE(read.ending.closed);
    EXPECT_TRUE(read.ending.inFlight.empty());
    ASSERT_EQ(read.crossings.size(), 247u);
    const CaptureCrossing& factory = read.crossings.front();
    EXPECT_EQ(factory.side, CrossingSide::Factory);
    EXPECT_EQ(factory.text.bytes, "build");
    EXPECT_EQ(factory.instance, 1u);
    std::vector<std::string> lines;
    for (const CaptureCrossing& crossing : read.crossings) {
        EXPECT_TRUE(crossing.outcome.has_value()) << crossingLine(crossing, true);
        lines.push_back(crossingLine(crossing, true));
    }
    auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(">> @1 press \"Out_07\" event \"1\""));
    EXPECT_TRUE(has("   << @1 GS 675 7 1 1"));
    EXPECT_TRUE(has(">> @1 report 675 7 1"));
    EXPECT_TRUE(has(">> @1 timer 3"));
    EXPECT_TRUE(has(">> @2 kind6"));
    EXPECT_TRUE(has("   << @1 PS '1' 'build/kovalin.tarn_ui'  => loaded"));
    // The reply to a message, and the host handing it back with its text.
    for (const CaptureCrossing& crossing : read.crossings) {
        if (crossing.side == CrossingSide::Host && crossing.kind == 3) {
            ASSERT_TRUE(crossing.outcome->hasText);
            EXPECT_EQ(crossing.text.bytes, "return=all");
        }
        if (crossing.side == CrossingSide::Host && crossing.kind == 5) {
            EXPECT_NE(crossing.handedBack, 0u);
            EXPECT_FALSE(crossing.text.null);
        }
    }
}

TEST(CaptureReader, AHostThatDiedInsideACallEndsInsideIt) {
    const Read read = readBytes(fixture("capture_aborted.tcap"));
    ASSERT_TRUE(read.opened) << read.why;
    EXPECT_FALSE(read.ending.closed);
    ASSERT_EQ(read.ending.inFlight.size(), 2u);
    EXPECT_EQ(crossingLine(read.ending.inFlight[0], false), ">> press \"Out_07\" event \"1\"");
    EXPECT_EQ(crossingLine(read.ending.inFlight[1], false), "   << GS 675 7 1 1");
    EXPECT_EQ(endingText(read.ending),
              "the capture ends inside crossing 118 of @1 (<< GS 675 7 1 1): the process ended "
              "during that call");
}

// Cut at every byte (every step-th byte before the last 2 KiB): the reader never fails other
// than by ending, the crossings it reads are the first ones of the whole capture, and it says
// how it ends.
void cutEverywhere(const std::string& name, size_t step) {
    const std::vector<unsigned char> whole = fixture(name);
    ASSERT_FALSE(whole.empty());
    const Read full = readBytes(whole);
    ASSERT_TRUE(full.opened);
    for (size_t size = 0; size <= whole.size(); size += size + 2048 < whole.size() ? step : 1) {
        SCOPED_TRACE("cut at byte " + std::to_string(size));
        const Read cut = readBytes(std::vector<unsigned char>(whole.begin(), whole.begin() + size));
        if (!cut.opened) {
            EXPECT_FALSE(cut.why.empty());
            EXPECT_LT(size, 200u); // only a cut inside the section block
            continue;
        }
        ASSERT_LE(cut.crossings.size(), full.crossings.size());
        for (size_t i = 0; i < cut.crossings.size(); ++i) {
            ASSERT_EQ(cut.crossings[i].number, full.crossings[i].number);
            // Its return may lie beyond the cut; what crossed is the same.
            CaptureCrossing asCut = cut.crossings[i];
            CaptureCrossing asWhole = full.crossings[i];
            if (asCut.outcome) {
                ASSERT_EQ(crossingLine(asCut, true), crossingLine(asWhole, true));
            }
            asCut.outcome.reset();
            asWhole.outcome.reset();
            ASSERT_EQ(crossingLine(asCut, true), crossingLine(asWhole, true));
        }
        EXPECT_FALSE(endingText(cut.ending).empty());
        if (size < whole.size()) {
            EXPECT_FALSE(cut.ending.closed);
            EXPECT_TRUE(cut.ending.cut) << endingText(cut.ending);
        } else {
            EXPECT_EQ(endingText(cut.ending), endingText(full.ending));
        }
    }
}

TEST(CaptureReader, CutAtEveryByteOfASession) {
    cutEverywhere("capture_session.tcap", 7);
}

TEST(CaptureReader, CutAtEveryByteOfACaptureThatEndsInAFlight) {
    cutEverywhere("capture_aborted.tcap", 1);
}

// Bytes changed anywhere: the reader still ends, having read no more events than there are
// blocks' worth of bytes.
TEST(CaptureReader, DamagedBytesAreReadToAnEnd) {
    const std::vector<unsigned char> whole = fixture("capture_session.tcap");
    std::mt19937 random(20261213);
    for (int round = 0; round < 2000; ++round) {
        std::vector<unsigned char> bytes = whole;
        const int changes = 1 + round % 8;
        for (int i = 0; i < changes; ++i) {
            bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
        }
        const Read read = readBytes(bytes);
        if (read.opened) {
            EXPECT_LE(read.events, bytes.size() / 12 + 2);
            EXPECT_FALSE(endingText(read.ending).empty());
        }
    }
}

TEST(CaptureReader, WhatIsNoCaptureIsSaid) {
    std::vector<unsigned char> section = fixture("capture_session.tcap");
    section.resize(200);
    std::vector<unsigned char> newer = section;
    newer[8] = 3; // major version 3
    std::vector<unsigned char> older = section;
    older[8] = 1; // major version 1: texts padded, two blocks a call
    std::vector<unsigned char> lengths = section;
    lengths[4] = 13; // a length that is no multiple of 4
    const struct {
        std::vector<unsigned char> bytes;
        std::string why;
    } cases[] = {
        {{}, "the file is empty"},
        {{'T', 'C', 'A', 'P'}, "the file ends inside the piece's first block"},
        {std::vector<unsigned char>(64, 'x'),
         "this is no capture piece (it does not begin with a section block)"},
        {newer, "the piece is of format version 3, which this reader does not read (it reads "
                "version 2)"},
        {older, "the piece is of format version 1, which this reader does not read (it reads "
                "version 2)"},
        {lengths, "the piece's section block has a bad length (13)"},
    };
    for (const auto& c : cases) {
        const Read read = readBytes(c.bytes);
        EXPECT_FALSE(read.opened);
        EXPECT_EQ(read.why, c.why);
    }
}

} // namespace
} // namespace tarn_host
