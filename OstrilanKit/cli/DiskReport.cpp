/*
 * Scans the disk and prints the result as text, and lends its padding and line writing to the
 * other sub-commands. `report` writes the header at once, runs the scan while a `ProgressPrinter`
 * thread tells of its progress on standard error, and writes the body when both are done.
 * `header`, `progressLine` and `body` only build strings; output goes through `write`. The report
 * goes to standard output and progress to standard error, so a redirected report stays free of
 * progress lines.
 */
#include "cli/DiskReport.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "appindex/AppIndex.h"
#include "concurrency/BlockingWork.h"
#include "engine/ScanEngine.h"
#include "foundation/Fmt.h"
#include "foundation/Text.h"
#include "platform/PathDisplay.h"
#include "scan/KnowledgeBase.h"
#include "scan/ScanOutcome.h"

namespace ostrilan {

namespace {
// One write per whole text, so lines from the printer and the stage callback never interleave.
void write(FILE* stream, const std::string& text) {
    // stdio holds the stream's lock during one fwrite, which keeps a text whole when two threads
    // write. The flush shows it at once, even when the stream is a pipe.
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}
} // namespace

namespace DiskReport {

namespace {

std::string safetyWord(SafetyLevel level) {
    switch (level) {
    case SafetyLevel::safe:
        return "Safe";
    case SafetyLevel::review:
        return "Review";
    case SafetyLevel::keep:
        return "Keep";
    }
    return "";
}

bool hasRole(const APFSVolumeInfo& volume, const char* role) {
    return std::find(volume.roles.begin(), volume.roles.end(), role) != volume.roles.end();
}

// The order of the table decides for a volume with several roles: one with both "Data" and
// "System" is labelled "macOS system". A role not in the table is shown as it is, and a volume
// without roles by its name.
std::string volumeLabel(const APFSVolumeInfo& volume) {
    static const std::pair<const char*, const char*> labels[] = {
        {"System", "macOS system"},   {"Data", "Your data"},    {"VM", "Swap (virtual memory)"},
        {"Preboot", "Startup files"}, {"Recovery", "Recovery"}, {"Update", "Software updates"},
    };
    for (const auto& [role, label] : labels)
        if (hasRole(volume, role)) return label;
    if (!volume.roles.empty()) return volume.roles.front();
    return volume.name;
}

// Everything not listed counts as System Data, so a new category gets that tag until it is added
// here. The total printed below the categories comes from `ScanOutcome::systemDataTotal`, not from
// this function, so the two have to agree.
bool isSystemData(StorageCategory category) {
    switch (category) {
    case StorageCategory::apps:
    case StorageCategory::userFiles:
    case StorageCategory::backups:
    case StorageCategory::trash:
    case StorageCategory::macOS:
        return false;
    default:
        return true;
    }
}

// Length of a UTF-8 text in code points, and the byte offset of code point `n`.
size_t codePoints(const std::string& text) {
    size_t count = 0;
    // In UTF-8 each byte after the first of a character has the form 10xxxxxx and is passed over:
    // "é" is C3 A9, and A9 & C0 is 80, so it counts once.
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}
// In "é1" code point 1 starts at byte 2. When the text has no code point `n`, its full size comes
// back, so a cut there keeps everything.
size_t byteOffset(const std::string& text, size_t n) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == n) return i;
            ++seen;
        }
    }
    return text.size();
}

} // namespace

// Makes the text exactly `width` code points long: "[Safe]" at width 9 gets three spaces, and a
// longer text is cut, between characters and never inside one. Counting bytes instead would shift
// the columns after any accented name.
std::string pad(const std::string& text, size_t width) {
    size_t length = codePoints(text);
    if (length > width) return text.substr(0, byteOffset(text, width));
    return text + std::string(width - length, ' ');
}

// The line end is joined on before writing, so another thread can't get between a line and its
// end.
void writeLine(FILE* stream, const std::string& text) {
    write(stream, text + "\n");
}

std::string header(const MachineInfo& machine) {
    std::string out = "Ostrilan report \u2014 " + machine.computerName + "\n";
    // The divisor is 2^30, so 17,179,869,184 bytes are shown as 16 GB.
    out += machine.marketingName + " \u00b7 " + machine.chip + " \u00b7 " +
           std::to_string(machine.memory / 1073741824) + " GB memory \u00b7 " + machine.osVersion + "\n\n";
    return out;
}

