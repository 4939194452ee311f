// The session behind tarn-host serve, driving the built kovalin module: what an action publishes
// to the pages and in which order, the state a page opens with, what the answers say (as the
// HTTP front gives them), and refused actions that change nothing at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/files.h"
#include "emulator/step_table.h"
#include "serve/host_session.h"
#include "serve/http_front.h"
#include "serve/live_feed.h"
#include "serve/page_feed.h"
#include "session/session.h"

using namespace tarn_host;
using nlohmann::json;

#ifndef KOVALIN_MODULE
#error "KOVALIN_MODULE must name the built kovalin module"
#endif

namespace {

// The action of a request path's name.
Action action(const char* name) {
    // value() throws std::bad_optional_access for a name that is no kind, so a misspelt name fails
    // the test right there.
    return actionOf(actionKindNamed(name).value());
}

Action press(const std::string& id) {
    Action a = action("press");
    a.step.id = id;
    return a;
}

// A scenario's text, or a message's.
Action withText(const char* name, const std::string& text) {
    Action a = action(name);
    (a.kind == ActionKind::Scenario ? a.text : a.step.text) = text;
    return a;
}

} // namespace

// Each test starts on a fresh session of the built kovalin module, with the page feed and the host
// session built on top of it.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override { start(KOVALIN_MODULE, false); }
    // A test may call start again, so the host session and the page feed are reset first and the
    // session last: both are built from the session, and the host session from the pages.
    void start(const std::string& module, bool privateCopies) {
        host.reset();
        pages.reset();
        session.reset();
        SessionSetup setup;
        setup.module = module;
        // The resources are always the folder of the built module, even when the module is a copy
        // elsewhere; the reload test expects create to name that folder.
        setup.resources = folderOf(KOVALIN_MODULE);
        setup.quiet = true;
        setup.privateCopies = privateCopies;
        session = std::make_unique<Session>();
        std::string error;
        ASSERT_TRUE(session->open(setup, error)) << error;
        // A kept transcript is what lets ARefusedActionChangesNothing read session->transcript()
        // and compare its text.
        session->keepTranscript();
        pages = std::make_unique<PageFeed>(*session, feed);
        host = std::make_unique<HostSession>(*session, *pages);
        ASSERT_TRUE(host->create());
        // read starts at the last event of the creation, so events() returns only what comes after
        // it.
        read = feed.last();
    }
    void TearDown() override {
        // host may be null when an assertion in start has already returned.
        if (host) {
            host->finish();
        }
    }
    // answerOf gives the status, body and type that the HTTP front sends back.
    Answer perform(const Action& action) { return answerOf(host->perform(action)); }
    json snapshot() { return json::parse(pages->snapshot()); }

    // The events published since the last call.
    std::vector<json> events() {
        // Reads batches of up to 1000 events, waiting 0 ms, until a batch comes back empty, moving
        // read to batch.through each time; a call therefore drains everything published since the
        // previous call.
        std::vector<json> out;
        for (;;) {
            LiveFeed::Batch batch = feed.next(read, 1000, std::chrono::milliseconds(0));
            if (batch.events.empty()) {
                return out;
            }
            // The events of a batch come as the text of one JSON array.
            for (const json& event : json::parse(batch.events)) {
                out.push_back(event);
            }
            read = batch.through;
        }
    }
    // Keeps only the text of the "line" events, in their order.
    static std::vector<std::string> lines(const std::vector<json>& events) {
        std::vector<std::string> out;
        for (const json& event : events) {
            if (event["t"] == "line") {
                out.push_back(event["s"]);
            }
        }
        return out;
    }

    // The feed is declared before the members built on it, so it is destroyed after them.
    LiveFeed feed{100000};
    std::unique_ptr<Session> session;
    std::unique_ptr<PageFeed> pages;
    std::unique_ptr<HostSession> host;
    // The number of the last event that events() has consumed.
    uint64_t read = 0;
};

