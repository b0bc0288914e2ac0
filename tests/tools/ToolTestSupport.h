#pragma once
// Fake tools, dates and small trees for the tool-finding tests, beside the shared temporary folders
// and fixture readers.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/Json.h"
#include "platform/Shell.h"
#include "scan/Finding.h"
#include "scan/ScanNode.h"

#include "ModelStoreTestSupport.h"

namespace ostrilan::tooltest {

using modelstoretest::fixture;
using modelstoretest::readFixture;
using modelstoretest::TempDir;
using modelstoretest::writeFile;

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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

namespace ostrilan::tooltest {
// Puts `node` into the tree under `root` ("/"), making the folders on the way that are missing.
inline void insert(const ScanNode::Ptr& root, const ScanNode::Ptr& node) {
    ScanNode::Ptr parent = root;
    std::string soFar;
    for (const auto& part : std::filesystem::path(node->path).parent_path()) {
        if (part == "/") continue;
        soFar += "/" + part.string();
        ScanNode::Ptr next;
        for (const auto& child : parent->children)
            if (child->path == soFar) next = child;
        if (!next) {
            next = folder(soFar);
            parent->addChild(next);
        }
        parent = next;
    }
    parent->addChild(node);
}
} // namespace ostrilan::tooltest
