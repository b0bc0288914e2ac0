// The application model's folder explanations against a stand-in model server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "../assistant/FakeOllama.h"
#include "AppTestSupport.h"
#include "app/AppModel.h"
#include "memory/MemoryMonitor.h"
#include "memory/OllamaMonitor.h"

namespace ostrilan::testing {
namespace {

// Sent as a string inside the reply's `response` field, so the model has to parse JSON twice: the
// reply, then this text.
constexpr const char* goodAnswer =
    R"({"summary":"A pip cache.","created_by":"pip","safe_to_delete":"yes","reason":"Downloaded again."})";
constexpr int64_t gigabyte = 1'000'000'000;

// A model server with one chat model; `loaded` lists it as in memory (so it always fits), and
// generate requests answer with `answers` in turn (the last one repeated). A gate, when closed,
// holds a generate request until it opens.
struct Server {
    // Members are initialised in declaration order, so this one, whose value is unused, makes the
    // application exist before `http` is built.
    bool withApplication = (application(), true); // before the server's thread and the client
    std::vector<std::string> answers{goodAnswer};
    bool loaded = true;
    std::mutex lock;
    std::condition_variable opened;
    bool gateOpen = true;
    size_t generated = 0;
    // Declared last, so it starts once the members its handler uses exist, and is destroyed before
    // the lock and the condition go.
    fakeollama::Server http{[this](const fakeollama::Request& request) { return answer(request); }};

    void close() {
        std::lock_guard guard(lock);
        gateOpen = false;
    }
    void open() {
        {
            // The inner scope frees the lock before the notification, so a woken request can take
            // it at once.
            std::lock_guard guard(lock);
            gateOpen = true;
        }
        opened.notify_all();
    }
    // Opens the gate before `http` is destroyed, so a request still held there can finish even
    // when a test ended early.
    ~Server() { open(); }

    fakeollama::Response answer(const fakeollama::Request& request) {
        if (request.path == "/api/version") return fakeollama::json(R"({"version":"0.6.0"})");
        if (request.path == "/api/tags")
            return fakeollama::json(
                R"({"models":[{"name":"qwen3:4b","size":2500000000,"capabilities":["completion"]},
                {"name":"nomic-embed-text","size":270000000}]})");
        if (request.path == "/api/ps")
            return fakeollama::json(loaded ? R"({"models":[{"name":"qwen3:4b","size":3000000000}]})"
                                           : R"({"models":[]})");
        if (request.path == "/api/show") return fakeollama::json("{}");
        // Any path not matched above is treated as a generate request. The lock covers both the
        // gate and the counter.
        std::unique_lock guard(lock);
        opened.wait(guard, [this] { return gateOpen; });
        // Three answers are used as 0, 1, 2, 2 and so on. The list must not be empty, because its
        // size minus one would wrap round to a huge index.
        std::string text = answers[std::min(generated++, answers.size() - 1)];
        return fakeollama::json(Json{{"response", text}}.dump());
    }
};

// A model on a Bench with its own server and memory figures. `bench` is declared before `model`,
// so the model goes first and its fakes stay valid until then.
struct Fixture {
    bool withApplication = (application(), true);
    Bench bench;
    std::unique_ptr<AppModel> model;
    MemorySnapshot memory;

    explicit Fixture(const QUrl& server, int64_t free = 64 * gigabyte) {
        memory.physical = 64 * gigabyte;
        memory.free = free;
        auto d = bench.dependencies();
        // Replaces the Bench's client, which points at a port where nothing listens.
        d.memory->ollama.client = OllamaClient(server);
        // Reads `memory` at each sample, so a test could change the figures and refresh again.
        d.memory->memory.sample = [this] { return MemoryMonitor::Sample{memory, {}}; };
        model = std::make_unique<AppModel>(std::move(d));
        // Awaited so the snapshot holds these figures before a test asks whether a model fits.
        await(model->memory().refresh());
    }
};

