/*
 * Checks how running processes become jobs: which programs may count, how processes are grouped
 * under a root, and how a finished job is summed up, compared and stored as text. JobFilter judges
 * a program by its path against a set of rows for the platform. JobBuilder::roots then maps each
 * pid to the process that stands for its job, climbing from child to parent. The remaining tests
 * cover JobKind's text form and ProcessJob's summary, equality and hash.
 */
#include "memory/JobBuilder.h"
#include "memory/JobFilter.h"
#include "readings/ProcessJob.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace ostrilan;

TEST(JobKind, RawValuesRoundTripAndOtherTextsReadAsAbsent) {
    // Looping over allJobKinds means that a kind added to that list is tested at once, and fails
    // if its text can't be read back.
    for (JobKind kind : allJobKinds)
        EXPECT_EQ(jobKindFromString(toString(kind)), kind);
    EXPECT_EQ(toString(JobKind::languageServer), "languageServer");
    // Reading is case-sensitive and has no fallback kind: unknown or empty text gives an empty
    // optional, which the reader has to handle.
    EXPECT_FALSE(jobKindFromString("DevServer"));
    EXPECT_FALSE(jobKindFromString(""));
    EXPECT_EQ(stopConsequence(JobKind::script), stopConsequence(JobKind::program));
    EXPECT_EQ(stopConsequence(JobKind::database),
              "The database shuts down cleanly. Apps using it lose their connection.");
}

TEST(ProcessJobSummary, JoinsWhatProjectAndTheListeningPortFirst) {
    struct Case {
        std::optional<std::string> project;
        std::vector<int> ports;
        std::optional<int> described;
        std::string expected;
    };
    // The first entry of the listening ports wins over the port read from the command line: with
    // 5173 and 24678 open and 3000 described, the summary says 5173. The described port is used
    // only when no port is open. A missing project or port drops out together with its separator.
    const Case cases[] = {
        {std::nullopt, {}, std::nullopt, "Vite dev server"},
        {"shop", {5173}, std::nullopt, "Vite dev server · shop · port 5173"},
        {"shop", {5173, 24678}, 3000, "Vite dev server · shop · port 5173"},
        {std::nullopt, {}, 3000, "Vite dev server · port 3000"},
    };
    for (const auto& c : cases) {
        ProcessJob job;
        job.description.what = "Vite dev server";
        job.description.project = c.project;
        job.description.port = c.described;
        job.ports = c.ports;
        EXPECT_EQ(job.summary(), c.expected);
    }
}

TEST(ProcessJob, EqualJobsHashAlikeAndAStartStampTellsRunsApart) {
    ProcessJob a;
    a.root = 7;
    // A member is a pid with the start stamp of that process.
    a.members = {{7, 100}};
    ProcessJob b = a;
    EXPECT_EQ(a, b);
    // Equal jobs must hash alike, or an unordered_set could hold the same job twice.
    EXPECT_EQ(std::hash<ProcessJob>{}(a), std::hash<ProcessJob>{}(b));
    // The system can hand out a pid again, so the pid alone doesn't identify a run. With stamp 101
    // instead of 100, pid 7 counts as another process and the job as another job.
    b.members[0].started = 101;
    EXPECT_NE(a, b);
    std::unordered_set<ProcessJob> set{a, b};
    EXPECT_EQ(set.size(), 2u);
}

namespace {

struct FilterCase {
    const char* path;
    bool macOS; // under the macOS rows
    bool linux; // under this machine's rows
};

} // namespace

