/*
 * Checks how the Codex command line tool is found, run, limited and read. A Stand writes a shell
 * script at the path where the tool is looked for, and the code under test runs that script. The
 * home folder has to be in place before the first search, so homeReady makes it ahead of the
 * tests. The runner tests call CodexCLI::run and compare status, lines and leftover folders; the
 * stream tests go through AssistantStream by way of ask. Script and folders are shared by the
 * whole program, so these tests must run one after another within a process.
 */
#include "assistant/CodexCLI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "CollectAnswer.h"
#include "assistant/AssistantStream.h"
#include "platform/Paths.h"

using namespace ostrilan;

namespace {

// The tools' search path holds ~/.local/bin and is fixed at the first use, so the home of this test
// program is a temporary folder from the start; the runs' folders go to a private runtime folder.
struct CodexHome {
    std::string home, runtime;
    CodexHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ostrilan-codex-test-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        runtime = home + "/run";
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        std::filesystem::create_directories(home + "/.local/bin");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    ~CodexHome() {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    std::string tool() const { return home + "/.local/bin/codex"; }
};
const CodexHome& codexHome() {
    static CodexHome value;
    return value;
}
// The comma expression calls codexHome for its effect while globals are set up, so HOME and
// XDG_RUNTIME_DIR are changed before a test body can fix the tools' search path.
const bool homeReady = (codexHome(), true);

// Installs a script as the tool for as long as the object lives. The stream is a temporary, so the
// file is closed at the end of its statement, before anything runs it. A second Stand in the same
// scope overwrites the file of the first; the destructors that come later find nothing to remove,
// which std::filesystem::remove reports as false and not as an error.
struct Stand {
    explicit Stand(const std::string& body) {
        std::ofstream(codexHome().tool()) << "#!/bin/sh\n" << body << "\n";
        ::chmod(codexHome().tool().c_str(), 0755);
    }
    ~Stand() { std::filesystem::remove(codexHome().tool()); }
};

// A run makes its folder here under this prefix, so 0 after a run means that the folder was taken
// away again.
size_t runFolders() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(codexHome().runtime))
        if (entry.path().filename().string().starts_with("ostrilan-codex-")) ++count;
    return count;
}

struct Lines {
    std::mutex lock;
    std::vector<std::string> out, err;
    // The lambda holds `this`, so the object must outlive the run. The tests read `out` and `err`
    // without the lock, after run has returned.
    CodexCLI::OnLine callback() {
        return [this](const std::string& line, bool fromError) {
            std::lock_guard guard(lock);
            (fromError ? err : out).push_back(line);
        };
    }
};

} // namespace

TEST(CodexRunner, WithoutCodexNothingIsMade) {
    ASSERT_TRUE(homeReady);
    try {
        CodexCLI::run({"exec"}, std::nullopt, 5, {});
        FAIL() << "ran without codex";
    } catch (const AnswerFailure& failure) {
        EXPECT_EQ(describe(failure.error),
                  "The Codex CLI isn't installed. Install it with: npm install -g @openai/codex");
    }
    EXPECT_EQ(runFolders(), 0u);
}

TEST(CodexRunner, RunsInAPrivateFolderWithItsInputAndKeepsTheTailOfStandardError) {
    Stand stand(
        "pwd; stat -c %a .; cat; i=1; while [ $i -le 20 ]; do echo \"err $i\" >&2; i=$((i+1)); done; exit 1");
    Lines lines;
    auto result = CodexCLI::run({"exec"}, std::string("first\nsecond"), 30, lines.callback());
    EXPECT_EQ(result.status, 1);
    std::string tail;
    // The result keeps the last 12 of the 20 lines, 9 to 20, with line ends between them and none
    // after the last. The callback gets all 20, as checked below.
    for (int i = 9; i <= 20; ++i)
        tail += (i > 9 ? "\n" : "") + std::string("err ") + std::to_string(i);
    EXPECT_EQ(result.error, tail);
    ASSERT_EQ(lines.out.size(), 4u);
    EXPECT_TRUE(lines.out[0].starts_with(codexHome().runtime + "/ostrilan-codex-")) << lines.out[0];
    EXPECT_EQ(lines.out[1], "700");
    EXPECT_EQ(lines.out[2], "first");
    EXPECT_EQ(lines.out[3], "second");
    EXPECT_EQ(lines.err.size(), 20u);
    EXPECT_EQ(runFolders(), 0u);

    // No input: standard input is closed at once.
    Stand empty("cat; echo end");
    Lines none;
    EXPECT_EQ(CodexCLI::run({}, std::nullopt, 30, none.callback()).status, 0);
    EXPECT_EQ(none.out, (std::vector<std::string>{"end"}));
}

