// The assistant model and `ostrilan-cli ask` end to end: against the local model server stand-in,
// with a stopped server, with a hosted provider that has no key, and the answer pipeline's turns.
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "../cli/CliRun.h"
#include "ConversationFixture.h"
#include "cli/AssistantQuestion.h"

using namespace ostrilan;
using namespace conversationtest;

namespace {

std::vector<std::string> askAndPrint(Fixture& f, const std::string& question,
                                     std::optional<AssistantProvider> provider,
                                     AssistantModel::Dependencies seams = {}) {
    std::vector<std::string> printed;
    if (!seams.key) seams.key = [](AssistantProvider) { return std::optional<std::string>(); };
    ostrilan::testing::application();
    OstrilanCLI::ask(question, provider, f.dependencies(), seams,
                     [&](const std::string& text) { printed.push_back(text); });
    return printed;
}

} // namespace

TEST(AssistantAsk, AnswersFromTheLocalServerWithButtonsAndSource) {
    Fixture f;
    MemorySnapshot roomy;
    roomy.physical = 32LL << 30;
    roomy.free = 20LL << 30;
    f.setApps({app("Safari", 3'000'000'000, 12), app("Notes", 200'000'000)}, roomy);
    f.server.installed = {{"qwen3:4b", 2'000'000'000}, {"nomic-embed-text", 100'000'000}};
    f.chat.pieces = {"Safari holds the most ", "memory.\n\n", "ACTION: quit Safari\n",
                     "ACTION: open Storage\n", "ACTION: launch rockets"};
    auto printed = askAndPrint(f, "Why is it slow?", std::nullopt);
    EXPECT_EQ(printed, (std::vector<std::string>{
                           "Asking Ollama: Why is it slow?", "", "Safari holds the most memory.", "",
                           "Buttons: Quit Safari \u00B7 Open Storage", "", "(Ollama \u00B7 qwen3:4b)"}));
    std::lock_guard guard(f.chat.lock);
    ASSERT_EQ(f.chat.bodies.size(), 1u);
    Json body = Json::parse(f.chat.bodies[0]);
    EXPECT_EQ(body["model"], "qwen3:4b");
    std::string all = body.dump();
    EXPECT_NE(all.find("Status of this computer, measured "), std::string::npos);
    EXPECT_NE(all.find("Why is it slow?"), std::string::npos);
    EXPECT_NE(all.find("- Safari: "), std::string::npos);
}

// 140,000 one-byte pieces (3.9 MB of stream lines, under the cap) while the main thread is busy:
// they wait as one update holding only the new text, so the answer shows in one change, not in
// one copy of the whole answer per piece. Its time and memory: bench/assistant-stream.
TEST(AssistantModelPipeline, PiecesThatComeWhileTheMainThreadIsBusyWaitAsOneUpdate) {
    Fixture f;
    MemorySnapshot roomy;
    roomy.physical = 32LL << 30;
    roomy.free = 20LL << 30;
    f.setApps({app("Safari", 3'000'000'000, 12)}, roomy);
    f.server.installed = {{"qwen3:4b", 2'000'000'000}};
    const std::string action = "\nACTION: quit Safari";
    std::string answer;
    for (int line = 0; answer.size() < 140'000; ++line)
        answer += "Line " + std::to_string(line) + " of a long answer.\n";
    answer.resize(140'000 - action.size());
    answer += action;
    f.chat.compact = true;
    for (char c : answer)
        f.chat.pieces.emplace_back(1, c);
    ASSERT_EQ(f.chat.pieces.size(), 140'000u);
    AppModel model(f.dependencies());
    ostrilan::testing::await(model.memory().refresh());
    ostrilan::testing::await(model.ollama().refresh());

    std::mutex lock;
    std::condition_variable ended;
    bool started = false, finished = false;
    AssistantModel::Dependencies seams;
    seams.key = [](AssistantProvider) { return std::optional<std::string>(); };
    seams.stream = [&](AssistantRequest request, AssistantStream::Sink sink) {
        started = true;
        sink.finished = [&, forward = sink.finished](const std::optional<AnswerError>& failure) {
            forward(failure);
            std::lock_guard guard(lock);
            finished = true;
            ended.notify_all();
        };
        return AssistantStream::start(std::move(request), std::move(sink));
    };
    AssistantModel assistant(seams);
    assistant.setProvider(AssistantProvider::ollama);
    int changes = 0;
    QObject::connect(&assistant, &AssistantModel::partialChanged, [&] { ++changes; });
    assistant.ask("Why is it slow?", model);
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return started; }));
    {
        // The main thread is held until the whole answer has streamed in.
        std::unique_lock guard(lock);
        ASSERT_TRUE(ended.wait_for(guard, std::chrono::minutes(2), [&] { return finished; }));
    }
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return !assistant.isResponding(); }));
    EXPECT_LE(changes, 2); // the whole answer shown, then cleared at the end
    ASSERT_EQ(assistant.turns().size(), 2u);
    EXPECT_FALSE(assistant.turns().back().failed) << assistant.turns().back().text;
    EXPECT_EQ(assistant.turns().back().text, AssistantActions::split(answer).text);
    ASSERT_EQ(assistant.turns().back().actions.size(), 1u);
    EXPECT_EQ(assistant.turns().back().actions[0].title(), "Quit Safari");
}

// Asked the moment the window opens, before the memory monitor's first sample: the fit is judged on
// a reading taken then, not on the empty figures that would call every model too big.
TEST(AssistantModelPipeline, AnAskBeforeTheFirstMemorySampleIsJudgedOnAReading) {
    Fixture f;
    MemorySnapshot roomy;
    roomy.physical = 32LL << 30;
    roomy.free = 20LL << 30;
    f.setApps({app("Safari", 3'000'000'000, 12)}, roomy);
    f.server.installed = {{"qwen3:4b", 2'000'000'000}};
    f.chat.pieces = {"Safari holds the most memory."};
    AppModel model(f.dependencies());
    ostrilan::testing::await(model.ollama().refresh());
    ASSERT_FALSE(model.memory().hasSample());

    AssistantModel::Dependencies seams;
    seams.key = [](AssistantProvider) { return std::optional<std::string>(); };
    AssistantModel assistant(seams);
    assistant.setProvider(AssistantProvider::ollama);
    assistant.ask("Why is it slow?", model);
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return !assistant.isResponding(); }));
    ASSERT_EQ(assistant.turns().size(), 2u);
    EXPECT_FALSE(assistant.turns().back().failed) << assistant.turns().back().text;
    EXPECT_EQ(assistant.turns().back().text, "Safari holds the most memory.");
}

TEST(AssistantAsk, NotReadySentencesAndTheSavedProvider) {
    Fixture f;
    f.server.running = false;
    // Linux's ways to start the server, and the other choices by their option values.
    EXPECT_EQ(askAndPrint(f, "hi", std::nullopt),
              (std::vector<std::string>{
                  "Asking Ollama: hi", "",
                  "Not ready: Ollama isn't running. Start it with \u201Collama serve\u201D or "
                  "\u201Csystemctl --user start ollama\u201D, or pick another provider.",
                  "To ask another provider, add --provider=claude, codex, openAI or grok."}));
    EXPECT_EQ(
        askAndPrint(f, "disk full?", AssistantProvider::claude),
        (std::vector<std::string>{"Asking Claude: disk full?", "",
                                  "Not ready: Add your Claude API key in Settings \u25B8 Assistant.",
                                  "To ask another provider, add --provider=ollama, codex, openAI or grok."}));
    EXPECT_EQ(platform::UserDefaults::string(AssistantModel::providerKey), "claude");
    EXPECT_EQ(askAndPrint(f, "hi", AssistantProvider::openAI)[2],
              "Not ready: Add your OpenAI API key in Settings \u25B8 Assistant.");
    // The other OS's on-device model is refused, and the choice saved before stays.
    EXPECT_EQ(askAndPrint(f, "hi", AssistantProvider::apple),
              (std::vector<std::string>{
                  "Not ready: Apple Intelligence doesn't run on Linux.",
                  "To ask another provider, add --provider=ollama, claude, codex, openAI or grok."}));
    EXPECT_EQ(platform::UserDefaults::string(AssistantModel::providerKey), "openAI");
    // Spaces only: the question is not recorded and nothing follows the empty line.
    f.server.running = true;
    EXPECT_EQ(askAndPrint(f, "   ", AssistantProvider::ollama),
              (std::vector<std::string>{"Asking Ollama:    ", ""}));
}

// A provider the command doesn't know, or one this computer can't run, asks nobody and changes
// nothing: a mistake reported with status 2. No words ask the health check.
TEST(AssistantAsk, TheCommandRefusesAnUnknownOrForeignProviderAndKeepsTheSavedChoice) {
    Fixture f;
    platform::UserDefaults::setString(AssistantModel::providerKey, "grok");
    for (const char* arguments : {"ask --provider=Ollama", "ask --provider=apple why"}) {
        auto run = clitest::runCli(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_EQ(run.out, "") << arguments;
        EXPECT_EQ(platform::UserDefaults::string(AssistantModel::providerKey), "grok") << arguments;
    }
    auto run = clitest::runCli("ask");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Asking Grok: Give me a quick health check.\n\n"
                       "Not ready: Add your Grok API key in Settings \u25B8 Assistant.\n"
                       "To ask another provider, add --provider=ollama, claude, codex or openAI.\n");

    // An on-device choice saved earlier is never the provider here.
    platform::UserDefaults::setString(AssistantModel::providerKey, "apple");
    AssistantModel::Dependencies seams;
    seams.key = [](AssistantProvider) { return std::optional<std::string>(); };
    AssistantModel assistant(seams);
    EXPECT_EQ(assistant.provider(), AssistantProvider::ollama);
    EXPECT_FALSE(assistant.setProvider(AssistantProvider::apple));
    EXPECT_TRUE(assistant.setProvider(AssistantProvider::grok));
    EXPECT_EQ(AssistantModel::choosableProviders(),
              (std::vector{AssistantProvider::ollama, AssistantProvider::claude, AssistantProvider::codex,
                           AssistantProvider::openAI, AssistantProvider::grok}));
}

TEST(AssistantModelPipeline, HostedProvidersGetNoPathsAndFailedTurnsStayHome) {
    Fixture f;
    AppMemoryUsage job;
    job.id = "job:7";
    job.name = "next dev";
    job.processCount = 2;
    ProcessJob processJob;
    processJob.description = {"next dev /root/clients/acme-secret",
                              "Next.js dev server",
                              JobKind::program,
                              "acme-secret",
                              3000,
                              "next dev"};
    processJob.launcher = "Hidden Terminal";
    job.job = processJob;
    f.setApps({job, app("Safari", 1'000'000'000)});
    AppModel model(f.dependencies());
    ostrilan::testing::await(model.memory().refresh());

    std::vector<AssistantRequest> requests;
    std::vector<AssistantStream::Sink> sinks;
    AssistantModel::Dependencies seams;
    seams.key = [](AssistantProvider p) {
        return p == AssistantProvider::claude ? std::optional<std::string>("sk-test") : std::nullopt;
    };
    seams.stream = [&](AssistantRequest request, AssistantStream::Sink sink) {
        requests.push_back(std::move(request));
        sinks.push_back(std::move(sink));
        return std::unique_ptr<AssistantStream::Answer>();
    };
    AssistantModel assistant(seams);
    const std::string& prompt = AssistantModel::systemPrompt();
    EXPECT_TRUE(prompt.ends_with("in the text.\n\n"));
    EXPECT_EQ(prompt.find("Mac"), std::string::npos);
    assistant.setProvider(AssistantProvider::claude);
    ASSERT_EQ(assistant.setupNeeded(model), std::nullopt);

    assistant.ask("  \n ", model);
    EXPECT_FALSE(assistant.isResponding());
    EXPECT_TRUE(assistant.turns().empty());

    // An answer with no visible text is a failed turn that keeps its buttons.
    assistant.ask("What runs?", model);
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return sinks.size() == 1; }));
    EXPECT_EQ(requests[0].model, "claude-opus-5");
    EXPECT_EQ(requests[0].key, "sk-test");
    EXPECT_TRUE(requests[0].system.starts_with(prompt + "Status of this computer, measured "));
    for (const char* secret : {"/root", "acme-secret", "Hidden Terminal", "~/"})
        EXPECT_EQ(requests[0].system.find(secret), std::string::npos) << secret;
    EXPECT_NE(requests[0].system.find("- Next.js dev server: "), std::string::npos) << requests[0].system;
    sinks[0].element("ACTION: stop Next.js dev server", 0);
    sinks[0].finished(std::nullopt);
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return !assistant.isResponding(); }));
    ASSERT_EQ(assistant.turns().size(), 2u);
    const auto& empty = assistant.turns().back();
    EXPECT_EQ(empty.text, "No answer came back. Try asking again.");
    EXPECT_TRUE(empty.failed);
    ASSERT_EQ(empty.actions.size(), 1u);
    EXPECT_EQ(empty.actions[0].title(), "Stop next dev");
    EXPECT_EQ(empty.source, "Claude \u00B7 claude-opus-5");

    // A stopped answer keeps its text with the mark and no buttons; the failed turn is never sent.
    assistant.ask("And now?", model);
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return sinks.size() == 2; }));
    std::vector<std::string> sent;
    for (const auto& m : requests[1].messages)
        sent.push_back(m.role + ":" + m.text);
    EXPECT_EQ(sent, (std::vector<std::string>{"user:What runs?", "user:And now?"}));
    sinks[1].element("Half an answer\nACTION: quit Safari\nACT", 0);
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return assistant.partial() == "Half an answer"; }));
    assistant.cancel();
    EXPECT_FALSE(assistant.isResponding());
    EXPECT_EQ(assistant.turns().back().text, "Half an answer\n\n*Stopped.*");
    EXPECT_FALSE(assistant.turns().back().failed);
    EXPECT_TRUE(assistant.turns().back().actions.empty());
    // What the stream still delivers after the stop is dropped.
    sinks[1].finished(std::nullopt);
    ostrilan::testing::settle();
    EXPECT_EQ(assistant.turns().size(), 4u);

    // A failure replaces the streamed text; retry answers the same question again.
    assistant.retry(model); // the last turn did not fail: nothing happens
    EXPECT_FALSE(assistant.isResponding());
    assistant.ask("Disk?", model);
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return sinks.size() == 3; }));
    sinks[2].element("Some text", 0);
    sinks[2].finished(AnswerError(AssistantError::http(401, "Invalid key")));
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return !assistant.isResponding(); }));
    EXPECT_TRUE(assistant.turns().back().failed);
    EXPECT_NE(assistant.turns().back().text, "Some text");
    assistant.retry(model);
    EXPECT_TRUE(assistant.isResponding());
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return sinks.size() == 4; }));
    EXPECT_EQ(requests[3].messages.back().text, "Disk?");
    assistant.cancel();
}

