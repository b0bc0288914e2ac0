/*
 * Exercises a writer that runs JSON-producing callbacks in the background and stores each result
 * in a file. The callbacks record order and overlap through captured locals, and `wait()` brings
 * the test back in step before it reads them or the file. The remaining tests cover writes that
 * fail and one still pending when its writer is destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <thread>

#include "CleanupTestSupport.h"
#include "cleanup/SnapshotWriter.h"

namespace fs = std::filesystem;

namespace ostrilan::testing {
namespace {

TEST(SnapshotWriter, WritesInCallOrderOneAtATime) {
    TestFolder folder;
    const std::string path = folder / "snap.json";
    std::atomic<int> running{0}, overlap{0};
    std::vector<int> order;
    std::mutex lock;
    {
        SnapshotWriter writer;
        for (int i = 0; i < 20; ++i)
            writer.write(
                [&, i] {
                    if (++running > 1) ++overlap;
                    // Pauses of 0, 1 and 2 ms in turn give a later, shorter callback the chance to
                    // overtake an earlier one if the writer ever ran two at once.
                    std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
                    {
                        std::lock_guard hold(lock);
                        order.push_back(i);
                    }
                    --running;
                    return Json{{"value", i}};
                },
                path);
        writer.wait();
    }
    EXPECT_EQ(overlap, 0);
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(readFile(path), R"({"value":19})");
}

TEST(SnapshotWriter, AFailedWriteLeavesNoTrace) {
    TestFolder folder;
    const std::string path = folder / "snap.json";
    SnapshotWriter writer;
    writer.write([] { return Json{{"n", 1}}; }, path);
    // JSON has no infinity, and the byte 0xff below never occurs in valid UTF-8, so both values
    // must be refused and leave `{"n":1}` in place.
    writer.write([] { return Json{{"n", std::numeric_limits<double>::infinity()}}; }, path);
    writer.write([] { return Json{{"bad", std::string("\xff")}}; }, path);
    writer.write([]() -> Json { throw std::runtime_error("no"); }, path);
    writer.wait();
    EXPECT_EQ(readFile(path), R"({"n":1})");
    writer.write([] { return Json{{"n", 2}}; }, path);
    writer.write([] { return Json{{"n", 3}}; }, folder / "missing/snap.json");
    writer.wait();
    EXPECT_EQ(readFile(path), R"({"n":2})");
    EXPECT_FALSE(fs::exists(folder / "missing"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        names.push_back(entry.path().filename());
    // A leftover temporary file would show up here as a second name.
    EXPECT_EQ(names, std::vector<std::string>{"snap.json"});
}

TEST(SnapshotWriter, AWriteOutlivesItsWriter) {
    TestFolder folder;
    const std::string path = folder / "snap.json";
    std::atomic<bool> release{false};
    {
        SnapshotWriter writer;
        writer.write(
            [&] {
                // Spins until the writer's block has ended, so a destructor that waited for this
                // callback would hang the test.
                while (!release)
                    std::this_thread::yield();
                return Json{{"late", true}};
            },
            path);
    }
    release = true;
    // Nothing is left to call `wait()` on, so this polls for up to 500 × 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile(path), R"({"late":true})");
}

} // namespace
} // namespace ostrilan::testing
