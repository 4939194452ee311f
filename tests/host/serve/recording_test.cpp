// The recording of a serve session: what each step pins at each pin level, comments, a new
// recording, and recordings made from the real traffic of the kovalin module, which replay with
// every expectation held and fail where the script behaves otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "emulator/scenario.h"
#include "emulator/traffic.h"
#include "serve/host_session.h"
#include "serve/http_front.h"
#include "serve/live_feed.h"
#include "serve/page_feed.h"
#include "serve/recording.h"
#include "session/session.h"

using namespace tarn_host;

#ifndef KOVALIN_MODULE
#error "KOVALIN_MODULE must name the built kovalin module"
#endif

namespace {

// Builds a Step with only its kind set and every other field at its default, for steps whose
// arguments the test does not look at.
Step stepOf(StepKind kind) {
    Step step;
    step.kind = kind;
    return step;
}

Step message(const std::string& text) {
    Step step = stepOf(StepKind::Message);
    step.text = text;
    return step;
}

// The lines of a recording's text that are neither blank nor comments.
std::vector<std::string> stepLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // When no newline is left, find gives npos, so end - start runs past the text and substr
        // takes the rest, and start jumps to the end to stop the loop.
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        const size_t first = line.find_first_not_of(' ');
        // Lines of only spaces and lines whose first non-space is # are skipped; kept lines lose
        // their leading spaces, so indentation never matters to the comparisons.
        if (first != std::string::npos && line[first] != '#') {
            lines.push_back(line.substr(first));
        }
    }
    return lines;
}

Observation seenOf(std::vector<std::string> commands) {
    Observation seen;
    seen.commands = std::move(commands);
    return seen;
}

} // namespace

TEST(Recording, PinsWhatTheStepDidAtEachLevel) {
    // Three commands with the GS twice: the expected lines count all three, name the GS once as
    // sent and again as the last one.
    Observation seen = seenOf({"TP 'x' '1' 'Out_01' 'text'", "GS 675 3 1 1", "GS 675 3 1 1"});
    seen.message = true;
    seen.reply = "a # b";
    seen.properties.push_back({"Out_01", "text", "x"});
    seen.states.emplace_back(3, 1);
    const std::vector<std::string> all = {
        "message m",
        "expect commands 3",
        "expect sent TP 'x' '1' 'Out_01' 'text'",
        "expect sent GS 675 3 1 1",
        "expect last GS 675 3 1 1",
        "expect reply \"a # b\"",
        "expect property Out_01 text x",
        "expect state 3 1",
    };
    // Each level keeps a prefix of all: All every line, Commands the step line and its four
    // command lines, Nothing just the step line itself.
    struct Case {
        PinLevel level;
        size_t lines; // of all, from the start
    };
    for (const Case& c : {Case{PinLevel::All, all.size()}, Case{PinLevel::Commands, 5},
                          Case{PinLevel::Nothing, 1}}) {
        SCOPED_TRACE(pinLevelName(c.level));
        Recording recording("/m/kovalin.so", "now");
        const size_t number = recording.add(message("m"), seen);
        ASSERT_EQ(number, 1u);
        // Pinning goes by the number add returned, 1 for the first step of a recording.
        ASSERT_TRUE(recording.setPin(number, c.level));
        EXPECT_EQ(stepLines(recording.write().text),
                  std::vector<std::string>(all.begin(), all.begin() + c.lines));
    }
}

TEST(Recording, PinsNothingSentAndNoReply) {
    Recording recording("m", "now");
    Observation seen;
    seen.message = true;
    recording.add(message("x"), seen);
    // A step whose observation is empty pins "expect nothing"; the message before it, answered
    // with no reply, pins "expect no-reply" as well.
    recording.add(stepOf(StepKind::Kind6), Observation{});
    // A step whose expectations would look at the step before pins nothing.
    Step device = stepOf(StepKind::Device);
    device.device = 9;
    device.first = 1;
    device.last = 2;
    recording.add(device, Observation{});
    // The device step's line carries its numbers in the order device, first, last.
    EXPECT_EQ(stepLines(recording.write().text),
              (std::vector<std::string>{"message x", "expect nothing", "expect no-reply", "kind6",
                                        "expect nothing", "device 9 1 2"}));
}

