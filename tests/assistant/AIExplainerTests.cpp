/*
 * Tests the way from a folder to an explanation by a local Ollama model: evidence text is written
 * about the folder, a chat model is chosen, the text is sent to the generate endpoint, and the
 * answer is read into an AIExplanation. Reading and choosing are called directly with tables of
 * cases. The requests go to a fakeollama::Server, which replies through a lambda and keeps what it
 * received for inspection, and the evidence is built from real files in a TestRoot. A finished
 * explain holds either the explanation or an error, which is an ExplainError for an unreadable
 * answer or an OllamaError for a failed request.
 */
#include "assistant/AIExplainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeOllama.h"
#include "TestRoot.h"
#include "foundation/Fmt.h"

using namespace ostrilan;
using fakeollama::Request;

namespace {

// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest owns the environment from then on, so it must not be deleted here.
const auto* const application = ::testing::AddGlobalTestEnvironment(new fakeollama::ApplicationEnvironment);

// Capabilities that are not given stay nullopt, which means unknown and not an empty list, and
// details are set only along with a family. The tests of model choice and of the think field
// depend on these differences.
OllamaModel model(std::string name, int64_t size, std::optional<std::vector<std::string>> capabilities = {},
                  std::optional<std::string> family = {}) {
    OllamaModel m;
    m.name = std::move(name);
    m.size = size;
    m.capabilities = std::move(capabilities);
    if (family) m.details = OllamaDetails{family, std::nullopt, std::nullopt, std::nullopt};
    return m;
}

// A generate reply whose answer is `answer`.
fakeollama::Response answering(const std::string& answer) {
    // The answer is itself JSON in most tests and travels as a string inside the reply, so dump
    // escapes its quotes and the client has to decode twice.
    return fakeollama::json(Json{{"model", "m"}, {"response", answer}, {"done", true}}.dump());
}

// Finds the first line that begins with start and returns it without its newline, or an empty
// string if there is none. Looking for a newline before start keeps matches in mid-line out; the
// very first line has no newline before it and is checked apart.
std::string line(const std::string& evidence, const std::string& start) {
    size_t at = evidence.find("\n" + start);
    if (evidence.starts_with(start))
        at = 0;
    else if (at == std::string::npos)
        return {};
    else
        ++at;
    // On the last line find gives npos, and the huge count that results makes substr stop at the
    // end of the text.
    return evidence.substr(at, evidence.find('\n', at) - at);
}

} // namespace

