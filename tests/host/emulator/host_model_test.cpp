// The host model: several script instances on one host, each with its own panels, watches and
// timers; shared devices whose changes reach every watcher in creation order; the virtual clock;
// faults; and lines that name the instance once there is more than one. Driven by scripts that
// send what the test tells them, so that each rule shows in what the host does with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "module/script_module.h"
#include "emulator/emulated_host.h"
#include "emulator/traffic.h"
#include "tarn_records.h"

using namespace tarn_host;

#ifndef KOVALIN_LAYOUT
#error "KOVALIN_LAYOUT must name panels/kovalin/kovalin.tarn_ui"
#endif

namespace {

// What the scripts received, in order: "NAME report 675 5 1", "NAME timer 3" ...
std::vector<std::string> received;

// A script that loads the layout, sends the commands a test gives it at creation, notes every
// notification under its name, and answers a script message by sending it as a command and
// noting the reply ("NAME reply TEXT" or "NAME reply null"), handed back.
class NamedScript : public tarn_client_callback {
public:
    NamedScript(tarn_client_callback* host, std::string name)
        : host_(host), name_(std::move(name)) {}
    char* deliver(void* data, tarn_kind kind) override {
        if (kind == KIND_STATE_REPORT) {
            auto* r = static_cast<tarn_state_report_record*>(data);
            received.push_back(name_ + " report " + std::to_string(r->device) + " " +
                               std::to_string(r->index) + " " + std::to_string(r->state));
        } else if (kind == KIND_TIMER) {
            received.push_back(
                name_ + " timer " +
                std::to_string(static_cast<int32_t>(reinterpret_cast<intptr_t>(data))));
        } else if (kind == KIND_SCRIPT_MESSAGE) {
            char* reply = send(static_cast<const char*>(data));
            received.push_back(
                name_ + " reply " +
                (reply == nullptr ? std::string("null") : '"' + std::string(reply) + '"'));
            const std::string text(static_cast<const char*>(data));
            if (reply != nullptr && (text.rfind("TG", 0) == 0 || text.rfind("XI", 0) == 0)) {
                host_->deliver(reply, KIND_RELEASE);
            }
        }
        return nullptr;
    }
    char* send(const std::string& text) {
        return host_->deliver(const_cast<char*>(text.c_str()), KIND_COMMAND);
    }

private:
    tarn_client_callback* host_;
    std::string name_;
};

// Makes NamedScripts; the path is the script's name, and each one sends startCommands.
class NamedModule : public ScriptModule {
public:
    NamedModule() : ScriptModule("named module") {}
    tarn_client_callback* create(tarn_client_callback* host, const char* path) override {
        auto* script = new NamedScript(host, path);
        script->send(std::string("PS '1' '") + KOVALIN_LAYOUT + "'");
        for (const std::string& command : startCommands) {
            script->send(command);
        }
        return script;
    }
    void destroy(tarn_client_callback* object) override { delete object; }
    std::vector<std::string> startCommands;
};

class HostModel : public ::testing::Test {
protected:
    void SetUp() override { received.clear(); }
    // The host deletes the scripts still alive, as at the end of a run.
    void TearDown() override { host.finish(); }
    void make(const std::string& name) { ASSERT_TRUE(host.createInstance(name, module, name)); }
    // The reply the instance's script got for command (sent from inside a script message).
    std::string ask(const std::string& name, const std::string& command) {
        EXPECT_TRUE(host.address(name));
        host.message(command);
        host.address("");
        return received.back();
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const TrafficEntry& e : traffic.window()) {
            out.push_back(formatEntry(e, false));
        }
        return out;
    }

    NamedModule module;
    Traffic traffic;
    EmulatedHost host{traffic};
};

} // namespace

TEST_F(HostModel, PanelsAndWatchesBelongToTheInstanceThatSentTheCommand) {
    module.startCommands = {"GR 675 1 10"};
    make("a");
    make("b");
    ask("a", "TP 'text=mine' '1' 'Out_01'");
    EXPECT_EQ(host.instance("a")->panel("1")->get("Out_01", "text"), "mine");
    EXPECT_EQ(host.instance("b")->panel("1")->get("Out_01", "text"), "");
    EXPECT_EQ(ask("b", "TG '1' 'Out_01' 'text'"), "b reply \"text=\"");

    // "GU" of a ends a's watch only: the change reaches b alone.
    ask("a", "GU 675");
    received.clear();
    host.input(5, 1);
    EXPECT_EQ(received, (std::vector<std::string>{"b report 675 5 1"}));
    const GpiDevice& device = host.device();
    EXPECT_FALSE(device.watched(5, host.instance("a")->serial()));
    EXPECT_TRUE(device.watched(5, host.instance("b")->serial()));
    EXPECT_EQ(host.violations(), 0u);
}

