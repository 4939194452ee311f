// The emulated host, driving scripts written in the test: reports after the call that caused
// them, replies given and taken back, the script's answers and commands checked, "AS" last.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <future>
#include <thread>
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

// A script whose behaviour a test sets; it notes whether a call ever reached it while another
// of its calls was still running.
class TestScript : public tarn_client_callback {
public:
    using Handler = std::function<char*(void* data, tarn_kind kind)>;
    // The host callback is kept so that send can call back into the host as a command.
    explicit TestScript(tarn_client_callback* host) : host(host) {}
    // Deleting the script runs onDelete here. A test can therefore send commands from inside the
    // deletion the host carries out.
    ~TestScript() override {
        if (onDelete) {
            onDelete();
        }
    }
    // Records every kind delivered and returns the handler's result as the script's answer; with
    // no handler set, the answer is null.
    char* deliver(void* data, tarn_kind kind) override {
        // The flag becomes true when a call arrives while an earlier one is still inside the
        // handler, and it stays true from then on.
        nested = nested || busy;
        busy = true;
        kinds.push_back(kind);
        char* result = handler ? handler(data, kind) : nullptr;
        busy = false;
        return result;
    }
    // The returned pointer is the host's reply, if any. The tests that track replies hand it back
    // through KIND_RELEASE.
    char* send(const std::string& text) {
        return host->deliver(const_cast<char*>(text.c_str()), KIND_COMMAND);
    }

    // The fields are public so that tests and the factory hook can set handler and onDelete and
    // read kinds and nested directly.
    tarn_client_callback* host;
    Handler handler;
    std::function<void()> onDelete;
    std::vector<tarn_kind> kinds;
    bool busy = false;
    bool nested = false;
};

// The module the host makes its scripts with: each one a TestScript, set up by setUpScript, that
// loads its layout first. The test reaches the script through lastScript.
TestScript* lastScript = nullptr;
// The hook is global because the host reaches create with no test at hand. SetUp clears it before
// each test, so that a hook capturing an earlier test's locals is never called again.
std::function<void(TestScript&)> setUpScript;

class TestModule : public ScriptModule {
public:
    TestModule() : ScriptModule("test module") {}

    // The hook runs before the factory's own PS. Any commands the hook sends, such as a watch, a
    // poll or another PS, therefore reach the host before the layout at path is loaded as panel
    // '1'.
    tarn_client_callback* create(tarn_client_callback* host, const char* path) override {
        lastScript = new TestScript(host);
        if (setUpScript) {
            setUpScript(*lastScript);
        }
        std::string ps = std::string("PS '1' '") + path + "'";
        lastScript->send(ps);
        return lastScript;
    }

    // Deleting the object runs TestScript's destructor, and with it onDelete; destroyed counts the
    // deletions that go through this module.
    void destroy(tarn_client_callback* object) override {
        ++destroyed;
        delete object;
    }

    int destroyed = 0;
};

} // namespace

class HostTest : public ::testing::Test {
protected:
    // SetUp clears the hook so that a test that sets none gets a script with no handler.
    void SetUp() override { setUpScript = nullptr; }
    void create() { ASSERT_TRUE(host.create(module, KOVALIN_LAYOUT)); }

