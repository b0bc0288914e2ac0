#pragma once
// Runs external command-line tools with a fixed search path, a clean environment, a null
// stdin, capped output and a time-out. Never throws; statuses 124, 126 and 127 are ours.
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ostrilan::Shell {

struct Result {
    int32_t status = 0;
    std::string stdoutText; // standard output, UTF-8 (invalid bytes replaced by U+FFFD)
    std::string stderrText; // standard error, or the runner's own message
    bool truncated = false; // standard output was longer than the cap and its tail was dropped
    bool operator==(const Result&) const = default;
};

// A failure to show the user: one full sentence. Equal when the messages are equal.
struct Failure {
    std::string message;
    bool operator==(const Failure&) const = default;
};

// For test failures: the fields, not the bytes.
void PrintTo(const Result& result, std::ostream* out);
void PrintTo(const Failure& failure, std::ostream* out);

inline constexpr size_t outputCap = 16'777'216;

using Environment = std::map<std::string, std::string>;

// Blocks the calling thread until the tool has ended or was stopped on its time-out.
Result run(const std::string& tool, const std::vector<std::string>& arguments, double timeout,
           const Environment& extraEnvironment = {},
           const std::optional<std::string>& currentDirectory = std::nullopt);

// The same run on a worker thread; the future never holds an exception.
std::future<Result> runAsync(const std::string& tool, const std::vector<std::string>& arguments,
                             double timeout, const Environment& extraEnvironment = {});

// The absolute path `run` would start, or nothing.
std::optional<std::string> which(const std::string& tool);

// The environment a tool receives before extraEnvironment is laid over it; computed afresh on each call.
Environment environment();

// A tool that runs beside the caller while the handle lives, and is stopped when it goes. It stays
// in the caller's process group, so that it can use the caller's terminal, and gets `passedFd`
// (when not -1) under the same number; its output goes nowhere.
class Companion {
  public:
    Companion(const Companion&) = delete;
    Companion& operator=(const Companion&) = delete;
    ~Companion();

  private:
    friend std::unique_ptr<Companion> startCompanion(const std::string&, const std::vector<std::string>&,
                                                     int);
    Companion(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    pid_t pid_;
    int pidfd_;
};
// Nothing when the tool isn't found or can't be started.
std::unique_ptr<Companion> startCompanion(const std::string& tool, const std::vector<std::string>& arguments,
                                          int passedFd = -1);

// The 15 folders tools are looked up in, "~" expanded; built once per process.
const std::vector<std::string>& searchPath();

} // namespace ostrilan::Shell
