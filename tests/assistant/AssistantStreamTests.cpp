#include "CollectAnswer.h"
#include "assistant/AssistantStream.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <QFile>
#include <QSslConfiguration>

#include "FakeOllama.h"
#include "TestRoot.h"
#include "platform/Shell.h"

using namespace ostrilan;
using fakeollama::Response;
using fakeollama::Server;

namespace {

using answertest::ask;

Response sse(std::vector<std::string> pieces, int status = 200) {
    Response response;
    response.status = status;
    response.mode = Response::Mode::pieces;
    response.pieces = std::move(pieces);
    response.headers.emplace_back("Content-Type", "text/event-stream");
    return response;
}

// The fake's address as a hosted provider's base; https is required, so the plain fake stands in
// for the https rule's own test only through a TLS server below.
AssistantRequest hosted(AssistantProvider provider, const QUrl& base, std::string key = "sk-test") {
    AssistantRequest request;
    request.provider = provider;
    request.model = provider == AssistantProvider::claude ? "claude-sonnet-4" : "gpt-4o";
    request.key = std::move(key);
    request.system = "S";
    request.messages = {{"user", "Q"}};
    QUrl url = base;
    url.setPath("/v1");
    request.endpoints.claude = request.endpoints.openAI = request.endpoints.grok = url;
    request.endpoints.chatTimeout = 30;
    return request;
}

AssistantRequest local(const QUrl& base) {
    AssistantRequest request;
    request.provider = AssistantProvider::ollama;
    request.model = "qwen3:8b";
    request.system = "S";
    request.messages = {{"user", "Q"}};
    request.endpoints.ollama = base;
    return request;
}

// A certificate for 127.0.0.1 made for this test program, trusted only when a test adds it.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    TestCertificate() {
        // Read into memory, so the files' folder goes at once (the certificate lives to the end).
        modelservertest::TestRoot root;
        auto made = Shell::run("openssl",
                               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", root / "key.pem",
                                "-out", root / "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                "subjectAltName=IP:127.0.0.1"},
                               60);
        EXPECT_EQ(made.status, 0) << made.stderrText;
        QFile certificateFile(QString::fromStdString(root / "cert.pem")),
            keyFile(QString::fromStdString(root / "key.pem"));
        certificateFile.open(QIODevice::ReadOnly);
        keyFile.open(QIODevice::ReadOnly);
        certificate = QSslCertificate(certificateFile.readAll());
        key = QSslKey(keyFile.readAll(), QSsl::Rsa);
    }
};

// The certificate of the hosted providers' stand-ins, trusted by this test program's own TLS
// configuration (the product's checks stay as they are).
const TestCertificate& trusted() {
    static const TestCertificate* certificate = [] {
        auto* made = new TestCertificate;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificate(made->certificate);
        QSslConfiguration::setDefaultConfiguration(configuration);
        return made;
    }();
    return *certificate;
}

struct SecureServer : Server {
    explicit SecureServer(Server::Handler handler)
        : Server(std::move(handler), trusted().certificate, trusted().key) {}
};

const auto* const streamApplication =
    ::testing::AddGlobalTestEnvironment(new fakeollama::ApplicationEnvironment);

} // namespace

