// The assistant screen in the real program under a virtual X server, in a private network
// namespace whose loopback holds a stand-in local model server on the usual port: a question
// asked from the welcome, the answer streamed in, grounded in this computer's status, and its
// "Open Storage" button switching the window's section. Then a hosted provider's key stored in a
// private Secret Service, sent to a stand-in of the provider's https server, and removed.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <gtest/gtest.h>

#include "../conversation/ConversationFixture.h"
#include "DesktopTestSupport.h"
#include "StandInNetwork.h"

using namespace ostrilan;
using namespace ostrilan::testing;

namespace {

// The hosted provider's stand-in: its model list and a streamed answer, each only for its key.
struct HostedProvider {
    std::mutex lock;
    std::string key;
    std::vector<std::string> listKeys; // the key each model list request carried
    std::vector<std::string> chatKeys; // the key each chat request carried
    std::vector<std::string> chats;    // the bodies of the chat requests answered

    static std::string bearer(const std::string& head) {
        const std::string name = "\r\nauthorization: bearer ";
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const auto at = lower.find(name);
        if (at == std::string::npos) return {};
        const auto from = at + name.size();
        return head.substr(from, head.find("\r\n", from) - from);
    }

    fakeollama::Response answer(const fakeollama::Request& request) {
        std::lock_guard guard(lock);
        const std::string sent = bearer(request.head);
        if (request.path == "/v1/models") listKeys.push_back(sent);
        if (request.path == "/v1/chat/completions") chatKeys.push_back(sent);
        if (sent != key)
            return fakeollama::json(R"({"error":{"message":"Incorrect API key provided."}})", 401);
        if (request.path == "/v1/models")
            return fakeollama::json(R"({"data":[{"id":"grok-standin"},{"id":"grok-standin-mini"}]})");
        if (request.path != "/v1/chat/completions") return fakeollama::json("{}", 404);
        chats.push_back(request.body);
        fakeollama::Response stream;
        stream.mode = fakeollama::Response::Mode::pieces;
        stream.headers.emplace_back("Content-Type", "text/event-stream");
        for (const char* piece : {"Your cache folders ", "hold the most."})
            stream.pieces.push_back("data: " + Json{{"choices", {{{"delta", {{"content", piece}}}}}}}.dump() +
                                    "\n\n");
        stream.pieces.push_back("data: [DONE]\n\n");
        return stream;
    }
};

// The item count in each line of `output` that follows `label` (a SearchItems reply's paths).
int itemsAfter(const std::string& output, const std::string& label) {
    const auto at = output.find(label);
    if (at == std::string::npos) return -1;
    const std::string line = output.substr(at, output.find('\n', at) - at);
    int count = 0;
    for (size_t from = 0;
         (from = line.find("/org/freedesktop/secrets/collection/", from)) != std::string::npos; ++from)
        ++count;
    return count;
}

} // namespace

