// The local-AI screen in the real desktop program, against a stand-in model server on the loopback
// address's usual port inside a private network namespace (so no real server on this machine is
// reached or in the way): the screen lists the loaded models, unloading one reaches the server and
// takes its row away, and a model's removal is queued into Review.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "../assistant/StandInOllama.h"
#include "../app/AppTestSupport.h"
#include "DesktopTestSupport.h"
#include "foundation/Fmt.h"

namespace ostrilan::testing {
namespace {

// This thread (and what it starts from now on) in a network namespace of its own with its
// loopback interface up; the namespace it left is taken back when the guard goes.
class PrivateNetwork {
  public:
    PrivateNetwork() {
        original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (original_ < 0 || ::unshare(CLONE_NEWNET) != 0) return;
        entered_ = true;
        const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (socket < 0) return;
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (::ioctl(socket, SIOCGIFFLAGS, &request) == 0) {
            request.ifr_flags |= IFF_UP;
            up_ = ::ioctl(socket, SIOCSIFFLAGS, &request) == 0;
        }
        ::close(socket);
    }
    ~PrivateNetwork() {
        if (entered_) ::setns(original_, CLONE_NEWNET);
        if (original_ >= 0) ::close(original_);
    }
    bool ready() const { return entered_ && up_; }

  private:
    int original_ = -1;
    bool entered_ = false, up_ = false;
};

std::string iso(std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

TEST(LocalAIEndToEnd, ListsLoadedModelsUnloadsOneAndQueuesARemoval) {
    if (!Shell::which("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing: run scripts/setup";
    application();
    PrivateNetwork network;
    if (!network.ready()) GTEST_SKIP() << "no private network namespace here (unshare refused)";

    constexpr long long GB = 1'000'000'000;
    const auto later = iso(std::chrono::system_clock::now() + std::chrono::minutes(4));
    fakeollama::StandIn server({{"qwen2.5:14b", 9 * GB, "14.8B", "Q4_K_M"},
                                {"llama3.1:8b", 5 * GB, "8.0B", "Q4_K_M"},
                                {"nomic-embed-text:latest", 274'302'450, "137M", "F16"}},
                               {{"llama3.1:8b", 6 * GB, 6 * GB, later},
                                {"nomic-embed-text:latest", 580'000'000, 580'000'000, later}},
                               11434);
    ASSERT_EQ(server.url().port(), 11434) << "the stand-in couldn't take the server's port";

    DesktopHome home;
    const std::string script = "painted\n"
                               "click Local AI\n"
                               "section localAI\n"
                               "named In memory now \u00b7 " +
                               Fmt::memory(6 * GB + 580'000'000) +
                               "\n"
                               "named llama3.1:8b, " +
                               Fmt::memory(6 * GB) +
                               "\n"
                               "named nomic-embed-text:latest, " +
                               Fmt::memory(580'000'000) +
                               "\n"
                               "click Unload nomic-embed-text:latest\n"
                               "absent nomic-embed-text:latest, " +
                               Fmt::memory(580'000'000) +
                               "\n"
                               "named In memory now \u00b7 " +
                               Fmt::memory(6 * GB) +
                               "\n"
                               "click Remove qwen2.5:14b\n"
                               "toast Added \u201collama rm qwen2.5:14b\u201d to Review.\n"
                               "click Review\n"
                               "section review\n"
                               "text ollama rm qwen2.5:14b\n"
                               "quit\n";
    const auto result = runProgram(home, script);
    EXPECT_EQ(result.status, 0) << result.stdoutText << result.stderrText;
    EXPECT_NE(result.stdoutText.find("ok text ollama rm qwen2.5:14b\n"), std::string::npos)
        << result.stdoutText;
    EXPECT_EQ(server.unloadRequests(), std::vector<std::string>{"nomic-embed-text:latest"});
    EXPECT_EQ(server.loadedNames(), std::vector<std::string>{"llama3.1:8b"});
}

} // namespace
} // namespace ostrilan::testing