TEST(JobFilter, SystemProgramsBundlesShellsAndTerminalsAreNeverCandidates) {
    // The two columns differ where the platforms do: "/usr/bin/node" is rejected under the macOS
    // rows and accepted here, while a path below "/System" is the reverse. Programs inside app
    // bundles are refused, except the Python.app of a Python framework, which is an ordinary
    // interpreter. Shells and tmux are refused by name even in a folder whose node is accepted. A
    // bare "node" or an empty path is refused too, as there is no folder to judge.
    const FilterCase cases[] = {
        {"/usr/local/bin/node", true, true},
        {"/opt/homebrew/bin/node", true, true},
        // interpreters live in /usr/bin and /usr/lib here; on macOS those are the system's own
        {"/usr/bin/python3", false, true},
        {"/usr/bin/node", false, true},
        {"/usr/lib/jvm/java-17-openjdk-amd64/bin/java", false, true},
        {"/usr/bin/make", false, true},
        {"/bin/zsh", false, false},
        {"/usr/bin/bash", false, false},
        {"/opt/homebrew/bin/tmux", false, false},
        {"/opt/homebrew/bin/fish", false, false},
        {"/usr/lib/systemd/systemd", false, false},
        {"/lib/systemd/systemd-journald", true, false},
        {"/usr/libexec/gnome-terminal-server", false, false},
        {"/usr/sbin/sshd", false, false},
        {"/sbin/init", false, false},
        {"/System/Library/CoreServices/Finder", false, true},
        {"/private/var/folders/x/tool", false, true},
        // terminal and desktop programs here, wherever they lie
        {"/usr/bin/konsole", false, false},
        {"/home/ana/.local/bin/kitty", true, false},
        {"/usr/bin/gnome-shell", false, false},
        {"/usr/bin/Xwayland", false, false},
        // the service manager, display servers and desktop shells, wherever they lie
        {"/usr/bin/systemd", false, false},
        {"/usr/bin/Xvfb", false, false},
        {"/usr/bin/xfce4-panel", false, false},
        // Ostrilan's own programs, even from a build folder
        {"/home/ana/src/ostrilan/build/ostrilan/ostrilan", false, false},
        {"/usr/local/bin/ostrilan-cli", false, false},
        {"/Applications/Visual Studio Code.app/Contents/MacOS/Electron", false, false},
        {"/Library/Frameworks/Python.framework/Versions/3.12/Resources/Python.app/Contents/MacOS/Python",
         true, true},
        {"/Applications/Tool.app", false, false},
        {"/opt/x/Foo.framework/Versions/A/foo", false, false},
        {"/opt/x/helper.xpc/Contents/MacOS/helper", false, false},
        {"/Applications/iTerm.app/Contents/MacOS/iTermServer-3.5", false, false},
        {"/opt/iterm/iTermServer-3.5", false, false},
        {"node", false, false},
        {"", false, false},
        {"/home/ana/.cargo/bin/rust-analyzer", true, true},
        // a sandbox is looked through: what runs inside it is the job
        {"/usr/bin/bwrap", false, false},
        {"/usr/bin/firejail", false, false},
        {"/usr/bin/unshare", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JobFilter::isCandidate(c.path, JobFilter::macOSRows()), c.macOS) << c.path;
        // Without rows the filter uses those of the platform it runs on, so this column holds on
        // Linux.
        EXPECT_EQ(JobFilter::isCandidate(c.path), c.linux) << c.path;
    }
    // The exact count makes a change to the protected names show up here; adjust it together with
    // the list.
    EXPECT_EQ(JobFilter::protectedNames().size(), 31u);
}

TEST(JobBuilder, RootsClimbThroughCandidatesButNeverIntoOrOutOfAHost) {
    using Roots = std::unordered_map<int32_t, int32_t>;
    struct Case {
        const char* name;
        // Each record is a pid, its parent's pid and whether the process is a host, such as an
        // agent that starts commands for others.
        std::vector<JobProcess> input;
        Roots expected;
    };
    // Climbing stops below a host, so 201 under host 200 is its own root and 202 joins 201. It
    // also stops below PID 1, even when that is in the input, or unrelated orphans would merge
    // into one job. In a loop the last pid not yet visited is the root: 11 goes to 13, then 12,
    // whose parent 11 was seen, so 11 maps to 12. For a repeated pid the later record is ignored,
    // which keeps 10 from climbing to its own child 11.
    const Case cases[] = {
        {"a dev server with its children",
         {{100, 1, false}, {101, 100, false}, {102, 101, false}},
         {{100, 100}, {101, 100}, {102, 100}}},
        {"an agent's commands become jobs of their own",
         {{200, 50, true}, {201, 200, false}, {202, 201, false}},
         {{200, 200}, {201, 201}, {202, 201}}},
        {"a host below a candidate is its own root",
         {{300, 1, false}, {301, 300, true}},
         {{300, 300}, {301, 301}}},
        {"nested hosts each stay their own root",
         {{400, 1, true}, {401, 400, true}, {402, 401, false}, {403, 402, false}},
         {{400, 400}, {401, 401}, {402, 402}, {403, 402}}},
        {"a parent loop stops at the visited pid",
         {{300, 301, false}, {301, 300, false}},
         {{300, 301}, {301, 300}}},
        {"a longer loop",
         {{11, 13, false}, {12, 11, false}, {13, 12, false}},
         {{11, 12}, {12, 13}, {13, 11}}},
        {"PID 1 adopts orphans: what hangs below it stands alone",
         {{1, 0, false}, {100, 1, false}, {101, 100, false}, {200, 1, false}},
         {{1, 1}, {100, 100}, {101, 100}, {200, 200}}},
        {"a repeated pid: the first record wins",
         {{10, 1, false}, {11, 10, false}, {10, 11, false}},
         {{10, 10}, {11, 10}}},
        {"empty input", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JobBuilder::roots(c.input), c.expected) << c.name;
}
