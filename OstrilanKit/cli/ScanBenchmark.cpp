/*
 * Runs one of four timed jobs chosen by the first word and prints its figures line by line. Most
 * jobs follow one pattern: take a memory baseline, read the steady clock around each step, then
 * print times and the growth since the baseline. The scan and duplicate jobs also split their time
 * by stage or phase, using logs that note when each one began. The jobs on a saved scan and the
 * duplicate search repeat in rounds, so that a first run with cold caches can be told from later
 * ones.
 */
#include "cli/ScanBenchmark.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <openssl/evp.h>

#include "actions/CleanedItems.h"
#include "appindex/AppIndex.h"
#include "cleanup/DuplicateFinder.h"
#include "cli/DiskReport.h"
#include "engine/ScanEngine.h"
#include "foundation/Fmt.h"
#include "foundation/Text.h"
#include "platform/Paths.h"
#include "platform/ProcFs.h"
#include "scan/Classifier.h"
#include "scan/DiskScanner.h"
#include "scan/Exclusions.h"
#include "scan/HardLinkRegistry.h"
#include "scan/KnowledgeBase.h"
#include "scan/ScanCache.h"
#include "scan/ScanOutcome.h"
#include "scan/ScanProgress.h"

namespace ostrilan::ScanBenchmark {

namespace {

using DiskReport::writeLine;

using Clock = std::chrono::steady_clock;

// The default `end` is evaluated at each call, so leaving it out measures up to this moment.
double since(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double>(end - start).count();
}

// `pattern` must hold exactly one conversion for a double; the result is cut at 63 characters.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string seconds(double value) {
    return format("%.3f s", value);
}

std::string megabytes(int64_t bytes) {
    return format("%.1f MB", double(bytes) / 1'000'000.0);
}

// Fills to 12 bytes so that the values start in one column: "walk" gets 8 spaces. A longer name is
// kept whole, and since bytes are counted, names should be ASCII.
std::string label(const std::string& name) {
    return name + std::string(name.size() < 12 ? 12 - name.size() : 0, ' ');
}

// One reading of this process, in bytes. The two resident figures stay 0 if the process status
// can't be read.
struct Memory {
    int64_t heap = 0;
    int64_t footprint = 0; // resident size
    int64_t peak = 0;      // the resident size's peak

    static Memory now() {
        Memory memory;
        struct mallinfo2 info = ::mallinfo2();
        // The allocator serves large blocks straight from mmap and counts them in `hblkhd`, apart
        // from `uordblks`; both are needed for the whole heap in use.
        memory.heap = int64_t(info.uordblks + info.hblkhd);
        if (auto status = ProcFs().status(int32_t(::getpid()))) {
            memory.footprint = status->vmRss;
            memory.peak = status->vmHwm;
        }
        return memory;
    }
};

// Start times of the stages in the order they were reported. The lock lets `add` run on a
// different thread from the one that reads the log.
struct StageLog {
    std::mutex lock;
    std::vector<std::pair<ScanEngine::Stage, Clock::time_point>> entries;

