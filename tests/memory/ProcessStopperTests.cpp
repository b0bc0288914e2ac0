/*
 * Runs ProcessStopper against real forked children and against a faked set of apps. The live tests
 * identify a child by its pid together with its start time, and pass in a sleep function that
 * counts its calls, so both the outcome and the number of waits are checked. A child reports over
 * a pipe that its signal handling is in place before any test may signal it. In the app test,
 * sleeping only moves a shared clock and a poll counter, so twenty seconds of waiting pass at
 * once.
 */
#include "memory/ProcessStopper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <thread>

using namespace ostrilan;
using Outcome = ProcessStopper::StopOutcome;
using AppKind = ProcessStopper::AppOutcome::Kind;

namespace {

// After fork() the child sets its own copy, so the parent's stays 0 and the next child starts from
// 0 too.
volatile sig_atomic_t termed = 0;
void onTerm(int) {
    termed = 1;
}

enum class Behaviour { exitsSoonAfterTerm, ignoresTerm };

// A forked child that behaves as asked; it is killed and reaped when the guard goes.
struct Child {
    pid_t pid = -1;
    // Returns only once the child has written its byte. A SIGTERM sent earlier would meet the
    // default action and end even a child meant to ignore it. If pipe() fails, pid stays -1, which
    // the tests' ASSERT_GT catches.
    explicit Child(Behaviour behaviour) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            if (behaviour == Behaviour::ignoresTerm) {
                ::signal(SIGTERM, SIG_IGN);
            } else {
                struct sigaction action {};
                action.sa_handler = onTerm;
                ::sigaction(SIGTERM, &action, nullptr);
            }
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(1); // the parent reads no byte and fails
            // The child leaves only through _exit() or a signal, so it never runs on into the test
            // code it was forked from.
            for (;;) {
                if (termed) {
                    timespec pause{0, 300'000'000};
                    ::nanosleep(&pause, nullptr);
                    ::_exit(0);
                }
                // A signal landing between the check of the flag and this sleep is noticed within
                // 5 ms; an unbounded wait could miss it for good.
                timespec tick{0, 5'000'000};
                ::nanosleep(&tick, nullptr);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own write end, so a child that dies early gives end of file
        // here instead of blocking the read forever.
        if (::read(ready[0], &byte, 1) != 1) ADD_FAILURE() << "the child never said it was ready";
        ::close(ready[0]);
    }
    // SIGKILL cannot be ignored, so this ends both behaviours. A child that has already exited
    // keeps its pid until it is reaped.
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Reads the start time from /proc on each call, so the child must not have been reaped yet.
    ProcessStopper::Member member() const { return {pid, ProcFs().stat(pid)->started}; }
};

void realSleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace

TEST(ProcessStopperLive, ChildThatExitsAfterTermIsStopped) {
    Child child(Behaviour::exitsSoonAfterTerm);
    ASSERT_GT(child.pid, 0);
    int polls = 0;
    ProcessStopper stopper(ProcFs(), [&](double seconds) {
        ++polls;
        realSleep(seconds);
    });
    EXPECT_EQ(stopper.stop(child.pid, {child.member()}, false), Outcome::stopped);
    EXPECT_GE(polls, 2); // 0.3 s after the signal: not at the first poll
    EXPECT_LE(polls, 4);
}

TEST(ProcessStopperLive, ChildThatIgnoresTermIsStillRunningThenForced) {
    Child child(Behaviour::ignoresTerm);
    ASSERT_GT(child.pid, 0);
    int polls = 0;
    ProcessStopper stopper(ProcFs(), [&](double seconds) {
        ++polls;
        realSleep(seconds);
    });
    const auto member = child.member();
    EXPECT_EQ(stopper.stop(child.pid, {member}, false), Outcome::stillRunning);
    EXPECT_EQ(polls, ProcessStopper::stopPolls);
    EXPECT_TRUE(stopper.isAlive(member));
    // Counts the forced call alone.
    polls = 0;
    EXPECT_EQ(stopper.stop(child.pid, {member}, true), Outcome::stopped);
    EXPECT_EQ(polls, 1);
}

TEST(ProcessStopperLive, StartTimeMismatchIsNeverSignalled) {
    Child child(Behaviour::exitsSoonAfterTerm);
    ASSERT_GT(child.pid, 0);
    int polls = 0;
    // Counts without waiting.
    ProcessStopper stopper(ProcFs(), [&](double) { ++polls; });
    const auto real = child.member();
    const ProcessStopper::Member reused{real.pid, real.started + 1};
    // To kill(), pid 0 means the caller's own process group and -5 means group 5, so neither may
    // get that far. Forcing makes a wrongly sent signal fatal to the child.
    EXPECT_EQ(stopper.stop(real.pid, {reused, {0, 0}, {-5, 1}}, true), Outcome::notRunning);
    EXPECT_EQ(polls, 0); // answered at once
    // Gives a wrongly sent signal time to take effect before the child is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(stopper.isAlive(real));

    // Gone after its exit, even while it waits to be reaped.
    ::kill(child.pid, SIGKILL);
    // Exit follows the signal with some delay; this waits about half a second at most.
    for (int i = 0; i < 100 && stopper.isAlive(real); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(stopper.isAlive(real));
    EXPECT_EQ(stopper.stop(real.pid, {real}, false), Outcome::notRunning);
}

TEST(ProcessStopperApps, QuitWaitAndReopen) {
    // The callbacks hold this by reference, so each block declares it before building its stopper.
    struct Fake {
        std::vector<ProcessStopper::RunningApp> running;
        std::vector<int32_t> terminated;
        std::vector<std::string> opened;
        int quitsAfterPolls = 0;
        bool neverQuits = false;
        std::optional<std::string> openError;
        int polls = 0;
    };
    auto make = [](Fake& fake) {
        auto now = std::make_shared<std::chrono::steady_clock::time_point>();
        ProcessStopper::Apps apps;
        apps.running = [&fake] { return fake.running; };
        apps.terminate = [&fake](const ProcessStopper::RunningApp& app) {
            fake.terminated.push_back(app.pid);
        };
        apps.isTerminated = [&fake](const ProcessStopper::RunningApp&) {
            // With quitsAfterPolls at 0, an app counts as gone before the first poll.
            return !fake.neverQuits && fake.polls >= fake.quitsAfterPolls;
        };
        apps.open = [&fake](const std::string& bundle) {
            fake.opened.push_back(bundle);
            return fake.openError;
        };
        return ProcessStopper(
            ProcFs(),
            [&fake, now](double seconds) {
                ++fake.polls;
                *now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(seconds));
            },
            apps, [now] { return *now; });
    };
    const std::string bundle = "/opt/Editor.app";
    {
        Fake fake;
        fake.running = {{10, 1, bundle}, {11, 2, bundle}, {12, 3, "/opt/Other.app"}};
        fake.quitsAfterPolls = 8; // about two seconds
        EXPECT_EQ(make(fake).quitAndWait(bundle, true), ProcessStopper::AppOutcome{AppKind::done});
        // Pid 12 belongs to another bundle and is left alone.
        EXPECT_EQ(fake.terminated, (std::vector<int32_t>{10, 11}));
        EXPECT_EQ(fake.opened, std::vector<std::string>{bundle});
        EXPECT_EQ(fake.polls, 8);
    }
    {
        Fake fake;
        fake.running = {{10, 1, bundle}};
        // A trailing slash makes a different path, so no running app matches.
        EXPECT_EQ(make(fake).quitAndWait(bundle + "/", false).kind, AppKind::notRunning);
        EXPECT_TRUE(fake.terminated.empty());
    }
    {
        Fake fake;
        fake.running = {{10, 1, bundle}};
        fake.neverQuits = true;
        EXPECT_EQ(make(fake).quitAndWait(bundle, true).kind, AppKind::stillRunning);
        EXPECT_EQ(fake.polls, 80); // 20 s in quarter seconds
        EXPECT_TRUE(fake.opened.empty());
    }
    {
        Fake fake;
        fake.running = {{10, 1, bundle}};
        // The app quits at once here, so only the reopening fails, and its message reaches the
        // outcome.
        fake.openError = "The app could not be found.";
        EXPECT_EQ(make(fake).quitAndWait(bundle, true),
                  (ProcessStopper::AppOutcome{AppKind::failed, "The app could not be found."}));
    }
    // Until the running-apps interface is joined, nothing runs.
    EXPECT_EQ(ProcessStopper().quitAndWait(bundle, false).kind, AppKind::notRunning);
}