TEST(CodexRunner, AChildThatIgnoresSIGTERMIsKilledAfterTheTimeOut) {
    // An ignored signal stays ignored across exec, so the sleep that replaces the shell is deaf to
    // SIGTERM too, and SIGKILL has to end it.
    Stand stand("trap '' TERM\necho ready\nexec sleep 60");
    Lines lines;
    auto result = CodexCLI::run({}, std::nullopt, 0.3, lines.callback());
    // A child ended by a signal reports the signal's number in the field that otherwise holds the
    // exit code.
    EXPECT_EQ(result.status, SIGKILL);
    EXPECT_EQ(lines.out, (std::vector<std::string>{"ready"}));
    EXPECT_EQ(runFolders(), 0u);
}

TEST(CodexRunner, AGrandchildHoldingThePipesIsCutOff) {
    // The background sleep inherits both output pipes, so they stay open after the shell has
    // exited, and a reader waiting for their end would hang on for 60 seconds.
    Stand stand("sleep 60 &\necho $!\nexit 0");
    Lines lines;
    auto result = CodexCLI::run({}, std::nullopt, 120, lines.callback());
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(lines.out.size(), 1u);
    // Its group was killed: the grandchild is gone (or a zombie waiting for its new parent).
    std::ifstream stat("/proc/" + lines.out[0] + "/stat");
    std::string pid, name, state;
    // The name stands in parentheses without a space, as (sleep), so the third word is the state.
    // If the process is gone, the read fails and there is nothing left to check.
    if (stat >> pid >> name >> state) {
        EXPECT_EQ(state, "Z");
    }
}

TEST(CodexRunner, StandardErrorIsCappedAndAThrowingCallbackStopsTheChild) {
    // 524,288 lines of 7 bytes and their ends: exactly 4,194,304.
    Stand exact("yes xxxxxxx | head -n 524288 >&2");
    EXPECT_EQ(CodexCLI::run({}, std::nullopt, 60, {}).status, 0);
    // 524,287 such lines and one of 8 bytes: 4,194,305.
    Stand over("yes xxxxxxx | head -n 524287 >&2; echo xxxxxxxx >&2; exec sleep 60");
    // The script sleeps on after its output, so the failure has to come from the count of bytes
    // while the child still runs.
    try {
        CodexCLI::run({}, std::nullopt, 60, {});
        FAIL() << "no limit";
    } catch (const AnswerFailure& failure) {
        EXPECT_EQ(failure.error, AnswerError(AssistantError::tooLarge()));
    }
    // One line of standard output without its end, past the same size.
    Stand endless("head -c 4194305 /dev/zero | tr '\\0' x; exec sleep 60");
    EXPECT_THROW(CodexCLI::run({}, std::nullopt, 60, {}), AnswerFailure);
    Stand talker("echo one; exec sleep 60");
    EXPECT_THROW(
        CodexCLI::run({}, std::nullopt, 60, [](const std::string&, bool) { throw std::runtime_error("no"); }),
        std::runtime_error);
    // Three of the four runs above ended by an exception; their folders have to be gone as well.
    EXPECT_EQ(runFolders(), 0u);
}

TEST(CodexRunner, CancellingStopsTheChild) {
    Stand stand("echo started\nexec sleep 60");
    Cancellation cancellation;
    std::mutex lock;
    std::condition_variable started;
    bool seen = false;
    // Cancels after the first line has arrived, so that the child is surely running. Waiting on
    // `seen` covers a line that comes before this thread waits.
    std::thread canceller([&] {
        std::unique_lock guard(lock);
        started.wait(guard, [&] { return seen; });
        cancellation.cancel();
    });
    auto result = CodexCLI::run(
        {}, std::nullopt, 600,
        [&](const std::string&, bool) {
            std::lock_guard guard(lock);
            seen = true;
            started.notify_all();
        },
        &cancellation);
    canceller.join();
    EXPECT_EQ(result.status, SIGTERM);
}

