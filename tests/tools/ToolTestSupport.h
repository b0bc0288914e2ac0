#pragma once
// Temporary folders, fake tools, fixtures, dates and small trees for the tool-finding tests.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Json.h"
#include "foundation/Shell.h"
#include "scan/Finding.h"
#include "scan/ScanNode.h"

namespace ostrilan::tooltest {

inline std::string fixture(const std::string& name) {
    return std::string(OSTRILAN_TEST_FIXTURES) + "/" + name;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string readFixture(const std::string& name) {
    return readFile(fixture(name));
}

inline void writeFile(const std::string& path, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// A folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrilan-tools-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  private:
    std::string path_;
};

// An executable shell script at `path`: the fake stand-in for a tool.
inline std::string fakeTool(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// A result as a tool run would give it.
inline Shell::Result result(int32_t status, std::string out, std::string err = {}) {
    return Shell::Result{status, std::move(out), std::move(err), false};
}

// Whole seconds since 1970 as a date.
inline Date at(double unixSeconds) {
    return json::fromUnixSeconds(unixSeconds);
}

// 2024-06-01 00:00:00 UTC, the "now" of the date-dependent tests.
inline const Date testNow = at(1'717'200'000);

inline ScanNode::Ptr folder(const std::string& path, int64_t size = 0, double newest = 0) {
    auto node = ScanNode::make(path, std::filesystem::path(path).filename().string(), true);
    node->size = size;
    node->newestModified = newest;
    return node;
}

inline ScanNode::Ptr file(const std::string& path, int64_t size, double newest = 0) {
    auto node = ScanNode::make(path, std::filesystem::path(path).filename().string(), false);
    node->size = size;
    node->newestModified = newest;
    return node;
}

// A root "/" holding `path` (and the folders above it) with `leaf` at the end.
inline ScanNode::Ptr treeWith(const ScanNode::Ptr& leaf) {
    auto root = folder("/");
    std::filesystem::path target(leaf->path);
    ScanNode::Ptr parent = root;
    std::string so_far;
    auto parentPath = target.parent_path();
    for (const auto& part : parentPath) {
        if (part == "/") continue;
        so_far += "/" + part.string();
        auto next = folder(so_far);
        parent->addChild(next);
        parent = next;
    }
    parent->addChild(leaf);
    return root;
}

} // namespace ostrilan::tooltest

namespace ostrilan::tooltest {
// `text` with every `what` replaced by `with`.
inline std::string replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}
} // namespace ostrilan::tooltest
