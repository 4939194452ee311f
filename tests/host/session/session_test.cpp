// The session that run and serve build: the modules it opens, the transcript it writes and hands
// on a crossing at a time, the counts it keeps, and how it says that the factory made no script.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/text_file.h"
#include "emulator/scenario.h"
#include "emulator/transcript.h"
#include "session/session.h"

using namespace tarn_host;

#ifndef KOVALIN_MODULE
#error "KOVALIN_MODULE must name the built kovalin module"
#endif

namespace {

// Every setup here is quiet; only the module path varies, plus instanceModules where a test sets
// it.
SessionSetup setupOf(const std::string& module) {
    SessionSetup setup;
    setup.module = module;
    setup.quiet = true;
    return setup;
}

} // namespace

TEST(Session, PlaysStepsWritesTheirTranscriptAndCountsThem) {
    Session session;
    std::string error;
    ASSERT_TRUE(session.open(setupOf(KOVALIN_MODULE), error)) << error;
    // With no resources given, the session takes the module's own folder, made absolute.
    EXPECT_EQ(session.resources(), absolutePath(folderOf(KOVALIN_MODULE)));
    const std::string path = std::string(TEST_OUT) + "/session.transcript";
    ASSERT_TRUE(session.writeTranscript(path, error)) << error;
    std::vector<std::string> crossings;
    // The callback receives each transcript line as it is written, so crossings ends up as the
    // file's lines without the header.
    session.onCrossing([&crossings](const std::string& line) { crossings.push_back(line); });

    std::optional<Scenario> scenario = parseScenario(
        "press Out_07\nexpect sent GS 675 7 1 1\nexpect commands 9\n", "steps", error);
    ASSERT_TRUE(scenario) << error;
    // The runner must be started before any step is played.
    ASSERT_TRUE(session.runner().start(false));
    for (const Step& step : scenario->steps) {
        ASSERT_TRUE(session.runner().play(step));
    }
    // After finish, the last crossing is the script's "   << AS", so the counts read next include
    // the script's ending.
    session.host().finish();

    const SessionCounts counts = session.counts();
    EXPECT_EQ(counts.crossings, crossings.size());
    EXPECT_EQ(counts.held, 1u);
    EXPECT_EQ(counts.failed, 1u);
    EXPECT_EQ(counts.violations, 0u);
    EXPECT_EQ(counts.warnings, 0u);
    ASSERT_GE(crossings.size(), 2u);
    EXPECT_EQ(crossings.front(), ">> create \"<resources>\"");
    EXPECT_EQ(crossings.back(), "   << AS");
    // The transcript is closed before the file is read back.
    ASSERT_TRUE(session.transcript()->close(error)) << error;
    std::unique_ptr<TextFileReader> written = TextFileReader::open(path, error);
    ASSERT_TRUE(written) << error;
    std::vector<std::string> lines;
    for (std::string line; written->next(line);) {
        lines.push_back(line);
    }
    // The file's first line is TRANSCRIPT_HEADER, which onCrossing never passed on.
    crossings.insert(crossings.begin(), TRANSCRIPT_HEADER);
    EXPECT_EQ(lines, crossings);
}

// Both kinds of load failure must come back as one line. The first is a module without the factory
// export. The second is an instance module "no_such", looked up as "no_such.so" in the main
// module's folder.
TEST(Session, AModuleThatDoesNotLoadIsOneLine) {
    struct Case {
        std::string module;
        std::vector<std::string> instanceModules;
        std::string error;
    };
    const std::string missing = folderOf(KOVALIN_MODULE) + "/no_such.so";
    const Case cases[] = {
        {std::string(TEST_MODULES) + "/no_export.so",
         {},
         "cannot load module '" + std::string(TEST_MODULES) +
             "/no_export.so': it does not export load_tarn_client_script"},
        {KOVALIN_MODULE, {"no_such"}, "cannot load module '" + missing + "'"},
    };
    for (const Case& c : cases) {
        SessionSetup setup = setupOf(c.module);
        setup.instanceModules = c.instanceModules;
        Session session;
        std::string error;
        EXPECT_FALSE(session.open(setup, error));
        // Only the start of the message is fixed, so the loader's own detail may follow it.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(Session, SaysWhyTheFactoryMadeNoScript) {
    const std::string module = std::string(TEST_MODULES) + "/null_factory.so";
    Session session;
    std::string error;
    ASSERT_TRUE(session.open(setupOf(module), error)) << error;
    // null_factory.so's factory returns null, so start fails. noScriptLine then names the module
    // and the exported symbol.
    EXPECT_FALSE(session.runner().start(false));
    EXPECT_EQ(session.noScriptLine(),
              "module '" + module + "': load_tarn_client_script returned null (no script object)");
}