TEST_F(HostModel, ChangesReachEveryWatcherInCreationOrderAndAPollOnlyThePoller) {
    module.startCommands = {"GR 675 1 10"};
    make("c");
    make("a");
    make("b");
    received.clear();
    host.input(3, 7);
    EXPECT_EQ(received, (std::vector<std::string>{"c report 675 3 7", "a report 675 3 7",
                                                  "b report 675 3 7"}));
    received.clear();
    ask("a", "GP 675 2 3");
    EXPECT_EQ(received,
              (std::vector<std::string>{"a reply null", "a report 675 2 0", "a report 675 3 7"}));
    // A drive by b reaches every watcher, after b's call has returned.
    received.clear();
    ask("b", "GS 675 4 1 1");
    EXPECT_EQ(received, (std::vector<std::string>{"b reply null", "c report 675 4 1",
                                                  "a report 675 4 1", "b report 675 4 1"}));
}

TEST_F(HostModel, DeclaredDevicesAreSharedAndUndeclaredOnesAreWarnings) {
    std::string error;
    ASSERT_TRUE(host.declareDevice(12, 1, 64, error));
    EXPECT_FALSE(host.declareDevice(12, 1, 2, error));
    EXPECT_FALSE(host.declareDevice(675, 1, 2, error));
    module.startCommands = {"GR 12 60 70"};
    make("a");
    EXPECT_EQ(host.device(12)->watchedRanges(host.instance("a")->serial()),
              (std::vector<std::pair<int32_t, int32_t>>{{60, 64}}));
    received.clear();
    host.input(12, 64, 1);
    host.input(675, 64, 1); // not watched on 675
    EXPECT_EQ(received, (std::vector<std::string>{"a report 12 64 1"}));
    const size_t warnings = host.warnings();
    ask("a", "GR 13 1 2");
    EXPECT_EQ(host.warnings(), warnings + 1);
}

TEST_F(HostModel, TimersFireInTimeOrderARepeatingOneFirstOnePeriodAfterItsStart) {
    make("a");
    make("b");
    host.address("a");
    host.startTimer(1, true, 300); // 300, 600, 900
    host.address("b");
    host.startTimer(2, false, 600); // 600, after a's timer started before it
    host.address("");
    received.clear();
    host.advance(299);
    EXPECT_TRUE(received.empty());
    host.advance(700);
    EXPECT_EQ(received,
              (std::vector<std::string>{"a timer 1", "a timer 1", "b timer 2", "a timer 1"}));
    EXPECT_EQ(host.now(), 999u);
    // "ET" from b ends nothing of a's; from a it ends a's timer.
    ask("b", "ET 1");
    received.clear();
    host.advance(300);
    EXPECT_EQ(received, (std::vector<std::string>{"a timer 1"}));
    ask("a", "ET 1");
    received.clear();
    host.advance(10000);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(host.instance("a")->timers().empty());
}

// An advance that would deliver more than the host's limit of timer notifications stops at
// the limit and jumps to its end; the timers it passed over do not fire in the next advance,
// however short, at times the clock has left behind.
TEST_F(HostModel, AnAdvanceBeyondTheLimitLeavesNoTimerDueBehindTheClock) {
    make("a");
    host.address("a");
    host.startTimer(1, true, 1);       // every millisecond: far more than the limit
    host.startTimer(2, false, 150000); // once, inside the span the clock jumps over
    host.startTimer(3, true, 300000);  // every 300 s: first due after the span
    host.address("");
    received.clear();
    const size_t warnings = host.warnings();
    const uint64_t span = 2 * EmulatedHost::MAX_TIMER_NOTIFICATIONS;
    host.advance(span);
    EXPECT_EQ(received.size(), EmulatedHost::MAX_TIMER_NOTIFICATIONS);
    EXPECT_EQ(host.warnings(), warnings + 1);
    EXPECT_EQ(host.now(), span);
    const std::map<int32_t, EmulatedHost::Timer>& timers = host.instance("a")->timers();
    ASSERT_EQ(timers.count(1), 1u);
    EXPECT_EQ(timers.at(1).due, span + 1);
    EXPECT_EQ(timers.count(2), 0u);
    EXPECT_EQ(timers.at(3).due, 300000u);
    bool told = false;
    for (const std::string& line : lines()) {
        told = told || line.find("1 repeating timer resumes after it, 1 timer due once is "
                                 "ended") != std::string::npos;
    }
    EXPECT_TRUE(told);

    received.clear();
    host.advance(1);
    EXPECT_EQ(received, (std::vector<std::string>{"a timer 1"}));
    EXPECT_EQ(host.now(), span + 1);
}

