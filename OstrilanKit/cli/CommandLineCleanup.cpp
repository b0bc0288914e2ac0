#include "cli/CommandLineCleanup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <iterator>

#include <QFuture>

#include "appindex/AppIndex.h"
#include "cleanup/CleanupExecutor.h"
#include "cleanup/RunningState.h"
#include "cleanup/SafetyGuard.h"
#include "cleanup/TrashLedger.h"
#include "cli/DiskReport.h"
#include "engine/ScanEngine.h"
#include "foundation/Fmt.h"
#include "foundation/Text.h"
#include "platform/Paths.h"
#include "scan/Exclusions.h"
#include "scan/ScanCache.h"
#include "scan/ScanOutcome.h"

namespace ostrilan {

namespace {

using DiskReport::writeLine;

std::shared_ptr<ScanOutcome> scanOutcome(bool scanFirst) {
    if (!scanFirst) {
        if (auto saved = ScanCache::loadUnfiltered(Paths::appSupportPath() + "/last-scan.bin")) {
            Exclusions::apply(saved->findings, Exclusions::stored());
            writeLine(stdout,
                      "Using the scan from " + Fmt::ago(saved->date) + ". Pass --scan for a fresh one.");
            return saved;
        }
    }
    writeLine(stdout, "Scanning\u2026");
    ScanProgress progress;
    auto appIndex = AppIndex::build();
    return ScanEngine::run(progress, *appIndex, [](ScanEngine::Stage stage) {
        writeLine(stderr, "\u2192 " + ScanEngine::stageText(stage));
    });
}

} // namespace

namespace CleanupListing {

std::string label(const Preflight& verdict) {
    switch (verdict.kind) {
    case Preflight::Case::ready:
        return "ready  ";
    case Preflight::Case::warning:
        return "warning";
    case Preflight::Case::blocked:
        return "blocked";
    }
    return "ready  ";
}

std::string itemLines(const CleanupItem& item, const Preflight& verdict) {
    // Titles, details and sentences carry names from the disk: each stays on its own line.
    std::string out = "  " + label(verdict) + " " + DiskReport::pad(Fmt::bytes(item.size), 10) + " " +
                      Text::lineSafe(item.title) + " \u00b7 " + Text::lineSafe(item.detail);
    if (verdict.kind != Preflight::Case::ready)
        out += "\n" + std::string(10, ' ') + Text::lineSafe(verdict.message);
    return out;
}

} // namespace CleanupListing

namespace OstrilanCLI {

bool clean(bool scanFirst, bool apply) {
    // Which programs hold what is read beside the loading of the saved scan; after a fresh scan it is
    // read once the scan is done, so that it is as new as the findings.
    std::future<RunningState> reading;
    if (!scanFirst) reading = std::async(std::launch::async, [] { return RunningState::current(); });
    auto outcome = scanOutcome(scanFirst);
    std::vector<CleanupItem> items;
    // Read in place, not through a copy of the actionable findings: `from` passes over the rest.
    for (const Finding& finding : outcome->findings) {
        auto made = CleanupItem::from(finding, true);
        if (items.empty())
            items = std::move(made); // most runs' items come from one finding: taken whole
        else
            items.insert(items.end(), std::make_move_iterator(made.begin()),
                         std::make_move_iterator(made.end()));
    }
    if (items.empty()) {
        writeLine(stdout, "Nothing is safe to remove.");
        return true;
    }

    const RunningState running = reading.valid() ? reading.get() : RunningState::current();
    const std::vector<std::string> kept = Exclusions::stored();
    std::vector<const CleanupItem*> runnable; // into `items`, which stays as it is
    int64_t runnableBytes = 0;
    std::string listing; // written a block at a time, not a line at a time
    // Who the user is and the mount table, read once for the whole list.
    const SafetyGuard::RunFacts facts;
    for (const auto& item : items) {
        // The command line never counts on the root helper.
        Preflight verdict = SafetyGuard::preflight(item, running, false, kept, facts);
        listing += CleanupListing::itemLines(item, verdict) + "\n";
        if (listing.size() > (size_t(1) << 16)) {
            std::fwrite(listing.data(), 1, listing.size(), stdout);
            listing.clear();
        }
        if (!verdict.isBlocked()) {
            runnable.push_back(&item);
            runnableBytes += item.size;
        }
    }
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    writeLine(stdout, std::to_string(runnable.size()) + " of " + std::to_string(items.size()) +
                          " items ready \u00b7 " + Fmt::bytes(runnableBytes));
    if (!apply) {
        writeLine(stdout,
                  "Dry run. Pass --yes to move them to the Trash and run the cleanup commands; everything "
                  "is recorded in History.");
        return true;
    }

    TrashLedger ledger(TrashLedger::defaultPath());
    const Uuid runID = Uuid::random();
    std::stable_sort(runnable.begin(), runnable.end(), [](const CleanupItem* a, const CleanupItem* b) {
        if (a->action.isCommand() != b->action.isCommand()) return !a->action.isCommand();
        return !a->action.isCommand() && a->size > b->size;
    });
    // Nothing moves unless its record can be kept.
    if (auto problem = runnable.empty() ? std::nullopt : ledger.recordingProblem()) {
        writeLine(stdout, *problem);
        return false;
    }
    int failures = 0;
    const CleanupExecutor::Helper helper = CleanupExecutor::Helper::system();
    // What the moves share (the checks' facts, the Trash folders), taken once for the run; each item
    // is still checked again, with one statx, right before it moves.
    CleanupExecutor::Run run;
    // The lines of the items done, written a block at a time (and before anything else is said).
    std::string done;
    auto lastWrite = std::chrono::steady_clock::now();
    auto writeDone = [&] {
        std::fwrite(done.data(), 1, done.size(), stdout);
        std::fflush(stdout);
        done.clear();
        lastWrite = std::chrono::steady_clock::now();
    };
    auto stopped = [&] {
        if (!ledger.recordingProblem()) return false;
        writeDone();
        ledger.flush();
        writeLine(stdout,
                  "Stopped: Ostrilan can't write its history any more, so it moved nothing else. "
                  "Everything it moved is recorded; put it back with gio trash --restore trash:///<name>.");
        return true;
    };
    size_t count = 0;
    for (const CleanupItem* next : runnable) {
        const CleanupItem& item = *next;
        // A move to the Trash writes its record ahead, which finds a history that can no longer be
        // written before anything moves; anything else asks first.
        const bool writesAhead = std::holds_alternative<CleanupAction::Trash>(item.action.value);
        if (!writesAhead && stopped()) return false;
        // One item at a time on this thread: nothing else waits on the command line's events.
        CleanupOutcome result =
            CleanupExecutor::runSync(item, helper, ledger.recorder(item.source, runID), run);
        done += std::string("  ") + (result.success ? "\u2713" : "\u2717") + " " +
                Text::lineSafe(item.title) + ": " + Text::lineSafe(result.message) + "\n";
        if (!result.success) ++failures;
        if (result.ledger) {
            LedgerEntry entry = std::move(*result.ledger);
            entry.runID = runID;
            entry.source = item.source;
            ledger.add(std::move(entry));
        }
        // After a failure (perhaps the write ahead's) or a record the journal couldn't take.
        if ((!result.success || ledger.isBehind() || !writesAhead) && stopped()) return false;
        if (done.size() > (size_t(1) << 16) ||
            (++count % 32 == 0 &&
             std::chrono::steady_clock::now() - lastWrite > std::chrono::milliseconds(100)))
            writeDone();
    }
    writeDone();
    ledger.flush();
    if (ledger.isBehind()) writeLine(stdout, TrashLedger::behindSentence);
    if (failures == 0) {
        // Until the desktop program exists, putting back is done from a terminal.
        // gio wants the item's Trash address: bare "--restore" answers "No locations given".
        writeLine(stdout,
                  "Done. Put anything back with gio trash --restore trash:///<name> (gio trash --list "
                  "shows what's there).");
        writeLine(stdout, "The space comes back when the Trash is emptied.");
        return true;
    }
    writeLine(stdout, std::to_string(failures) + " item" + (failures == 1 ? "" : "s") + " failed.");
    return false;
}

} // namespace OstrilanCLI
} // namespace ostrilan