TEST(AssistantEndToEnd, AskSeeTheStreamedAnswerAndOpenStorage) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    if (!Shell::which("ip")) GTEST_SKIP() << "ip is missing";
    if (!privateNetwork()) GTEST_SKIP() << "no private network namespace here (needs root)";
    application();
    briefingtest::ServerState server;
    server.installed = {{"qwen3:4b", 2'000'000'000}};
    conversationtest::Chat chat;
    chat.pieces = {"Your disk holds ", "the most.\n", "ACTION: open Storage\n"};
    fakeollama::Server fake(
        [&](const fakeollama::Request& r) { return conversationtest::chatAnswer(chat, server, r); },
        QSslCertificate(), QSslKey(), 11434);

    DesktopHome home;
    const auto run = runProgram(home, "painted\n"
                                      "key Ctrl+K\n"
                                      "section assistant\n"
                                      // Asks once the Assistant tab offers the server's model.
                                      "menu Settings\u2026\n"
                                      "click Assistant\n"
                                      "named Model\n"
                                      "click What can I safely delete?\n"
                                      "named Your disk holds the most.\n"
                                      "tooltip Opens Storage.\n"
                                      "click Open Storage\n"
                                      "section storage\n"
                                      "quit\n");
    ASSERT_EQ(run.status, 0) << run.stdoutText << run.stderrText;
    EXPECT_NE(run.stdoutText.find("ok section storage"), std::string::npos) << run.stdoutText;
    std::lock_guard guard(chat.lock);
    ASSERT_EQ(chat.bodies.size(), 1u);
    const std::string body = chat.bodies[0];
    EXPECT_NE(body.find("What can I safely delete?"), std::string::npos);
    // Grounded in this computer's own readings.
    EXPECT_NE(body.find("Status of this computer, measured "), std::string::npos) << body;
    EXPECT_NE(body.find("qwen3:4b"), std::string::npos);
}

TEST(AssistantEndToEnd, AFinishedAnswerAndATryAgainEndWithTheirButtonsInView) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    if (!Shell::which("ip")) GTEST_SKIP() << "ip is missing";
    if (!privateNetwork()) GTEST_SKIP() << "no private network namespace here (needs root)";
    application();
    // An answer taller than the window, ending in a button and the source line, which must come
    // into view above the ask bar once the answer is finished.
    std::string longAnswer;
    for (int line = 1; line <= 40; ++line)
        longAnswer += "Line " + std::to_string(line) + " of a long answer about memory.\n\n";
    struct Case {
        const char* name;
        bool firstFails;
        const char* retry; // the steps between the question and the check
    };
    for (const Case& c : {Case{"an answer that finishes", false, ""},
                          Case{"a failed answer's Try again", true, "click Try again\n"}}) {
        SCOPED_TRACE(c.name);
        briefingtest::ServerState server;
        server.installed = {{"qwen3:4b", 2'000'000'000}};
        conversationtest::Chat chat;
        chat.pieces = {longAnswer, "ACTION: open Memory\n"};
        std::atomic<int> chats{0};
        fakeollama::Server fake(
            [&](const fakeollama::Request& r) {
                if (r.path == "/api/chat" && c.firstFails && chats++ == 0)
                    return fakeollama::json(R"({"error":"the stand-in failed once"})", 500);
                return conversationtest::chatAnswer(chat, server, r);
            },
            QSslCertificate(), QSslKey(), 11434);
        DesktopHome home;
        const auto run = runProgram(home, std::string("painted\n"
                                                      "key Ctrl+K\n"
                                                      "section assistant\n"
                                                      "menu Settings\u2026\n"
                                                      "click Assistant\n"
                                                      "named Model\n"
                                                      "close-window Assistant\n"
                                                      "click What can I safely delete?\n") +
                                              c.retry +
                                              // The finished answer's button (its help), then its place.
                                              "tooltip Opens Memory.\n"
                                              "in-view Open Memory\n"
                                              "in-view Ollama \u00B7 qwen3:4b\n"
                                              "quit\n");
        ASSERT_EQ(run.status, 0) << run.stdoutText << run.stderrText;
        EXPECT_NE(run.stdoutText.find("ok in-view Open Memory"), std::string::npos) << run.stdoutText;
    }
}

TEST(AssistantEndToEnd, AHostedProvidersKeyIsStoredUsedAndRemoved) {
    for (const char* tool :
         {"xvfb-run", "ip", "dbus-run-session", "gnome-keyring-daemon", "gdbus", "openssl"})
        if (!Shell::which(tool)) GTEST_SKIP() << tool << " is missing: run scripts/setup";
    if (!privateNetwork()) GTEST_SKIP() << "no private network namespace here (needs root)";
    application();
    DesktopHome home;
    StandInHost host(home.root, "api.x.ai");
    ASSERT_TRUE(host.ready()) << "the stand-in host could not be set up";
    HostedProvider provider;
    provider.key = "xaistandinkey";
    fakeollama::Server server([&](const fakeollama::Request& r) { return provider.answer(r); },
                              host.certificate(), host.key(), 443);

    // The first run stores the key and asks; the second finds it kept, removes it and quits. The
    // private keyring is searched after each.
    std::ofstream(home.root + "/store") << "painted\n"
                                           "key Ctrl+K\n"
                                           "section assistant\n"
                                           "menu Settings\u2026\n"
                                           "click Assistant\n"
                                           "click Grok\n"
                                           "text Kept in your keychain.\n"
                                           "tab-to API key\n"
                                           "key x a i s t a n d i n k e y\n"
                                           "click Save\n"
                                           "text Saved. Ostrilan only sends it to xAI.\n"
                                           "named Model\n"
                                           "close-window Assistant\n"
                                           "click What can I safely delete?\n"
                                           "named Your cache folders hold the most.\n"
                                           "quit\n";
    std::ofstream(home.root + "/remove") << "painted\n"
                                            "menu Settings\u2026\n"
                                            "click Assistant\n"
                                            "text Saved in your keychain. Ostrilan only sends it to xAI.\n"
                                            "click Remove key\n"
                                            "text Removed.\n"
                                            "named API key\n"
                                            "quit\n";
    const char* script =
        "printf %s test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 3\n"
        "search() { gdbus call --session --dest org.freedesktop.secrets --object-path "
        "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.SearchItems "
        "\"{'service': 'org.ostrilan.assistant', 'account': 'grok'}\"; }\n"
        "run() { OSTRILAN_TEST_DRIVE=\"$1\" xvfb-run -a -f \"$HOME/Xauthority\" -s '-screen 0 1600x1000x24' "
        "\"$0\"; }\n"
        "run \"$HOME/store\" || exit 4\n"
        "echo \"stored: $(search)\"\n"
        "run \"$HOME/remove\" || exit 5\n"
        "echo \"left: $(search)\"\n";
    const auto run = Shell::run("dbus-run-session", {"--", "/bin/sh", "-c", script, OSTRILAN_DESKTOP_PATH},
                                280, home.environment(home.root + "/store"));
    ASSERT_EQ(run.status, 0) << run.stdoutText << run.stderrText;
    EXPECT_EQ(itemsAfter(run.stdoutText, "stored: "), 1) << run.stdoutText;
    EXPECT_EQ(itemsAfter(run.stdoutText, "left: "), 0) << run.stdoutText;

    std::lock_guard guard(provider.lock);
    // The key went only in the Authorization header, to the stand-in, on every request.
    EXPECT_EQ(provider.chatKeys, std::vector<std::string>{provider.key});
    ASSERT_FALSE(provider.listKeys.empty());
    for (const auto& key : provider.listKeys)
        EXPECT_EQ(key, provider.key);
    ASSERT_EQ(provider.chats.size(), 1u);
    EXPECT_NE(provider.chats[0].find("What can I safely delete?"), std::string::npos);
    EXPECT_NE(provider.chats[0].find("\"grok-standin\""), std::string::npos) << provider.chats[0];
    EXPECT_EQ(provider.chats[0].find(provider.key), std::string::npos);
}
