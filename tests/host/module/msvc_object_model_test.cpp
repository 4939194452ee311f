// The MSVC object model adapters, driven by a module object laid out by hand as clang-cl lays
// out a tarn_client_callback (table pointer first; entries [0] scalar deleting destructor with
// its flags, [1] deliver; thiscall on x86, the Microsoft convention on x64): each call reaches
// the other side with its arguments and result, the host is presented in the same model (or
// as null), and deletion goes through entry [0] with the flag that frees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/msvc_object_model.h"

using namespace tarn_host;

namespace {

// What the module side saw, kept outside the objects (a deleted object cannot be asked).
struct ModuleLog {
    std::vector<std::string> calls;
    MsvcObject* hostGiven = nullptr;
    std::string pathGiven;
    bool factoryReturnsNull = false;
    bool destroyHostOnDelivery = false;
    char reply[8] = "reply";
};
ModuleLog moduleLog;

// A script object as the module lays it out: the table pointer, then its own fields.
struct ModuleScript {
    const MsvcVtable* vtable;
    MsvcObject* host;
};

// Sends a command to the module's host through the host's own table, as the module does.
char* sendToHost(ModuleScript* script, const char* text) {
    return script->host->vtable->deliver(script->host, const_cast<char*>(text), KIND_COMMAND);
}

void* TARN_MSVC_MEMBER moduleDestroy(MsvcObject* self, unsigned int flags) {
    ModuleScript* script = reinterpret_cast<ModuleScript*>(self);
    moduleLog.calls.push_back("destroy flags=" + std::to_string(flags));
    if (script->host != nullptr) {
        sendToHost(script, "AS");
    }
    if ((flags & MSVC_DELETE_MEMORY) != 0) {
        delete script;
    }
    return self;
}

char* TARN_MSVC_MEMBER moduleDeliver(MsvcObject* self, void* data, int32_t kind) {
    ModuleScript* script = reinterpret_cast<ModuleScript*>(self);
    moduleLog.calls.push_back("deliver kind=" + std::to_string(kind));
    if (kind == KIND_SCRIPT_MESSAGE) {
        moduleLog.calls.push_back(std::string("message ") + static_cast<const char*>(data));
        return moduleLog.reply;
    }
    if (kind == KIND_STATE_REPORT && script->host != nullptr) {
        char* answer = sendToHost(script, "TG '1' 'Out_01' 'text'");
        moduleLog.calls.push_back(std::string("host answered ") +
                                  (answer != nullptr ? answer : "(null)"));
        if (moduleLog.destroyHostOnDelivery) {
            script->host->vtable->scalarDeletingDestructor(script->host, MSVC_DELETE_MEMORY);
        }
    }
    return nullptr;
}

const MsvcVtable MODULE_VTABLE = {moduleDestroy, moduleDeliver};

MsvcObject* TARN_MSVC_FREE moduleFactory(MsvcObject* host, const char* path) {
    moduleLog.hostGiven = host;
    moduleLog.pathGiven = path;
    if (moduleLog.factoryReturnsNull) {
        return nullptr;
    }
    ModuleScript* script = new ModuleScript{&MODULE_VTABLE, host};
    if (host != nullptr) {
        sendToHost(script, "PS '1' 'x'");
    }
    return reinterpret_cast<MsvcObject*>(script);
}

// The host: keeps the commands it receives, answers "TG" with a text of its own.
class RecordingHost : public tarn_client_callback {
public:
    char* deliver(void* data, tarn_kind kind) override {
        received.push_back(std::to_string(kind) + " " +
                           (data != nullptr ? static_cast<const char*>(data) : "(null)"));
        return kind == KIND_COMMAND && received.back().find("TG") != std::string::npos ? answer
                                                                                       : nullptr;
    }
    std::vector<std::string> received;
    char answer[16] = "text=01";
};

class MsvcObjectModel : public ::testing::Test {
protected:
    void SetUp() override { moduleLog = ModuleLog(); }
};

} // namespace

TEST_F(MsvcObjectModel, CallsCrossInBothDirectionsWithTheirArgumentsAndResults) {
    RecordingHost host;
    std::unique_ptr<MsvcScript> script = makeMsvcScript(moduleFactory, &host, "/panels");
    ASSERT_TRUE(script);
    EXPECT_NE(moduleLog.hostGiven, nullptr);
    EXPECT_EQ(moduleLog.pathGiven, "/panels");
    // The command sent during the factory call reached the host.
    EXPECT_EQ(host.received, std::vector<std::string>{"0 PS '1' 'x'"});

    char message[] = "myParam=3";
    EXPECT_EQ(script->deliver(message, KIND_SCRIPT_MESSAGE), moduleLog.reply);
    // A nested call: the module asks its host during the host's call, and gets its answer.
    EXPECT_EQ(script->deliver(nullptr, KIND_STATE_REPORT), nullptr);
    EXPECT_EQ(moduleLog.calls,
              (std::vector<std::string>{"deliver kind=3", "message myParam=3", "deliver kind=1",
                                        "host answered text=01"}));
    EXPECT_EQ(host.received.back(), "0 TG '1' 'Out_01' 'text'");

    script->destroyInModule();
    EXPECT_EQ(moduleLog.calls.back(), "destroy flags=1");
    EXPECT_EQ(host.received.back(), "0 AS"); // the host was alive for the destructor chain
}

TEST_F(MsvcObjectModel, ANullHostStaysNullAndANullObjectMakesNoScript) {
    std::unique_ptr<MsvcScript> script = makeMsvcScript(moduleFactory, nullptr, "");
    ASSERT_TRUE(script);
    EXPECT_EQ(moduleLog.hostGiven, nullptr);
    EXPECT_EQ(script->host(), nullptr);
    script->destroyInModule();

    moduleLog.factoryReturnsNull = true;
    RecordingHost host;
    EXPECT_FALSE(makeMsvcScript(moduleFactory, &host, "."));
    EXPECT_NE(moduleLog.hostGiven, nullptr);
}

TEST_F(MsvcObjectModel, AModuleThatDeletesItsHostIsCountedAndTheHostLivesOn) {
    RecordingHost host;
    std::unique_ptr<MsvcScript> script = makeMsvcScript(moduleFactory, &host, ".");
    ASSERT_TRUE(script);
    moduleLog.destroyHostOnDelivery = true;
    script->deliver(nullptr, KIND_STATE_REPORT);
    ASSERT_NE(script->host(), nullptr);
    EXPECT_EQ(script->host()->destroyCalls(), 1u);
    script->deliver(nullptr, KIND_STATE_REPORT);
    EXPECT_EQ(script->host()->destroyCalls(), 2u);
    EXPECT_EQ(host.received.back(), "0 TG '1' 'Out_01' 'text'"); // still reachable
    script->destroyInModule();
}
