// Replay in the process itself, on kovalin.so and the captures of tests/host/data/: a session
// replays with no difference, also with another resource path; a capture changed at one
// crossing stops the replay there, naming it, and nothing more of the module is called; a
// capture that ends inside a call is played up to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_cursor.h"
#include "module/script_module.h"
#include "replay/replay_host.h"
#include "replay/replay_report.h"

namespace tarn_host {
namespace {

// TEST_DATA is the fixtures' directory; a file that cannot be opened reads as no bytes.
std::vector<unsigned char> fixture(const std::string& name) {
    std::ifstream in(std::string(TEST_DATA) + "/" + name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The bytes with the first `from` replaced by `to`, of the same length.
std::vector<unsigned char> edited(std::vector<unsigned char> bytes, const std::string& from,
                                  const std::string& to) {
    // Only the first match is replaced, by writing to's bytes over it in place, which is why from
    // and to must be of one length.
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    // A pattern that is not found fails the test, and the bytes come back unchanged.
    EXPECT_NE(at, bytes.end()) << from;
    if (at != bytes.end()) {
        std::copy(to.begin(), to.end(), at);
    }
    return bytes;
}

// status stays -1 when the module could not be opened and nothing was played.
struct Replayed {
    int status = -1;
    std::vector<int> stops; // the statuses the stop hook was called with
    std::string output;
    size_t played = 0;
};

// The capture is opened from memory and the module from KOVALIN_MODULE, and the report goes to a
// temporary file that is read back whole after the replay.
Replayed replayBytes(std::vector<unsigned char> bytes,
                     std::optional<std::string> resources = std::nullopt) {
    Replayed replayed;
    CaptureCursor cursor;
    std::string why;
    EXPECT_TRUE(cursor.openBytes(std::move(bytes), why)) << why;
    std::string error;
    std::unique_ptr<ScriptModule> module = openModule(KOVALIN_MODULE, error);
    EXPECT_TRUE(module) << error;
    if (!module) {
        return replayed;
    }
    std::FILE* out = std::tmpfile();
    {
        ReplayReport report(out);
        ReplayHost::Setup setup;
        setup.resources = std::move(resources);
        // The stop hook records each status it is called with, so a test can check that it was
        // called once or not at all.
        setup.stop = [&replayed](int status) { replayed.stops.push_back(status); };
        ReplayHost host(cursor, *module, std::move(setup), report);
        replayed.status = host.play();
        // playedCount is read while the report still exists.
        replayed.played = report.playedCount();
    }
    std::rewind(out);
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
        replayed.output.append(buffer, got);
    }
    std::fclose(out);
    return replayed;
}

bool has(const std::string& text, const std::string& line) {
    return text.find(line) != std::string::npos;
}

// Another resource path must change nothing: both runs play all 247 crossings with status 0 and
// never call the stop hook.
TEST(ReplayHost, ASessionReplaysWithNoDifference) {
    for (const std::optional<std::string>& resources :
         {std::optional<std::string>(), std::optional<std::string>("/some/where else")}) {
        SCOPED_TRACE(resources.value_or("the captured path"));
        const Replayed replayed = replayBytes(fixture("capture_session.tcap"), resources);
        EXPECT_EQ(replayed.status, 0);
        EXPECT_TRUE(replayed.stops.empty());
        EXPECT_EQ(replayed.played, 247u);
        EXPECT_TRUE(has(replayed.output, "tarn-host: 247 crossings replayed, no difference; the "
                                         "capture was closed cleanly\n"))
            << replayed.output;
    }
}

TEST(ReplayHost, ACrossingChangedStopsTheReplayThereNamingIt) {
    struct Case {
        const char* from; // in the capture's bytes
        const char* to;
        const char* captured; // the lines the report shows
        const char* module;
    };
    // Each edit changes one crossing in the capture, first the last number of a GS the module
    // sends, then a text of the script's reply, while the module still does what it did, so the
    // report shows both sides of the crossing.
    const Case cases[] = {
        {"GS 675 7 1 1", "GS 675 7 1 0", "  the capture holds:  << @1 GS 675 7 1 0\n",
         "  the module did:     << @1 GS 675 7 1 1\n"},
        {"return=all", "return=alk", "  the capture holds:  << @1 reply \"myParam=\"",
         "  the module did:     << @1 reply null\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const Replayed replayed =
            replayBytes(edited(fixture("capture_session.tcap"), c.from, c.to));
        // A difference gives status 1 and a single call of the stop hook with 1, and the report
        // names the crossing and the first difference, never "no difference".
        EXPECT_EQ(replayed.status, 1);
        EXPECT_EQ(replayed.stops, std::vector<int>{1});
        EXPECT_TRUE(has(replayed.output, "tarn-host replay: the module differs from the capture at "
                                         "crossing "))
            << replayed.output;
        EXPECT_TRUE(has(replayed.output, c.captured)) << replayed.output;
        EXPECT_TRUE(has(replayed.output, c.module)) << replayed.output;
        EXPECT_TRUE(has(replayed.output, "then the first difference at crossing "));
        EXPECT_FALSE(has(replayed.output, "no difference"));
    }
}

TEST(ReplayHost, ACaptureThatEndsInsideACallIsPlayedUpToIt) {
    // The aborted capture still ends with status 0, yet the stop hook is called once with 0, and
    // the report names the GS call inside which the capture ends.
    const Replayed replayed = replayBytes(fixture("capture_aborted.tcap"));
    EXPECT_EQ(replayed.status, 0);
    EXPECT_EQ(replayed.stops, std::vector<int>{0});
    EXPECT_TRUE(has(replayed.output, "inside which the capture ends (<< GS 675 7 1 1): the host's "
                                     "process ended during that call; no difference up to there"))
        << replayed.output;
}

} // namespace
} // namespace tarn_host
