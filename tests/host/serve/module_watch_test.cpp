// The watch of the served module file: a file renamed over it and a file rewritten in place are
// reported once they settle, a file that stays unloadable after the patience with its error, and
// a file left alone never.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "serve/module_watch.h"

using namespace tarn_host;

#ifndef KOVALIN_MODULE
#error "KOVALIN_MODULE must name the built kovalin module"
#endif

namespace {

// What the watch reported, waited for.
class Reports {
public:
    void add(const std::string& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(error);
        came_.notify_all();
    }
    // The reports once there are count of them, or those there are after patience.
    std::vector<std::string> await(size_t count, std::chrono::milliseconds patience) {
        std::unique_lock<std::mutex> lock(mutex_);
        came_.wait_for(lock, patience, [&] { return errors_.size() >= count; });
        return errors_;
    }

private:
    std::mutex mutex_;
    std::condition_variable came_;
    std::vector<std::string> errors_;
};

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace

TEST(ModuleWatch, ReportsEachNewStateOfTheFileOnceItSettles) {
    const std::filesystem::path folder = std::filesystem::path(TEST_OUT) / "module_watch";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string served = (folder / "served.so").string();
    const std::string module = bytesOf(KOVALIN_MODULE);
    ASSERT_GT(module.size(), 1000u);
    write(served, module);

    Reports reports;
    ModuleWatch watch(
        served, [&reports](const std::string& error) { reports.add(error); },
        ModuleWatch::Timing{std::chrono::milliseconds(20), std::chrono::milliseconds(100),
                            std::chrono::milliseconds(400)});
    watch.start();
    // Left alone: nothing.
    EXPECT_TRUE(reports.await(1, std::chrono::milliseconds(300)).empty());

    // A new file renamed over it: loadable.
    write(served + ".new", module);
    std::filesystem::rename(served + ".new", served);
    std::vector<std::string> got = reports.await(1, std::chrono::seconds(5));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "");

    // Cut short in place: reported, with why, only after the patience.
    const auto cut = std::chrono::steady_clock::now();
    std::filesystem::resize_file(served, module.size() / 3);
    got = reports.await(2, std::chrono::seconds(5));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_GE(std::chrono::steady_clock::now() - cut, std::chrono::milliseconds(400));
    EXPECT_NE(got[1].find("cannot load module '" + served + "'"), std::string::npos) << got[1];

    // Written whole again in place: loadable; and once, however long it then stays.
    write(served, module);
    got = reports.await(3, std::chrono::seconds(5));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2], "");
    EXPECT_EQ(reports.await(4, std::chrono::milliseconds(300)).size(), 3u);
    watch.stop();
    std::filesystem::remove_all(folder);
}
