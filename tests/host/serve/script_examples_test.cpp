// The examples serve's page offers for the script it serves: the entries of a "_commands" reply,
// and a whole session's snapshot for a script unlike kovalin (its own control ids and messages),
// for kovalin, and for scripts that answer nothing, crash, hang or leave a process behind when
// asked, none of which harms the session or leaves anything running.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "serve/host_session.h"
#include "serve/live_feed.h"
#include "serve/page_feed.h"
#include "serve/script_examples.h"
#include "session/session.h"

using namespace tarn_host;
using nlohmann::json;
using Strings = std::vector<std::string>;

namespace {

const std::string COMMANDS_MODULE = std::string(TEST_MODULES) + "/commands_script.so";

// The snapshot's examples of a session of module with resources; the snapshot whole in state.
json examplesOf(const std::string& module, const std::string& resources, json* state = nullptr) {
    std::string error;
    Session session;
    SessionSetup setup;
    setup.module = module;
    setup.resources = resources;
    setup.quiet = true;
    EXPECT_TRUE(session.open(setup, error)) << error;
    if (!error.empty()) {
        return json();
    }
    LiveFeed feed(1000);
    PageFeed pages(session, feed);
    HostSession host(session, pages);
    EXPECT_TRUE(host.create());
    json snapshot = json::parse(pages.snapshot());
    EXPECT_TRUE(snapshot["alive"]) << "asking for the examples cost the session its script";
    host.finish();
    if (state != nullptr) {
        *state = snapshot;
    }
    return snapshot["examples"];
}

// Whether process pid is gone (or a zombie, ended and waiting for its parent).
bool gone(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

struct Environment {
    Environment(const char* name, const std::string& value) : name_(name) {
        setenv(name, value.c_str(), 1);
    }
    ~Environment() { unsetenv(name_); }
    const char* name_;
};

} // namespace

TEST(ScriptExamples, TakesTheEntriesOfACommandsReply) {
    struct Case {
        std::string reply;
        Strings entries;
    };
    const Case cases[] = {
        {"myParam=[value]", {"myParam=[value]"}},
        {"a=1\nb=2,c=3", {"a=1", "b=2", "c=3"}},
        {"  a=1 \r\n\n\t\n a=1", {"a=1"}}, // trimmed, blank lines dropped, each once
        {"", {}},
        {",\n,", {}},
        {"ok=1\n\xE2\x80\xAE"
         "evil=1\nbell\x07=1\nbad\xFF=1\nz=[\xC3\xBC]",
         {"ok=1", "z=[\xC3\xBC]"}}, // what would be shown escaped is no example
        {std::string(LONGEST_EXAMPLE, 'x') + "\n" + std::string(LONGEST_EXAMPLE + 1, 'y'),
         {std::string(LONGEST_EXAMPLE, 'x')}},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10", {"1", "2", "3", "4", "5", "6", "7", "8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 40));
        EXPECT_EQ(commandEntries(c.reply), c.entries);
    }
}

TEST(ScriptExamples, ASnapshotCarriesTheScriptsOwnControlsAndMessages) {
    json state;
    const json examples = examplesOf(COMMANDS_MODULE, TEST_DATA, &state);
    EXPECT_EQ(examples["press"], "cue_next");
    EXPECT_EQ(examples["controls"].get<Strings>(), (Strings{"cue_next", "cue_back", "status"}));
    EXPECT_EQ(examples["messages"].get<Strings>(), (Strings{"cue=[number]", "rundown=start"}));
    // The question was put to a script of its own: the session's traffic does not hold it.
    EXPECT_EQ(state.dump().find("_commands"), std::string::npos) << state.dump();
}

TEST(ScriptExamples, KovalinsExamplesAreItsOwn) {
    const json examples = examplesOf(KOVALIN_MODULE, folderOf(KOVALIN_MODULE));
    EXPECT_EQ(examples["messages"].get<Strings>(), (Strings{"myParam=[value]"}));
    EXPECT_FALSE(examples["press"].get<std::string>().empty());
    EXPECT_EQ(examples["controls"].size(), MAX_EXAMPLES);
}

TEST(ScriptExamples, AScriptWithoutPanelsOrReplyGetsNone) {
    Environment how("COMMANDS_HOW", "none");
    // The layout is not among these resources: the script loads no panel.
    const json examples = examplesOf(COMMANDS_MODULE, TEST_OUT);
    EXPECT_EQ(examples["press"], "");
    EXPECT_TRUE(examples["controls"].empty());
    EXPECT_TRUE(examples["messages"].empty());
}

TEST(ScriptExamples, AScriptThatCrashesHangsOrSpawnsWhenAskedHarmsNothing) {
    const std::string pidFile = std::string(TEST_OUT) + "/commands_script.pid";
    Environment file("COMMANDS_PID_FILE", pidFile);
    for (const char* mode : {"crash", "hang", "spawn"}) {
        SCOPED_TRACE(mode);
        std::remove(pidFile.c_str());
        Environment how("COMMANDS_HOW", mode);
        const auto start = std::chrono::steady_clock::now();
        const json examples = examplesOf(COMMANDS_MODULE, TEST_DATA);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(examples["press"], "cue_next");
        EXPECT_TRUE(examples["messages"].empty());
        if (std::string(mode) == "spawn") {
            int pid = 0;
            std::ifstream(pidFile) >> pid;
            ASSERT_GT(pid, 0) << "the script wrote no pid";
            for (int i = 0; i < 50 && !gone(pid); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_TRUE(gone(pid)) << "the process the script started is still running";
            if (!gone(pid)) {
                kill(pid, SIGKILL);
            }
        }
    }
}
