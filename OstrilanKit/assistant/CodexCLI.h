#pragma once
// The coding agent's `codex` command as one of the assistant's providers: run in an empty private
// folder, read-only, never asking for approval, without web search, the user's own configuration
// and rules, or any known acting feature; one prompt on standard input, JSON event lines out. The
// feature vetting that decides whether it may run, its sign-in state and the sign-in address.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/AssistantHttp.h"
#include "assistant/AssistantRecords.h"

namespace ostrilan {
namespace CodexCLI {

struct RunResult {
    int32_t status = 0; // the exit code, or the signal number of a child ended by one
    std::string error;  // the last 12 lines of standard error, joined with "\n"
    bool operator==(const RunResult&) const = default;
};

// Called from the two reader threads, possibly at once: a line without its end, and whether it
// came from standard error. May throw; the child is then stopped and the error raised.
using OnLine = std::function<void(const std::string& line, bool fromError)>;

inline constexpr double stopGrace = 2.0; // seconds between SIGTERM and SIGKILL

// The sentence for a computer without the command; npm is how the tool is installed here.
inline constexpr const char* notInstalled =
    "The Codex CLI isn't installed. Install it with: npm install -g @openai/codex";

// Runs `codex` with `arguments` in a new private folder (0700, removed at the end), in a process
// group of its own, with exactly the tools' environment. At `timeout` seconds, on cancellation or a
// failed reader the child's group gets SIGTERM, and SIGKILL 2 s later while it still runs; its pid
// stays unreaped until the end, so no other process is ever signalled. Output still held open by
// what the child left behind is cut off 2 s after the child ended (its group is killed first).
// Throws AnswerFailure (unavailable when codex isn't installed, tooLarge past 4,194,304 bytes of
// standard error), a std::system_error when the folder or the child can't be made, or what `onLine`
// throws. Blocks.
RunResult run(const std::vector<std::string>& arguments, const std::optional<std::string>& input,
              double timeout, const OnLine& onLine, Cancellation* cancellation = nullptr);

std::vector<std::string> execArguments(const std::optional<std::string>& model,
                                       const std::optional<std::set<std::string>>& known);
std::string prompt(const std::string& system, const std::vector<AssistantMessage>& messages);

struct Feature {
    std::string name;
    bool isEnabled = true;
    bool operator==(const Feature&) const = default;
};

struct SignIn {
    enum class Kind { signedIn, notInstalled, signedOut };
    Kind kind = Kind::signedOut;
    std::string text; // signedIn: the first line of the status text
    bool operator==(const SignIn&) const = default;
};

const std::set<std::string>& actingFeatures();   // switched off by name for every answer
const std::set<std::string>& harmlessFeatures(); // may stay on

// "codex features list"; nothing when it fails. Blocks up to 15 s.
std::optional<std::vector<Feature>> features();
std::vector<Feature> parseFeatures(const std::string& text);
std::vector<std::string> unvettedFeatures(const std::vector<Feature>& features);
// Nothing when the command may run.
std::optional<std::string> refusal(const std::optional<std::vector<Feature>>& features);

SignIn status(); // blocks up to 15 s
void signOut();  // blocks up to 20 s

// The sign-in address in one output line of "codex login": https only, at the vendor's domain or
// its chat service's, or a sub-domain of one.
std::optional<std::string> signInURL(std::string_view line);

} // namespace CodexCLI

namespace CodexEvents {
StreamEvent parse(std::string_view line);
}

} // namespace ostrilan