TEST_F(SessionTest, APressPublishesItsTrafficAndWhatItChangedInTheOrderItHappened) {
    // The press answers 200 with the body {"ok":true} and publishes five lines in the order they
    // happened.
    Answer answer = perform(press("Out_07"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"ok":true})");
    const std::vector<json> published = events();
    EXPECT_EQ(lines(published),
              (std::vector<std::string>{">> press \"Out_07\" event \"1\"", "   << GS 675 7 1 1",
                                        "   -- device 675: index 7 set to 1, report queued",
                                        ">> report 675 7 1",
                                        "   << TP 'statesheet=alarm_alarm' '1' 'Out_07'"}));
    // The device's change right after the host's note of it; the control's after its command;
    // the recording's change once the press is over.
    std::vector<std::string> kinds;
    for (const json& event : published) {
        kinds.push_back(event["t"]);
    }
    // Events of other kinds fall between the lines: the device change at 3, right after the note;
    // the control at 6, right after the command that set it; the recording and the counts last.
    EXPECT_EQ(kinds, (std::vector<std::string>{"line", "line", "line", "device", "line", "line",
                                               "control", "recording", "counts"}));
    // states lists [index, state] pairs, here index 7 set to 1 as the note line says.
    EXPECT_EQ(published[3]["states"], json::parse("[[7, 1]]"));
    EXPECT_EQ(published[3]["watched"], json::parse("[[1, 148]]"));
    EXPECT_EQ(published[6],
              json::parse(R"({"t": "control", "panel": "1", "id": "Out_07", "text": "07",
                              "sheet": "alarm_alarm"})"));
    EXPECT_EQ(published[4]["k"], "to-script");
    EXPECT_EQ(published[2]["k"], "note");
    // The counts are the session's, as the closing line gives them.
    const SessionCounts counts = session->counts();
    // The crossings are taken from the session, not fixed, and the other counts must all be 0.
    EXPECT_EQ(published[8], json({{"t", "counts"},
                                  {"crossings", counts.crossings},
                                  {"warnings", 0},
                                  {"violations", 0},
                                  {"held", 0},
                                  {"failed", 0}}));
}

// During a long step the counts are told every so many lines, not only once it has settled.
TEST_F(SessionTest, TheCountsAreToldDuringALongStep) {
    std::string inputs;
    for (int i = 0; i < 100; ++i) {
        // i % 48 cycles the index through 101 to 148 and i / 48 % 2 alternates the state every 48
        // inputs; i = 50 gives index 103 with state 1.
        inputs += "input " + std::to_string(101 + i % 48) + " " + std::to_string(i / 48 % 2) + "\n";
    }
    ASSERT_EQ(perform(withText("scenario", inputs)).status, 200);
    size_t lines = 0;
    std::vector<size_t> toldAfter;
    size_t crossings = 0;
    for (const json& event : events()) {
        if (event["t"] == "line") {
            ++lines;
        } else if (event["t"] == "counts") {
            toldAfter.push_back(lines);
            crossings = event["crossings"];
        }
    }
    // At least one counts event comes within the first COUNTS_EVERY lines, and the last one after
    // the final line.
    ASSERT_GE(toldAfter.size(), 2u);
    EXPECT_LE(toldAfter[0], PageFeed::COUNTS_EVERY);
    EXPECT_EQ(toldAfter.back(), lines);
    // The last counts told must match the session's crossings.
    EXPECT_EQ(crossings, session->counts().crossings);
}

TEST_F(SessionTest, APageOpensWithThePresentStateAndTheNumberOfTheLastEventInIt) {
    // More lines than a snapshot carries: 300 inputs of four lines each.
    std::string inputs;
    for (int i = 0; i < 300; ++i) {
        // The same pattern of indices and states as above, three times as long.
        inputs += "input " + std::to_string(101 + i % 48) + " " + std::to_string(i / 48 % 2) + "\n";
    }
    ASSERT_EQ(perform(withText("scenario", inputs)).status, 200);
    perform(press("Out_07"));
    Action input = action("input");
    input.step.index = 120;
    input.step.state = 1;
    perform(input);
    // this-> is needed because the local snapshot hides the method of the same name.
    const json snapshot = this->snapshot();
    // seq is the number of the feed's last event, which a page can read on from.
    EXPECT_EQ(snapshot["seq"], feed.last());
    EXPECT_EQ(snapshot["alive"], true);
    ASSERT_EQ(snapshot["panels"].size(), 1u);
    const json& panel = snapshot["panels"][0];
    EXPECT_EQ(panel["id"], "1");
    EXPECT_EQ(panel["controls"].size(), 112u);
    EXPECT_EQ(panel["groups"].size(), 2u);
    for (const json& control : panel["controls"]) {
        if (control["id"] == "Out_07" || control["id"] == "In_120") {
            EXPECT_EQ(control["sheet"], "alarm_alarm") << control["id"];
        }
        if (control["id"] == "In_120") {
            EXPECT_EQ(control["text"], "120");
        }
    }
    const json& device = snapshot["device"];
    EXPECT_EQ(device["states"].size(), 256u);
    // The array starts at position 0, so index 7 is at 6 and index 120 is at 119.
    EXPECT_EQ(device["states"][6], 1);   // index 7
    EXPECT_EQ(device["states"][119], 1); // index 120
    EXPECT_EQ(device["watched"], json::parse("[[1, 148]]"));
    // The latest lines, and how many came before them.
    EXPECT_EQ(snapshot["lines"].size(), PageFeed::SNAPSHOT_LINES);
    const json& lastLine = snapshot["lines"].back();
    EXPECT_EQ(lastLine,
              json::parse(R"(["to-host", "   << TP 'statesheet=alarm_alarm' '1' 'In_120'"])"));
    size_t published = 0;
    // Reading from 0 counts every line published; earlier must be that count minus the lines in
    // the snapshot.
    read = 0; // from the creation on
    for (const json& event : events()) {
        published += event["t"] == "line" ? 1 : 0;
    }
    EXPECT_EQ(snapshot["earlier"].get<size_t>(), published - PageFeed::SNAPSHOT_LINES);
    EXPECT_EQ(snapshot["counts"]["crossings"], session->counts().crossings);
    EXPECT_EQ(snapshot["counts"]["violations"], 0);
}

