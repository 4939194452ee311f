// Module loading: a module file opened by its kind, its script made and deleted only through the
// ScriptModule, and every way a file can fail to load named in one line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "common/module_file.h"
#include "common/script_module.h"

using namespace tarn_host;

#ifndef TEST_MODULES
#error "TEST_MODULES must name the folder of the host's test modules"
#endif
#ifndef TEST_DATA
#error "TEST_DATA must name tests/host/data"
#endif

namespace {

const std::string MODULES = TEST_MODULES;

// A host that keeps the command texts a script sends it.
class RecordingHost : public tarn_client_callback {
public:
    char* deliver(void* data, tarn_kind kind) override {
        if (kind == KIND_COMMAND && data != nullptr) {
            commands.push_back(static_cast<const char*>(data));
        }
        return nullptr;
    }
    std::vector<std::string> commands;
};

} // namespace

TEST(ScriptModule, MakesAndDeletesScriptsThroughTheModule) {
    std::string error;
    std::unique_ptr<ScriptModule> module = openModule(MODULES + "/fake_script.so", error);
    ASSERT_TRUE(module) << error;
    EXPECT_EQ(module->path(), MODULES + "/fake_script.so");
    RecordingHost host;
    tarn_client_callback* script = module->create(&host, "/panels");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(host.commands, (std::vector<std::string>{"PS '1' '/panels/fake.tarn_ui'",
                                                       "GR 675 1 8", "GP 675 1 3"}));
    // A second object of the same module is an object of its own.
    RecordingHost other;
    tarn_client_callback* second = module->create(&other, "/other");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, script);
    module->destroy(script);
    EXPECT_EQ(host.commands.back(), "AS");
    EXPECT_EQ(host.commands[host.commands.size() - 2], "GU 675");
    EXPECT_EQ(other.commands.size(), 3u); // the deletion spoke to its own object's host only
    module->destroy(second);
    EXPECT_EQ(other.commands.back(), "AS");
}

TEST(ScriptModule, AFactoryThatGivesNoObjectGivesNull) {
    std::string error;
    std::unique_ptr<ScriptModule> module = openModule(MODULES + "/null_factory.so", error);
    ASSERT_TRUE(module) << error;
    RecordingHost host;
    EXPECT_EQ(module->create(&host, "."), nullptr);
}

TEST(ScriptModule, ANameWithoutAFolderIsTheFileInTheWorkingFolder) {
    // The dynamic loader would search its library path for a bare name; the host means the file.
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(MODULES.c_str()), 0);
    std::string error;
    std::unique_ptr<ScriptModule> module = openModule("fake_script.so", error);
    EXPECT_TRUE(module) << error;
    module.reset();
    ASSERT_EQ(chdir(previous), 0);
}

TEST(ScriptModule, NamesWhatIsWrongWithAFileThatDoesNotLoad) {
    const std::string data = TEST_DATA;
    const std::pair<std::string, std::string> cases[] = {
        {MODULES + "/absent.so", "no such file"},
        {MODULES + "/fake_script.so/x", "Not a directory"},
        {MODULES, "it is a folder, not a module file"},
        {data + "/fake.tarn_ui", "not a loadable module ("},
        {data + "/x64_header_only.dll",
         "a Windows module, which only the Windows build of tarn-host loads"},
        {MODULES + "/no_export.so", "it does not export load_tarn_client_script"},
    };
    for (const auto& [path, cause] : cases) {
        std::string error;
        EXPECT_FALSE(openModule(path, error)) << path;
        EXPECT_EQ(error.rfind("cannot load module '" + path + "': " + cause, 0), 0u) << error;
    }
}

TEST(ModuleFile, TellsTheKindOfAFileByItsFirstBytes) {
    const std::pair<std::string, ModuleFileKind> heads[] = {
        {std::string("\x7f"
                     "ELF\x02\x01",
                     6),
         ModuleFileKind::Elf},
        {"MZ\x90", ModuleFileKind::Pe},
        {"\x7f"
         "EL",
         ModuleFileKind::Other},
        {"M", ModuleFileKind::Other},
        {"#!/bin/sh", ModuleFileKind::Other},
        {"", ModuleFileKind::Other},
    };
    for (const auto& [head, kind] : heads) {
        EXPECT_EQ(moduleFileKind(head), kind) << head;
    }
    EXPECT_EQ(moduleFileKindOf(MODULES + "/fake_script.so"), ModuleFileKind::Elf);
    EXPECT_EQ(moduleFileKindOf(std::string(TEST_DATA) + "/fake.tarn_ui"), ModuleFileKind::Other);
    EXPECT_EQ(moduleFileKindOf(MODULES + "/absent.so"), ModuleFileKind::Other);
}