    // lines formats every entry in the traffic's window; saw checks whether any of those lines
    // contains the fragment.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const TrafficEntry& e : traffic.window()) {
            out.push_back(formatEntry(e, false));
        }
        return out;
    }
    bool saw(const std::string& fragment) const {
        for (const std::string& line : lines()) {
            if (line.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    TestModule module;
    Traffic traffic;
    // Members are built in the order they are declared, so traffic exists before host takes a
    // reference to it.
    EmulatedHost host{traffic};
};

// While a script call is running, reports are held. The poll's three reports arrive only after the
// factory returns, and the two reports from GS arrive only after the event handler has returned.
TEST_F(HostTest, ReportsComeAfterTheCallThatCausedThemNeverInsideIt) {
    std::vector<std::string> order;
    setUpScript = [&](TestScript& s) {
        s.send("GR 675 1 148");
        s.send("GP 675 1 3");
        order.push_back("factory returns");
        s.handler = [&s, &order](void* data, tarn_kind kind) -> char* {
            if (kind == KIND_STATE_REPORT) {
                auto* r = static_cast<tarn_state_report_record*>(data);
                order.push_back("report " + std::to_string(r->index) + " " +
                                std::to_string(r->state));
            } else if (kind == KIND_CONTROL_EVENT) {
                // The host does not answer with a report inside this send; GS returns first, and
                // the reports for 7 and 8 come after the event handler.
                s.send("GS 675 7 1 1");
                order.push_back("GS returned");
                s.send("GS 675 8 1 0");
                order.push_back("event returns");
            }
            return nullptr;
        };
    };
    create();
    EXPECT_EQ(order, (std::vector<std::string>{"factory returns", "report 1 0", "report 2 0",
                                               "report 3 0"}));
    order.clear();
    host.press("Out_07", "1", "");
    EXPECT_EQ(order, (std::vector<std::string>{"GS returned", "event returns", "report 7 1",
                                               "report 8 1"}));
    // Nothing was delivered while a handler was running, so no report reached the script inside a
    // call.
    EXPECT_FALSE(lastScript->nested);
    EXPECT_EQ(host.device().state(7), 1);
    host.input(120, 1);
    EXPECT_EQ(order.back(), "report 120 1");
    // Index 200 lies outside the watched 1-148, so no report is added and the last entry stays the
    // report for 120.
    host.input(200, 1); // not watched
    EXPECT_EQ(order.back(), "report 120 1");
    EXPECT_EQ(host.violations(), 0u);
    host.finish();
    EXPECT_FALSE(host.hasScript());
}

// A press of an id the panel does not have is a warning naming the id, and the event still
// reaches the script, which may handle ids that are not on its panel.
TEST_F(HostTest, APressOfAnIdThePanelDoesNotHaveIsAWarningAndStillSent) {
    std::vector<std::string> pressed;
    setUpScript = [&](TestScript& s) {
        s.handler = [&pressed](void* data, tarn_kind kind) -> char* {
            if (kind == KIND_CONTROL_EVENT) {
                pressed.push_back(static_cast<tarn_control_event_record*>(data)->id);
            }
            return nullptr;
        };
    };
    create();
    struct Case {
        const char* id;
        size_t warnings; // after the press
    };
    // warnings() is a running total. Only "0ut_07", spelled with a digit zero, and the empty id
    // each add one warning; In_101 is on the panel.
    const Case cases[] = {{"Out_07", 0}, {"0ut_07", 1}, {"In_101", 1}, {"", 2}};
    for (const Case& c : cases) {
        host.press(c.id, "1", "");
        EXPECT_EQ(host.warnings(), c.warnings) << c.id;
    }
    // Every press reaches the script, including those that drew a warning.
    EXPECT_EQ(pressed, (std::vector<std::string>{"Out_07", "0ut_07", "In_101", ""}));
    EXPECT_TRUE(saw("!! warning: press: panel '1' has no control \"0ut_07\"; the event goes to "
                    "the script all the same"));
    EXPECT_TRUE(saw("has no control \"\""));
}

TEST_F(HostTest, AnswersTgAndXiFromThePanelAndFreesTheReplies) {
    std::vector<std::string> got;
    setUpScript = [&](TestScript& s) {
        s.handler = [&s, &got](void* data, tarn_kind kind) -> char* {
            if (kind != KIND_SCRIPT_MESSAGE) {
                return nullptr;
            }
            // The message text itself is sent as a command, so each host.message below exercises
            // the command it carries.
            char* reply = s.send(static_cast<const char*>(data));
            got.push_back(reply == nullptr ? "null" : reply);
            if (reply != nullptr) {
                // Only non-null replies are handed back. Three replies come back non-null (the two
                // TG answers and the XI answer), which matches both 3 given and 3 freed.
                s.host->deliver(reply, KIND_RELEASE);
            }
            return nullptr;
        };
    };
    create();
    host.message("TP 'text=seven' '1' 'Out_07'");
    host.message("TP 'statesheet=alarm_alarm' '1' 'Out_07'");
    host.message("TG '1' 'Out_07' 'text'");
    host.message("TG '1' 'Out_07' 'all'");
    host.message("XI '1' 'Out_6'");
    host.message("XI '1' 'Nothing'");
    host.message("TG '1' 'Out_99' 'text'");
    host.message("TG '1' 'Out_07' 'colour'");
    host.message("TG '2' 'Out_07' 'text'");
    host.message("TP 'colour=red' '1' 'Out_07'");
    host.message("TP 'text=x' '1' 'Out_99'");
    EXPECT_EQ(got, (std::vector<std::string>{"null", "null", "text=seven",
                                             "text=seven,statesheet=alarm_alarm",
                                             "Out_60,Out_61,Out_62,Out_63,Out_64", "null", "null",
                                             "null", "null", "null", "null"}));
    EXPECT_EQ(host.panel("1")->get("Out_07", "text"), "seven");
    // The five warnings are the TG and TP calls on Out_99, the TG and TP calls for the property
    // colour, and the TG on panel '2'. An XI that matches nothing is answered with null but adds
    // no warning.
    EXPECT_EQ(host.warnings(), 5u);
    EXPECT_TRUE(saw("no control 'Out_99'"));
    EXPECT_TRUE(saw("no property 'colour'"));
    EXPECT_EQ(host.ledger().givenCount(), 3u);
    EXPECT_EQ(host.ledger().freedCount(), 3u);
    EXPECT_EQ(host.violations(), 0u);
}

TEST_F(HostTest, ReportsRepliesHandedBackTwiceNeverOrNeverGiven) {
    setUpScript = [&](TestScript& s) {
        s.handler = [&s](void* data, tarn_kind kind) -> char* {
            if (kind != KIND_SCRIPT_MESSAGE) {
                return nullptr;
            }
            std::string what = static_cast<const char*>(data);
            char* reply = s.send("TG '1' 'Out_01' 'text'");
            if (what == "twice") {
                s.host->deliver(reply, KIND_RELEASE);
                s.host->deliver(reply, KIND_RELEASE);
            } else if (what == "bogus") {
                s.host->deliver(reply, KIND_RELEASE);
                // A static array is an address the host never gave out as a reply.
                static char mine[] = "x";
                s.host->deliver(mine, KIND_RELEASE);
            } else if (what == "null") {
                s.host->deliver(reply, KIND_RELEASE);
                // Handing back null after a valid release adds no violation, as the check right
                // after the "null" message shows.
                s.host->deliver(nullptr, KIND_RELEASE);
            } // "keep": never handed back
            return nullptr;
        };
    };
    create();
    host.message("null");
    EXPECT_EQ(host.violations(), 0u);
    host.message("twice");
    EXPECT_EQ(host.violations(), 1u);
    EXPECT_TRUE(saw("was handed back a second time"));
    host.message("bogus");
    EXPECT_EQ(host.violations(), 2u);
    EXPECT_TRUE(saw("which the host never gave as a reply"));
    host.message("keep");
    EXPECT_EQ(host.violations(), 3u);
    EXPECT_TRUE(saw("was not handed back before a script message returned"));
    // The kept reply is freed at the end; it is named in a line but not counted again.
    host.finish(); // reported once, not again at the end
    EXPECT_EQ(host.violations(), 3u);
    EXPECT_TRUE(saw("freed the reply \"text=\" at the end of the run"));
}

TEST_F(HostTest, ChecksWhatTheScriptAnswersAndSends) {
    setUpScript = [&](TestScript& s) {
        s.handler = [&s](void* data, tarn_kind kind) -> char* {
            static char answer[] = "a reply";
            if (kind == KIND_TIMER) {
                // Two violations are raised inside one timer: a kind no script sends, and a
                // command with no text.
                s.host->deliver(nullptr, 7);            // a kind no script sends
                s.host->deliver(nullptr, KIND_COMMAND); // a null command
                return nullptr;
            }
            if (kind == KIND_6) {
                return answer; // a notification answered with a text
            }
            if (kind == KIND_SCRIPT_MESSAGE) {
                // Writing into the host's message text is caught after the call returns. The reply
                // "ok" is still taken and then handed back by KIND_RELEASE.
                static_cast<char*>(data)[0] = 'X'; // changes the host's text
                char* copy = new char[3];
                std::memcpy(copy, "ok", 3);
                return copy;
            }
            if (kind == KIND_RELEASE) {
                // delete[] matches the new char[] of the message branch, which is how the returned
                // "ok" is freed.
                delete[] static_cast<char*>(data);
            }
            return nullptr;
        };
    };
    create();
    host.timer(-3);
    EXPECT_EQ(host.violations(), 2u);
    host.kind6();
    EXPECT_EQ(host.violations(), 3u);
    std::optional<std::string> reply = host.message("return=all");
    EXPECT_EQ(reply, "ok");
    EXPECT_EQ(host.violations(), 4u);
    EXPECT_TRUE(saw("changed the message text"));
    EXPECT_EQ(lastScript->kinds.back(), KIND_RELEASE);
    host.finish();
}

TEST_F(HostTest, ALayoutThatCannotBeReadAnswersPsWithNull) {
    // The value starts as non-null, so the later check that it is null proves that the hook's PS
    // was answered with null.
    char* psReply = reinterpret_cast<char*>(1);
    setUpScript = [&](TestScript& s) { psReply = s.send("PS '1' '/nonexistent/kovalin.tarn_ui'"); };
    create();
    EXPECT_EQ(psReply, nullptr);
    EXPECT_TRUE(saw("panel '1' not loaded: /nonexistent/kovalin.tarn_ui: cannot open the file"));
    // The factory's own PS, sent after the hook, still loads panel '1' from the real layout.
    ASSERT_NE(host.panel("1"), nullptr); // loaded afterwards by the test script's own PS
}

TEST_F(HostTest, DeletionRunsTheDestructorOnceAndDropsNothingThatWasDelivered) {
    int deleted = 0;
    setUpScript = [&](TestScript& s) {
        s.onDelete = [&s, &deleted] {
            ++deleted;
            s.send("GU 675");
            s.send("AS");
        };
    };
    create();
    // destroy goes through the module's destroy. That delete runs the destructor, so GU and then
    // AS are sent from inside the deletion.
    host.destroy();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(module.destroyed, 1); // through the module that made it
    EXPECT_FALSE(host.hasScript());
    // finish must not delete the script again, so the count stays at 1.
    host.finish();
    EXPECT_EQ(deleted, 1);
    std::vector<std::string> sent = traffic.windowCommands();
    ASSERT_GE(sent.size(), 2u);
    // AS must be the last command and GU the one before it; with AS last, no violation arises.
    EXPECT_EQ(sent[sent.size() - 2], "GU 675");
    EXPECT_EQ(sent.back(), "AS");
    EXPECT_EQ(host.violations(), 0u);
}

TEST_F(HostTest, AsIsTheLastCommandOfADeletionAndNothingFollowsIt) {
    // A script that detaches while alive, then once more with its deletion, and sends after it.
    setUpScript = [&](TestScript& s) {
        s.handler = [&s](void*, tarn_kind kind) -> char* {
            if (kind == KIND_TIMER) {
                // Sending AS outside a deletion is a violation in its own right.
                s.send("AS");
            }
            return nullptr;
        };
        s.onDelete = [&s] {
            s.send("AS");
            s.send("GU 675");
        };
    };
    create();
    EXPECT_EQ(host.violations(), 0u);
    host.timer(1);
    EXPECT_EQ(host.violations(), 1u);
    EXPECT_TRUE(saw("\"AS\" while the script is not being deleted"));
    // The second AS is reported, and so is the GU sent after it.
    host.destroy();
    EXPECT_TRUE(saw("\"AS\" a second time"));
    EXPECT_TRUE(saw("the script called the host after it had sent \"AS\""));
    EXPECT_EQ(host.violations(), 3u); // the second "AS" is reported once, "GU" once

    // A new script starts afresh: its own "AS" at deletion is what it should be.
    setUpScript = [&](TestScript& s) { s.onDelete = [&s] { s.send("AS"); }; };
    // A fresh script starts with a fresh state for AS: its one AS at deletion adds no violation.
    create();
    host.destroy();
    EXPECT_EQ(host.violations(), 3u);
    EXPECT_TRUE(saw("the script detached from the host"));
}

TEST_F(HostTest, AReplyThatPointsIntoTheHostsMessageIsNotHandedBack) {
    setUpScript = [&](TestScript& s) {
        s.handler = [](void* data, tarn_kind kind) -> char* {
            if (kind == KIND_RELEASE) {
                ADD_FAILURE() << "the host handed back its own message text";
            }
            // The reply points one byte into the host's own message text, so the host must refuse
            // it and must not hand it back.
            return kind == KIND_SCRIPT_MESSAGE ? static_cast<char*>(data) + 1 : nullptr;
        };
    };
    create();
    EXPECT_EQ(host.message("echo"), std::nullopt);
    EXPECT_EQ(host.violations(), 1u);
    EXPECT_TRUE(saw("a pointer into the message text the host gave it"));
    host.finish();
}

namespace {

// A page at which nothing can be read, for texts the host must not follow.
char* unreadablePage() {
    // The page is mapped once and shared by every call. PROT_NONE makes any read of it fault, and
    // a failed mapping yields null, which the test asserts against first.
    static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : static_cast<char*>(page);
}

} // namespace

TEST_F(HostTest, CommandAndReplyTextsThatCannotBeReadAreViolationsNotCrashes) {
    ASSERT_NE(unreadablePage(), nullptr);
    setUpScript = [&](TestScript& s) {
        s.handler = [&s](void*, tarn_kind kind) -> char* {
            if (kind == KIND_TIMER) {
                // The unreadable command is logged with its address and counted once. The host
                // then goes on and carries out the ET 1 that follows.
                s.host->deliver(unreadablePage(), KIND_COMMAND);
                s.send("ET 1");
            }
            // Returning the unreadable page as a reply makes message return nullopt, with a
            // violation and no hand-back.
            return kind == KIND_SCRIPT_MESSAGE ? unreadablePage() : nullptr;
        };
    };
    create();
    host.timer(1);
    EXPECT_EQ(host.violations(), 1u);
    EXPECT_TRUE(saw("<< (unreadable command text 0x"));
    EXPECT_TRUE(saw("a command text that is no readable NUL-terminated text"));
    EXPECT_TRUE(saw("<< ET 1")); // the host goes on
    EXPECT_EQ(host.message("hello"), std::nullopt);
    EXPECT_EQ(host.violations(), 2u);
    EXPECT_TRUE(saw("which is no readable NUL-terminated text; it is not handed back"));
    host.finish();
}

TEST_F(HostTest, ACallFromAnotherThreadIsAViolationOfItsOwnAndNeverCarriedOut) {
    std::thread late;
    std::promise<void> returned;
    std::shared_future<void> hasReturned = returned.get_future().share();
    setUpScript = [&](TestScript& s) {
        s.handler = [&s, &late, hasReturned](void*, tarn_kind kind) -> char* {
            if (kind == KIND_TIMER) {
                // While the host is inside the script, and again once the call has returned.
                std::thread([&s] { s.send("ET 7"); }).join();
                // The late thread waits on the shared future, so its ET 8 is sent only after
                // host.timer has returned and the promise is set.
                late = std::thread([&s, hasReturned] {
                    hasReturned.wait();
                    s.send("ET 8");
                });
            }
            return nullptr;
        };
    };
    create();
    host.timer(1);
    // Setting the promise releases the late thread, and join waits until its send has returned,
    // before finish runs.
    returned.set_value();
    late.join();
    EXPECT_TRUE(saw("called the host from a thread other than the one the host calls it on "
                    "(1 call up to the end of a timer)"));
    EXPECT_FALSE(saw("ET 7"));
    EXPECT_EQ(host.violations(), 1u);
    // The late call is reported only at the next end of a call into the script, which here is
    // finish; ET 8 is never carried out.
    host.finish(); // the late call is reported at the next end of a call into the script
    EXPECT_EQ(host.violations(), 2u);
    EXPECT_FALSE(saw("ET 8"));
}

TEST_F(HostTest, TextsFromTheScriptReachNoLineRaw) {
    setUpScript = [&](TestScript& s) {
        s.handler = [&s](void*, tarn_kind kind) -> char* {
            if (kind == KIND_TIMER) {
                // ESC, BEL and bidirectional characters are placed in a sheet name, a panel name
                // and an unknown command. Every line must show them as escapes and never as raw
                // bytes.
                s.send("TP 'statesheet=\x1b[31mred\xe2\x80\xae' '1' 'Out_01'");
                s.send("TP 'text=x' '\x1b]0;t\x07' 'Out_01'");
                s.send("XX \x1b[2J\xe2\x81\xa6");
            }
            return nullptr;
        };
    };
    create();
    host.timer(1);
    for (const std::string& line : lines()) {
        for (const char* raw : {"\x1b", "\x07", "\xe2\x80\xae", "\xe2\x81\xa6"}) {
            EXPECT_EQ(line.find(raw), std::string::npos) << line;
        }
    }
    // The rejected sheet name appears in the warning with each control byte and each override
    // escaped as \xNN.
    EXPECT_TRUE(saw("TP: '\\x1B[31mred\\xE2\\x80\\xAE' is no sheet of the layout"));
    EXPECT_TRUE(saw("TP: no panel '\\x1B]0;t\\x07' is loaded"));
    host.finish();
}
