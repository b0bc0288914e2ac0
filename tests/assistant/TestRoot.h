#pragma once
// A temporary folder for one test (removed when it goes) with fake tools in it.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace modelservertest {

class TestRoot {
  public:
    TestRoot() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ostrilan-modelserver-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TestRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestRoot(const TestRoot&) = delete;
    TestRoot& operator=(const TestRoot&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    std::string write(const std::string& relative, const std::string& text) const {
        std::string file = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    std::string read(const std::string& relative) const {
        std::ifstream in(*this / relative, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool exists(const std::string& relative) const { return std::filesystem::exists(*this / relative); }

    // An executable shell script standing in for a tool.
    std::string tool(const std::string& relative, const std::string& body) const {
        std::string file = write(relative, "#!/bin/sh\n" + body + "\n");
        ::chmod(file.c_str(), 0755);
        return file;
    }

    // A stand-in for systemctl: appends its arguments (one run a line) to calls.log, prints
    // `environment` for show-environment and exits with `status` for everything else.
    std::string systemctl(const std::string& environment, int status = 0) const {
        write("env.txt", environment);
        return tool("bin/systemctl", "echo \"$*\" >> '" + (*this / "calls.log") +
                                         "'\n"
                                         "if [ \"$2\" = show-environment ]; then cat '" +
                                         (*this / "env.txt") +
                                         "'; exit 0; fi\n"
                                         "exit " +
                                         std::to_string(status));
    }
    // A systemctl that finds no user service manager, as on a machine without a login session.
    std::string systemctlWithoutManager() const {
        return tool("bin/systemctl", "echo \"$*\" >> '" + (*this / "calls.log") +
                                         "'\n"
                                         "echo 'Failed to connect to bus: No medium found' >&2\nexit 1");
    }
    std::string calls() const { return read("calls.log"); }

  private:
    std::string path_;
};

} // namespace modelservertest