TEST(AIExplainer, ReadsAnswersTolerantly) {
    // Takes the place of a missing reason, even where the JSON object itself is complete.
    const std::string cutShort = "The answer was cut short, so treat it as unsure.";
    // Text in a think block is dropped first, since it may hold braces and a summary of its own.
    // Keys match in any case, and safe and createdBy also count. The verdict ends as yes, no or
    // unsure: true gives yes, NO and the text false give no, maybe and the number 1 give unsure. A
    // line break in the summary becomes a space, a reason of 2.5 becomes text, and a reason that
    // breaks off is kept as far as it goes.
    struct Case {
        const char* name;
        std::string answer;
        // nullopt means that the answer could not be understood, which is the case without a
        // usable summary. A missing creator reads Unknown. The last field, the model, stays empty
        // here because explain fills it in.
        std::optional<AIExplanation> expected;
    } cases[] = {
        {"reasoning, then a fenced object",
         "<think>It has {braces} and \"summary\": \"no\"</think>Sure:\n```json\n{\"summary\":\"Chat cache.\","
         "\"created_by\":\"Slack\",\"safe_to_delete\":\"yes\",\"reason\":\"Downloaded again.\"}\n```",
         AIExplanation{"Chat cache.", "Slack", "yes", "Downloaded again.", std::nullopt}},
        {"mixed-case keys, a boolean, no creator or reason",
         R"({"Summary":"Build output.","Safe_To_Delete":true})",
         AIExplanation{"Build output.", "Unknown", "yes", cutShort, std::nullopt}},
        {"cut off inside the reason",
         R"({"summary": "Rust build \"target\" folder.\nCompiled", "created_by": "Cargo", "safe_to_delete": "yes", "reason": "Cargo rebuilds it wh)",
         AIExplanation{"Rust build \"target\" folder. Compiled", "Cargo", "yes", "Cargo rebuilds it wh",
                       std::nullopt}},
        // The expression would find the nested summary, but JSON that reads is not scanned.
        {"an object without a summary", R"({"notes":{"summary":"nested"},"reason":"r"})", std::nullopt},
        {"an empty summary", R"({"summary":"","safe_to_delete":"yes"})", std::nullopt},
        {"JSON in prose",
         "Here you go: {\"summary\": \"Logs.\", \"safe\": false, \"createdBy\": \"journald\"} Hope this "
         "helps!",
         AIExplanation{"Logs.", "journald", "no", cutShort, std::nullopt}},
        {"maybe", R"({"summary":"s","safe_to_delete":"maybe","reason":"r"})",
         AIExplanation{"s", "Unknown", "unsure", "r", std::nullopt}},
        {"upper case", R"({"summary":"s","safe_to_delete":"NO","reason":"r"})",
         AIExplanation{"s", "Unknown", "no", "r", std::nullopt}},
        {"the text false", R"({"summary":"s","safe_to_delete":"false","reason":"r"})",
         AIExplanation{"s", "Unknown", "no", "r", std::nullopt}},
        {"a number", R"({"summary":"s","safe_to_delete":1,"reason":2.5})",
         AIExplanation{"s", "Unknown", "unsure", "2.5", std::nullopt}},
        {"no object at all", "I don't know what this folder is.", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AIExplainer::parse(c.answer), c.expected) << c.name;
}

TEST(AIExplainer, ChoosesThePreferredOrTheSmallestChatModel) {
    // This and the next two are embedding models, two with a bert family and one with a capability
    // list that names only embedding. At 100, 50 and 60 they are smaller than the chat models, so
    // choosing by size alone would pick one of them.
    const OllamaModel embed = model("nomic-embed-text", 100, std::nullopt, "nomic-bert");
    const OllamaModel bert = model("all-minilm", 50, std::nullopt, "bert");
    const OllamaModel listedEmbed = model("qwen-vectors", 60, std::vector<std::string>{"embedding"});
    const OllamaModel big = model("llama3:8b", 4000, std::vector<std::string>{"completion"});
    const OllamaModel small = model("qwen3:4b", 2000, std::vector<std::string>{"completion", "thinking"});
    // Says nothing of its capabilities or family and still counts as a chat model. Its size equals
    // that of qwen3:4b, for the case of a tie.
    const OllamaModel sameSize = model("gemma3:4b", 2000);
    // A preferred model that is installed wins, even an embedding model. If it is not installed,
    // the smallest chat model is taken: 2000 beats 4000, and the embedding model of 100 is passed
    // over.
    struct Case {
        const char* name;
        std::vector<OllamaModel> installed;
        std::optional<std::string> preferred;
        std::optional<OllamaModel> expected;
    } cases[] = {
        {"preferred embedding model", {big, embed}, "nomic-embed-text", embed},
        {"preferred not installed", {big, small, embed}, "mistral", small},
        {"only embedding models", {embed, bert, listedEmbed}, std::nullopt, std::nullopt},
        {"equal sizes: the earlier", {big, sameSize, small}, std::nullopt, sameSize},
        {"nothing installed", {}, "llama3:8b", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AIExplainer::chooseModel(c.installed, c.preferred), c.expected) << c.name;
}

TEST(AIExplainer, AsksTheGenerateEndpointAndRetriesOnceWithALongerPrompt) {
    // The first answer stops before the summary has a value, so it cannot be read and brings on
    // the second request.
    const std::vector<std::string> answers{
        "{\"summary\":", R"({"summary":"Cache.","created_by":"pip","safe_to_delete":"yes","reason":"r"})"};
    std::atomic<size_t> seen = 0;
    // The index stops at the last answer, so an unexpected third request would not read past the
    // end but show up in the count below. The handler refers to answers and seen, which are
    // declared before the server and so outlive it.
    fakeollama::Server server(
        [&](const Request&) { return answering(answers[std::min<size_t>(seen++, answers.size() - 1)]); });
    const OllamaModel thinker = model("qwen3:4b", 2000, std::vector<std::string>{"completion", "thinking"});
    auto result = AIExplainer::explain("Path: /x", thinker, OllamaClient(server.url())).result();
    ASSERT_TRUE(result.has_value()) << AIExplainer::description(result.error());
    // The model's own answer has no model field; explain adds the name of the model it asked.
    EXPECT_EQ(*result, (AIExplanation{"Cache.", "pip", "yes", "r", "qwen3:4b"}));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/generate");
    Json first = Json::parse(requests[0].body);
    // The whole body is compared, so a field that is added or lost fails the test. The think field
    // is sent as false because this model lists the thinking capability.
    EXPECT_EQ(first, (Json{{"model", "qwen3:4b"},
                           {"prompt", "Path: /x"},
                           {"stream", false},
                           {"keep_alive", "20s"},
                           {"options", {{"temperature", 0.1}, {"num_ctx", 4096}, {"num_predict", 700}}},
                           {"system", AIExplainer::systemInstruction()},
                           {"format", AIExplainer::schema()},
                           {"think", false}}));
    Json second = Json::parse(requests[1].body);
    // The second attempt asks for shorter fields and at the same time raises the answer's limit
    // from 700 to 900, so that it is less likely to be cut off again.
    EXPECT_EQ(second["prompt"], "Path: /x\n\nKeep every field very short.");
    EXPECT_EQ(second["options"]["num_predict"], 900);
    EXPECT_EQ(AIExplainer::schema()["required"], (Json{"summary", "created_by", "safe_to_delete", "reason"}));
    EXPECT_EQ(std::ranges::count(AIExplainer::systemInstruction(), '\n'), 8);
}

TEST(AIExplainer, TwoUnreadableAnswersEndTheExplanation) {
    const std::string answer = std::string(150, 'a') + "ééééééééééééé"; // 163 characters
    fakeollama::Server server([&](const Request&) { return answering(answer); });
    auto result = AIExplainer::explain("e", model("m", 1), OllamaClient(server.url())).result();
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(std::holds_alternative<AIExplainer::ExplainError>(result.error()));
    // The kept answer ends after 160 characters, 150 plus 10 of the 13 accented ones. As é takes
    // two bytes in UTF-8, a limit of 160 bytes would have kept only five of them.
    EXPECT_EQ(std::get<AIExplainer::ExplainError>(result.error()).answer,
              std::string(150, 'a') + "éééééééééé");
    EXPECT_EQ(AIExplainer::description(result.error()),
              "The model's answer couldn't be understood. Try again, or pick a bigger model in Settings ▸ "
              "Local AI.");
    // The first request and one retry; a second unreadable answer ends it.
    EXPECT_EQ(server.count("/api/generate"), 2u);
    // A model without the thinking capability is not told to stop thinking.
    EXPECT_FALSE(Json::parse(server.requests()[0].body).contains("think"));
}

TEST(AIExplainer, BadRepliesFailWithoutASecondRequest) {
    // Here the reply around the answer is wrong, not the answer itself. Asking again with a
    // shorter prompt would not help, so each of these fails after one request, with the kind of
    // error that fits the reply.
    struct Case {
        const char* name;
        fakeollama::Response reply;
        OllamaError::Kind kind;
    } cases[] = {
        {"not JSON", fakeollama::json("<html>"), OllamaError::Kind::other},
        {"no response text", fakeollama::json(R"({"response":3})"), OllamaError::Kind::badResponse},
        {"an array", fakeollama::json("[]"), OllamaError::Kind::badResponse},
        {"server error", fakeollama::json(R"({"error":"model not found"})", 404), OllamaError::Kind::http},
    };
    for (const auto& c : cases) {
        // A new server for each case makes its request count start at zero.
        fakeollama::Server server([&](const Request&) { return c.reply; });
        auto result = AIExplainer::explain("e", model("m", 1), OllamaClient(server.url())).result();
        ASSERT_FALSE(result.has_value()) << c.name;
        ASSERT_TRUE(std::holds_alternative<OllamaError>(result.error())) << c.name;
        EXPECT_EQ(std::get<OllamaError>(result.error()).kind, c.kind) << c.name;
        EXPECT_EQ(server.count("/api/generate"), 1u) << c.name;
    }
    auto stopped = AIExplainer::explain("e", model("m", 1), OllamaClient(fakeollama::closedPort())).result();
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(AIExplainer::description(stopped.error()), "Ollama isn't running.");
}

TEST(AIExplainer, EvidenceDescribesTheFolder) {
    modelservertest::TestRoot root;
    const std::string folder = root / "cache dir";
    // Adding 100 gives the names three digits, f100 to f144, so sorting them as text is the same
    // as sorting by number.
    for (int i = 0; i < 45; ++i)
        root.write("cache dir/f" + std::to_string(100 + i) + ".json", "x");
    root.write("cache dir/.git/HEAD", "ref");
    root.write("cache dir/package.json", "{}");
    std::filesystem::create_directories(folder + "/Local Storage");
    root.write("cache dir/name.ABCDEFGHIJKL", "twelve");    // counted, in lower case
    root.write("cache dir/name.abcdefghijklm", "thirteen"); // too long
    root.write("cache dir/a/two.log", "");                  // depth 2
    root.write("cache dir/a/b/three.log", "");              // depth 3
    root.write("cache dir/a/b/c/four.deep", "");            // depth 4: not counted
    root.write("cache dir/a/b/c/d.dir/five.deeper", "");    // below depth 4: never read
    std::vector<std::pair<std::string, int64_t>> children;
    // Falls from 12000 for child 0 to 1000 for child 11. Only ten are shown, so the line ends with
    // child 9 at 3 KB.
    for (int i = 0; i < 12; ++i)
        children.emplace_back("child " + std::to_string(i), 1000 * (12 - i));
    const auto date = std::chrono::system_clock::from_time_t(1'700'000'000);

    // Size, file count, date and children are passed in and not measured, which is why the text
    // can speak of 0 KB and 1234567 files for this small folder.
    std::string text = AIExplainer::evidence(folder, 0, 1234567, date, children);
    EXPECT_TRUE(text.starts_with("Path: " + folder + "\nTotal size: 0 KB in " + Fmt::count(1234567) +
                                 " files\nMost recent change: " + Fmt::date(date) + "\n"))
        << text;
    EXPECT_FALSE(text.ends_with("\n"));
    // 45 files, .git, package.json, Local Storage, two long-extension files and a.
    std::string entries = line(text, "Entries (");
    // The order is by byte value: the dot, then capitals, then small letters. Three names come
    // before the f files, so f100 to f136 fill the other 37 of the 40 places.
    EXPECT_TRUE(entries.starts_with("Entries (51 total, first 40): .git, Local Storage, a, f100.json, "))
        << entries;
    EXPECT_TRUE(entries.ends_with(", f136.json")) << entries;
    EXPECT_EQ(
        line(text, "Largest items: "),
        "Largest items: child 0 (12 KB), child 1 (11 KB), child 2 (10 KB), child 3 (9 KB), child 4 (8 KB), "
        "child 5 (7 KB), child 6 (6 KB), child 7 (5 KB), child 8 (4 KB), child 9 (3 KB)");
    std::string types = line(text, "File types: ");
    // The 45 numbered files and package.json make 46; two.log and three.log make 2.
    EXPECT_TRUE(types.starts_with("File types: .json ×46, .log ×2, ")) << types;
    EXPECT_NE(types.find(".abcdefghijkl ×1"), std::string::npos) << types;
    for (const char* absent : {"abcdefghijklm", ".deep", ".deeper", ".dir"})
        EXPECT_EQ(types.find(absent), std::string::npos) << absent << " in " << types;
    // The order differs from the sorted listing, where .git comes first, so it does not follow
    // from the entries.
    EXPECT_EQ(line(text, "Contains: "), "Contains: package.json, .git, Local Storage");
}

TEST(AIExplainer, EvidenceOfAFolderThatCannotBeListed) {
    modelservertest::TestRoot root;
    const std::string file = root.write("plain file", "not a folder");
    // A plain file cannot be listed, yet the result is text and no exception. The negative size
    // shows as 0 KB, and the lines for date, largest items, file types and contents are left out,
    // while the Entries line stays with nothing after its colon.
    std::string text = AIExplainer::evidence(file, -5, 0, std::nullopt, {});
    EXPECT_EQ(text, "Path: " + file + "\nTotal size: 0 KB in 0 files\nEntries (0 total, first 40): ");
}

TEST(AIExplainer, EvidenceWalksAtMostThreeThousandEntries) {
    modelservertest::TestRoot root;
    for (int i = 0; i < 3100; ++i)
        root.write("many/" + std::to_string(i) + ".txt", "");
    std::string text = AIExplainer::evidence(root / "many", 1, 3100, std::nullopt, {});
    // The listing counts every direct entry; only the walk for file types stops.
    EXPECT_TRUE(
        line(text, "Entries (").starts_with("Entries (3100 total, first 40): 0.txt, 1.txt, 10.txt, "));
    // The 3100 files share one extension, so the count is the same whichever 3000 of them the walk
    // meets first.
    EXPECT_EQ(line(text, "File types: "), "File types: .txt ×3000");
}

TEST(AIExplainer, ExplanationJsonForm) {
    AIExplanation full{"s", "c", "no", "r", "m"};
    Json json = full;
    EXPECT_EQ(json, (Json{{"summary", "s"},
                          {"created_by", "c"},
                          {"safe_to_delete", "no"},
                          {"reason", "r"},
                          {"model", "m"}}));
    EXPECT_EQ(json.get<AIExplanation>(), full);
    AIExplanation bare{"s", "c", "no", "r", std::nullopt};
    // A missing model leaves the key out altogether and does not write null.
    EXPECT_FALSE(Json(bare).contains("model"));
    EXPECT_EQ(Json(bare).get<AIExplanation>(), bare);
    // The safe_to_delete key is missing, and that must throw. The extra parentheses are needed
    // because the preprocessor would otherwise split the argument at the commas inside the braces.
    EXPECT_THROW((Json{{"summary", "s"}, {"created_by", "c"}, {"reason", "r"}}.get<AIExplanation>()),
                 DecodeError);
}

TEST(AIExplainer, NamesThatAreNotTextAreShownEscaped) {
    modelservertest::TestRoot root;
    // The name holds a byte that is not valid UTF-8 and a line break. Unescaped, the break would
    // start a new line in a text where each line is a statement of its own. The extension is
    // counted in lower case.
    root.write("odd/n\xff\n.TXT", "");
    std::string text = AIExplainer::evidence(root / "odd", 1, 1, std::nullopt, {{"c\xfe", 5}});
    EXPECT_EQ(text.find('\xff'), std::string::npos);
    EXPECT_NE(text.find("Entries (1 total, first 40): n\\xff\\n.TXT"), std::string::npos) << text;
    EXPECT_NE(text.find("Largest items: c\\xfe ("), std::string::npos) << text;
    EXPECT_NE(text.find("File types: .txt ×1"), std::string::npos) << text;

    // Evidence from elsewhere that is not UTF-8 is sent with the bytes replaced, not thrown.
    fakeollama::Server server([](const Request&) { return answering(R"({"summary":"s"})"); });
    auto result = AIExplainer::explain("Path: /x\xff", model("m", 1), OllamaClient(server.url())).result();
    ASSERT_TRUE(result.has_value());
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, here in place of the single
    // byte FF.
    EXPECT_EQ(Json::parse(server.requests().at(0).body)["prompt"], "Path: /x\xEF\xBF\xBD");
}