// The keychain is another process (the Secret Service), which asking may start on the bus: it is
// asked only for a provider that keeps a key once that one is chosen, the model is made without
// waiting for it, a key it holds counts once it answers, and a key removed meanwhile stays removed.
TEST(AssistantModelPipeline, TheKeychainIsAskedOnlyForAChosenProviderWithAKeyAndALateAnswerCounts) {
    Fixture f;
    AppModel model(f.dependencies());
    struct Gate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        std::vector<AssistantProvider> asked;
        void release() {
            {
                std::lock_guard hold(lock);
                open = true;
            }
            opened.notify_all();
        }
        std::vector<AssistantProvider> askedSoFar() {
            std::lock_guard hold(lock);
            return asked;
        }
    };
    auto gate = std::make_shared<Gate>();
    struct Release {
        std::shared_ptr<Gate> gate;
        ~Release() { gate->release(); } // a failed check never leaves the worker waiting
    } release{gate};
    AssistantModel::Dependencies seams;
    seams.key = [gate](AssistantProvider p) -> std::optional<std::string> {
        std::unique_lock hold(gate->lock);
        gate->asked.push_back(p);
        // Bounded: a model that waited for the keychain would read the keys anyway, and fail below.
        gate->opened.wait_for(hold, std::chrono::seconds(5), [&] { return gate->open; });
        if (p == AssistantProvider::claude || p == AssistantProvider::grok) return "sk-test";
        return std::nullopt;
    };
    seams.setKey = [](const std::string&,
                      AssistantProvider) -> std::expected<void, AssistantKeychain::KeychainError> {
        return {};
    };
    // The local model server keeps no key: nothing asks the keychain.
    AssistantModel assistant(seams);
    ASSERT_EQ(assistant.provider(), AssistantProvider::ollama);
    ostrilan::testing::await(assistant.keysRead());
    ostrilan::testing::settle();
    EXPECT_TRUE(gate->askedSoFar().empty());
    EXPECT_TRUE(assistant.keyed().empty());

    // Grok is chosen, then Claude, while the keychain is slow; Grok's key is removed meanwhile.
    assistant.setProvider(AssistantProvider::grok);
    assistant.setProvider(AssistantProvider::claude);
    EXPECT_EQ(assistant.setupNeeded(model), std::nullopt); // not held back before the answer
    ASSERT_TRUE(bool(assistant.saveKey("", AssistantProvider::grok)));
    int changes = 0;
    QObject::connect(&assistant, &AssistantModel::keyedChanged, [&] { ++changes; });
    gate->release();
    ostrilan::testing::await(assistant.keysRead());
    assistant.setProvider(AssistantProvider::grok); // its read, already asked, is waited for
    ostrilan::testing::await(assistant.keysRead());
    EXPECT_EQ(assistant.keyed(), (std::set<AssistantProvider>{AssistantProvider::claude}));
    EXPECT_EQ(changes, 2);                 // one per answer
    const auto asked = gate->askedSoFar(); // each on a worker of its own, in either order
    EXPECT_EQ(std::set<AssistantProvider>(asked.begin(), asked.end()),
              (std::set<AssistantProvider>{AssistantProvider::grok, AssistantProvider::claude}));
    EXPECT_EQ(asked.size(), 2u);

    // OpenAI is asked for once it is chosen, and has no key.
    assistant.setProvider(AssistantProvider::openAI);
    ostrilan::testing::await(assistant.keysRead());
    EXPECT_EQ(assistant.setupNeeded(model), "Add your OpenAI API key in Settings \u25B8 Assistant.");
    EXPECT_EQ(gate->askedSoFar().size(), 3u);
}
