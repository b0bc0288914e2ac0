/*
 * Runs the client for a local Ollama server against a scripted fake and checks both the results
 * and the traffic. A test gives fakeollama::Server a handler that picks a Response, points an
 * OllamaClient at server.url() and blocks on result() of the returned future. The server's record
 * of requests then shows paths, bodies and heads, so what was sent, or not sent, can be checked as
 * well. Failures come back as an OllamaError, whose description() is compared word for word, so
 * new wording in the client has to be repeated here.
 */
#include "assistant/OllamaClient.h"

#include <gtest/gtest.h>

#include "FakeOllama.h"

using namespace ostrilan;
using fakeollama::Response;
using Kind = OllamaError::Kind;

namespace {

// Registered while statics are initialised, so that the environment is in place before the first
// test runs. GoogleTest takes ownership of the pointer; it must not be deleted here.
const auto* const ollamaClientApplication =
    ::testing::AddGlobalTestEnvironment(new fakeollama::ApplicationEnvironment);

// The two entries differ on purpose: the second has neither details nor capabilities, so one reply
// covers both a full model and one with its optional parts missing. The first size, 4661224676, is
// above the 32-bit limit of 4294967295 and would be cut by a narrower integer.
std::string tagsReply() {
    return R"({"models":[{"name":"llama3:8b","size":4661224676,"modified_at":"2024-05-01T10:00:00Z",
      "details":{"family":"llama","parameter_size":"8.0B","quantization_level":"Q4_0"},
      "capabilities":["completion"],"digest":"ignored"},
      {"name":"nomic-embed-text:latest","size":274302450}]})";
}

} // namespace

TEST(OllamaClient, LoopbackHostsOnly) {
    struct Case {
        const char* url;
        bool loopback;
    } cases[] = {
        {"http://LOCALHOST:11434", true},
        {"http://localhost", true},
        {"http://127.0.0.1:11434", true},
        {"http://127.1.2.3:80", true},
        {"http://[::1]:11434", true},
        {"http://192.168.1.20:11434", false},
        {"http://127.example.com:11434", false},
        {"http://10.0.0.1", false},
        {"file:///tmp/socket", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OllamaClient::isLoopback(QUrl(c.url)), c.loopback) << c.url;
}

TEST(OllamaClient, OtherHostsAreRefusedBeforeAnyConnection) {
    OllamaClient client(QUrl("http://192.168.1.20:11434"));
    auto future = client.request("api/tags", "GET", std::nullopt, 5);
    // Answered at once, with no request on the way.
    ASSERT_TRUE(future.isFinished());
    // Asserted before error() is read, since an expected has an error only when it holds no value.
    ASSERT_FALSE(future.result().has_value());
    EXPECT_EQ(future.result().error().kind, Kind::nonLocalHost);
    EXPECT_EQ(future.result().error().description(), "Ostrilan only talks to Ollama on this computer.");
    // version() has no error to report, so the refusal shows up there as a missing value.
    EXPECT_FALSE(client.version().result().has_value());
}

TEST(OllamaClient, ReadsTheCannedEndpoints) {
    // Chooses the reply by path. Paths not listed get an empty object, which is what the unload
    // request to /api/generate receives and accepts as success.
    fakeollama::Server server([](const fakeollama::Request& request) {
        if (request.path == "/api/version") return fakeollama::json(R"({"version":"0.5.7"})");
        if (request.path == "/api/tags") return fakeollama::json(tagsReply());
        if (request.path == "/api/ps")
            return fakeollama::json(R"({"models":[{"name":"llama3:8b","size":6000000000,"size_vram":0,
              "expires_at":"2024-06-04T14:38:31.837532961-07:00","context_length":4096}]})");
        if (request.path == "/api/show")
            return fakeollama::json(R"({"model_info":{"general.architecture":"llama","llama.block_count":32,
              "llama.attention.head_count":32,"llama.attention.head_count_kv":8,"llama.embedding_length":4096,
              "llama.context_length":8192}})");
        return fakeollama::json("{}");
    });
    OllamaClient client(server.url());

    EXPECT_EQ(client.version().result(), "0.5.7");

    auto installed = client.installedModels().result();
    ASSERT_TRUE(installed.has_value()) << installed.error().description();
    ASSERT_EQ(installed->size(), 2u);
    EXPECT_EQ((*installed)[0].name, "llama3:8b");
    EXPECT_EQ((*installed)[0].size, 4661224676);
    ASSERT_TRUE((*installed)[0].details.has_value());
    EXPECT_EQ((*installed)[0].details->quantizationLevel, "Q4_0");
    EXPECT_EQ((*installed)[0].capabilities, std::vector<std::string>{"completion"});
    // A missing details object stays nullopt and does not make the entry invalid.
    EXPECT_FALSE((*installed)[1].details.has_value());

    auto loaded = client.loadedModels().result();
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ((*loaded)[0].sizeVRAM, 0);
    EXPECT_EQ((*loaded)[0].contextLength, 4096);

    // Two layers: the outer one fails when the request does, the inner one is empty when the reply
    // lacks the geometry. Hence the two checks and the double dereference below.
    auto shape = client.shape("llama3:8b").result();
    ASSERT_TRUE(shape.has_value());
    ASSERT_TRUE(shape->has_value());
    // The fake reply has no key or value length, so both are derived: embedding length 4096 / 32
    // heads = 128. The 8.0 is head_count_kv, not head_count.
    EXPECT_EQ(**shape, (OllamaModelShape{32, 8.0, 128, 128, 8192}));

    ASSERT_TRUE(client.unload("llama3:8b").result().has_value());

    // Requests are recorded in the order of the calls above: version, tags, ps, show, generate.
    // The indexes 3 and 4 depend on that order, so a call added in between shifts them.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[3].method, "POST");
    EXPECT_EQ(Json::parse(requests[3].body), (Json{{"model", "llama3:8b"}}));
    EXPECT_EQ(requests[4].path, "/api/generate");
    // The number zero, not a duration text.
    EXPECT_EQ(Json::parse(requests[4].body), (Json{{"model", "llama3:8b"}, {"keep_alive", 0}}));
    EXPECT_NE(requests[4].head.find("application/json"), std::string::npos);
}

