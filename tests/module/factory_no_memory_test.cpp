// kovalin.so's factory when the heap refuses: it returns null and sends nothing.
//
// This program stands in for the C library's allocator (the module, loaded with dlopen, takes
// malloc from the program), so that it can refuse every request while the factory runs. The
// host counts what reaches it without allocating anything itself.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>

#include "libc_allocator.h"
#include "tarn_client_callback.h"

namespace {
bool refusing = false;
int refused = 0;
} // namespace

#define TARN_TEST_EXPORT __attribute__((visibility("default")))

extern "C" TARN_TEST_EXPORT void* malloc(size_t size) noexcept {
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

} // namespace