TEST(CodexCLI, ArgumentsAndPrompt) {
    // With no list of features given, each acting feature is turned off: 14 fixed arguments, 133
    // pairs of --disable and a name, and the final dash make 281.
    auto all = CodexCLI::execArguments(std::nullopt, std::nullopt);
    ASSERT_EQ(all.size(), 14u + 2 * 133 + 1);
    EXPECT_EQ(all[11], "approval_policy=\"never\"");
    EXPECT_EQ(all[14], "--disable");
    EXPECT_EQ(all[15], "agent_message_board");
    EXPECT_EQ(all.back(), "-");
    auto some = CodexCLI::execArguments(std::string("gpt-5"),
                                        std::set<std::string>{"hooks", "memories", "fast_mode"});
    std::vector<std::string> tail(some.begin() + 14, some.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"--disable", "hooks", "--disable", "memories", "--model",
                                              "gpt-5", "-"}));
    EXPECT_EQ(CodexCLI::execArguments(std::string(""), std::set<std::string>{}).size(), 15u);

    EXPECT_EQ(
        CodexCLI::prompt("S", {{"user", "Q"}}),
        "S\n\nAnswer from the status above. Don't run commands, read files or use any tools.\n\nQuestion: Q");
    // The last message becomes the question; those before it are retold under the labels Person
    // and You.
    EXPECT_EQ(CodexCLI::prompt("S", {{"user", "A"}, {"assistant", "B"}, {"user", "C"}}),
              "S\n\nAnswer from the status above. Don't run commands, read files or use any tools.\n\n"
              "Conversation so far:\nPerson: A\n\nYou: B\n\nQuestion: C");
}

TEST(CodexCLI, FeatureVetting) {
    // The first column is the name and the last the state. Blank lines are skipped, and a name
    // without a state counts as on, which errs towards refusing.
    auto features = CodexCLI::parseFeatures(
        "apply_patch_freeform  experimental  true\nmemories beta false\n\n   \nlonely\n");
    EXPECT_EQ(features, (std::vector<CodexCLI::Feature>{
                            {"apply_patch_freeform", true}, {"memories", false}, {"lonely", true}}));
    EXPECT_EQ(CodexCLI::refusal(std::vector<CodexCLI::Feature>{}), std::nullopt);
    // A feature that is off needs no vetting: `odd` is unknown but doesn't block.
    EXPECT_EQ(CodexCLI::refusal(
                  std::vector<CodexCLI::Feature>{{"hooks", true}, {"fast_mode", true}, {"odd", false}}),
              std::nullopt);
    auto sentence =
        CodexCLI::refusal(std::vector<CodexCLI::Feature>{{"zeta_tool", true}, {"alpha_tool", true}});
    ASSERT_TRUE(sentence);
    EXPECT_TRUE(
        sentence->starts_with("This Codex has features on that Ostrilan hasn't checked yet: alpha_tool, "
                              "zeta_tool. "));
    // No list at all is refused, whereas the empty list above passes: unknown isn't the same as
    // none.
    EXPECT_TRUE(CodexCLI::refusal(std::nullopt)->starts_with("Ostrilan couldn't find out which features"));
    for (const auto& name : CodexCLI::actingFeatures())
        EXPECT_FALSE(CodexCLI::harmlessFeatures().contains(name));
    // The counts pin both lists, so adding a name means changing them here, and for an acting
    // feature also the 133 in ArgumentsAndPrompt.
    EXPECT_EQ(CodexCLI::actingFeatures().size(), 133u);
    EXPECT_EQ(CodexCLI::harmlessFeatures().size(), 61u);
}

TEST(CodexCLI, SignInAddress) {
    using CodexCLI::signInURL;
    EXPECT_EQ(signInURL("Open \"https://auth.openai.com/oauth/authorize?x=1\" in a browser"),
              "https://auth.openai.com/oauth/authorize?x=1");
    EXPECT_EQ(signInURL("https://chatgpt.com/auth'"), "https://chatgpt.com/auth");
    EXPECT_EQ(signInURL("https://openai.com"), "https://openai.com");
    // The host has to be a known domain itself or end with a dot and that domain. The last entry
    // has openai.com in its query, while its host is evil.example.
    for (const char* line :
         {"https://evilopenai.com/login", "https://openai.com.evil.example/login", "https://notchatgpt.com/",
          "http://auth.openai.com/login", "no address here", "https://user@evil.example/?openai.com"})
        EXPECT_EQ(signInURL(line), std::nullopt) << line;
}