// Ends its own line, because the printer hands it to `write` and not to `writeLine`.
std::string progressLine(const ScanProgress::Snapshot& s) {
    return "  \u2026 " + Fmt::bytes(s.bytes) + " in " + Fmt::count(s.files) + " files (" +
           std::to_string(s.unitsDone) + "/" + std::to_string(s.unitsTotal) + " folders)\n";
}

// Builds the whole report without writing any of it. `outcome.root` is used without a test, so the
// scan must have set it.
std::string body(const ScanOutcome& outcome, bool detailed) {
    std::string out;
    const VolumeInfo& volume = outcome.volume;
    const VolumeInfo::DiskFigures disk = volume.diskFigures();
    out += "DISK  " + Fmt::bytes(disk.used) + " used of " + Fmt::bytes(volume.containerTotal) + " \u00b7 " +
           Fmt::bytes(volume.containerFree) + " free";
    // A file system with no purgeable space has no such figure; blocks kept back for root (ext4's
    // reserved blocks) are neither used nor free, so they are named as df users know them.
    if (disk.purgeable > 0) out += " \u00b7 " + Fmt::bytes(disk.purgeable) + " purgeable";
    if (disk.reserved > 0) out += " \u00b7 " + Fmt::bytes(disk.reserved) + " reserved";
    out += "\n";

    // A copy, since sorting changes the order and the outcome is const.
    std::vector<APFSVolumeInfo> volumes = volume.volumes;
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const APFSVolumeInfo& a, const APFSVolumeInfo& b) { return a.used > b.used; });
    // Small volumes are left out: one of exactly 100,000,000 bytes is skipped, one byte more and
    // it is listed.
    for (const auto& v : volumes)
        if (v.used > 100'000'000) out += "      " + pad(volumeLabel(v), 24) + " " + Fmt::bytes(v.used) + "\n";

    out += "SCAN  " + Fmt::bytes(outcome.root->size) + " in " + Fmt::count(outcome.root->fileCount) +
           " files, " + Fmt::duration(outcome.duration) + " \u00b7 " + Fmt::bytes(outcome.unmeasured) +
           " not measured \u00b7 " + std::to_string(outcome.unreadable.size()) + " unreadable folders\n\n";

    out += "CATEGORIES\n";
    // Copied into a list so that they can be sorted by size, largest first; categories with
    // nothing in them are dropped.
    std::vector<std::pair<StorageCategory, int64_t>> totals;
    for (const auto& [category, bytes] : outcome.totals)
        if (bytes >= 1) totals.emplace_back(category, bytes);
    std::stable_sort(totals.begin(), totals.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [category, bytes] : totals) {
        out += "  " + pad(std::string(title(category)), 20) + " " + pad(Fmt::bytes(bytes), 10);
        if (isSystemData(category)) out += " (System Data)";
        out += "\n";
    }
    out += "  System Data total \u2248 " + Fmt::bytes(outcome.systemDataTotal()) + "\n\n";
    out += "CAN BE CLEANED  safe: " + Fmt::bytes(outcome.reclaimableSafe()) +
           " \u00b7 review: " + Fmt::bytes(outcome.reclaimableReview()) + "\n";

    const size_t limit = detailed ? 12 : 4;
    for (const Finding& finding : outcome.findings) {
        // Only a finding that can be acted on shows its safety level. Of the others, one with a
        // hint reads "Manual" even in the short report, where the hint itself is not printed.
        std::string word =
            finding.isActionable() ? safetyWord(finding.safety) : (finding.manualHint ? "Manual" : "Info");
        size_t count = finding.items.size();
        // Nine columns hold the longest words, "[Review]" and "[Manual]" with eight each; `pad`
        // would cut a longer one.
        out += "\n" + pad("[" + word + "]", 9) + " " + Text::lineSafe(finding.title) + " \u2014 " +
               Fmt::bytes(finding.size()) + "  (" + std::to_string(count) + " item" +
               (count == 1 ? "" : "s") + ", source: " + finding.source + ")\n";
        // Lines after "$ " are pasted into terminals: names from the disk must stay one quoted word.
        if (finding.command) out += "          $ " + finding.command->shellQuoted() + "\n";
        if (finding.manualHint && detailed) out += "          \u21b3 " + *finding.manualHint + "\n";
        for (size_t i = 0; i < std::min(limit, count); ++i) {
            const FindingItem& item = finding.items[i];
            out += "          \u00b7 " + Text::lineSafe(item.title) + " \u2014 " + Fmt::bytes(item.size) +
                   " [" + safetyWord(item.safety) + "]";
            // An item's command is shown only when the finding has none, as the finding's own
            // command already stands above the items.
            if (item.command && !finding.command) out += "  $ " + item.command->shellQuoted();
            out += "\n";
            for (const auto& note : item.notes)
                out += std::string(14, ' ') + Text::lineSafe(note) + "\n";
            if (item.blockedReason)
                out += std::string(14, ' ') + "\u26d4 " + Text::lineSafe(*item.blockedReason) + "\n";
        }
        // With 30 items and the short limit of 4 this says "26 more".
        if (count > limit) out += "          \u00b7 \u2026 " + std::to_string(count - limit) + " more\n";
    }

    if (!outcome.unreadable.empty()) {
        // What lets the scan read a folder here is root's access, not a privacy setting.
        out += "\nUNREADABLE (run as root to measure):\n";
        // At most fifteen folders are named; the SCAN line above gives their full number.
        for (size_t i = 0; i < std::min<size_t>(15, outcome.unreadable.size()); ++i)
            out += "  " + Text::lineSafe(Fmt::path(outcome.unreadable[i]->path)) + "\n";
    }
    return out;
}

} // namespace DiskReport