TEST(Recording, CommentsPinLevelsAndNewRecordings) {
    Recording recording("m", "then");
    // The creation becomes step 1 and writes no line of its own, only its expectations, as the
    // expected lines below show.
    recording.startWithCreation(seenOf({"PS 1 'a.tarn_ui'"}));
    EXPECT_TRUE(recording.comment("press twice: on, then off"));
    // A comment must fit on one line and within MAX_COMMENT characters; either breach is refused
    // with false.
    EXPECT_FALSE(recording.comment("two\nlines"));
    EXPECT_FALSE(recording.comment(std::string(Recording::MAX_COMMENT + 1, 'x')));
    recording.add(stepOf(StepKind::Kind7), seenOf({"ET 1"}));
    // Numbering starts at 1 and only two steps exist, so both 0 and 9 are refused.
    EXPECT_FALSE(recording.setPin(0, PinLevel::Nothing));
    EXPECT_FALSE(recording.setPin(9, PinLevel::Nothing));

    Recording::Written written = recording.write();
    // The comment is written as a # line right before the step added after it.
    EXPECT_NE(written.text.find("# press twice: on, then off\nkind7\n"), std::string::npos)
        << written.text;
    EXPECT_EQ(
        stepLines(written.text),
        (std::vector<std::string>{"expect commands 1", "expect sent PS 1 'a.tarn_ui'",
                                  "expect last PS 1 'a.tarn_ui'", "kind7", "expect commands 1",
                                  "expect sent ET 1", "expect last ET 1"}));
    // Each line names the step it belongs to: the creation is step 1, kind7 step 2.
    const size_t kind7At = written.text.find("\nkind7\n");
    ASSERT_NE(kind7At, std::string::npos);
    // Counting the newlines up to and including the one before kind7 gives kind7's zero-based line
    // index, which is how stepOfLine is indexed.
    const size_t kind7Line = static_cast<size_t>(
        std::count(written.text.begin(), written.text.begin() + kind7At + 1, '\n'));
    ASSERT_LT(kind7Line, written.stepOfLine.size());
    EXPECT_EQ(written.stepOfLine[kind7Line], 2u); // stepOfLine counts from line 1 at index 0
    EXPECT_EQ(written.stepOfLine[kind7Line + 1], 2u);
    // The first line belongs to no step, which stepOfLine marks with 0.
    EXPECT_EQ(written.stepOfLine[0], 0u);

    // A new recording: what came before is an unpinned set-up; comments go; new steps count on.
    recording.restart("later");
    // Step 2 now belongs to the set-up, so it can no longer be pinned.
    EXPECT_FALSE(recording.setPin(2, PinLevel::Nothing));
    const size_t next = recording.add(stepOf(StepKind::Kind6), Observation{});
    // Numbering carries on after the set-up's two steps, so the new step is 3.
    EXPECT_EQ(next, 3u);
    written = recording.write();
    EXPECT_EQ(written.text.find("press twice"), std::string::npos);
    EXPECT_NE(written.text.find("begun later"), std::string::npos);
    // The set-up writes its steps without expectations, and the creation, having no line of its
    // own, leaves nothing; only the new kind6 pins.
    EXPECT_EQ(stepLines(written.text),
              (std::vector<std::string>{"kind7", "kind6", "expect nothing"}));
    EXPECT_LT(written.text.find("# set-up"), written.text.find("kind7"));
    EXPECT_LT(written.text.find("kind7"), written.text.find("# the recording"));
}

TEST(Recording, TheImplicitCreationIsNamedWhenTheRecordingMakesInstances) {
    Recording recording("m", "now");
    // Once an instance step follows, the implicit creation is written as "instance main", so that
    // the text names both instances.
    recording.startWithCreation(Observation{});
    Step instance = stepOf(StepKind::Instance);
    instance.name = "b";
    recording.add(instance, Observation{});
    const std::string text = recording.write().text;
    EXPECT_EQ(stepLines(text), (std::vector<std::string>{"instance main", "expect nothing",
                                                         "instance b", "expect nothing"}));
    std::string error;
    // The written text must parse back as a scenario, as a replay would read it.
    EXPECT_TRUE(parseScenario(text, "r", error)) << error;
}

