// The built-in demo: the text of the shipped examples/kovalin/demo.scenario, byte for byte, and a
// scenario that reads.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "run/demo_scenario.h"
#include "emulator/scenario.h"

using namespace tarn_host;

#ifndef DEMO_SCENARIO_FILE
#error "DEMO_SCENARIO_FILE must name examples/kovalin/demo.scenario"
#endif

TEST(DemoScenario, IsTheShippedFile) {
    std::ifstream in(DEMO_SCENARIO_FILE, std::ios::binary);
    ASSERT_TRUE(in) << DEMO_SCENARIO_FILE;
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::string(DEMO_SCENARIO), file);
}

TEST(DemoScenario, IsAValidScenario) {
    std::string error;
    std::optional<Scenario> demo = parseScenario(DEMO_SCENARIO, "demo", error);
    ASSERT_TRUE(demo) << error;
    EXPECT_EQ(demo->steps.back().kind, StepKind::Expect);
}

// The demo is kovalin's: only a module named kovalin gets it; any other gets the scenario for
// any script, which reads as well.
TEST(DemoScenario, KovalinByItsFileNameOnly) {
    const struct {
        const char* path;
        bool kovalin;
    } cases[] = {
        {"kovalin.so", true},
        {"/opt/panels/kovalin.so", true},
        {"build-win-x64/KOVALIN.DLL", true},
        {"kovalin.so.old", false},
        {"/kovalin.so/alarm.so", false},
        {"my_kovalin.so", false},
        {"alarm_panel.so", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isKovalinModule(c.path), c.kovalin) << c.path;
    }
    std::string error;
    std::optional<Scenario> any = parseScenario(ANY_SCRIPT_SCENARIO, "any-script", error);
    ASSERT_TRUE(any) << error;
    EXPECT_EQ(any->steps.back().kind, StepKind::Expect);
}