namespace OstrilanCLI {

using DiskReport::writeLine;

namespace {

// Writes a progress line every 5 s until stopped; a stop cuts the sleep short and one last line follows.
class ProgressPrinter {
  public:
    // The thread keeps a reference to the progress, so the progress must outlive the printer;
    // `report` declares it first for that reason.
    explicit ProgressPrinter(const ScanProgress& progress)
        : thread([this, &progress] {
              std::unique_lock lock(mutex);
              while (true) {
                  // Returns after 5 s or as soon as `stopped` is set. The condition also sends a
                  // chance wake-up back to sleep, and a stop set before the wait began ends it at
                  // once.
                  wake.wait_for(lock, std::chrono::seconds(5), [this] { return stopped; });
                  // Released during the write, so that the destructor needn't wait for slow output
                  // just to set the flag.
                  lock.unlock();
                  write(stderr, DiskReport::progressLine(progress.snapshot()));
                  // `stopped` may be read only under the mutex, and the next wait needs it held. A
                  // stop that came during the write is seen right here.
                  lock.lock();
                  if (stopped) return;
              }
          }) {}
    ~ProgressPrinter() {
        {
            // Setting the flag under the mutex keeps the stop from falling between the thread's
            // test and its sleep, where the notification would be lost for up to 5 s.
            std::lock_guard lock(mutex);
            stopped = true;
        }
        wake.notify_all();
        // The thread uses the members above, so it must be over before they go; destroying a
        // std::thread that is still joinable would also end the program.
        thread.join();
    }

  private:
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    // Declared last on purpose: members are initialised in this order, and the thread starts using
    // the others as soon as it exists.
    std::thread thread;
};
} // namespace

void report(bool detailed) {
    // The rule table, which the walk needs from its start, is built while the machine facts and
    // the app index are read.
    auto rules = BlockingWork::run([] { KnowledgeBase::rules(); });
    // Written before the scan starts, so the reader sees something during the long wait.
    write(stdout, DiskReport::header(MachineInfo::current()));
    ScanProgress progress;
    auto appIndex = AppIndex::build();
    rules.wait();
    std::shared_ptr<ScanOutcome> outcome;
    {
        // Lives only in this block: its destructor joins the thread, so the last progress line is
        // out before the body is written.
        ProgressPrinter printer(progress);
        outcome = ScanEngine::run(progress, *appIndex, [](ScanEngine::Stage stage) {
            writeLine(stderr, "\u2192 " + ScanEngine::stageText(stage));
        });
    }
    write(stdout, DiskReport::body(*outcome, detailed));
}

} // namespace OstrilanCLI
} // namespace ostrilan