TEST(Recording, AStartScenarioIsTheSetUpWithoutItsExpectations) {
    std::string error;
    const std::optional<Scenario> start = parseScenario(
        "press Out_07\nexpect sent GS 675 7 1 1\nshow\nmessage \"a #b\"\n", "s", error);
    ASSERT_TRUE(start) << error;
    Recording recording("m", "now");
    recording.startWithCreation(seenOf({"PS 1 'x'"}));
    // The scenario takes the creation's place as set-up: its steps are kept, its expect line
    // dropped, and the creation's PS command appears nowhere.
    recording.startWithScenario(*start);
    recording.add(stepOf(StepKind::Kind6), Observation{});
    const std::string text = recording.write().text;
    EXPECT_EQ(stepLines(text), (std::vector<std::string>{"press Out_07", "message \"a #b\"",
                                                         "kind6", "expect nothing"}));
    EXPECT_LT(text.find("# set-up"), text.find("press Out_07"));
    EXPECT_LT(text.find("message \"a #b\""), text.find("# the recording"));
    EXPECT_FALSE(recording.setPin(1, PinLevel::Nothing)); // the creation is set-up now
}

// Sessions on the kovalin module: the recording of real traffic, replayed in a fresh host.
class RecordingSessionTest : public ::testing::Test {
protected:
    // Opens a session on the kovalin module, then a page feed over it and the fixture's live feed,
    // then a host session over both; create makes the instance each test starts from.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(session.open(setup(), error)) << error;
        pages = std::make_unique<PageFeed>(session, feed);
        host = std::make_unique<HostSession>(session, *pages);
        ASSERT_TRUE(host->create());
    }
    void TearDown() override {
        // host stays null if SetUp stopped before making it, so finish is called only when there
        // is one.
        if (host) {
            host->finish();
        }
    }
    static SessionSetup setup() {
        SessionSetup setup;
        setup.module = KOVALIN_MODULE;
        setup.quiet = true;
        return setup;
    }

    // The action of a request path's name with a control id, and a scenario's text or a
    // message's.
    Answer perform(const char* name, const std::string& id = "", const std::string& text = "") {
        // value() throws for an unknown name; a scenario action takes its text in its own field,
        // any other action in its step's.
        Action a = actionOf(actionKindNamed(name).value());
        a.step.id = id;
        (a.kind == ActionKind::Scenario ? a.text : a.step.text) = text;
        return answerOf(host->perform(a));
    }
    std::string recordingText() const { return host->recording().write().text; }

    struct Replayed {
        size_t held = 0;
        size_t failed = 0;
        std::vector<std::string> failures;
    };
    // Plays text as "tarn-host run" does, in a session of its own.
    Replayed replay(const std::string& text) {
        std::string error;
        std::optional<Scenario> scenario = parseScenario(text, "rec", error);
        EXPECT_TRUE(scenario) << error << "\n" << text;
        Replayed out;
        Session replaying;
        if (!scenario || !replaying.open(setup(), error)) {
            ADD_FAILURE() << error;
            return out;
        }
        // Each failed expectation reaches the sink as a traffic entry, and its text is kept so the
        // tests can say which line failed and why.
        replaying.traffic().addSink([&out](const TrafficEntry& entry) {
            if (entry.kind == TrafficEntry::Kind::ExpectationFailed) {
                out.failures.push_back(entry.text);
            }
        });
        // The runner is told whether the scenario creates its own instance and whether it makes
        // instances, as the parsed text says.
        EXPECT_TRUE(replaying.runner().start(scenario->createsItself, scenario->makesInstances));
        for (const Step& step : scenario->steps) {
            replaying.runner().play(step);
        }
        replaying.host().finish();
        out.held = replaying.counts().held;
        out.failed = replaying.counts().failed;
        return out;
    }

    LiveFeed feed{10000};
    Session session;
    std::unique_ptr<PageFeed> pages;
    std::unique_ptr<HostSession> host;
};

