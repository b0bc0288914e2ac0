// The assistant screen in the real program under a virtual X server, in a private network
// namespace whose loopback holds a stand-in local model server on the usual port: a question
// asked from the welcome, the answer streamed in, grounded in this computer's status, and its
// "Open Storage" button switching the window's section.
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../conversation/ConversationFixture.h"
#include "DesktopTestSupport.h"

using namespace ostrilan;
using namespace ostrilan::testing;

namespace {

// A network namespace of this test process alone, its loopback up; false where it can't be made.
bool privateNetwork() {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return false;
    return Shell::run("ip", {"link", "set", "lo", "up"}, 30).status == 0;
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
        [&](const fakeollama::Request& r) { return conversationtest::chatAnswer(chat, server, r); }, {}, {},
        11434);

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