TEST(AssistantStream, ClaudeStreamsTheAnswerSoFarFromPiecesSplitAnywhere) {
    SecureServer server([](const fakeollama::Request&) {
        return sse({"event: message_start\ndata: {\"type\":\"message_start\"}\n\n",
                    "data:   {\"type\":\"content_block_de",
                    "lta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"Hel\"}}  \r",
                    "\n\ndata: {\"type\":\"content_block_delta\","
                    "\"delta\":{\"type\":\"text_delta\",\"text\":\"lo\\u2028there\"}}\n",
                    ": comment\nid: 7\ndata: {\"type\":\"message_stop\"}\n"});
    });
    auto result = ask(hosted(AssistantProvider::claude, server.url()));
    ASSERT_FALSE(result.failure) << describe(*result.failure);
    EXPECT_EQ(result.elements, (std::vector<std::string>{"Hel", "Hello\u2028there"}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/messages");
    EXPECT_NE(requests[0].head.find("x-api-key: sk-test"), std::string::npos);
    EXPECT_NE(requests[0].head.find("anthropic-version: 2023-06-01"), std::string::npos);
    EXPECT_EQ(requests[0].head.find("Cookie"), std::string::npos);
    Json body = Json::parse(requests[0].body);
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["messages"], (Json::array({Json{{"role", "user"}, {"content", "Q"}}})));
}

TEST(AssistantStream, ChatCompletionsEndAtTheDoneMarkerAndRefusalsDecline) {
    SecureServer server([](const fakeollama::Request& request) {
        if (request.body.find("refuse") != std::string::npos)
            return sse({"data: {\"choices\":[{\"delta\":{\"content\":\"I\"}}]}\n",
                        "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"content_filter\"}]}\n"});
        return sse({"data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n",
                    "data: {\"choices\":[{\"delta\":{\"content\":\"Fine\"}}]}\n", "data: [DONE]\n",
                    "data: {\"choices\":[{\"delta\":{\"content\":\"after\"}}]}\n"});
    });
    auto request = hosted(AssistantProvider::openAI, server.url());
    auto result = ask(request);
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.elements, (std::vector<std::string>{"Fine"}));
    auto head = server.requests().at(0).head;
    EXPECT_NE(head.find("Authorization: Bearer sk-test"), std::string::npos);
    EXPECT_EQ(server.requests().at(0).path, "/v1/chat/completions");
    EXPECT_EQ(server.requests().at(0).path.find("sk-test"), std::string::npos);

    request.messages = {{"user", "refuse"}};
    auto refused = ask(request);
    EXPECT_EQ(refused.elements, (std::vector<std::string>{"I"}));
    EXPECT_EQ(refused.failure, AnswerError(AssistantError::declined()));
}

TEST(AssistantStream, ErrorStatusesKeysAndAddresses) {
    SecureServer server([](const fakeollama::Request& request) {
        if (request.path.find("chat") != std::string::npos)
            return fakeollama::json(
                R"({"error":{"type":"invalid_request_error","message":"Incorrect API key provided"}})", 401);
        if (request.path.find("moved") != std::string::npos) {
            Response moved;
            moved.status = 307;
            moved.headers.emplace_back("Location", "https://example.com/");
            return moved;
        }
        Response empty;
        empty.status = 404;
        return empty;
    });
    auto refused = ask(hosted(AssistantProvider::grok, server.url()));
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(describe(*refused.failure),
              "The API key was refused. Check it in Settings ▸ Assistant. (Incorrect API key provided)");
    EXPECT_EQ(AssistantFailure::of(*refused.failure).kind, AssistantFailure::Kind::setup);

    auto missing = ask(hosted(AssistantProvider::claude, server.url(), ""));
    EXPECT_EQ(missing.failure, AnswerError(AssistantError::missingKey(AssistantProvider::claude)));
    EXPECT_EQ(server.count("/v1/messages"), 0u);

    auto notFound = ask(hosted(AssistantProvider::claude, server.url()));
    EXPECT_EQ(describe(*notFound.failure), "The request failed (404).");

    auto request = hosted(AssistantProvider::claude, server.url());
    QUrl moved = server.url();
    moved.setPath("/moved");
    request.endpoints.claude = moved;
    auto redirected = ask(request);
    EXPECT_EQ(redirected.failure, AnswerError(AssistantError::http(307, "")));
    EXPECT_EQ(server.connections(), 3);
}

