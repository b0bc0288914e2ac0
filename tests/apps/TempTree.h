#pragma once
// A home and a machine root under one temporary folder, removed at the end, shared by the app and
// background tests.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace ostrilan::testtree {

// An XML property list from its inner dictionary lines.
inline std::string plistXML(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>\n";
}

inline void writeFile(const std::string& path, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

class TempTree {
  public:
    explicit TempTree(const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        base = pattern;
        home = base + "/home";
        root = base + "/root";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(root);
    }
    ~TempTree() {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    std::string base, home, root;
};

} // namespace ostrilan::testtree
