#include "CleanupTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <system_error>

namespace ostrilan::testing {

namespace {
const auto* homeEnvironment = ::testing::AddGlobalTestEnvironment(new TestHomeEnvironment);
} // namespace

TestFolder::TestFolder() {
    static std::atomic<int> counter{0};
    path_ = testHome() + "/t" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    std::filesystem::create_directories(path_);
}

TestFolder::~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& contents, mode_t mode) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    ::chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool existsNoFollow(const std::string& path) {
    struct stat info {};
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

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "test_cleanup";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

} // namespace ostrilan::testing
