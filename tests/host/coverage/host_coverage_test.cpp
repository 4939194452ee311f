// The panel coverage of a session as the emulated host sees it, on kovalin: the controls its
// scripts were given and set, the messages and kinds, the reports of a change (a poll's answers
// do not count), the timers started and fired, the host's faults, several instances, a script
// made again and a reload; the scripts of another module not counted; and the traffic the same
// as without the coverage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coverage/coverage_report.h"
#include "coverage/script_description.h"
#include "emulator/scenario.h"
#include "session/session.h"

using namespace tarn_host;

#ifndef KOVALIN_MODULE
#error "KOVALIN_MODULE must name the built kovalin module"
#endif

namespace {

// Plays steps in a session of kovalin; the traffic's crossings, as transcript lines.
std::vector<std::string> play(Session& session, const std::string& steps, bool coverage) {
    SessionSetup setup;
    setup.module = KOVALIN_MODULE;
    setup.quiet = true;
    setup.instanceModules = {std::string(TEST_MODULES) + "/fake_script.so"};
    std::string error;
    EXPECT_TRUE(session.open(setup, error)) << error;
    std::vector<std::string> crossings;
    session.onCrossing([&crossings](const std::string& line) { crossings.push_back(line); });
    if (coverage) {
        session.recordCoverage("test");
    }
    std::optional<Scenario> scenario = parseScenario(steps, "steps", error);
    EXPECT_TRUE(scenario) << error;
    EXPECT_TRUE(session.runner().start(scenario->createsItself, scenario->makesInstances));
    for (const Step& step : scenario->steps) {
        EXPECT_TRUE(session.runner().play(step)) << step.source;
    }
    session.host().finish();
    return crossings;
}

const char* const STEPS = "instance main\n"
                          "press Out_07\n"
                          "press NoSuchControl\n"
                          "input 120 1\n"
                          "message myParam=1\n"
                          "timer-start 5 once 100\n"
                          "timer-start 6 once 900\n"
                          "advance 200\n"
                          "fault TG null\n"
                          "fault device 675 offline\n"
                          "fault clear\n"
                          "delete\n"
                          "create\n"
                          "instance other " TEST_MODULES "/fake_script.so\n"
                          "@other press Out_01\n"
                          "@other message notify=1\n";

} // namespace

TEST(HostCoverage, NotesWhatTheModulesScriptsWereGivenAndDid) {
    Session session;
    play(session, STEPS, true);
    CoverageRecord record = *session.coverage();
    record.finish();
    EXPECT_EQ(record.sources.at("test"), 1u);
    ASSERT_EQ(record.panels.size(), 1u);
    EXPECT_EQ(record.panels[0].controls.size(), 112u);
    // Out_01 was pressed on the other module's script only; NoSuchControl is no control.
    EXPECT_EQ(record.pressed, (std::set<std::string>{"Out_07"}));
    EXPECT_EQ(record.changed.count({"1", "Out_07"}), 1u);
    EXPECT_EQ(record.changed.count({"1", "In_120"}), 1u);
    EXPECT_EQ(record.kinds, (std::set<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(record.timersStarted, (std::set<int32_t>{5, 6}));
    EXPECT_EQ(record.timersFired, (std::set<int32_t>{5}));
    ASSERT_EQ(record.watched.count(675), 1u);
    EXPECT_EQ(record.watched.at(675).count(), 148u);
    // The drive of Out_07 and the input of 120 changed; the creation's poll reported all 148.
    EXPECT_EQ(record.reported.at(675).names("675:"),
              (std::vector<std::string>{"675:7", "675:120"}));
    EXPECT_EQ(record.host,
              (std::set<std::string>{"fault TG null", "fault device offline", MADE_AGAIN}));
    // The lists are asked of a script of its own: before that, no entry is known.
    EXPECT_TRUE(record.entries.empty());
    ASSERT_TRUE(describeScript(*session.runner().module(), session.resources(), record));
    record.message("myParam=1");
    record.finish();
    EXPECT_EQ(record.sent, (std::set<std::string>{"myParam=[value]"}));
    EXPECT_EQ(coverageReport(record).area("messages")->missed,
              (std::vector<std::string>{"notify=*"}));
}

TEST(HostCoverage, CountsInstancesAtOnceAndReloads) {
    Session session;
    play(session, "instance north\ninstance south\n@north delete\nreload\n", true);
    const CoverageRecord& record = *session.coverage();
    EXPECT_EQ(record.host.count(SEVERAL_INSTANCES), 1u);
    EXPECT_EQ(record.host.count(RELOADED), 1u);
    EXPECT_EQ(record.host.count(MADE_AGAIN), 1u); // south, made again by the reload
}

TEST(HostCoverage, LeavesTheTrafficAsItIsWithout) {
    Session without;
    Session with;
    EXPECT_EQ(play(without, STEPS, false), play(with, STEPS, true));
}
