// Module loading: a module file opened by its kind, its script made and deleted only through the
// ScriptModule, and every way a file can fail to load named in one line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "module/module_file.h"
#include "module/script_module.h"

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
        {MODULES + "/data_factory.so",
         "load_tarn_client_script is exported as data, not as a function"},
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

namespace {

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = std::string(TEST_OUT) + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

} // namespace

// A file that is no module of this build is named before any loader sees it: a loader blocks
// on a FIFO, faults on a file cut short, and says only "wrong ELF class" of another machine's.
TEST(ModuleFile, RefusesAFileThatIsNoModuleOfThisBuildBeforeLoadingIt) {
    const std::string module = fileBytes(MODULES + "/fake_script.so");
    ASSERT_GT(module.size(), 4096u);
    std::string aarch64 = module;
    aarch64[18] = static_cast<char>(183);
    aarch64[19] = 0;
    std::string x86 = module;
    x86[4] = 1; // 32-bit
    x86[18] = 3;
    const std::string fifo = std::string(TEST_OUT) + "/module.fifo";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Cut short, and cut short without section headers, which the loader does not read: its
    // segments, which it maps, reach past the end.
    const std::string cut = module.substr(0, 8192);
    std::string cutBare = cut;
    std::fill(cutBare.begin() + 40, cutBare.begin() + 48, '\0');
    const std::string half = std::to_string(cut.size());
    const std::pair<std::string, std::string> cases[] = {
        {writeFile("cut.so", cut),
         "the file is cut short (" + half + " bytes): its section headers reach past its end"},
        {writeFile("cut_bare.so", cutBare),
         "the file is cut short (" + half + " bytes): its segments reach past its end"},
        {writeFile("header.so", module.substr(0, 40)),
         "the file is cut short (40 bytes): the ELF header would reach past its end"},
        {writeFile("aarch64.so", aarch64),
         "it is built for aarch64; this tarn-host loads modules for x86-64"},
        {writeFile("x86.so", x86),
         "it is built for x86 (32-bit); this tarn-host loads modules for x86-64"},
        {fifo, "it is a FIFO (a named pipe), not a module file"},
        {"/dev/null", "it is a device, not a module file"},
        {MODULES, "it is a folder, not a module file"},
        {MODULES + "/absent.so", "no such file"},
    };
    for (const auto& [path, cause] : cases) {
        EXPECT_EQ(moduleFileError(path), "cannot load module '" + path + "': " + cause) << path;
        std::string error;
        EXPECT_FALSE(openModule(path, error)) << path;
        EXPECT_EQ(error, "cannot load module '" + path + "': " + cause);
    }
    EXPECT_EQ(moduleFileKindOf(fifo), ModuleFileKind::Other); // not opened: it would block
    EXPECT_EQ(moduleFileError(MODULES + "/fake_script.so"), "");
    // A path is shown escaped.
    EXPECT_EQ(moduleFileError(MODULES + "/\x1b[31m\n.so"),
              "cannot load module '" + MODULES + "/\\x1B[31m\\n.so': no such file");
}
