/*
 * Carries out one user's privileged requests: moving an item to that user's Trash, putting it
 * back, disabling a service and deleting a local snapshot. A request is decoded, passes the
 * caller's gate and then the shared rules before the method for its kind runs, and the result goes
 * back as an encoded outcome. A move claims a name with a .trashinfo record, stores a MoveRecord
 * and then renames; a put-back needs that MoveRecord and checks the item's path, device, inode and
 * digest against it. Both keep folder descriptors open, so later steps act on the folder that was
 * opened even if its path changes meanwhile.
 */
#include "Service.h"

#include "OstrilanPrivileged/Descriptor.h"
#include "UserAccount.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FileTree.h"
#include "HelperLog.h"
#include "MountTable.h"
#include "OstrilanPrivileged/FolderWalk.h"
#include "OstrilanPrivileged/HelperIdentity.h"
#include "OstrilanPrivileged/PrivilegedCoding.h"
#include "OstrilanPrivileged/PrivilegedRules.h"
#include "SystemTool.h"
#include "SystemUnits.h"

namespace ostrilan {

namespace {

constexpr const char* notUnderstood = "The helper didn't understand the request.";
constexpr const char* notMoved = "Not a path the helper moves.";
constexpr const char* noTrash = "Your Trash folder couldn't be found, so nothing was moved.";
constexpr const char* notRecorded =
    "Ostrilan's helper didn't move this to your Trash, so it won't put it back.";
constexpr const char* notTheSame =
    "This isn't the item Ostrilan's helper moved to your Trash, so it won't put it back.";
constexpr const char* changed = "It was changed in the Trash, so Ostrilan's helper won't put it back.";

std::string noTrashThere(int error) {
    char text[256];
    return std::string("It's on another file system than your Trash, and Ostrilan's helper couldn't use that "
                       "file system's own Trash (") +
           ::strerror_r(error, text, sizeof text) + "), so nothing was moved.";
}

constexpr const char* systemsOwn = "The helper never touches the system's own services.";

std::string holdsMount(const std::string& mountPoint) {
    return "A file system is mounted at " + mountPoint + ", so Ostrilan's helper won't move it.";
}

// The GNU strerror_r may return a fixed string and leave the buffer untouched, so the result is
// built from the returned pointer, not from `text`.
std::string describe(int error) {
    char text[256];
    return ::strerror_r(error, text, sizeof text);
}

// The mount an open file lies on; 0 when the kernel doesn't say.
uint64_t mountOf(int fd) {
    struct statx info {};
    // With an empty name and AT_EMPTY_PATH, statx describes the descriptor itself, so this works
    // on O_PATH descriptors too. The mask is tested because a kernel can succeed without filling
    // in the mount ID.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &info) != 0 ||
        !(info.stx_mask & STATX_MNT_ID))
        return 0;
    return info.stx_mnt_id;
}

std::string localStamp(std::chrono::system_clock::time_point when) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // The format yields 19 characters, such as "2024-05-01T10.11.12", so 32 bytes are enough. It
    // has no slash, which a file name can't hold.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H.%M.%S", &local);
    return text;
}

// Counts seconds from a zero point 978307200 seconds after the Unix epoch: a Unix time of
// 978307300 gives 100.0. Stored records use this scale.
double referenceSeconds(std::chrono::system_clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch()).count() - 978307200.0;
}