TEST_F(RecordingSessionTest, TheRecordingOfRealTrafficHoldsWhenReplayed) {
    ASSERT_EQ(perform("press", "Out_07").status, 200);
    // Built by hand because perform sets only an id and a text, while an input needs an index and
    // a state.
    Action input = actionOf(actionKindNamed("input").value());
    input.step.index = 120;
    input.step.state = 1;
    ASSERT_EQ(answerOf(host->perform(input)).status, 200);
    // The # must come through as part of the message, not start a comment: the recording quotes it
    // in the reply it pins.
    ASSERT_EQ(perform("message", "", "myParam=a b #c").status, 200);
    ASSERT_EQ(perform("message", "", "return=myParam").status, 200);
    ASSERT_EQ(perform("scenario", "", "press Out_12\nexpect sent GS 675 12 1 1\n").status, 200);
    // Deleting and creating again; the deletion is pinned by the GU command it sends.
    ASSERT_EQ(perform("delete").status, 200);
    ASSERT_EQ(perform("create").status, 200);

    const std::string text = recordingText();
    // The creation's commands, the press's drive, the input's label, the reply, the deletion.
    for (const char* pinned :
         {"expect sent GS 675 7 1 1", "expect state 7 1", "expect property In_120 statesheet",
          "expect reply \"myParam=a b #c\"", "expect no-reply", "\ndelete\n", "expect sent GU 675",
          "\npress Out_12\n", "expect sent GS 675 12 1 1"}) {
        EXPECT_NE(text.find(pinned), std::string::npos) << pinned << "\n" << text;
    }
    // The resource path is written as a transcript writes it, so that the file holds anywhere.
    for (const std::string& line : stepLines(text)) {
        EXPECT_EQ(line.find(folderOf(KOVALIN_MODULE) + "/"), std::string::npos) << line;
    }

    const Replayed replayed = replay(text);
    EXPECT_EQ(replayed.failed, 0u);
    for (const std::string& failure : replayed.failures) {
        ADD_FAILURE() << failure;
    }
    // More than 20 expectations must have held, so the replay checked real traffic and not a
    // nearly empty script.
    EXPECT_GT(replayed.held, 20u);
}

TEST_F(RecordingSessionTest, ARefusedActionRecordsNothing) {
    const std::string before = recordingText();
    // An unknown control answers 404, and a create or a creating scenario while an instance exists
    // answers 409; none of these changes the recording, while the accepted kind6 below does.
    EXPECT_EQ(perform("press", "No_Such_Control").status, 404);
    EXPECT_EQ(perform("create").status, 409);
    EXPECT_EQ(perform("scenario", "", "create\n").status, 409);
    EXPECT_EQ(recordingText(), before);
    ASSERT_EQ(perform("kind6").status, 200);
    EXPECT_NE(recordingText(), before);
}

TEST_F(RecordingSessionTest, AScriptThatAnswersOtherwiseFailsAtThatStep) {
    // Sets myParam to x and then asks for it back, so the second message's step pins the reply
    // "myParam=x".
    ASSERT_EQ(perform("message", "", "myParam=x").status, 200);
    ASSERT_EQ(perform("message", "", "return=myParam").status, 200);
    ASSERT_EQ(perform("press", "Out_03").status, 200);
    Recording::Written written = host->recording().write();
    // The same script with another parameter set answers otherwise: the reply's line fails.
    const std::string original = "message myParam=x\n";
    const size_t at = written.text.find(original);
    ASSERT_NE(at, std::string::npos) << written.text;
    std::string changed = written.text;
    // Only the first message changes, so the second one answers otherwise and just its reply line
    // fails.
    changed.replace(at, original.size(), "message myParam=y\n");
    const Replayed replayed = replay(changed);
    ASSERT_EQ(replayed.failed, 1u);
    EXPECT_NE(replayed.failures[0].find("expect reply myParam=x"), std::string::npos)
        << replayed.failures[0];
    EXPECT_NE(replayed.failures[0].find("the reply was \"myParam=y\""), std::string::npos)
        << replayed.failures[0];

    // The pin level of the message that answered: nothing pinned, nothing fails.
    const size_t replyStep = 3; // the creation is step 1
    // At the Commands level the reply is no longer pinned, so the same change replays with no
    // failure.
    ASSERT_TRUE(host->recordingPin(replyStep, PinLevel::Commands).isDone());
    written = host->recording().write();
    changed = written.text;
    // Searched for again, since the text was written anew after the pin changed.
    changed.replace(changed.find(original), original.size(), "message myParam=y\n");
    EXPECT_EQ(replay(changed).failed, 0u);
}
