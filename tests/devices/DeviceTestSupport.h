#pragma once
// Stand-in device tools for the device tests (see Main.cpp for the namespace they live in).
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

#include "devices/DeviceLink.h"

namespace devicetest {

// Two devices' identifiers, as the link and the model tests name them.
inline const std::string udidA = "00008140-001A2B3C4D5E801E";
inline const std::string udidB = "00008103-000E3D1A0C11001E";

inline const std::string stubFolder = "/opt/homebrew/bin";

inline void writeFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A tool that runs `body` under /bin/sh.
inline void stub(const std::string& name, const std::string& body) {
    writeFile(stubFolder + "/" + name, "#!/bin/sh\n" + body + "\n");
    ::chmod((stubFolder + "/" + name).c_str(), 0755);
}

// A tool that prints a recorded answer and exits with `status`.
inline void answer(const std::string& name, const std::string& output, int status = 0) {
    writeFile(stubFolder + "/" + name + ".out", output);
    stub(name, "cat '" + stubFolder + "/" + name + ".out'; exit " + std::to_string(status));
}

// Removes the stand-ins and shadows the real tools, so every device tool counts as missing.
inline void noTools() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(stubFolder, ignored))
        std::filesystem::remove(entry.path(), ignored);
    static bool hidden = false;
    if (hidden) return;
    hidden = true;
    writeFile("/opt/not-a-tool", "");
    ::chmod("/opt/not-a-tool", 0644);
    for (const auto& tool : ostrilan::DeviceLink::tools())
        for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
            std::string path = std::string(folder) + "/" + tool;
            if (std::filesystem::exists(path))
                ::mount("/opt/not-a-tool", path.c_str(), nullptr, MS_BIND, nullptr);
        }
}

inline std::string plistText(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

} // namespace devicetest