TEST_F(HostModel, FaultsMakeTheHostAnswerBadlyUntilCleared) {
    module.startCommands = {"GR 675 1 10"};
    make("a");
    struct Case {
        HostFault fault;
        const char* command;
        const char* reply; // what the script got
        const char* shown; // the end of the command's line
    };
    const Case cases[] = {
        {{HostFault::Kind::TgNull},
         "TG '1' 'Out_01' 'text'",
         "a reply null",
         "=> null (fault TG null)"},
        {{HostFault::Kind::TgEmpty},
         "TG '1' 'Out_01' 'text'",
         "a reply \"\"",
         "=> \"\" (fault TG empty)"},
        {{HostFault::Kind::XiNull}, "XI '1' 'Out_'", "a reply null", "=> null (fault XI null)"},
        {{HostFault::Kind::XiEmpty}, "XI '1' 'Out_'", "a reply \"\"", "=> \"\" (fault XI empty)"},
        {{HostFault::Kind::XiMany, 3},
         "XI '1' 'x_'",
         "a reply \"x_1,x_2,x_3\"",
         "(fault XI many 3)"},
        {{HostFault::Kind::PsNull},
         "PS '1' 'any.tarn_ui'",
         "a reply null",
         "=> null (fault PS null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        host.fault(c.fault);
        EXPECT_EQ(ask("a", c.command), c.reply);
        bool shown = false;
        for (const std::string& line : lines()) {
            shown = shown || (line.find(c.command) != std::string::npos &&
                              line.find(c.shown) != std::string::npos);
        }
        EXPECT_TRUE(shown);
        host.clearFaults();
    }
    // After PS null the panel loaded before is still there.
    EXPECT_NE(host.instance("a")->panel("1"), nullptr);
    EXPECT_EQ(ask("a", "TG '1' 'Out_01' 'text'"), "a reply \"text=\"");

    // A refused drive sets nothing and reports nothing; an offline device reports nothing.
    host.fault({HostFault::Kind::GsRefused});
    received.clear();
    ask("a", "GS 675 3 1 1");
    EXPECT_EQ(received, (std::vector<std::string>{"a reply null"}));
    EXPECT_EQ(host.device().state(3), 0);
    host.clearFaults();
    host.fault({HostFault::Kind::DeviceOffline, 0, 675});
    received.clear();
    ask("a", "GP 675 1 10");
    host.input(4, 1);
    EXPECT_EQ(received, (std::vector<std::string>{"a reply null"}));
    // The input's note says that no report went out, and counts none.
    EXPECT_EQ(lines().back(),
              "-- device 675: index 4 set to 1, watched, no report (fault device 675 offline)");
    host.clearFaults();
    received.clear();
    host.input(4, 0);
    EXPECT_EQ(received, (std::vector<std::string>{"a report 675 4 0"}));
    EXPECT_EQ(host.violations(), 0u);
}

// Answers given for a step: the step's commands of each word take them in order, before any
// fault and whatever the panel holds, and what the step does not ask for is dropped after it.
TEST_F(HostModel, AnswersAreTheNextCommandsRepliesInOrderThenDropped) {
    make("a");
    host.fault({HostFault::Kind::TgNull});
    host.answerNext({"TG", false, "value=7"});
    host.answerNext({"XI", true, ""});
    host.answerNext({"TG", false, "value 8"});
    EXPECT_EQ(ask("a", "XI '1' 'Out_'"), "a reply null");
    EXPECT_EQ(ask("a", "TG '1' 'Out_01' 'value'"), "a reply \"value=7\"");
    const std::vector<std::string> shown = lines();
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "   << TG '1' 'Out_01' 'value'  => \"value=7\" (answer)"),
              shown.end());
    EXPECT_EQ(ask("a", "TG '1' 'no_such' 'x'"), "a reply \"value 8\"");
    EXPECT_EQ(host.warnings(), 0u);
    EXPECT_EQ(ask("a", "TG '1' 'Out_01' 'text'"), "a reply null"); // the fault again
    host.clearFaults();

    host.answerNext({"PS", true, ""});
    EXPECT_EQ(ask("a", "PS '2' 'any.tarn_ui'"), "a reply null");
    EXPECT_EQ(host.instance("a")->panel("2"), nullptr);
    host.answerNext({"PS", false, ""});
    EXPECT_NE(ask("a", "PS '3' '" + std::string(KOVALIN_LAYOUT) + "'"), "a reply null");
    EXPECT_NE(host.instance("a")->panel("3"), nullptr); // loaded where it can be

    host.answerNext({"XI", false, "x,y"});
    host.answerNext({"TG", true, ""});
    host.endStep();
    EXPECT_EQ(lines().back(), "-- 2 answers given for the step not asked for (XI, TG): dropped");
    EXPECT_EQ(ask("a", "XI '1' 'Out_0'"),
              "a reply \"Out_01,Out_02,Out_03,Out_04,Out_05,Out_06,Out_07,Out_08,Out_09\"");
    EXPECT_EQ(host.violations(), 0u);
}

TEST_F(HostModel, LinesNameTheInstanceOnlyOnceThereIsMoreThanOne) {
    make("solo");
    EXPECT_FALSE(host.namesInstances());
    EXPECT_EQ(lines().front(), ">> create \"solo\"");
    traffic.startWindow();
    make("duo");
    EXPECT_TRUE(host.namesInstances());
    EXPECT_EQ(lines().front(), ">> @duo create \"duo\"");
    traffic.startWindow();
    ask("solo", "GU 675");
    EXPECT_EQ(lines()[0], ">> @solo message \"GU 675\"");
    EXPECT_EQ(lines()[1], "   << @solo GU 675");
}