// Each case gets a fresh server and client. The first four fail in the exchange itself; the last
// two are sound HTTP replies whose JSON has the wrong form, so they fail only when decoded.
TEST(OllamaClient, FailuresMapToTheirErrors) {
    struct Case {
        const char* name;
        Response response;
        double timeout;
        Kind kind;
    };
    Response redirect = fakeollama::json("moved");
    redirect.status = 302;
    redirect.headers.emplace_back("Location", "/api/elsewhere");
    Response stall;
    stall.mode = Response::Mode::stall;
    Response broken;
    broken.mode = Response::Mode::closeMidway;
    // The array is left open, so the body is cut off as JSON as well as on the wire.
    broken.body = R"({"models":[)";
    Response garbage;
    garbage.mode = Response::Mode::raw;
    garbage.body = "this is not HTTP at all\r\n\r\n";
    // The size is a string where a number is required; the next reply is valid JSON but has an
    // array at the top.
    Response wrongType = fakeollama::json(R"({"models":[{"name":"a","size":"big"}]})");
    Response notAnObject = fakeollama::json(R"([1,2])");
    const Case cases[] = {
        {"redirect", redirect, 5, Kind::http},
        {"stall", stall, 0.3, Kind::notRunning},
        {"closed midway", broken, 5, Kind::notRunning},
        // Bytes that are no HTTP reply, then the connection closes: as good as no server.
        {"not HTTP", garbage, 5, Kind::notRunning},
        {"wrong type", wrongType, 5, Kind::other},
        {"not an object", notAnObject, 5, Kind::other},
    };
    for (const auto& c : cases) {
        fakeollama::Server server([&](const fakeollama::Request&) { return c.response; });
        OllamaClient client(server.url());
        // request() returns the body without decoding it, so it cannot reveal the Kind::other
        // cases. Those go through installedModels() instead, which asks the server a second time.
        auto body = client.request("api/tags", "GET", std::nullopt, c.timeout).result();
        // For the other kinds the error of the raw request is carried over into the result type of
        // installedModels(). This relies on request() itself having failed, so a new case whose
        // fault lies in the JSON must use Kind::other.
        auto models = c.kind == Kind::other
                          ? client.installedModels().result()
                          : OllamaResult<std::vector<OllamaModel>>(std::unexpected(body.error()));
        ASSERT_FALSE(models.has_value()) << c.name;
        EXPECT_EQ(models.error().kind, c.kind)
            << c.name << ": " << models.error().description() << " " << models.error().detail;
        if (c.kind == Kind::http) {
            // Delivered as it is: nobody asked for the redirection's target.
            EXPECT_EQ(models.error().status, 302);
            EXPECT_EQ(models.error().description(), "Ollama returned 302: moved");
            EXPECT_EQ(server.count("/api/elsewhere"), 0u);
        }
    }
}

TEST(OllamaClient, ATimeOutSaysTheServerIsSlowNotStopped) {
    Response stall;
    stall.mode = Response::Mode::stall;
    fakeollama::Server server([&](const fakeollama::Request&) { return stall; });
    // The temporary client lives until the end of the full expression, so it is still there while
    // result() waits.
    auto body =
        OllamaClient(server.url()).request("api/generate", "POST", Json{{"model", "m"}}, 0.3).result();
    ASSERT_FALSE(body.has_value());
    // A time-out shares its kind with a server that isn't there. Only the timedOut flag tells them
    // apart, and description() picks its text by it.
    EXPECT_EQ(body.error().kind, Kind::notRunning);
    EXPECT_TRUE(body.error().timedOut);
    EXPECT_EQ(body.error().description(),
              "Ollama took too long to answer, so Ostrilan stopped waiting. Try again in a moment, or pick a "
              "smaller model in Settings ▸ Local AI.");
}