// Makes the folder on disk, but the children exist only as nodes. The node's own size and file
// count are fixed and don't add up from the children.
ScanNode::Ptr folderNode(const std::string& path, int children = 0) {
    std::filesystem::create_directories(path);
    auto node = ScanNode::make(path, std::filesystem::path(path).filename().string(), true);
    for (int i = 0; i < children; ++i) {
        auto child = ScanNode::make(path + "/c" + std::to_string(i), "c" + std::to_string(i), false);
        // 7 and 30 share no factor, so 30 children get each size from 1 to 30 KB once; beyond 30
        // the sizes repeat. Child 17 gives 119 % 30 + 1 = 30, the largest, and child 4 gives 28 +
        // 1 = 29.
        child->size = (i * 7 % 30 + 1) * 1000; // every size once, in a shuffled order
        node->addChild(child);
    }
    node->size = 5 * gigabyte;
    node->fileCount = 12;
    return node;
}

// Returns the first generate request's prompt, or an empty string when none was made.
std::string generatePrompt(const fakeollama::Server& server) {
    for (const auto& request : server.requests())
        if (request.path == "/api/generate") return Json::parse(request.body)["prompt"];
    return {};
}

TEST(FolderExplanation, StoresTheAnswerUnderThePath) {
    Server server;
    Fixture f(server.http.url());
    auto node = folderNode(f.bench.folder + "/pip cache", 30);
    node->newestModified = 0;

    await(f.model->explainWithAI(node));
    EXPECT_EQ(f.model->explanation(node->path),
              (AIExplanation{"A pip cache.", "pip", "yes", "Downloaded again.", "qwen3:4b"}));
    EXPECT_EQ(f.model->aiError(node->path), std::nullopt);
    EXPECT_TRUE(f.model->aiRunning().empty());

    // Only the ten largest children, largest first, and no date for a node without one.
    std::string prompt = generatePrompt(server.http);
    EXPECT_EQ(prompt.find("Most recent change"), std::string::npos) << prompt;
    size_t start = prompt.find("Largest items: ");
    ASSERT_NE(start, std::string::npos) << prompt;
    // Cuts out just this line of the prompt. If no newline follows, the length is so large that
    // substr stops at the end of the text.
    std::string largest = prompt.substr(start, prompt.find('\n', start) - start);
    EXPECT_TRUE(largest.starts_with("Largest items: c17 (30 KB), c4 (29 KB), ")) << largest;
    // Ten items counted down from 30 KB end at 21 KB, so this catches a list cut at the wrong
    // place.
    EXPECT_TRUE(largest.ends_with("(21 KB)")) << largest;
    // Each item carries its size in brackets, so counting opening brackets counts the items.
    EXPECT_EQ(std::ranges::count(largest, '('), 10);
}

TEST(FolderExplanation, OneRequestPerPath) {
    Server server;
    Fixture f(server.http.url());
    auto node = folderNode(f.bench.folder + "/busy");
    // Closed before the request, so the first explanation can't finish before the second one is
    // asked for.
    server.close();
    auto first = f.model->explainWithAI(node);
    // The server counts a request on arrival, while its answer is still held, so the first is
    // known to be under way here.
    ASSERT_TRUE(waitUntil([&] { return server.http.count("/api/generate") == 1; }));
    EXPECT_EQ(f.model->aiRunning(), std::set<std::string>{node->path});

    // A second request while the first runs joins it: the path stays running until the one answer.
    auto second = f.model->explainWithAI(node);
    EXPECT_EQ(f.model->aiRunning(), std::set<std::string>{node->path});
    server.open();
    await(second);
    // Only `second` was awaited, so this shows that the one answer ended both.
    EXPECT_TRUE(first.isFinished());
    EXPECT_TRUE(f.model->aiRunning().empty());
    EXPECT_EQ(server.http.count("/api/generate"), 1u);
    EXPECT_TRUE(f.model->explanation(node->path));

    // Once it ended, a new request runs.
    await(f.model->explainWithAI(node));
    EXPECT_EQ(server.http.count("/api/generate"), 2u);
}

TEST(FolderExplanation, AFailureKeepsTheEarlierAnswer) {
    Server server;
    // Neither later answer is JSON, so the second explanation fails whether the model gives up
    // after one or asks again.
    server.answers = {goodAnswer, "no idea", "still no idea"};
    Fixture f(server.http.url());
    auto node = folderNode(f.bench.folder + "/twice");
    await(f.model->explainWithAI(node));
    ASSERT_TRUE(f.model->explanation(node->path));

    await(f.model->explainWithAI(node));
    EXPECT_EQ(f.model->aiError(node->path), "The model's answer couldn't be understood. Try again, or pick a "
                                            "bigger model in Settings ▸ Local AI.");
    // The error and the earlier answer stand side by side under the same path.
    EXPECT_EQ(f.model->explanation(node->path)->summary, "A pip cache.");
    EXPECT_TRUE(f.model->aiRunning().empty());
}

