#include "cleanup/CleanupExecutor.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "OstrilanPrivileged/Descriptor.h"
#include "OstrilanPrivileged/FolderWalk.h"
#include "OstrilanPrivileged/MountBoundary.h"
#include "OstrilanPrivileged/PrivilegedRules.h"
#include "cleanup/DuplicateFinder.h"
#include "cleanup/SafetyGuard.h"
#include "concurrency/BlockingFuture.h"
#include "foundation/Text.h"
#include "helper/HelperClient.h"
#include "platform/ServiceManager.h"
#include "platform/Shell.h"
#include "platform/Trash.h"
#include "scan/GitSafety.h"

namespace ostrilan {

namespace {

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isPermission(int code) {
    return code == EACCES || code == EPERM;
}

std::string trashFailure(const platform::Trash::Error& error) {
    return "Couldn't move it to the Trash: " + error.message + ".";
}

// A Trash that couldn't take the item: which one, why, and what to do about it.
std::string unusableTrash(const platform::Trash::Error& error) {
    const std::string home = platform::Trash::homeTrash();
    if (error.trash == home || error.trash.starts_with(home + "/"))
        return "Ostrilan couldn't use your Trash at " + error.trash + " (" + error.message +
               "), so nothing was moved. Make sure that folder belongs to you and can be written to, then "
               "try again.";
    return "It's on another file system than your Trash, and Ostrilan couldn't use that file system's own "
           "Trash at " +
           error.trash + " (" + error.message +
           "), so nothing was moved. Ask an administrator to make that folder and give it to you, then try "
           "again.";
}

// The sentence for a move to the Trash that failed, where no other way is tried.
std::string moveRefusal(const platform::Trash::Error& error) {
    // The folders were walked without links; one swapped for a link (or for anything but a folder)
    // since the check ends here.
    if (error.code == ELOOP || (error.code == ENOTDIR && error.trash.empty()))
        return SafetyGuard::linkOnTheWaySentence;
    if (!error.trash.empty()) return unusableTrash(error);
    return trashFailure(error);
}

LedgerEntry record(const CleanupItem& item, LedgerEntry::Kind kind) {
    LedgerEntry entry;
    entry.id = Uuid::random();
    entry.date = std::chrono::system_clock::now();
    entry.title = item.title;
    entry.kind = kind;
    entry.size = item.size;
    return entry;
}

CleanupOutcome failure(const CleanupItem& item, std::string message) {
    return CleanupOutcome{item.id, item.title, false, std::move(message), 0, std::nullopt};
}

CleanupOutcome success(const CleanupItem& item, std::string message, LedgerEntry entry) {
    return CleanupOutcome{item.id, item.title, true, std::move(message), item.size, std::move(entry)};
}

// `seen`: what statx said of the item just now, when the caller has it.
LedgerEntry trashRecord(const CleanupItem& item, const std::string& original,
                        std::optional<std::string> trashed, LedgerEntry::Kind kind = LedgerEntry::Kind::trash,
                        const struct statx* seen = nullptr) {
    LedgerEntry entry = record(item, kind);
    entry.originalPath = original;
    entry.trashedPath = std::move(trashed);
    // Taken before the move: the item keeps it in the Trash and when it is put back by hand. Its
    // change time is the one it has in the Trash, known only once it is there (the move gives it a
    // new one): a record written ahead and rebuilt after a kill has none, so no edit is read into it.
    if (kind == LedgerEntry::Kind::trash) {
        entry.identity =
            seen ? std::optional(CleanupExecutor::identityOf(*seen)) : CleanupExecutor::identityOf(original);
        if (entry.identity) entry.identity->changed = 0;
    }
    return entry;
}

void pruneWorktrees(const CleanupItem& item) {
    for (const auto& repository : item.worktreeRepos)
        GitSafety::git(repository, {"worktree", "prune"}, 30);
}

// The move's record written ahead through `recorder` (when there is one) with `trashed` filled in;
// the sentence of why not.
std::optional<std::string> writeAhead(const CleanupExecutor::Recorder& recorder, LedgerEntry& planned,
                                      std::optional<std::string> trashed) {
    planned.trashedPath = std::move(trashed);
    return recorder ? recorder(planned) : std::nullopt;
}

// Moves `path` to the Trash, its record `planned` written ahead once the place in the Trash is known.
std::expected<std::string, platform::Trash::Error> moveRecorded(const std::string& path, LedgerEntry& planned,
                                                                const CleanupExecutor::Recorder& recorder,
                                                                std::optional<std::string>& refusal) {
    return platform::Trash::moveToTrash(path, [&](const std::string& trashed) {
        refusal = writeAhead(recorder, planned, trashed);
        return !refusal;
    });
}

CleanupOutcome trashThroughHelper(const CleanupItem& item, const std::string& path,
                                  const CleanupExecutor::Helper& helper,
                                  const CleanupExecutor::Recorder& recorder) {
    if (!helper.isEnabled()) return failure(item, SafetyGuard::rootSentence);
    LedgerEntry planned = trashRecord(item, path, std::nullopt);
    if (auto refusal = writeAhead(recorder, planned, std::nullopt)) return failure(item, *refusal);
    PrivilegedOutcome answer =
        helper.perform(PrivilegedOperation::trash(path), CleanupExecutor::helperTimeout);
    if (!answer.ok) return failure(item, answer.message);
    pruneWorktrees(item);
    planned.trashedPath = answer.trashedPath;
    if (planned.identity && planned.trashedPath)
        if (auto there = CleanupExecutor::identityOf(*planned.trashedPath))
            planned.identity->changed = there->changed;
    return success(item, "Moved to the Trash by Ostrilan's helper.", std::move(planned));
}

// What telling the service manager to forget a job came to.
struct Stop {
    bool stopped = false;               // it said it did
    std::optional<std::string> refusal; // it was asked to disable a unit and couldn't: the file stays
};

// The last line a tool printed, for a sentence.
std::string lastLine(const Shell::Result& result) {
    const auto lines =
        Text::splitDropEmpty(result.stderrText.empty() ? result.stdoutText : result.stderrText, '\n');
    return lines.empty() ? "status " + std::to_string(result.status)
                         : std::string(Text::trimmed(lines.back()));
}

std::string notDisabled(const std::string& unit, const std::string& why, const std::string& remedy) {
    return "Ostrilan couldn't disable the service " + unit + " (" + why +
           "), so it left its file where it is. " + remedy;
}

// Tells the service manager to forget the job. A unit still enabled keeps links to its file, so a
// unit the manager couldn't disable must not go to the Trash.
Stop bootOut(const std::string& service, const CleanupExecutor::Helper& helper) {
    if (service.starts_with("user/")) {
        // The user's own unit: stopped and disabled by the user's service manager, no helper needed.
        std::string unit = service.substr(5);
        if (!PrivilegedRules::isUnitName(unit)) return {};
        auto manager = platform::ServiceManager::current();
        // No manager to ask (no service manager runs this computer: a container, another init): its
        // enable links would point into nothing once the file goes.
        if (!manager.isRunning())
            return {false, "Ostrilan couldn't ask the service manager about " + unit +
                               " (none runs on this computer), so it left its file where it is. Run the "
                               "cleanup again where your service manager runs, or disable it there with "
                               "\"systemctl --user disable --now " +
                               unit + "\"."};
        auto arguments =
            platform::ServiceManager::disableArguments(unit, platform::ServiceManager::Scope::user);
        Shell::Result result = Shell::run(manager.systemctl, arguments, 20);
        if (result.status == 0) return {true, std::nullopt};
        return {false,
                notDisabled(unit, lastLine(result),
                            "Run the cleanup again from your desktop session, where your service "
                            "manager runs, or disable it there with \"systemctl --user disable --now " +
                                unit + "\".")};
    }
    if (!service.starts_with("system/"))
        return {Shell::run("/bin/launchctl", {"bootout", service}, 20).status == 0, std::nullopt};
    if (!helper.isEnabled()) return {};
    const std::string unit = service.substr(7);
    PrivilegedOutcome answer =
        helper.perform(PrivilegedOperation::bootout(unit), CleanupExecutor::helperTimeout);
    if (answer.ok) return {true, std::nullopt};
    return {false, notDisabled(unit, answer.message,
                               "Disable it with \"sudo systemctl disable --now " + unit +
                                   "\" in a terminal, then run the cleanup again.")};
}

CleanupOutcome runTrash(const CleanupItem& item, const std::string& path,
                        const CleanupExecutor::Helper& helper, const CleanupExecutor::Recorder& recorder,
                        CleanupExecutor::Run& run) {
    // Checked again at the moment of acting, and moved relative to the folder the check opened.
    auto checked = SafetyGuard::checkedItem(path, run.facts);
    if (!checked) return failure(item, checked.error());
    const std::string resolved = checked->path;
    if (item.identicalTo && !DuplicateFinder::identical(resolved, *item.identicalTo))
        return failure(item,
                       "It or the kept copy changed since the scan, so it's no longer a duplicate. Nothing "
                       "was moved.");
    const Stop stop = item.launchdService ? bootOut(*item.launchdService, helper) : Stop{};
    if (stop.refusal) return failure(item, *stop.refusal);
    const bool stopped = stop.stopped;
    // The job is gone already when the file can't follow; say so rather than fail quietly.
    auto withStop = [&](CleanupOutcome outcome) {
        if (stopped && !outcome.success)
            outcome.message += " Its background job was already stopped; the file stayed where it was.";
        return outcome;
    };
    if (SafetyGuard::needsAdministrator(*checked, run.facts))
        return withStop(trashThroughHelper(item, resolved, helper, recorder));
    LedgerEntry planned = trashRecord(item, resolved, std::nullopt, LedgerEntry::Kind::trash, &checked->info);
    std::optional<std::string> refusal;
    struct statx landed {};
    auto moved = platform::Trash::moveToTrash(
        checked->folder.descriptor->get(), checked->name, resolved, MountBoundary::deviceOf(checked->info),
        [&](const std::string& trashed) {
            refusal = writeAhead(recorder, planned, trashed);
            return !refusal;
        },
        &run.trash, &landed);
    if (moved) {
        // The change time the move itself gave it: a later one is a change made in the Trash.
        if (planned.identity && landed.stx_mask != 0)
            planned.identity->changed = CleanupExecutor::identityOf(landed).changed;
        pruneWorktrees(item);
        return success(item, "Moved to the Trash.", std::move(planned));
    }
    if (refusal) return withStop(failure(item, *refusal));
    if (isPermission(moved.error().code)) {
        if (helper.isEnabled() && PrivilegedRules::trashablePath(resolved).isOk())
            return withStop(trashThroughHelper(item, resolved, helper, recorder));
        if (moved.error().trash.empty())
            return withStop(failure(item, "Permission denied. It belongs to another user or the system."));
    }
    return withStop(failure(item, moveRefusal(moved.error())));
}

CleanupOutcome runCommand(const CleanupItem& item, const CommandSpec& commandSpec,
                          const CleanupExecutor::Helper& helper) {
    if (commandSpec.needsAdmin) {
        auto operation = PrivilegedOperation::fromAdminCommand(commandSpec);
        if (!operation)
            return failure(
                item, "Needs an administrator, and it isn't one of the commands Ostrilan's helper runs.");
        PrivilegedOutcome answer = helper.perform(*operation, CleanupExecutor::helperTimeout);
        if (!answer.ok) return failure(item, answer.message);
        LedgerEntry entry = record(item, LedgerEntry::Kind::command);
        entry.command = commandSpec.displayString();
        entry.output = answer.message;
        return success(item, "Done, through Ostrilan's helper.", std::move(entry));
    }
    if (!SafetyGuard::isKnownCommand(commandSpec))
        return failure(item, "Ostrilan didn't make this command, so it won't run it.");
    Shell::Result result =
        Shell::run(commandSpec.executable, commandSpec.arguments, 1800, commandSpec.environment);
    std::string tail = CleanupExecutor::outputTail(result.stdoutText, result.stderrText);
    LedgerEntry entry = record(item, LedgerEntry::Kind::command);
    entry.command = commandSpec.displayString();
    entry.output = tail;
    if (result.status == 0) return success(item, "Done.", std::move(entry));
    CleanupOutcome outcome = failure(item, "Failed (" + std::to_string(result.status) + "): " + tail);
    outcome.ledger = std::move(entry);
    return outcome;
}

// The original's mode, owner, times and extended attributes (access control lists among them) onto
// the clone. Each step is best effort: the clone already holds the right bytes.
void copyMetadata(int from, int to) {
    struct stat info {};
    if (::fstat(from, &info) != 0) return;
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size > 0) {
        std::string names(size_t(size), '\0');
        size = ::flistxattr(from, names.data(), names.size());
        for (size_t at = 0; size > 0 && at < size_t(size);) {
            const char* name = names.c_str() + at;
            ssize_t length = ::fgetxattr(from, name, nullptr, 0);
            if (length >= 0) {
                std::string value(size_t(length), '\0');
                length = ::fgetxattr(from, name, value.data(), value.size());
                if (length >= 0) ::fsetxattr(to, name, value.data(), size_t(length), 0);
            }
            at += std::strlen(name) + 1;
        }
    }
    if (::fchown(to, info.st_uid, info.st_gid) != 0) {
        // Not ours to give away: the clone stays the current user's.
    }
    ::fchmod(to, info.st_mode & 07777);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(to, times);
}

// Creates `path` as a clone of `keeper`, in its folder walked to without links; the error number on
// failure, with nothing left at `path`.
int cloneInto(const std::string& keeper, const std::string& path, const std::string& original) {
    Descriptor source(::open(keeper.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source) return errno;
    auto [folderPath, name] = PrivilegedRules::splitPath(path);
    Descriptor folder = FolderWalk::open(folderPath, O_PATH);
    if (!folder) return errno;
    Descriptor target(
        ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target) return errno;
    if (::ioctl(target.get(), FICLONE, source.get()) != 0) {
        int error = errno;
        // Only the empty file made here goes; anything that took its name meanwhile stays.
        struct stat made {
        }, there{};
        if (::fstat(target.get(), &made) == 0 &&
            ::fstatat(folder.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            made.st_dev == there.st_dev && made.st_ino == there.st_ino)
            ::unlinkat(folder.get(), name.c_str(), 0);
        return error;
    }
    if (Descriptor from(::open(original.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)); from)
        copyMetadata(from.get(), target.get());
    return 0;
}

CleanupOutcome runClone(const CleanupItem& item, const std::string& duplicate, const std::string& keeper,
                        const CleanupExecutor::Recorder& recorder) {
    auto safe = SafetyGuard::resolvedSafePath(duplicate);
    if (!safe.isSafe()) return failure(item, safe.payload);
    const std::string resolved = safe.payload;
    struct stat kept {};
    if (::lstat(keeper.c_str(), &kept) != 0 || !S_ISREG(kept.st_mode))
        return failure(item, "The kept copy is gone or isn't a regular file. Nothing was changed.");
    if (!DuplicateFinder::identical(resolved, keeper))
        return failure(item, "The files are no longer identical. Nothing was changed.");
    // Written ahead as the clone it is meant to become; the outcome says what it became.
    LedgerEntry planned = trashRecord(item, resolved, std::nullopt, LedgerEntry::Kind::clone);
    std::optional<std::string> refusal;
    auto moved = moveRecorded(resolved, planned, recorder, refusal);
    if (refusal) return failure(item, *refusal);
    if (!moved) return failure(item, moveRefusal(moved.error()));
    if (moved->empty()) return failure(item, "The Trash didn't report where the file went.");
    const std::string trashed = *moved;
    if (int error = cloneInto(keeper, resolved, trashed); error != 0) {
        std::string reason = std::strerror(error);
        if (platform::Trash::putBack(trashed, resolved))
            return failure(item, "Couldn't create the clone (" + reason + "). The original was put back.");
        CleanupOutcome outcome =
            failure(item, "Couldn't create the clone (" + reason +
                              ") or move the original back. It's in the Trash; put it back "
                              "from History.");
        planned.kind = LedgerEntry::Kind::trash;
        planned.identity = CleanupExecutor::identityOf(trashed);
        outcome.ledger = std::move(planned);
        return outcome;
    }
    return success(item, "Replaced with a clone. The original is in the Trash.", std::move(planned));
}

using Code = CleanupExecutor::RestoreError::Code;

} // namespace

CleanupExecutor::Helper CleanupExecutor::Helper::system() {
    return Helper{[] { return PrivilegedHelper::isEnabled(); },
                  [](const PrivilegedOperation& operation, double timeout) {
                      return PrivilegedHelper::perform(operation, timeout);
                  }};
}

std::optional<ItemIdentity> CleanupExecutor::identityOf(const std::string& path) {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return std::nullopt;
    return identityOf(info);
}

ItemIdentity CleanupExecutor::identityOf(const struct statx& info) {
    auto nanoseconds = [](const struct statx_timestamp& t) {
        return int64_t(t.tv_sec) * 1'000'000'000 + int64_t(t.tv_nsec);
    };
    return ItemIdentity{uint64_t(::makedev(info.stx_dev_major, info.stx_dev_minor)),
                        uint64_t(info.stx_ino),
                        int64_t(info.stx_size),
                        nanoseconds(info.stx_mtime),
                        (info.stx_mask & STATX_BTIME) ? nanoseconds(info.stx_btime) : 0,
                        nanoseconds(info.stx_ctime)};
}

std::string CleanupExecutor::outputTail(const std::string& stdoutText, const std::string& stderrText) {
    const std::string& text = stdoutText.empty() ? stderrText : stdoutText;
    const auto lines = Text::splitDropEmpty(text, '\n');
    std::string tail;
    for (size_t i = lines.size() > 6 ? lines.size() - 6 : 0; i < lines.size(); ++i)
        tail += (tail.empty() ? "" : "\n") + std::string(lines[i]);
    return tail;
}

CleanupOutcome CleanupExecutor::runSync(const CleanupItem& item, const Helper& helper,
                                        const Recorder& recorder) {
    Run run; // an item on its own: everything taken for it alone
    return runSync(item, helper, recorder, run);
}

CleanupOutcome CleanupExecutor::runSync(const CleanupItem& item, const Helper& helper,
                                        const Recorder& recorder, Run& run) {
    if (auto trash = std::get_if<CleanupAction::Trash>(&item.action.value))
        return runTrash(item, trash->path, helper, recorder, run);
    if (auto command = std::get_if<CleanupAction::Command>(&item.action.value))
        return runCommand(item, command->commandSpec, helper);
    const auto& clone = std::get<CleanupAction::CloneReplace>(item.action.value);
    return runClone(item, clone.duplicate, clone.keeper, recorder);
}

QFuture<CleanupOutcome> CleanupExecutor::run(const CleanupItem& item, Helper helper, Recorder recorder) {
    return BlockingWork::future([item, helper = std::move(helper), recorder = std::move(recorder)] {
        return runSync(item, helper, recorder);
    });
}

QFuture<std::optional<std::string>> CleanupExecutor::restoreInBackground(const LedgerEntry& entry,
                                                                         Helper helper) {
    return restoreInBackground(entry,
                               [helper = std::move(helper)](const LedgerEntry& e) { restore(e, helper); });
}

QFuture<std::optional<std::string>>
CleanupExecutor::restoreInBackground(const LedgerEntry& entry, std::function<void(const LedgerEntry&)> put) {
    return BlockingWork::future([entry, put = std::move(put)]() -> std::optional<std::string> {
        try {
            put(entry);
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    });
}

void CleanupExecutor::restore(const LedgerEntry& entry, const Helper& helper) {
    if (!entry.originalPath || !entry.trashedPath || !SafetyGuard::isInTrash(*entry.trashedPath) ||
        !exists(*entry.trashedPath))
        throw RestoreError(Code::noSuchFile, "It's no longer in the Trash.");
    const std::string& trashed = *entry.trashedPath;
    // A name that isn't UTF-8 reads back from the history with replacement characters; the Trash's
    // own record of the item keeps its exact bytes.
    std::string original = *entry.originalPath;
    if (auto recorded = platform::Trash::recordedPath(trashed); recorded && *recorded != original) {
        // Another item under the same Trash name (the first went back another way) is never moved to
        // this record's place.
        if (historyText(PrivilegedRules::normalize(*recorded)) !=
            historyText(PrivilegedRules::normalize(original)))
            throw RestoreError(Code::notTheItem, notTheItemSentence);
        original = *recorded;
    }
    // The name may have been used again by the same path's next item (the first went back another
    // way): only the item that was moved, the same file born at the same moment, goes back.
    if (entry.identity && entry.identity->inode != 0) {
        auto there = identityOf(trashed);
        const ItemIdentity& moved = *entry.identity;
        if (there && (there->device != moved.device || there->inode != moved.inode ||
                      (there->born != 0 && moved.born != 0 && there->born != moved.born)))
            throw RestoreError(Code::notTheItem, notTheItemSentence);
    }
    auto destination = SafetyGuard::restorableDestination(original);
    if (!destination.isSafe()) throw RestoreError(Code::noPermission, destination.payload);
    const std::string q = destination.payload;
    if (entry.kind == LedgerEntry::Kind::clone && exists(q)) {
        if (!DuplicateFinder::identical(q, trashed))
            throw RestoreError(Code::fileExists,
                               "What's there now isn't the clone Ostrilan made. Nothing was changed.");
        if (auto moved = platform::Trash::moveToTrash(q); !moved)
            throw RestoreError(Code::other, moveRefusal(moved.error()));
    }
    if (exists(q))
        throw RestoreError(Code::fileExists, "Something else is already at the original location.");
    const std::string folder = PrivilegedRules::splitPath(q).first;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && ::access(folder.c_str(), W_OK) != 0 &&
        PrivilegedRules::trashablePath(q).isOk()) {
        if (!helper.isEnabled())
            throw RestoreError(
                Code::noPermission,
                "Its folder belongs to root. Install Ostrilan's helper in Settings \u203a General to "
                "put it back from here, or move it back yourself in a terminal with sudo.");
        PrivilegedOutcome answer = helper.perform(PrivilegedOperation::restore(trashed, q), helperTimeout);
        if (!answer.ok) throw RestoreError(Code::noPermission, answer.message);
        return;
    }
    // Missing folders are made, and the folder reached, without following a link on the way.
    if (!FolderWalk::make(folder, O_PATH)) {
        int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            throw RestoreError(Code::noPermission, SafetyGuard::linkOnTheWayBackSentence);
        throw RestoreError(Code::other,
                           std::string("Couldn't recreate its folder: ") + std::strerror(error) + ".");
    }
    if (auto back = platform::Trash::putBack(trashed, q); !back) {
        if (back.error().code == EEXIST)
            throw RestoreError(Code::fileExists, "Something else is already at the original location.");
        if (back.error().code == ELOOP || (back.error().code == ENOTDIR && back.error().trash.empty()))
            throw RestoreError(Code::noPermission, SafetyGuard::linkOnTheWayBackSentence);
        throw RestoreError(isPermission(back.error().code) ? Code::noPermission : Code::other,
                           "Couldn't put it back: " + back.error().message + ".");
    }
}

} // namespace ostrilan