TEST(OllamaClient, NoServerIsNotRunningAndVersionIsNothing) {
    OllamaClient client(fakeollama::closedPort());
    auto body = client.request("api/tags", "GET", std::nullopt, 5).result();
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error().kind, Kind::notRunning);
    EXPECT_EQ(body.error().description(), "Ollama isn't running.");
    EXPECT_FALSE(body.error().timedOut);
    // version() folds every failure into nullopt, whereas unload() passes the error on with its
    // kind.
    EXPECT_EQ(client.version().result(), std::nullopt);
    EXPECT_EQ(client.unload("x").result().error().kind, Kind::notRunning);
}

TEST(OllamaClient, AnErrorBodyIsCutToTwoHundredCharacters) {
    // 150 + 75 + 75 makes 300 characters, well over the limit, and the change of letters shows
    // where the cut falls.
    std::string body(150, 'a');
    body += std::string(75, 'b') + std::string(75, 'c');
    // A character beyond one byte counts once.
    body.replace(0, 1, "é");
    fakeollama::Server server([&](const fakeollama::Request&) { return fakeollama::json(body, 404); });
    auto result = OllamaClient(server.url()).request("api/show", "POST", Json{{"model", "m"}}, 5).result();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, 404);
    // Only the description is shortened; the error keeps the whole body.
    EXPECT_EQ(result.error().body, body);
    // The é takes two bytes, so the rest starts at byte 2. One é plus 199 further characters (149
    // a, 50 b) makes 200 characters in 201 bytes. A cut by bytes would end one letter earlier.
    EXPECT_EQ(result.error().description(), "Ollama returned 404: é" + body.substr(2, 199));
}

TEST(OllamaClient, RepliesOverTheCapAreRefused) {
    // Announced too long: refused on the announcement, although the body never comes.
    Response declared;
    declared.mode = Response::Mode::declared;
    declared.declaredLength = 40'000'000;
    declared.body = "{";
    {
        fakeollama::Server server([&](const fakeollama::Request&) { return declared; });
        // The limit of 30 leaves ample time, so the expected kind can only come from the size
        // check and not from a time-out, which would be notRunning.
        auto result = OllamaClient(server.url()).request("api/tags", "GET", std::nullopt, 30).result();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, Kind::responseTooLarge);
        EXPECT_EQ(result.error().description(), "Ollama's response was unexpectedly large and was ignored.");
    }
    // Chunked, with no length announced: the cap holds while reading, to the byte.
    for (size_t size :
         {size_t(OllamaClient::defaultMaxResponseBytes), size_t(OllamaClient::defaultMaxResponseBytes) + 1}) {
        Response chunked;
        chunked.mode = Response::Mode::chunked;
        chunked.chunkedBytes = size;
        fakeollama::Server server([&](const fakeollama::Request&) { return chunked; });
        auto result = OllamaClient(server.url()).request("api/tags", "GET", std::nullopt, 30).result();
        // The cap is inclusive: a body of exactly that size is delivered whole, and one byte more
        // turns it into an error.
        if (size == size_t(OllamaClient::defaultMaxResponseBytes)) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->size(), size);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, Kind::responseTooLarge);
        }
    }
    // A smaller cap of a client is its own.
    Response small = fakeollama::json(std::string(101, 'x'));
    // The same 101 bytes are refused with a cap of 100 and accepted with 101. They are not JSON,
    // which doesn't matter because request() doesn't parse them.
    fakeollama::Server server([&](const fakeollama::Request&) { return small; });
    EXPECT_EQ(
        OllamaClient(server.url(), 100).request("api/tags", "GET", std::nullopt, 5).result().error().kind,
        Kind::responseTooLarge);
    EXPECT_TRUE(
        OllamaClient(server.url(), 101).request("api/tags", "GET", std::nullopt, 5).result().has_value());
}

TEST(OllamaClient, KeepsNoCookies) {
    Response withCookie = fakeollama::json(R"({"version":"1"})");
    withCookie.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
    fakeollama::Server server([&](const fakeollama::Request&) { return withCookie; });
    OllamaClient client(server.url());
    EXPECT_EQ(client.version().result(), "1");
    // The second call is the one that counts: a cookie from the first reply could only show up in
    // the head of requests[1].
    EXPECT_EQ(client.version().result(), "1");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].head.find("session=abc"), std::string::npos) << requests[1].head;
}

TEST(OllamaClient, AStallingServerGivesNoVersion) {
    Response stall;
    stall.mode = Response::Mode::stall;
    fakeollama::Server server([&](const fakeollama::Request&) { return stall; });
    // No time limit is passed here, so the test ends only because version() sets one of its own.
    EXPECT_EQ(OllamaClient(server.url()).version().result(), std::nullopt);
    // One request and no more: a time-out is not followed by another try.
    EXPECT_EQ(server.count("/api/version"), 1u);
}