TEST(AssistantStream, OnlyHttpsCarriesAKeyAndTheLocalServerStaysLocal) {
    // A plain http base for a hosted provider: refused before anything is sent.
    Server plain([](const fakeollama::Request&) { return sse({"data: {}\n"}); });
    AssistantRequest request = hosted(AssistantProvider::openAI, plain.url());
    request.endpoints.openAI.setScheme("http");
    auto refused = ask(request);
    ASSERT_TRUE(refused.failure);
    EXPECT_NE(describe(*refused.failure).find("isn't a secure https address"), std::string::npos);
    EXPECT_EQ(plain.connections(), 0);

    for (const char* address : {"http://192.168.1.5:11434", "http://127.example.com:11434",
                                "http://[::2]:11434", "http://user@127.0.0.1:11434"}) {
        auto offsite = ask(local(QUrl(address)));
        ASSERT_TRUE(offsite.failure) << address;
        EXPECT_NE(describe(*offsite.failure).find("only talks to Ollama on this computer"),
                  std::string::npos);
    }

    // A TLS server whose certificate nobody trusts: nothing is sent.
    TestCertificate stranger;
    Server secure(
        [](const fakeollama::Request&) {
            return sse({"data: {\"choices\":[{\"delta\":{\"content\":\"secure\"}}]}\n"});
        },
        stranger.certificate, stranger.key);
    auto untrusted = ask(hosted(AssistantProvider::openAI, secure.url()));
    ASSERT_TRUE(untrusted.failure);
    EXPECT_EQ(std::get<TransportError>(*untrusted.failure).kind, TransportError::Kind::tls);
    EXPECT_TRUE(secure.requests().empty());
}

TEST(AssistantStream, LocalServerLinesErrorsStallsAndCuts) {
    Server server([](const fakeollama::Request& request) {
        Json body = Json::parse(request.body);
        const std::string question = body["messages"].back()["content"];
        if (question == "error")
            return sse({"{\"message\":{\"content\":\"par\"}}\n", "{\"error\":\"model crashed\"}\n"});
        if (question == "stall") {
            Response stall;
            stall.mode = Response::Mode::stall;
            return stall;
        }
        if (question == "cut") {
            auto cut = sse({"{\"message\":{\"content\":\"half\"}}\n", "{\"message\":{\"con"});
            cut.closeMidway = true;
            return cut;
        }
        if (question == "no end") return sse({"{\"message\":{\"content\":\"whole?\"}}\n"});
        return sse({"{\"message\":{\"content\":\"A\\u000b\\f\\u0085\"}}\n{\"message\":{\"role\":"
                    "\"assistant\",\"content\":",
                    "\"B\"}}\r\n", "{\"done\":true,\"message\":{\"content\":\"\"}}"});
    });
    auto request = local(server.url());
    auto answered = ask(request);
    ASSERT_FALSE(answered.failure) << describe(*answered.failure);
    EXPECT_EQ(answered.elements, (std::vector<std::string>{"A\v\f\u0085", "A\v\f\u0085B"}));
    EXPECT_EQ(server.requests().at(0).path, "/api/chat");

    request.messages = {{"user", "error"}};
    auto failed = ask(request);
    EXPECT_EQ(failed.elements, (std::vector<std::string>{"par"}));
    EXPECT_EQ(failed.failure, AnswerError(AssistantError::http(0, "model crashed")));

    request.messages = {{"user", "cut"}};
    auto cut = ask(request);
    EXPECT_EQ(cut.elements, (std::vector<std::string>{"half"}));
    ASSERT_TRUE(cut.failure);
    EXPECT_EQ(std::get<TransportError>(*cut.failure).kind, TransportError::Kind::closed);

    // A body that ends without the server's closing object was cut, however the transfer ended.
    request.messages = {{"user", "no end"}};
    auto unended = ask(request);
    EXPECT_EQ(unended.elements, (std::vector<std::string>{"whole?"}));
    ASSERT_TRUE(unended.failure);
    EXPECT_EQ(describe(*unended.failure),
              "Ollama stopped before the answer was complete. Check that it still runs, then ask again.");

    // A server that takes too long is slow, not missing.
    request.messages = {{"user", "stall"}};
    request.endpoints.chatTimeout = 0.2;
    auto slow = ask(request);
    ASSERT_TRUE(slow.failure);
    EXPECT_EQ(describe(*slow.failure),
              "Ollama is taking too long to answer. It may still be loading the model: wait a "
              "moment and ask again, or pick a smaller model.");
    auto gone = ask(local(fakeollama::closedPort()));
    EXPECT_EQ(describe(*gone.failure), "Ollama isn't running. Start it, then ask again.");
}

