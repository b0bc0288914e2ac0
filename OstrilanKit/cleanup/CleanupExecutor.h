#pragma once
// Carries out one cleanup item: moves a path to the user's Trash (through the root helper when root
// owns it), runs a generated command, or replaces a duplicate by a copy-on-write clone of the kept
// copy. Never deletes: whatever leaves its place goes to the Trash. Also puts a history record's
// item back. No state; the checks whether an item may run at all are SafetyGuard::preflight's, and
// only those that guard the moment of acting are repeated here.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <QFuture>

#include "OstrilanPrivileged/PrivilegedOperation.h"
#include "OstrilanPrivileged/PrivilegedOutcome.h"
#include "actions/LedgerEntry.h"
#include "cleanup/CleanupItem.h"
#include "cleanup/SafetyGuard.h"
#include "platform/Trash.h"

namespace ostrilan {

class CleanupExecutor {
  public:
    // The root helper as the executor reaches it; tests pass their own.
    struct Helper {
        std::function<bool()> isEnabled;
        std::function<PrivilegedOutcome(const PrivilegedOperation&, double timeout)> perform;
        static Helper system(); // PrivilegedHelper::isEnabled and ::perform
    };

    // Putting back failed; what() is the sentence to show.
    struct RestoreError : std::runtime_error {
        enum class Code { noSuchFile, noPermission, fileExists, notTheItem, other };
        RestoreError(Code code, const std::string& sentence) : std::runtime_error(sentence), code(code) {}
        Code code;
    };

    // Writes ahead the record of a move that is about to be made, on the executor's thread; answers
    // the sentence saying why it couldn't, and then nothing is moved. The record that the outcome
    // carries has the same id.
    using Recorder = std::function<std::optional<std::string>(const LedgerEntry&)>;

    static constexpr double helperTimeout = 600;
    // A put-back refused because the Trash's own record of the item names another original: the
    // Trash name was used again after the item left (put back by another program).
    static constexpr const char* notTheItemSentence =
        "This isn't the item Ostrilan moved there, so it left it in the Trash.";

    // Runs `runSync` on the blocking-work queue; the future never holds an exception.
    static QFuture<CleanupOutcome> run(const CleanupItem& item, Helper helper = Helper::system(),
                                       Recorder recorder = {});
    // Blocks the calling thread for as long as the work takes.
    static CleanupOutcome runSync(const CleanupItem& item, const Helper& helper = Helper::system(),
                                  const Recorder& recorder = {});
    // What the items of one run share, taken once for the run: the checks' facts (who the user is,
    // the mount table, the folder of the last item) and the Trash folders as its first move checked
    // them. One thread at a time.
    struct Run {
        SafetyGuard::RunFacts facts;
        platform::Trash::Pass trash;
    };
    // The same as one item of `run`.
    static CleanupOutcome runSync(const CleanupItem& item, const Helper& helper, const Recorder& recorder,
                                  Run& run);

    // Puts the record's item back where it was, never over anything that is there now. Blocks
    // (up to the helper's time-out). Throws RestoreError. The record itself is not changed.
    static void restore(const LedgerEntry& entry, const Helper& helper = Helper::system());
    // The same on the blocking-work queue, for a caller on the main thread: the future holds nothing
    // when the item is back, else the sentence that says why not.
    static QFuture<std::optional<std::string>> restoreInBackground(const LedgerEntry& entry,
                                                                   Helper helper = Helper::system());
    // The same with `put` (restore, or a stand-in) doing the putting back; the sentence is the
    // what() of the exception it threw.
    static QFuture<std::optional<std::string>>
    restoreInBackground(const LedgerEntry& entry, std::function<void(const LedgerEntry&)> put);

    // The last six non-empty lines of a command's standard output (standard error when it is empty).
    // What lstat says of `path`, as a move's record keeps it; nothing when lstat fails.
    static std::optional<ItemIdentity> identityOf(const std::string& path);
    // The same from what statx said (basic figures and the birth time, a final link not followed).
    static ItemIdentity identityOf(const struct statx& info);

    static std::string outputTail(const std::string& stdoutText, const std::string& stderrText);
};

} // namespace ostrilan