// Sixteen hex digits from eight bytes, high half first: the byte 0xA7 becomes "a7". If getrandom
// fails or comes up short, the clock's tick count fills the bytes instead.
std::string randomSuffix() {
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        std::memcpy(bytes, &now, sizeof bytes);
    }
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Not following links makes a dangling link count as present, which matters because its name is
// taken all the same.
bool exists(int folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

std::string stampedName(const std::string& name, const std::string& stamp, int number) {
    std::string tail = stamp + (number > 1 ? " " + std::to_string(number) : "");
    auto dot = name.rfind('.');
    // The stamp goes before the last extension: "a.tar.gz" with stamp S becomes "a.tar S.gz", and
    // number 2 gives "a.tar S 2.gz". A name without a dot, with its only dot in front (".profile")
    // or ending in one has no extension to keep, so the stamp goes at its end.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return name + " " + tail;
    return name.substr(0, dot) + " " + tail + name.substr(dot);
}

// Without an account entry, or with an empty home in it, home_ stays unset; openTrash() then
// returns nothing and trash() refuses with noTrash.
Service::Service(uid_t uid, MoveRecords& records) : uid_(uid), gid_(20), records_(records) {
    if (auto account = UserAccount::lookup(uid)) {
        gid_ = account->gid;
        if (!account->home.empty()) home_ = account->home;
    }
}

int64_t Service::version() {
    return HelperIdentity::protocolVersion;
}

std::optional<UserTrash> Service::openTrash() const {
    if (!home_) return std::nullopt;
    return UserTrash::open(*home_, uid_, gid_);
}

std::expected<UserTrash, std::string> Service::trashBeside(int folder, const std::string& folderPath,
                                                           UserTrash& home, bool make) const {
    // A rename can't leave its mount, so the Trash must lie on the folder's own mount.
    uint64_t mount = mountOf(folder);
    if (mount == 0) return std::unexpected(noTrashThere(errno ? errno : ENOTSUP));
    // This is the one place that moves from `home`. On every refusal the caller's object is left
    // as it was, and trashServing() relies on that when it falls back to it.
    if (mountOf(home.filesFolder()) == mount) return std::move(home);
    // The top of the mount: the highest folder on the way that still lies on it.
    std::string topPath = folderPath;
    // A duplicate lets `top` own and close its descriptor while the caller's `folder` stays open.
    Descriptor top(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    // Climbs one parent at a time until the mount changes. With a file system mounted at /data,
    // "/data/apps/x" goes to "/data/apps" and "/data"; "/" lies on another mount, so topPath stays
    // "/data". A parent that can't be opened ends the climb as well.
    while (top && topPath != "/") {
        std::string up = PrivilegedRules::splitPath(topPath).first;
        Descriptor above(FolderWalk::open(up));
        if (!above || mountOf(above.get()) != mount) break;
        topPath = up;
        top = std::move(above);
    }
    // Inside the loop `top` is replaced by valid descriptors only, so it is empty here just when
    // the duplication failed.
    if (!top) return std::unexpected(noTrashThere(errno));
    auto trash = UserTrash::openAtTop(top.get(), topPath, uid_, gid_, make);
    if (!trash) return std::unexpected(noTrashThere(errno ? errno : ENOENT));
    // The Trash folder may itself be a mount point or lie on another mount; a rename into it would
    // fail with EXDEV, so it is refused with that error beforehand.
    if (mountOf(trash->filesFolder()) != mount) return std::unexpected(noTrashThere(EXDEV));
    return std::move(*trash);
}

std::optional<UserTrash> Service::trashServing(const std::string& path) const {
    auto home = openTrash();
    if (!home) return std::nullopt;
    // For a path the rules don't accept, the home Trash is returned, not a failure: perform()
    // still needs a Trash folder to give to the rules, and they make the refusal.
    auto verdict = PrivilegedRules::trashablePath(path);
    if (!verdict.isOk()) return home;
    std::string parentPath = PrivilegedRules::splitPath(*verdict.path()).first;
    Descriptor parent(FolderWalk::open(parentPath));
    if (!parent) return home;
    // Passes false for `make`, since looking for an item must not create a Trash on its mount.
    auto beside = trashBeside(parent.get(), parentPath, *home, false);
    // Without a Trash on that mount, the home Trash is the only one to look in.
    if (!beside) return home;
    return std::move(*beside);
}

std::string Service::perform(const nlohmann::json& operationJson, const Gate& gate) {
    PrivilegedOutcome outcome;
    std::optional<PrivilegedOperation> operation;
    // JSON that doesn't describe an operation throws; the exception is swallowed and the empty
    // optional leads to the notUnderstood answer. There is no title to log in that case.
    try {
        operation = operationJson.get<PrivilegedOperation>();
    } catch (const std::exception&) {
    }
    if (!operation) {
        outcome = PrivilegedOutcome::failure(notUnderstood);
    } else if (auto refusal = gate(*operation)) {
        outcome = PrivilegedOutcome::failure(*refusal);
        HelperLog::info(operation->title() + " for user " + std::to_string(uid_) + ": refused · " + *refusal);
    } else {
        // Reached only once the gate has returned nothing, so a refused operation touches neither
        // the rules nor the disk here.
        outcome = perform(*operation);
        HelperLog::info(operation->title() + " for user " + std::to_string(uid_) + ": " +
                        (outcome.ok ? "done" : "refused") + " · " + outcome.message);
    }
    return PrivilegedCoding::encode(outcome);
}

PrivilegedOutcome Service::perform(const PrivilegedOperation& operation) {
    // A put-back looks in the Trash its item went to, which may be its mount's own; the rules read
    // no Trash for the other operations.
    const auto* putBack = std::get_if<PrivilegedOperation::Restore>(&operation.value);
    std::optional<UserTrash> putBackTrash = putBack ? trashServing(putBack->originalPath) : std::nullopt;
    std::optional<std::string> folder;
    // The same opened Trash supplies the path the rules judge and is handed to restore(), so both
    // steps speak of one Trash.
    if (putBackTrash) folder = putBackTrash->filesPath();
    if (auto refusal = PrivilegedRules::refusal(operation, folder))
        return PrivilegedOutcome::failure(*refusal);
    switch (operation.kind()) {
    case PrivilegedOperation::Kind::trash:
        return trash(std::get<PrivilegedOperation::Trash>(operation.value).path);
    case PrivilegedOperation::Kind::restore:
        // The rules refuse a put-back without a Trash to look in.
        if (!putBackTrash) return PrivilegedOutcome::failure(noTrash);
        return restore(*putBackTrash, putBack->trashedPath, putBack->originalPath);
    case PrivilegedOperation::Kind::bootout:
        return bootout(std::get<PrivilegedOperation::Bootout>(operation.value).label);
    case PrivilegedOperation::Kind::deleteSnapshot:
        return deleteSnapshot(std::get<PrivilegedOperation::DeleteSnapshot>(operation.value).name);
    }
    return PrivilegedOutcome::failure(notUnderstood);
}

PrivilegedOutcome Service::trash(const std::string& path) {
    auto verdict = PrivilegedRules::trashablePath(path);
    if (!verdict.isOk()) return PrivilegedOutcome::failure(notMoved);
    // From here on the path from the verdict is used, not the argument as it was sent.
    std::string source = *verdict.path();
    if (auto problem = PrivilegedRules::verifyOnDisk(source, true))
        return PrivilegedOutcome::failure(*problem);
    auto home = openTrash();
    if (!home) return PrivilegedOutcome::failure(noTrash);

    auto [parentPath, name] = PrivilegedRules::splitPath(source);
    // This descriptor serves the lookup, the mount comparison and the rename, so all three concern
    // one folder even if its path is renamed in between.
    Descriptor parent(FolderWalk::open(parentPath));
    if (!parent) return PrivilegedOutcome::failure("Couldn't move it to the Trash: " + describe(errno) + ".");
    // O_PATH gets a handle without opening the content, so a FIFO or device has no effect here.
    // Together with O_NOFOLLOW it yields a link itself, which the S_ISLNK test below depends on.
    Descriptor item(::openat(parent.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat itemInfo {};
    if (!item || ::fstat(item.get(), &itemInfo) != 0)
        return PrivilegedOutcome::failure("It's not there anymore.");
    if (S_ISLNK(itemInfo.st_mode))
        return PrivilegedOutcome::failure("It's a link, not a real file or folder. Ostrilan won't move it.");
    // The service manager's folders give up files only: a folder there is a unit's drop-ins or wants.
    if (PrivilegedRules::jobFileVerdict(source) && !S_ISREG(itemInfo.st_mode))
        return PrivilegedOutcome::failure("Only regular files are moved out of " + parentPath + ".");

    // A mounted file system inside would stay behind (or go along) and never come back whole.
    if (auto mounted = MountTable::mountPointWithin(source))
        return PrivilegedOutcome::failure(holdsMount(*mounted));
    // The move is a rename, which can't leave the item's mount: its own Trash when it isn't the home's.
    auto chosen = trashBeside(parent.get(), parentPath, *home, true);
    if (!chosen) return PrivilegedOutcome::failure(chosen.error());
    const UserTrash& trash = *chosen;

    // Described while it is still root's, so a put-back can tell whether it came back unchanged.
    auto summary = FileTree::summarize(item.get());
    // FileTree::holdsMount is an error value, unlike the function holdsMount() that words the
    // message. The summary names no mount point, so the item's own path stands in the sentence.
    if (!summary && summary.error() == FileTree::holdsMount)
        return PrivilegedOutcome::failure(holdsMount(source));
    if (!summary)
        return PrivilegedOutcome::failure("Ostrilan's helper couldn't read all of it (" + summary.error() +
                                          "), so nothing was moved.");

    // The .trashinfo record is made first and claims the name.
    auto now = std::chrono::system_clock::now();
    // One time is used for the stamp, the .trashinfo date and the MoveRecord, so the three agree.
    std::string stamp = localStamp(now);
    std::string destination;
    // Tries up to 101 names: the plain one, the stamped one, then the stamped one with 2 to 100.
    // For "x.plist" these are "x.plist", "x S.plist", "x S 2.plist" and so on.
    for (int attempt = 0; attempt <= 100 && destination.empty(); ++attempt) {
        std::string candidate = attempt == 0 ? name : stampedName(name, stamp, attempt);
        // A name is free only if neither an item nor a .trashinfo has it. Someone can still take
        // it before writeInfo; that shows as EEXIST and leads to the next candidate, while another
        // error ends the move.
        if (exists(trash.filesFolder(), candidate) || trash.hasInfo(candidate)) continue;
        if (trash.writeInfo(candidate, source, now, uid_, gid_))
            destination = candidate;
        else if (errno != EEXIST)
            return PrivilegedOutcome::failure("Couldn't move it to the Trash: " + describe(errno) + ".");
    }
    if (destination.empty())
        return PrivilegedOutcome::failure("Couldn't move it to the Trash: " + describe(EEXIST) + ".");

    std::string trashedPath = trash.filesPath() + "/" + destination;
    // Device and inode come from before the rename, which keeps both because it stays on one file
    // system; restore() compares them with what it finds. The path is stored normalized, as the
    // key for later lookups.
    MoveRecord record{uid_,
                      source,
                      PrivilegedRules::normalize(trashedPath),
                      uint64_t(itemInfo.st_dev),
                      uint64_t(itemInfo.st_ino),
                      summary->digest,
                      summary->bytes,
                      summary->entries,
                      referenceSeconds(now),
                      summary->setIdModes};
    // Stored before the rename, so an item never lies in the Trash without the record a put-back
    // needs. If it can't be stored, the claimed .trashinfo goes away again.
    if (!records_.add(record)) {
        trash.removeInfo(destination);
        return PrivilegedOutcome::failure(
            "Ostrilan's helper couldn't keep its record of the move, so nothing was moved.");
    }

    // RENAME_NOREPLACE makes the kernel refuse a name that was taken since the check, so nothing
    // in the Trash is overwritten.
    if (::renameat2(parent.get(), name.c_str(), trash.filesFolder(), destination.c_str(), RENAME_NOREPLACE) !=
        0) {
        // Saved first, because the two clean-up calls can change errno before the message is made.
        int error = errno;
        records_.remove(uid_, record.trashedPath);
        trash.removeInfo(destination);
        return PrivilegedOutcome::failure("Couldn't move it to the Trash: " + describe(error) + ".");
    }

    // Give the user what was moved, through the descriptor opened before the move: the name in
    // the Trash is the user's to change from now on.
    struct stat moved {};
    // The rename went by name, so the entry that moved may not be the item opened earlier. The
    // owner changes only if device and inode match; otherwise the opened item would be given away
    // wherever it now lies.
    if (::fstatat(trash.filesFolder(), destination.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
        moved.st_dev == itemInfo.st_dev && moved.st_ino == itemInfo.st_ino)
        FileTree::changeOwner(item.get(), uid_, gid_);
    return PrivilegedOutcome{true, "Moved to the Trash.", trashedPath};
}

PrivilegedOutcome Service::restore(const UserTrash& trash, const std::string& trashedPath,
                                   const std::string& originalPath) {
    auto sourceVerdict = PrivilegedRules::restorablePaths(trashedPath, originalPath, trash.filesPath());
    if (!sourceVerdict.isOk()) return PrivilegedOutcome::failure(notMoved);
    auto destinationVerdict = PrivilegedRules::trashablePath(originalPath);
    if (!destinationVerdict.isOk()) return PrivilegedOutcome::failure(notMoved);
    std::string source = *sourceVerdict.path();
    std::string destination = *destinationVerdict.path();
    if (auto problem = PrivilegedRules::verifyOnDisk(source, true))
        return PrivilegedOutcome::failure(*problem);
    // The lstat below gives the early, readable refusal for an occupied destination; the final
    // rename enforces it again.
    if (auto problem = PrivilegedRules::verifyOnDisk(destination, false))
        return PrivilegedOutcome::failure(*problem);
    // A file system mounted inside the trashed item since it went there isn't part of it.
    if (auto mounted = MountTable::mountPointWithin(source))
        return PrivilegedOutcome::failure(holdsMount(*mounted));
    struct stat present {};
    if (::lstat(destination.c_str(), &present) == 0)
        return PrivilegedOutcome::failure("Something else is already at the original location.");

    // Only what this daemon moved, from that place, unchanged.
    auto record = records_.find(uid_, source);
    // The record must name this very destination, so an item can't go back to a place it didn't
    // come from.
    if (!record || record->originalPath != destination) return PrivilegedOutcome::failure(notRecorded);
    std::string trashedName = PrivilegedRules::splitPath(source).second;
    // The copy reads through this descriptor, so renaming the item in the Trash later doesn't
    // change which item is read.
    Descriptor item(::openat(trash.filesFolder(), trashedName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat itemInfo {};
    if (!item || ::fstat(item.get(), &itemInfo) != 0)
        return PrivilegedOutcome::failure("It's not there anymore.");
    // Catches another item put under the same name. Changed content in the same inode passes this
    // test and is caught by the digest.
    if (uint64_t(itemInfo.st_dev) != record->device || uint64_t(itemInfo.st_ino) != record->inode)
        return PrivilegedOutcome::failure(notTheSame);

    auto [parentPath, name] = PrivilegedRules::splitPath(destination);
    Descriptor parent(FolderWalk::open(parentPath));
    if (!parent) return PrivilegedOutcome::failure("Couldn't put it back: " + describe(errno) + ".");

    // The user can still change the item in the Trash, even through a file already open, so what
    // goes back is a copy made by root and checked against the record as it is written.
    std::string staging = ".ostrilan-restore-" + randomSuffix();
    FileTree::Summary limits{record->digest, record->bytes, record->entries, record->setIdModes};
    auto copied = FileTree::copy(item.get(), parent.get(), staging, limits);
    if (!copied) {
        switch (copied.error().kind) {
        case FileTree::CopyFailure::changed:
            return PrivilegedOutcome::failure(changed);
        case FileTree::CopyFailure::unsupported:
            return PrivilegedOutcome::failure("It holds something other than files, folders and links, so "
                                              "Ostrilan's helper won't put it back.");
        case FileTree::CopyFailure::failed:
            return PrivilegedOutcome::failure("Couldn't put it back: " + describe(copied.error().error) +
                                              ".");
        }
    }
    // Even a copy that finished must match the record in digest, bytes and entries; otherwise the
    // staging copy is removed and the item stays in the Trash.
    if (copied->digest != record->digest || copied->bytes != record->bytes ||
        copied->entries != record->entries) {
        FileTree::remove(parent.get(), staging);
        return PrivilegedOutcome::failure(changed);
    }
    if (::renameat2(parent.get(), staging.c_str(), parent.get(), name.c_str(), RENAME_NOREPLACE) != 0) {
        int error = errno;
        FileTree::remove(parent.get(), staging);
        return PrivilegedOutcome::failure("Couldn't put it back: " + describe(error) + ".");
    }
    ::fsync(parent.get());

    // The copy is in place; the user's item leaves the Trash with its record.
    FileTree::remove(trash.filesFolder(), trashedName);
    // Up to the rename, each refusal leaves the Trash item, its .trashinfo and the record in
    // place, so the put-back can be tried again.
    trash.removeInfo(trashedName);
    records_.remove(uid_, source);
    return PrivilegedOutcome{true, "Put back.", std::nullopt};
}

PrivilegedOutcome Service::bootout(const std::string& unit) {
    // Must come before systemctl runs; it also covers the units that would be disabled along with
    // this one through Also=.
    if (SystemUnits::isSystemsOwn(unit)) return PrivilegedOutcome::failure(systemsOwn);
    // "--" ends the options, so a unit name that begins with a dash is not read as one. "--now"
    // stops the unit as well as disabling it.
    auto result = SystemTool::run("/usr/bin/systemctl", {"disable", "--now", "--", unit}, 30);
    if (result.status == 0) return {true, "The service manager stopped and disabled it.", std::nullopt};
    // A unit that isn't there already is in the wanted state, so this counts as success. The match
    // is on English text; the tool gets no locale variables from SystemTool::run.
    if (result.output.find("does not exist") != std::string::npos ||
        result.output.find("not loaded") != std::string::npos)
        return {true, "The service manager didn't have it.", std::nullopt};
    return PrivilegedOutcome::failure("systemctl disable failed (" + std::to_string(result.status) +
                                      "): " + result.output);
}

PrivilegedOutcome Service::deleteSnapshot(const std::string& name) {
    auto date = PrivilegedRules::snapshotDate(name);
    if (!date) return PrivilegedOutcome::failure("That isn't one of Time Machine's local snapshots.");
    // The tool is given the date taken from the name, not the name itself, and has up to 600
    // seconds.
    auto result = SystemTool::run("/usr/bin/tmutil", {"deletelocalsnapshots", *date}, 600);
    if (result.status != 0)
        return PrivilegedOutcome::failure("tmutil failed (" + std::to_string(result.status) +
                                          "): " + result.output);
    return {true, result.output.empty() ? "Deleted." : result.output, std::nullopt};
}

} // namespace ostrilan