TEST_F(SessionTest, AMessageIsAnsweredWithTheScriptsReply) {
    // Setting myParam gets no reply (null); asking for it back gets its text as the reply.
    EXPECT_EQ(perform(withText("message", "myParam=abc")).body, R"({"ok":true,"reply":null})");
    EXPECT_EQ(perform(withText("message", "return=myParam")).body,
              R"({"ok":true,"reply":"myParam=abc"})");
    EXPECT_EQ(lines(events()).back(), ">> release \"myParam=abc\"");
}

TEST_F(SessionTest, DeletingAndCreatingAgainIsPublishedAndActionsWithoutAScriptAreRefused) {
    // The deletion cancels the device's watch, so its device event carries empty lists.
    EXPECT_EQ(perform(action("delete")).status, 200);
    std::vector<json> published = events();
    EXPECT_EQ(
        lines(published),
        (std::vector<std::string>{">> delete", "   << GU 675", "   -- device 675: watch cancelled",
                                  "   << AS", "   -- the script detached from the host"}));
    // The script's end, then the counts, once the deletion has settled.
    ASSERT_GE(published.size(), 2u);
    EXPECT_EQ(published[published.size() - 2], json::parse(R"({"t": "script", "alive": false})"));
    EXPECT_EQ(published.back()["t"], "counts");
    EXPECT_EQ(published[3], json::parse(R"({"t": "device", "watched": [], "states": []})"));

    // Every kind that needs a script is refused with 409 and the same text, and a refusal
    // publishes nothing.
    for (const char* kind : {"press", "message", "timer", "kind6", "kind7", "delete"}) {
        SCOPED_TRACE(kind);
        Action a = action(kind);
        a.step.id = "Out_07";
        Answer answer = perform(a);
        EXPECT_EQ(answer.status, 409);
        EXPECT_EQ(answer.body, "there is no script: it was deleted (create it again first)\n");
    }
    EXPECT_TRUE(events().empty());
    // The device is no script: an input changes it all the same.
    Action input = action("input");
    input.step.index = 120;
    input.step.state = 1;
    // An input goes to the device, which is still there, so it is taken and changes the state.
    EXPECT_EQ(perform(input).status, 200);
    EXPECT_EQ(session->host().device().state(120), 1);

    // Creating again publishes the script as alive and leaves no violations.
    EXPECT_EQ(perform(action("create")).status, 200);
    published = events();
    ASSERT_GE(published.size(), 2u);
    EXPECT_EQ(published[published.size() - 2], json::parse(R"({"t": "script", "alive": true})"));
    EXPECT_TRUE(session->host().hasScript());
    EXPECT_EQ(session->host().violations(), 0u);
}

TEST_F(SessionTest, AScenarioFromThePageIsPlayedAgainstTheScriptThatIsThere) {
    // Of the two expectations one holds and one fails.
    Answer answer = perform(withText("scenario", "press Out_07\nexpect sent GS 675 7 1 1\n"
                                                 "message return=myParam\nexpect reply nothing\n"));
    EXPECT_EQ(answer.status, 200);
    // The keys of the answer appear in alphabetical order, which is how nlohmann::json orders an
    // object's keys by default.
    EXPECT_EQ(answer.body, R"({"failed":1,"held":1,"ok":true})");
    EXPECT_EQ(session->counts().held, 1u);
    EXPECT_EQ(session->counts().failed, 1u);
    // No second creation before the steps.
    EXPECT_EQ(lines(events()).front(), ">> press \"Out_07\" event \"1\"");
}