TEST(AssistantHttp, TheLineCapIsExactAndErrorsAreReadBounded) {
    // 1,024 lines of 4,095 bytes and their ends: exactly 4,194,304.
    const std::string line = std::string(4095, 'x') + "\n";
    std::string exact;
    for (int i = 0; i < 1024; ++i)
        exact += line;
    Server server([&](const fakeollama::Request& request) {
        if (request.path == "/exact") return sse({exact.substr(0, 1'000'000), exact.substr(1'000'000)});
        if (request.path == "/over") return sse({exact, "y"});
        if (request.path == "/big-error") return fakeollama::json(std::string(200'000, 'e'), 500);
        Response whole;
        whole.mode = Response::Mode::chunked;
        whole.chunkedBytes = 4'194'305;
        return whole;
    });
    auto at = [&](const char* path) {
        AssistantHttp::Request request;
        request.url = server.url();
        request.url.setPath(path);
        return request;
    };
    auto reader = AssistantHttp::lines(at("/exact"));
    size_t count = 0;
    while (reader->next())
        ++count;
    EXPECT_EQ(count, 1024u);

    auto over = AssistantHttp::lines(at("/over"));
    count = 0;
    try {
        while (over->next())
            ++count;
        FAIL() << "no limit";
    } catch (const AnswerFailure& failure) {
        EXPECT_EQ(failure.error, AnswerError(AssistantError::tooLarge()));
    }
    EXPECT_EQ(count, 1024u);

    try {
        AssistantHttp::lines(at("/big-error"));
        FAIL() << "an error status was read as lines";
    } catch (const AnswerFailure& failure) {
        auto error = std::get<AssistantError>(failure.error);
        EXPECT_EQ(error.status, 500);
        EXPECT_EQ(error.text, std::string(300, 'e'));
    }
    EXPECT_THROW(AssistantHttp::fetch(at("/whole")), AnswerFailure);
}

TEST(AssistantStream, ModelListsAreFetchedAndRanked) {
    SecureServer server([](const fakeollama::Request& request) {
        if (request.head.find("Bearer bad") != std::string::npos) return fakeollama::json("{}");
        return fakeollama::json(
            R"({"data":[{"id":"claude-opus-4-9"},{"id":"claude-opus-4-10"},{"id":"gpt-4o"}]})");
    });
    auto request = hosted(AssistantProvider::claude, server.url());
    EXPECT_EQ(AssistantStream::models(AssistantProvider::claude, std::string("k"), request.endpoints),
              (std::vector<std::string>{"claude-opus-4-10", "claude-opus-4-9"}));
    EXPECT_EQ(server.requests().at(0).path, "/v1/models?limit=100");
    EXPECT_TRUE(
        AssistantStream::models(AssistantProvider::openAI, std::string("bad"), request.endpoints).empty());
    EXPECT_THROW(AssistantStream::models(AssistantProvider::grok, std::nullopt, request.endpoints),
                 AnswerFailure);
}

TEST(AssistantStream, DroppingTheAnswerCancelsTheTransfer) {
    std::mutex lock;
    std::condition_variable seen;
    bool asked = false;
    Server server([&](const fakeollama::Request&) {
        {
            std::lock_guard guard(lock);
            asked = true;
        }
        seen.notify_all();
        Response stall;
        stall.mode = Response::Mode::stall;
        return stall;
    });
    bool called = false;
    auto answer = AssistantStream::start(local(server.url()),
                                         {[&](const std::string&, size_t) { called = true; },
                                          [&](const std::optional<AnswerError>&) { called = true; }});
    {
        std::unique_lock guard(lock);
        seen.wait(guard, [&] { return asked; });
    }
    answer.reset();
    EXPECT_FALSE(called);
}
