/*
 * Supplies what the cleanup tests share: temporary folders, file access, ready-made items, fake
 * tools, a saved scan and one application object. Folders are created under the test home, while
 * tools and the scan go to the locations that Paths reports. TestFolder and FakeTool delete what
 * they made in their destructors, so they must stay in scope while a test uses them.
 */
#include "CleanupTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/Paths.h"
#include "scan/ScanCache.h"

namespace ostrilan::testing {

namespace {
// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the pointer.
const auto* testHomeRegistered = ::testing::AddGlobalTestEnvironment(new TestHomeEnvironment);
} // namespace

TestFolder::TestFolder() {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart and the counter keeps folders within one
    // process apart, for example "t4321-0" and "t4321-1".
    path_ = testHome() + "/t" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::filesystem::create_directories(path_);
}

TestFolder::~TestFolder() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& contents, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the content is written
    // before the mode changes.
    std::ofstream(path, std::ios::binary) << contents;
    ::chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
    // A missing file gives an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool existsNoFollow(const std::string& path) {
    struct stat info {};
    // lstat doesn't follow links, so a dangling link still counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

CleanupItem trashItem(const std::string& path, int64_t size) {
    CleanupItem item;
    item.id = CleanupItem::trashID(path);
    item.title = std::filesystem::path(path).filename().string();
    item.size = size;
    item.source = "Storage";
    item.action = CleanupAction::trash(path);
    return item;
}

CleanupItem commandItem(CommandSpec commandSpec, int64_t size, std::string source,
                        std::optional<std::string> id) {
    CleanupItem item;
    // The id and title are read before the spec is moved into the action below.
    item.id = id ? std::move(*id) : CleanupItem::commandID(commandSpec);
    item.title = commandSpec.title;
    item.size = size;
    item.source = std::move(source);
    item.action = CleanupAction::command(std::move(commandSpec));
    return item;
}

std::vector<std::string> ids(const std::vector<CleanupItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.id);
    return out;
}

FakeTool::FakeTool(const std::string& name, const std::string& script)
    : path_(Paths::home() + "/.local/bin/" + name) {
    writeFile(path_, "#!/bin/sh\n" + script, 0755);
}

FakeTool::~FakeTool() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void saveScan(std::vector<FindingItem> items) {
    Finding finding;
    finding.id = "caches";
    finding.title = "Caches";
    finding.category = StorageCategory::caches;
    finding.safety = SafetyLevel::review;
    finding.items = std::move(items);
    ScanCache::Summary summary;
    summary.date = std::chrono::system_clock::now() - std::chrono::seconds(30);
    summary.findings = {finding};
    auto root = ScanNode::make(Paths::home(), "home", true);
    ScanCache::save(summary, *root, Paths::appSupport() + "/last-scan.bin");
}

Shell::Environment homeEnvironment() {
    Shell::Environment environment;
    // Variables that aren't set are left out, not passed on as empty.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        if (const char* value = std::getenv(name)) environment[name] = value;
    environment["LC_ALL"] = "C.UTF-8";
    return environment;
}

QCoreApplication& application() {
    // Qt keeps referring to argc and argv for as long as the application lives, so they are
    // static, and the object is never deleted.
    static int argc = 1;
    static char name[] = "test_cleanup";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

} // namespace ostrilan::testing