// For each refusal the snapshot, the transcript and the feed must stay as they were; the answer's
// body is the reason and a line break, sent as plain text.
TEST_F(SessionTest, ARefusedActionChangesNothing) {
    struct Case {
        Action action;
        int status;
        std::string reason;
    };
    const Case cases[] = {
        {press("Out_99"), 404, "no panel has a control \"Out_99\""},
        {press("out_07"), 404, "no panel has a control \"out_07\""},
        {action("create"), 409, "a script exists already (delete it first)"},
        {withText("scenario", "press Out_07\npresss Out_08\n"), 400,
         "scenario:2:1: unknown step 'presss' (known: " + wordsOf(stepRules()) + ")"},
        {withText("scenario", "delete\ncreate /etc\n"), 400,
         "scenario:2: a scenario from the page may not name a path for create (the script is made "
         "with the run's path)"},
        {withText("scenario", "create\npress Out_07\n"), 409,
         "the scenario begins with create, but a script exists (delete it first)"},
        {withText("scenario", "expect nothing\npress Out_07\n"), 400,
         "scenario:1: an expectation before the first step has nothing to look at here"},
        {withText("scenario", "# only a comment\n"), 400, "the scenario has no step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Taken before each action, so every case is compared with the state just before it.
        const std::string before = pages->snapshot();
        const std::string transcriptBefore = session->transcript()->text();
        Answer answer = perform(c.action);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.reason + "\n");
        EXPECT_EQ(answer.type, "text/plain; charset=utf-8");
        EXPECT_EQ(pages->snapshot(), before);
        EXPECT_EQ(session->transcript()->text(), transcriptBefore);
        EXPECT_TRUE(events().empty());
    }
}

// A reload deletes the script and makes it again from the module file as it is now, the host's
// clock and device kept, and tells the pages; a module that does not load leaves no script, and
// every action is refused with its error until a reload succeeds.
TEST_F(SessionTest, AReloadMakesTheScriptAgainAndWithoutAModuleActionsAreRefused) {
    // The default session is finished and a new one started on a copy, so the test can overwrite
    // the module file without touching the built one.
    host->finish();
    const std::filesystem::path folder = std::filesystem::path(TEST_OUT) / "reload";
    std::filesystem::create_directories(folder);
    const std::string served = (folder / "served.so").string();
    std::filesystem::copy_file(KOVALIN_MODULE, served,
                               std::filesystem::copy_options::overwrite_existing);
    start(served, true);
    // The clock set by advance and the device's state set by input must both survive the reload.
    ASSERT_EQ(perform(withText("scenario", "input 120 1\nadvance 300\n")).status, 200);
    events();

    ASSERT_TRUE(host->reload());
    std::vector<json> told = events();
    const std::vector<std::string> shown = lines(told);
    // at gives a line's position in shown, or shown.size() when it is absent, so the delete must
    // come before the create that names the resources folder.
    auto at = [&shown](const std::string& line) {
        return std::find(shown.begin(), shown.end(), line) - shown.begin();
    };
    ASSERT_LT(at(">> delete"), at(">> create \"" + folderOf(KOVALIN_MODULE) + "\""))
        << testing::PrintToString(shown);
    ASSERT_FALSE(told.empty());
    // The last event of a reload is the module event: state reloaded, the path of the copy and an
    // empty error.
    EXPECT_EQ(told.back()["t"], "module");
    EXPECT_EQ(told.back()["state"], "reloaded");
    EXPECT_EQ(told.back()["path"], served);
    EXPECT_EQ(told.back()["error"], "");
    EXPECT_TRUE(session->host().hasScript());
    EXPECT_EQ(session->host().now(), 300u);
    EXPECT_EQ(session->host().device().state(120), 1);

    // The file is overwritten with a text that is no module, so the next reload must fail.
    std::ofstream(served, std::ios::binary | std::ios::trunc) << "cut short";
    EXPECT_FALSE(host->reload());
    told = events();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back()["state"], "failed");
    const std::string error = told.back()["error"];
    // The error begins with what could not be loaded, followed by the loader's own reason.
    EXPECT_EQ(error.rfind("cannot load module '" + served + "': ", 0), 0u) << error;
    EXPECT_FALSE(session->host().hasScript());
    const std::string refused =
        "no module is loaded (" + error + "); serve loads it again when its file changes\n";
    // Every action is refused with 409 and the load error, create and a scenario included.
    for (const Action& tried :
         {press("Out_07"), action("create"), withText("scenario", "advance 5\n")}) {
        const Answer answer = perform(tried);
        EXPECT_EQ(answer.status, 409);
        EXPECT_EQ(answer.body, refused);
    }
    // The refused scenario played nothing, so the clock is still at 300.
    EXPECT_EQ(session->host().now(), 300u);
    const json state = snapshot();
    // A page opening now sees that no module is loaded, the error, and the failed reload.
    EXPECT_FALSE(state["moduleLoaded"]);
    EXPECT_EQ(state["moduleError"], error);
    EXPECT_EQ(state["reload"]["state"], "failed");

    // Putting the module file back lets the next reload succeed and actions be taken again.
    std::filesystem::copy_file(KOVALIN_MODULE, served,
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(host->reload());
    EXPECT_TRUE(session->host().hasScript());
    EXPECT_EQ(perform(press("Out_07")).status, 200);
}
