// kovalin.so's heap requests, seen by a program that stands in for the C library's allocator
// (the module, loaded with dlopen, takes malloc from the program): the factory when the heap
// refuses returns null and sends nothing, and script messages with long parameters ask for the
// parse copy and the reply buffer and nothing more. The host counts what reaches it without
// allocating anything itself.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <string>
#include <vector>

#include "libc_allocator.h"
#include "tarn_client_callback.h"

namespace {
bool refusing = false;
int refused = 0;
bool counting = false;
std::vector<size_t> requests;
} // namespace

#define TARN_TEST_EXPORT __attribute__((visibility("default")))

extern "C" TARN_TEST_EXPORT void* malloc(size_t size) noexcept {
    if (counting) {
        counting = false; // the vector's own growth is not the module's
        requests.push_back(size);
        counting = true;
    }
    if (refusing) {
        ++refused;
        return nullptr;
    }
    return __libc_malloc(size);
}

extern "C" TARN_TEST_EXPORT void* calloc(size_t count, size_t size) noexcept {
    if (refusing) {
        ++refused;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

extern "C" TARN_TEST_EXPORT void* realloc(void* block, size_t size) noexcept {
    if (refusing) {
        ++refused;
        return nullptr;
    }
    return __libc_realloc(block, size);
}

extern "C" TARN_TEST_EXPORT void free(void* block) noexcept {
    __libc_free(block);
}

namespace {

using Factory = tarn_client_callback* (*)(tarn_client_callback*, const char*);

class CountingHost : public tarn_client_callback {
public:
    char* deliver(void*, tarn_kind) override {
        ++calls;
        return nullptr;
    }
    int calls = 0;
};

TEST(FactoryWithoutMemory, ReturnsNullAndSendsNothing) {
    void* module = dlopen(KOVALIN_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto factory = reinterpret_cast<Factory>(dlsym(module, "load_tarn_client_script"));
    ASSERT_NE(factory, nullptr);

    CountingHost host;
    refused = 0;
    refusing = true;
    tarn_client_callback* script = factory(&host, "/panels");
    refusing = false;
    EXPECT_EQ(script, nullptr);
    EXPECT_EQ(host.calls, 0);
    EXPECT_GE(refused, 1); // the module did ask, and was refused

    // With memory again, the same factory makes a working script.
    script = factory(&host, "/panels");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(host.calls, 115);
    delete script;
    EXPECT_EQ(host.calls, 117);
    dlclose(module);
}

// The sizes the module asks for while one script message is answered and its reply handed back.
std::vector<size_t> requestsOf(tarn_client_callback* script, const std::string& text,
                               std::string& answer) {
    requests.clear();
    requests.reserve(16);
    counting = true;
    char* reply = script->deliver(const_cast<char*>(text.c_str()), KIND_SCRIPT_MESSAGE);
    counting = false;
    answer = reply != nullptr ? reply : "<no reply>";
    if (reply != nullptr) {
        script->deliver(reply, KIND_RELEASE);
    }
    return requests;
}

TEST(ModuleHeap, LongParameterMessagesAllocateTheParseCopyAndTheReplyOnly) {
    void* module = dlopen(KOVALIN_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto factory = reinterpret_cast<Factory>(dlsym(module, "load_tarn_client_script"));
    ASSERT_NE(factory, nullptr);
    CountingHost host;
    tarn_client_callback* script = factory(&host, "");
    ASSERT_NE(script, nullptr);
    for (size_t length : {size_t(10), size_t(56), size_t(100), size_t(1000)}) {
        SCOPED_TRACE(length);
        const std::string parameter(length, 'v');
        const std::string set = "myParam=" + parameter;
        std::string answer;
        // The parse copy and, for a long value, the stored value.
        const std::vector<size_t> setting = requestsOf(script, set, answer);
        EXPECT_EQ(answer, "<no reply>");
        ASSERT_GE(setting.size(), 1u);
        EXPECT_LE(setting.size(), 2u);
        EXPECT_EQ(setting.front(), set.size() + 1);
        for (const std::string text : {"return=all", "return=myParam"}) {
            const std::vector<size_t> sizes = requestsOf(script, text, answer);
            EXPECT_EQ(answer, "myParam=" + parameter) << text;
            ASSERT_EQ(sizes.size(), 2u) << text;
            EXPECT_EQ(sizes[0], text.size() + 1) << text;   // the parse copy
            EXPECT_GE(sizes[1], answer.size() + 1) << text; // the reply buffer
        }
    }
    delete script;
    dlclose(module);
}

} // namespace