TEST(FolderExplanation, AStoppedServerIsTriedOnceAndNeverRuns) {
    Fixture f(fakeollama::closedPort());
    auto node = folderNode(f.bench.folder + "/nothing");
    int runningChanges = 0;
    // Counts the signal because a look at `aiRunning` afterwards would miss a path that was added
    // and removed again.
    QObject::connect(f.model.get(), &AppModel::aiRunningChanged, [&] { ++runningChanges; });
    await(f.model->explainWithAI(node));
    EXPECT_EQ(f.model->aiError(node->path), "Ollama isn't running. Open Ollama to use local AI.");
    EXPECT_EQ(runningChanges, 0);

    // A new request clears the old error at once, before anything else happens.
    auto again = f.model->explainWithAI(node);
    // Checked before any event is served, so the error must have been cleared within the call
    // itself.
    EXPECT_EQ(f.model->aiError(node->path), std::nullopt);
    await(again);
    EXPECT_EQ(f.model->aiError(node->path), "Ollama isn't running. Open Ollama to use local AI.");
}

TEST(FolderExplanation, ATooBigModelIsRefusedBeforeAnyRequest) {
    Server server;
    // Not in memory, so the model has to fit into the free memory, which the next line sets to
    // zero.
    server.loaded = false;
    Fixture f(server.http.url(), 0);
    auto node = folderNode(f.bench.folder + "/big");
    await(f.model->explainWithAI(node));
    const OllamaModel chosen = f.model->ollama().installed().front();
    ASSERT_EQ(chosen.name, "qwen3:4b");
    // Worked out from the same snapshot the model used, so the expected message follows the
    // guard's wording instead of repeating it.
    LLMGuard::Fit fit = f.model->ollama().fit(chosen, f.model->memory().snapshot(), std::nullopt);
    // Asserted first, so a wrong verdict is reported as such and not as a mismatch in the text
    // below.
    ASSERT_EQ(fit.verdict, LLMGuard::Fit::Verdict::tooBig);
    EXPECT_EQ(f.model->aiError(node->path),
              "Not enough free memory to run qwen3:4b safely right now. " + fit.message());
    EXPECT_EQ(server.http.count("/api/generate"), 0u);
    EXPECT_FALSE(f.model->explanation(node->path));
}

TEST(FolderExplanation, ATightModelIsStillUsed) {
    Server server;
    server.loaded = false;
    // 2.5 GB of weights plus their context and allowance fit, but not with room for the apps.
    Fixture f(server.http.url(), 4 * gigabyte);
    auto node = folderNode(f.bench.folder + "/tight");
    ASSERT_EQ(f.model->ollama().installed().size(), 0u); // read at the request's refresh
    await(f.model->explainWithAI(node));
    // The list was empty before the request, so this entry also shows that the request read the
    // installed models itself.
    const OllamaModel chosen = f.model->ollama().installed().front();
    ASSERT_EQ(f.model->ollama().fit(chosen, f.model->memory().snapshot(), std::nullopt).verdict,
              LLMGuard::Fit::Verdict::tight);
    // A tight verdict must not stop the request: an answer is stored, unlike in the test above.
    EXPECT_TRUE(f.model->explanation(node->path));
}

TEST(FolderExplanation, NoChatModel) {
    // The plain server below has no member that creates the application first, as Server has.
    application();
    // A server of its own, because Server's list always includes a chat model. The one model here
    // is installed but only makes embeddings, so the list isn't empty and still offers nothing to
    // chat with.
    fakeollama::Server http([](const fakeollama::Request& request) {
        if (request.path == "/api/version") return fakeollama::json(R"({"version":"0.6.0"})");
        if (request.path == "/api/tags")
            return fakeollama::json(R"({"models":[{"name":"nomic-embed-text","size":270000000}]})");
        return fakeollama::json(R"({"models":[]})");
    });
    Fixture f(http.url());
    auto node = folderNode(f.bench.folder + "/none");
    await(f.model->explainWithAI(node));
    EXPECT_EQ(f.model->aiError(node->path),
              "No chat model is installed. A small one is enough, for example: ollama pull qwen3.5:4b");
    EXPECT_EQ(http.count("/api/generate"), 0u);
}

} // namespace
} // namespace ostrilan::testing