    void add(ScanEngine::Stage stage) {
        std::lock_guard hold(lock);
        entries.emplace_back(stage, Clock::now());
    }
    // A stage lasts until the next one starts, and the last until `end`: starts at 0, 2 and 5 s
    // with an end at 9 s give 2, 3 and 4 s.
    std::vector<std::pair<ScanEngine::Stage, double>> durations(Clock::time_point end) {
        std::lock_guard hold(lock);
        std::vector<std::pair<ScanEngine::Stage, double>> out;
        for (size_t i = 0; i < entries.size(); ++i)
            out.emplace_back(entries[i].first,
                             since(entries[i].second, i + 1 < entries.size() ? entries[i + 1].second : end));
        return out;
    }
};

// Notes when a duplicate search changes phase, polling every 2 ms on a thread of its own.
class PhaseLog {
  public:
    explicit PhaseLog(DuplicateProgress& progress) {
        entries_.emplace_back(progress.phase(), Clock::now()); // before the search can move on
        // The thread holds `this` and a reference to `progress`, so both must outlive it. It
        // starts only after the first entry is in place, which is why that entry needs no lock.
        thread_ = std::thread([this, &progress] {
            for (;;) {
                auto phase = progress.phase();
                bool going;
                {
                    std::lock_guard hold(lock_);
                    // Only a change adds an entry. A start can be noted late by about one polling
                    // pause, and a phase shorter than that may be missed, its time counting
                    // towards the phase before.
                    if (entries_.empty() || entries_.back().first != phase)
                        entries_.emplace_back(phase, Clock::now());
                    going = running_;
                }
                if (!going) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~PhaseLog() {
        // Covers leaving the scope without `stop`, for example through an exception: destroying a
        // thread that is still joinable ends the program. After `stop` the thread is no longer
        // joinable and this does nothing.
        if (thread_.joinable()) stop();
    }

    // Ends the polling and returns the phases with their times. Call it once, as a second join
    // would throw.
    std::string stop() {
        {
            // This lock has to be released before the join: the thread takes it on every pass and
            // would otherwise never get to see the flag.
            std::lock_guard hold(lock_);
            running_ = false;
        }
        thread_.join();
        const auto end = Clock::now();
        std::lock_guard hold(lock_);
        std::string text;
        for (size_t i = 0; i < entries_.size(); ++i) {
            // The final phase has no work to time, but its start still closes the phase before it.
            if (entries_[i].first == DuplicateProgress::Phase::done) continue;
            auto until = i + 1 < entries_.size() ? entries_[i + 1].second : end;
            if (!text.empty()) text += "  ";
            text += std::string(DuplicateProgress::name(entries_[i].first)) + " " +
                    seconds(since(entries_[i].second, until));
        }
        return text;
    }

  private:
    // Guards `entries_` and `running_` while the thread runs.
    std::mutex lock_;
    std::vector<std::pair<DuplicateProgress::Phase, Clock::time_point>> entries_;
    bool running_ = true;
    std::thread thread_;
};

// Prints the size of the tree and the memory grown since `baseline`, which the caller must take
// before building the tree. The peak is the process's highest so far, not a growth.
void printTree(ScanNode& root, const Memory& baseline) {
    int64_t nodes = 0, folders = 0, pathBytes = 0;
    root.forEach([&](ScanNode& node) {
        ++nodes;
        if (node.isDirectory) ++folders;
        pathBytes += int64_t(node.path.size());
    });
    Memory now = Memory::now();
    writeLine(stdout, label("tree") + Fmt::count(nodes) + " nodes (" + Fmt::count(folders) + " folders), " +
                          Fmt::bytes(pathBytes) + " of paths");
    writeLine(stdout, label("memory") + "heap +" + megabytes(now.heap - baseline.heap) + " · footprint +" +
                          megabytes(now.footprint - baseline.footprint) + " · peak " + megabytes(now.peak));
}

void scan(const std::optional<std::string>& saveTo, bool walkOnly) {
    const Memory baseline = Memory::now();
    ScanProgress progress;
    // The bare walk leaves out the app index, the stages and saving, so a `saveTo` path has no
    // effect here.
    if (walkOnly) {
        auto start = Clock::now();
        HardLinkRegistry hardLinks;
        struct stat info {};
        // Picks the separate data volume when its Users folder exists, otherwise the root folder.
        std::string root = ::stat("/System/Volumes/Data/Users", &info) == 0 ? "/System/Volumes/Data" : "/";
        DiskScanner scanner({2'000'000, 25'000'000, 6}, progress, hardLinks);
        // `get` blocks until the walk has ended, so the time printed next covers all of it.
        auto tree = scanner.scan(root).get();
        writeLine(stdout, label("walk") + seconds(since(start)));
        if (tree) printTree(*tree, baseline);
        return;
    }
    auto start = Clock::now();
    auto appIndex = AppIndex::build();
    writeLine(stdout, label("app index") + seconds(since(start)));
    StageLog log;
    // The clock restarts here, so the total below leaves out the app index, which has its own
    // line.
    start = Clock::now();
    auto outcome = ScanEngine::run(progress, *appIndex, [&log](ScanEngine::Stage stage) { log.add(stage); });
    for (const auto& [stage, time] : log.durations(Clock::now())) {
        if (stage == ScanEngine::Stage::done) continue;
        std::string title = ScanEngine::stageText(stage);
        // Titles are filled to at least 46 bytes to line up the times; the `max` keeps a longer
        // one from being cut.
        title.resize(std::max<size_t>(title.size(), 46), ' ');
        writeLine(stdout, title + " " + format("%6.2f s", time));
    }
    writeLine(stdout, label("total") + seconds(since(start)));
    // Without an outcome the times above are still printed, but there is no tree to count or save.
    if (!outcome) return;
    printTree(*outcome->root, baseline);
    int64_t items = 0;
    for (const auto& finding : outcome->findings)
        items += int64_t(finding.items.size());
    writeLine(stdout, label("findings") + std::to_string(outcome->findings.size()) + " with " +
                          std::to_string(items) + " items");
    if (!saveTo) return;
    start = Clock::now();
    try {
        // Making the summary is part of the save time.
        ScanCache::save(ScanCache::summary(*outcome), *outcome->root, *saveTo);
    } catch (const std::exception& error) {
        writeLine(stdout, std::string("save failed: ") + error.what());
        return;
    }
    struct stat info {};
    // A file that can't be examined after saving is shown with size 0.
    int64_t size = ::stat(saveTo->c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
    writeLine(stdout, label("save") + seconds(since(start)) + " · " + Fmt::bytes(size) + " · peak " +
                          megabytes(Memory::now().peak));
}

void load(const std::string& path, int repeats) {
    std::shared_ptr<ScanOutcome> outcome;
    Memory baseline;
    // At least one round runs even for `--repeat=0`, so `outcome` is set when the tree is printed
    // after the loop.
    for (int round = 1; round <= std::max(repeats, 1); ++round) {
        // From the second round on, the previous outcome is still held at this point and released
        // once the new one is assigned. The growth then compares one loaded scan with another, and
        // the peak can include both.
        baseline = Memory::now();
        auto start = Clock::now();
        outcome = ScanCache::loadUnfiltered(path);
        if (!outcome) {
            writeLine(stdout, "can't read " + Text::lineSafe(path));
            return;
        }
        // Applying the stored exclusions counts as load time.
        Exclusions::apply(outcome->findings, Exclusions::stored());
        double loadTime = since(start);
        start = Clock::now();
        CleanedItems cleaned;
        for (const auto& finding : outcome->findings)
            for (const auto& item : finding.items) {
                // Only "no such file" marks an item as gone; one that can't be examined for
                // another reason, such as a denied permission, stays. `lstat` doesn't follow
                // links, so a link whose target is missing still counts as present.
                struct stat info {};
                // A path may appear in several findings. The largest size is kept, not the sum: 10
                // and 30 give 30.
                if (item.path && !item.command && ::lstat(item.path->c_str(), &info) != 0 && errno == ENOENT)
                    cleaned.trashed[*item.path] = std::max(cleaned.trashed[*item.path], item.size);
            }
        outcome->removeCleaned(cleaned);
        double pruneTime = since(start);
        Memory now = Memory::now();
        writeLine(stdout, "round " + std::to_string(round) + "  load " + seconds(loadTime) + "  prune " +
                              seconds(pruneTime) + "  heap +" + megabytes(now.heap - baseline.heap) +
                              "  footprint +" + megabytes(now.footprint - baseline.footprint) + "  peak " +
                              megabytes(now.peak));
    }
    printTree(*outcome->root, baseline);
}

// Loads the tree once, untimed, and runs every round on that same tree.
void classify(const std::string& path, int repeats) {
    auto outcome = ScanCache::loadUnfiltered(path);
    if (!outcome) {
        writeLine(stdout, "can't read " + Text::lineSafe(path));
        return;
    }
    Exclusions::apply(outcome->findings, Exclusions::stored());
    // A flat list lets the match time cover the rule lookups without the cost of descending the
    // tree. The pointers lead into the tree held by `outcome`, so it must stay alive and keep its
    // nodes.
    std::vector<ScanNode*> nodes;
    outcome->root->forEach([&](ScanNode& node) { nodes.push_back(&node); });
    for (int round = 1; round <= std::max(repeats, 1); ++round) {
        auto start = Clock::now();
        int64_t matched = 0;
        for (ScanNode* node : nodes)
            if (KnowledgeBase::rule(*node)) ++matched;
        double matchTime = since(start);
        // Built anew each round but outside the timings: the match time is already taken and the
        // clock restarts below.
        auto appIndex = AppIndex::build();
        Classifier classifier(*appIndex);
        start = Clock::now();
        classifier.walk(*outcome->root, StorageCategory::other);
        double classifyTime = since(start);
        start = Clock::now();
        auto totals = Classifier::categoryTotals(*outcome->root);
        auto findings = classifier.findings(*outcome->root);
        double findingsTime = since(start);
        writeLine(stdout, "round " + std::to_string(round) + "  match " + seconds(matchTime) + " (" +
                              std::to_string(matched) + " of " + std::to_string(nodes.size()) +
                              " nodes)  classify " + seconds(classifyTime) + "  findings " +
                              seconds(findingsTime) + " (" + std::to_string(findings.size()) + ", " +
                              std::to_string(totals.size()) + " categories)");
    }
}

// The first 6 bytes of the SHA-256 of the groups' sorted texts, as hex: equal results, equal text.
std::string signature(const std::vector<DuplicateGroup>& groups) {
    // One text per group, such as "/a:10|/b:->/a" for a file at offset 10, one without an offset,
    // and /a as keeper.
    std::vector<std::string> texts;
    for (const auto& group : groups) {
        std::string text;
        for (const auto& file : group.files) {
            if (!text.empty()) text += "|";
            text += file.path + ":" + (file.physicalOffset ? std::to_string(*file.physicalOffset) : "-");
        }
        texts.push_back(text + ">" + group.keeperPath);
    }
    // Makes the order of the groups irrelevant. The order of files within a group still changes
    // the result.
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i)
        joined += (i ? "\n" : "") + texts[i];
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(joined.data(), joined.size(), digest, &size, EVP_sha256(), nullptr);
    std::string out;
    // Two hex digits per byte, 12 in all; `two` has room for them and the closing null.
    for (int i = 0; i < 6; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        out += two;
    }
    return out;
}

void duplicates(std::vector<std::string> roots, int repeats) {
    if (roots.empty()) roots = {Paths::home()};
    for (int round = 1; round <= std::max(repeats, 1); ++round) {
        const Memory baseline = Memory::now();
        // Declared before the log, so that on leaving the scope the log's thread is stopped before
        // the progress it reads is destroyed.
        DuplicateProgress progress;
        PhaseLog log(progress);
        auto start = Clock::now();
        auto groups = DuplicateFinder::find({roots, 1'000'000, false, false}, progress);
        // Taken before `stop`, which may wait for the polling thread to finish its pause.
        double time = since(start);
        std::string phases = log.stop();
        Memory now = Memory::now();
        auto counts = progress.snapshot();
        int64_t reclaimable = 0;
        for (const auto& group : groups)
            reclaimable += group.reclaimable();
        writeLine(stdout, "round " + std::to_string(round) + "  " + seconds(time) + "  " + phases);
        // Nine spaces match the length of "round 1" and the two spaces after it, so this line
        // starts below the time.
        writeLine(stdout, std::string(9, ' ') + Fmt::count(counts.filesSeen) + " files, " +
                              Fmt::bytes(counts.bytesToHash) + " to hash, " + std::to_string(groups.size()) +
                              " groups, " + Fmt::bytes(reclaimable) + " reclaimable, signature " +
                              signature(groups) + " · heap +" + megabytes(now.heap - baseline.heap) +
                              " · peak " + megabytes(now.peak));
    }
}

// The first `--repeat=` word decides, even if a later one is better formed. Empty, non-numeric or
// too large for a long long all give 5, as does "12x", where only two of three characters are
// used. 3000000000 is clamped to 2147483647; zero and negative numbers pass through and the loops
// raise them to one round.
int repeatCount(const std::vector<std::string>& words) {
    for (const auto& word : words) {
        if (!word.starts_with("--repeat=")) continue;
        std::string rest = word.substr(9);
        try {
            size_t used = 0;
            long long value = std::stoll(rest, &used, 10);
            if (used == rest.size()) return int(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
        } catch (const std::exception&) {
        }
        return 5;
    }
    return 5;
}

} // namespace

const std::string& usageText() {
    static const std::string text = [] {
        auto line = [](const std::string& command, const std::string& description) {
            // 49 characters before the description; "…" is one character but three bytes.
            size_t width = 0;
            // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character
            // is counted once, by its first byte.
            for (unsigned char c : command)
                if ((c & 0xC0) != 0x80) ++width;
            return command + std::string(width < 49 ? 49 - width : 0, ' ') + description + "\n";
        };
        std::string t;
        t += line("ostrilan-cli bench scan [<file>] [--walk-only]",
                  "Time a full scan by stage (and save it to <file>)");
        t += line("ostrilan-cli bench load <file> [--repeat=5]",
                  "Time restoring a saved scan, as the app does at launch");
        t += line("ostrilan-cli bench classify <file> [--repeat=5]",
                  "Time the knowledge base on a saved scan's tree");
        // This command is 54 characters long, past the description column, so its description goes
        // on a line of its own below.
        t += "ostrilan-cli bench duplicates [<folder>\u2026] [--repeat=5]\n";
        t += line("", "Time a duplicate search (the home folder by default)");
        return t;
    }();
    return text;
}

void run(const std::vector<std::string>& words) {
    auto usage = [] {
        std::fputs(usageText().c_str(), stdout);
        std::fflush(stdout);
    };
    if (words.empty()) return usage();
    const std::string& mode = words[0];
    std::optional<std::string> file;
    std::vector<std::string> folders;
    // The mode isn't looked at yet, so plain words are collected both ways: the first as the file,
    // all of them as folders. Words starting with "--" are left out of both.
    for (size_t i = 1; i < words.size(); ++i)
        if (!words[i].starts_with("--")) {
            if (!file) file = words[i];
            folders.push_back(words[i]);
        }
    const int repeats = repeatCount(words);
    // A scan works without a file, while `load` and `classify` need one and fall through to the
    // usage when it is missing.
    if (mode == "scan")
        scan(file, std::find(words.begin(), words.end(), "--walk-only") != words.end());
    else if (mode == "load" && file)
        load(*file, repeats);
    else if (mode == "classify" && file)
        classify(*file, repeats);
    else if (mode == "duplicates")
        duplicates(folders, repeats);
    else
        usage();
}

} // namespace ostrilan::ScanBenchmark
