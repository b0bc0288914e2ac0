#pragma once
// Shared pieces of the cleanup tests: the temporary home every test of this executable runs in (set
// before any test, removed at the end), a folder per test inside it, and waiting for a QFuture in
// a nested event loop.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFuture>

#include "../scan/TestHome.h"
#include "cleanup/CleanupItem.h"
#include "concurrency/BlockingFuture.h"
#include "platform/Shell.h"
#include "scan/Finding.h"

namespace ostrilan::testing {

// A fresh folder under the test home, removed with everything in it.
class TestFolder {
  public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Writes a file (creating its folders).
void writeFile(const std::string& path, const std::string& contents, mode_t mode = 0644);
std::string readFile(const std::string& path);
bool existsNoFollow(const std::string& path);

// Saves the last scan as the command line's clean reads it: one finding ("Caches", in the caches
// category, for review) holding `items`.
void saveScan(std::vector<FindingItem> items);
// The test home's folders (HOME and the XDG folders) and a UTF-8 locale, for the command-line program.
Shell::Environment homeEnvironment();

// A cleanup item that moves `path` to the Trash, titled with the path's last component.
CleanupItem trashItem(const std::string& path, int64_t size = 100);
// A cleanup item that runs `commandSpec`, titled with its title; its id is the command's own unless
// `id` is given.
CleanupItem commandItem(CommandSpec commandSpec, int64_t size = 0, std::string source = {},
                        std::optional<std::string> id = std::nullopt);
// The items' ids, in order.
std::vector<std::string> ids(const std::vector<CleanupItem>& items);

// A fake tool first found on the search path (~/.local/bin): a shell script running `script`,
// removed at the end.
class FakeTool {
  public:
    explicit FakeTool(const std::string& name, const std::string& script = "");
    ~FakeTool();
    FakeTool(const FakeTool&) = delete;
    FakeTool& operator=(const FakeTool&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The Qt application of the test process, made on first use.
QCoreApplication& application();

template <typename T> T await(QFuture<T> future) {
    application();
    return BlockingWork::wait(std::move(future));
}

} // namespace ostrilan::testing