TEST(CodexCLI, SignInStateAndFeaturesFromTheCommand) {
    EXPECT_EQ(CodexCLI::status().kind, CodexCLI::SignIn::Kind::notInstalled);
    EXPECT_EQ(CodexCLI::features(), std::nullopt);
    {
        Stand stand("case \"$1 $2\" in\n'login status') echo 'Logged in using ChatGPT'; echo second;;\n"
                    "'features list') echo 'hooks stable true';;\nesac");
        EXPECT_EQ(CodexCLI::status(),
                  (CodexCLI::SignIn{CodexCLI::SignIn::Kind::signedIn, "Logged in using ChatGPT"}));
        EXPECT_EQ(CodexCLI::features(), (std::vector<CodexCLI::Feature>{{"hooks", true}}));
    }
    {
        // The command succeeds here, yet it counts as signed out; in the next block the words are
        // right but exit status 1 overrules them. Being signed in takes both.
        Stand stand("echo 'Not logged in' >&2");
        EXPECT_EQ(CodexCLI::status().kind, CodexCLI::SignIn::Kind::signedOut);
    }
    {
        Stand stand("echo 'Logged in'; exit 1");
        EXPECT_EQ(CodexCLI::status().kind, CodexCLI::SignIn::Kind::signedOut);
    }
}

namespace {
using answertest::ask;
AssistantRequest codexRequest(std::string model = "default") {
    AssistantRequest request;
    request.provider = AssistantProvider::codex;
    request.model = std::move(model);
    request.system = "S";
    request.messages = {{"user", "Q"}};
    return request;
}
} // namespace

TEST(CodexStream, MessagesReplaceEachOtherAndFailuresAreExplained) {
    // One feature is on and one off; both are to be disabled later, since being listed is what
    // counts.
    const std::string features = "'features list') echo 'hooks stable true'; echo 'memories beta false';;\n";
    {
        Stand stand(
            "case \"$1 $2\" in\n" + features +
            "*) echo \"$*\" > \"$HOME/args\"; cat > \"$HOME/input\";"
            " echo '{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"one\"}}';"
            " echo "
            "'{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"two\"}}';;\nesac");
        auto result = ask(codexRequest());
        EXPECT_EQ(result.elements, (std::vector<std::string>{"one", "two"}));
        EXPECT_EQ(result.failure, std::nullopt);
        std::ifstream args(codexHome().home + "/args");
        std::string line;
        std::getline(args, line);
        EXPECT_NE(line.find("--disable hooks --disable memories -"), std::string::npos) << line;
        // The model name `default` leaves the choice to the tool, so no --model is passed. The
        // comparison heeds case: `Default` below goes through as a name.
        EXPECT_EQ(line.find("--model"), std::string::npos);
        auto capitalised = ask(codexRequest("Default"));
        std::ifstream again(codexHome().home + "/args");
        std::getline(again, line);
        EXPECT_NE(line.find("--model Default -"), std::string::npos) << line;
    }
    {
        Stand stand("case \"$1 $2\" in\n" + features +
                    "*) echo 'Error: You are NOT LOGGED IN' >&2; exit 1;;\nesac");
        auto result = ask(codexRequest());
        ASSERT_TRUE(result.failure);
        EXPECT_EQ(describe(*result.failure),
                  "Codex isn't signed in. Sign in with your ChatGPT account in Settings ▸ Assistant.");
    }
    {
        Stand stand("case \"$1 $2\" in\n" + features + "*) exit 2;;\nesac");
        EXPECT_EQ(describe(*ask(codexRequest()).failure), "Codex didn't answer (exit 2).");
    }
    {
        // The unknown feature is on, so the refusal has to come before the question is asked. A
        // file named `ran` would betray a call of the second branch.
        Stand stand("case \"$1 $2\" in\n'features list') echo 'new_power beta true';;\n*) touch "
                    "\"$HOME/ran\";;\nesac");
        auto result = ask(codexRequest());
        ASSERT_TRUE(result.failure);
        EXPECT_TRUE(describe(*result.failure).find("new_power") != std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(codexHome().home + "/ran"));
    }
}
