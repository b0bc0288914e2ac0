#include "platform/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "OstrilanPrivileged/Descriptor.h"
#include "OstrilanPrivileged/FolderWalk.h"
#include "OstrilanPrivileged/PrivilegedRules.h"
#include "OstrilanPrivileged/TrashLayout.h"
#include "platform/Mounts.h"
#include "platform/UserFolders.h"

namespace ostrilan::platform::Trash {

namespace {

constexpr const char* infoSuffix = ".trashinfo";
constexpr size_t nameMax = 255;

Error failure(int code) {
    return Error{code, std::strerror(code), {}};
}

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Error failure(int code, std::string trash) {
    return Error{code, std::strerror(code), std::move(trash)};
}

// A folder this user owns, made with mode 0700 when missing; a link or another owner's folder fails,
// naming the folder.
std::expected<void, Error> ensureOwnFolder(const std::string& path) {
    struct stat info {};
    // Looked at first: a move after the first finds the folder there.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return std::unexpected(failure(errno, path));
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(failure(errno, path));
        if (::lstat(path.c_str(), &info) != 0) return std::unexpected(failure(errno, path));
    }
    if (!S_ISDIR(info.st_mode)) return std::unexpected(failure(ENOTDIR, path));
    if (info.st_uid != ::geteuid()) return std::unexpected(Error{EACCES, "Owned by another user", path});
    return {};
}

std::expected<void, Error> ensureTrashFolders(const std::string& trash) {
    auto made = ensureOwnFolder(trash);
    if (made) made = ensureOwnFolder(trash + "/files");
    if (made) made = ensureOwnFolder(trash + "/info");
    return made;
}

struct Target {
    std::string trash;  // the Trash folder holding files/ and info/
    std::string topDir; // the mount point for a top-directory Trash, empty for the home Trash
};

std::string uidText() {
    return std::to_string(::geteuid());
}

// The home Trash as the last move found it: made, this user's, on the data folder's device. Each
// move still opens its folders without links and checks their owner and device; one that finds
// them changed looks again from the start.
struct SeenHomeTrash {
    std::string trash;
    dev_t device = 0;
};
std::mutex seenLock;
std::optional<SeenHomeTrash> seenHomeTrash;

// Forgets the home Trash seen; true when one was.
bool forgetHomeTrash() {
    std::lock_guard hold(seenLock);
    bool was = seenHomeTrash.has_value();
    seenHomeTrash.reset();
    return was;
}

// The Trash on the item's own file system: the home Trash when the data folder lies there (and it
// may be used), else the top directory of the item's mount.
std::expected<Target, Error> targetFor(const std::string& path, dev_t device, bool homeAllowed) {
    const std::string home = homeTrash();
    if (homeAllowed) {
        std::lock_guard hold(seenLock);
        if (seenHomeTrash && seenHomeTrash->trash == home && seenHomeTrash->device == device)
            return Target{home, ""};
    }
    struct stat info {};
    std::string dataFolder = parentOf(home);
    if (::stat(dataFolder.c_str(), &info) != 0) {
        std::error_code ignored;
        std::filesystem::create_directories(dataFolder, ignored);
        if (::stat(dataFolder.c_str(), &info) != 0) info.st_dev = ~device; // not the home Trash
    }
    if (homeAllowed && info.st_dev == device) {
        if (auto made = ensureTrashFolders(home); !made) return std::unexpected(made.error());
        std::lock_guard hold(seenLock);
        seenHomeTrash = SeenHomeTrash{home, device};
        return Target{home, ""};
    }
    char* real = ::realpath(parentOf(path).c_str(), nullptr);
    if (!real) return std::unexpected(failure(errno));
    std::string parent = real;
    std::free(real);
    auto mount = mountHolding(parent);
    if (!mount) return std::unexpected(failure(EXDEV));
    const std::string topDir = mount->mountPoint;
    const std::string shared = PrivilegedRules::joinPath(topDir, TrashLayout::sharedFolder);
    struct stat sharedInfo {};
    if (::lstat(shared.c_str(), &sharedInfo) == 0 && TrashLayout::isUsableSharedFolder(sharedInfo)) {
        std::string own = shared + "/" + uidText();
        if (ensureTrashFolders(own)) return Target{own, topDir};
    }
    std::string own = PrivilegedRules::joinPath(topDir, TrashLayout::ownFolder(::geteuid()));
    if (auto made = ensureTrashFolders(own); !made) return std::unexpected(made.error());
    return Target{own, topDir};
}

// `name` with every byte that does not start or continue a valid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(const std::string& name) {
    std::string out;
    size_t i = 0;
    while (i < name.size()) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool valid = length > 0 && i + length <= name.size();
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
        if (valid && length > 1) {
            uint32_t point = c & (0x7F >> length);
            for (size_t k = 1; k < length; ++k)
                point = (point << 6) | (static_cast<unsigned char>(name[i + k]) & 0x3F);
            static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = point >= least[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
        }
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(name, i, length);
        i += length;
    }
    return out;
}

// The n-th name tried for `name`: the name itself, then "stem.n.ext" (or "name.n"), cut so that the
// record's name still fits the file system's limit.
std::string candidateName(const std::string& name, int n) {
    std::string stem = name, extension;
    auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    std::string counter = n == 1 ? "" : "." + std::to_string(n);
    size_t room = nameMax - std::strlen(infoSuffix);
    if (stem.size() + counter.size() + extension.size() > room) {
        if (extension.size() + counter.size() + 1 > room) extension.clear();
        stem.resize(room - counter.size() - extension.size());
    }
    return stem + counter + extension;
}

} // namespace

std::string encodeInfoPath(const std::string& path) {
    return TrashLayout::encodeInfoPath(path);
}

std::optional<std::string> decodeInfoPath(const std::string& text) {
    return TrashLayout::decodeInfoPath(text);
}

namespace {

// A Trash's files/ and info/ folders, open. Kept from one move to the next: each move looks at both
// paths again without following a link and uses the open folders only while the paths still name
// them, both this user's and writable by them; anything else opens them afresh with every check.
struct OpenFolders {
    std::string trash;
    Descriptor files, info;
    struct stat filesInfo {};
    struct stat infoInfo {};
    dev_t device = 0;
};
std::mutex openLock;
std::shared_ptr<const OpenFolders> lastOpen;

bool sameFolder(const struct stat& now, const struct stat& seen) {
    return S_ISDIR(now.st_mode) && now.st_dev == seen.st_dev && now.st_ino == seen.st_ino &&
           now.st_uid == seen.st_uid && now.st_mode == seen.st_mode;
}

std::expected<std::shared_ptr<const OpenFolders>, Error>
openFolders(const std::string& trash, const std::string& filesPath, const std::string& infoPath,
            const std::shared_ptr<const OpenFolders>& checkedInPass) {
    // The pass checked these already: no look at their paths for every item.
    if (checkedInPass && checkedInPass->trash == trash) return checkedInPass;
    std::shared_ptr<const OpenFolders> seen;
    {
        std::lock_guard hold(openLock);
        seen = lastOpen;
    }
    if (seen && seen->trash == trash) {
        struct stat files {
        }, info{};
        // The owner and mode as they were when the folders were opened and checked: the owner's own
        // permission bits decide what the owner may do there.
        if (::lstat(filesPath.c_str(), &files) == 0 && sameFolder(files, seen->filesInfo) &&
            ::lstat(infoPath.c_str(), &info) == 0 && sameFolder(info, seen->infoInfo) &&
            files.st_uid == ::geteuid())
            return seen;
    }
    auto made = std::make_shared<OpenFolders>();
    made->trash = trash;
    made->files = Descriptor(::open(filesPath.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_RDONLY));
    if (!made->files) return std::unexpected(failure(errno, filesPath));
    made->info = Descriptor(::open(infoPath.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_RDONLY));
    if (!made->info) return std::unexpected(failure(errno, infoPath));
    if (::fstat(made->files.get(), &made->filesInfo) != 0) return std::unexpected(failure(errno, filesPath));
    if (::fstat(made->info.get(), &made->infoInfo) != 0) return std::unexpected(failure(errno, infoPath));
    const uid_t self = ::geteuid();
    for (const auto& [stamp, folderPath] :
         {std::pair{&made->filesInfo, &filesPath}, {&made->infoInfo, &infoPath}})
        if (stamp->st_uid != self)
            return std::unexpected(Error{EACCES, "Owned by another user", *folderPath});
    made->device = made->filesInfo.st_dev;
    return made;
}

// Folders not kept from an earlier move are checked here, after the device: the Trash's failure when
// this user can't write to them, else kept for the next move.
std::expected<void, Error> checkAndKeep(const std::shared_ptr<const OpenFolders>& folders,
                                        const std::string& filesPath, const std::string& infoPath) {
    {
        std::lock_guard hold(openLock);
        if (lastOpen == folders) return {};
    }
    // A Trash that can't take the item is the Trash's failure, not the item's.
    for (const auto& [folder, folderPath] :
         {std::pair{folders->files.get(), &filesPath}, {folders->info.get(), &infoPath}})
        if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
            return std::unexpected(failure(errno, *folderPath));
    // Kept only when the owner's bits alone let the owner in, so a later move may skip the check.
    constexpr mode_t ownerMay = S_IWUSR | S_IXUSR;
    if ((folders->filesInfo.st_mode & ownerMay) == ownerMay &&
        (folders->infoInfo.st_mode & ownerMay) == ownerMay) {
        std::lock_guard hold(openLock);
        lastOpen = folders;
    }
    return {};
}

void forgetOpenFolders() {
    std::lock_guard hold(openLock);
    lastOpen.reset();
}

} // namespace

// The folders a pass checked, kept in the pass.
struct PassFolders {
    static std::shared_ptr<const OpenFolders> get(const Pass* pass) {
        return pass ? std::static_pointer_cast<const OpenFolders>(pass->folders_) : nullptr;
    }
    static void set(Pass* pass, std::shared_ptr<const OpenFolders> folders) {
        if (pass) pass->folders_ = std::move(folders);
    }
};

Pass::Pass() = default;
Pass::~Pass() = default;

namespace {

// Moves `name` inside the open folder `parent` (the item at `path`, on `device`) into the Trash
// `target`.
std::expected<std::string, Error> moveInto(const std::expected<Target, Error>& target, int parent,
                                           const std::string& name, const std::string& path, dev_t device,
                                           const std::function<bool(const std::string&)>& beforeMove,
                                           Pass* pass, struct statx* landed) {
    if (!target) return std::unexpected(target.error());

    const std::string filesPath = target->trash + "/files";
    const std::string infoPath = target->trash + "/info";
    auto folders = openFolders(target->trash, filesPath, infoPath, PassFolders::get(pass));
    if (!folders) return std::unexpected(folders.error());
    const int filesFolder = (*folders)->files.get();
    const int infoFolder = (*folders)->info.get();
    // Renaming never crosses file systems; a Trash elsewhere would need a copy, which we never make.
    if ((*folders)->device != device) return std::unexpected(failure(EXDEV, target->trash));
    if (auto usable = checkAndKeep(*folders, filesPath, infoPath); !usable)
        return std::unexpected(usable.error());
    PassFolders::set(pass, *folders);
    // Whatever fails from here on looks at the Trash afresh, in the pass too.
    auto forgetFolders = [pass] {
        forgetOpenFolders();
        PassFolders::set(pass, nullptr);
    };

    const std::string record =
        TrashLayout::infoRecord(path, target->topDir, std::chrono::system_clock::now());

    const std::string trashName = validUtf8(name);
    for (int n = 1; n < 100000; ++n) {
        std::string candidate = candidateName(trashName, n);
        std::string recordName = candidate + infoSuffix;
        // The record claims the name first; a name with a record or an item already is skipped.
        int fd = ::openat(infoFolder, recordName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            int error = errno;
            forgetFolders();
            return std::unexpected(failure(error, infoPath));
        }
        bool written = writeAll(fd, record);
        int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlinkat(infoFolder, recordName.c_str(), 0);
            return std::unexpected(failure(writeError, infoPath));
        }
        if (beforeMove && !beforeMove(filesPath + "/" + candidate)) {
            ::unlinkat(infoFolder, recordName.c_str(), 0);
            return std::unexpected(failure(ECANCELED));
        }
        // Relative to the folder opened without links: the item the checks saw, wherever its
        // folders' names point now.
        if (::renameat2(parent, name.c_str(), filesFolder, candidate.c_str(), RENAME_NOREPLACE) != 0) {
            int error = errno;
            ::unlinkat(infoFolder, recordName.c_str(), 0);
            if (error == EEXIST) continue;
            forgetFolders();
            // The folders were checked when opened, not at every move: a files folder that can no
            // longer take anything is still the Trash's failure.
            if ((error == EACCES || error == EPERM || error == EROFS) &&
                ::faccessat(filesFolder, ".", W_OK | X_OK, AT_EACCESS) != 0)
                return std::unexpected(failure(errno, filesPath));
            return std::unexpected(failure(error));
        }
        if (landed && ::statx(filesFolder, candidate.c_str(), AT_SYMLINK_NOFOLLOW,
                              STATX_BASIC_STATS | STATX_BTIME, landed) != 0)
            landed->stx_mask = 0;
        return filesPath + "/" + candidate;
    }
    return std::unexpected(failure(EEXIST));
}

} // namespace

std::expected<std::string, Error> moveToTrash(const std::string& path,
                                              const std::function<bool(const std::string&)>& beforeMove) {
    if (path.empty() || path.front() != '/') return std::unexpected(failure(EINVAL));
    auto [parentPath, name] = PrivilegedRules::splitPath(path);
    if (name.empty() || name == "/" || name == "." || name == "..") return std::unexpected(failure(EINVAL));
    Descriptor parent = FolderWalk::open(parentPath, O_PATH);
    if (!parent) return std::unexpected(failure(errno));
    struct stat item {};
    if (::fstatat(parent.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(failure(errno));
    return moveToTrash(parent.get(), name, path, item.st_dev, beforeMove, nullptr);
}

std::expected<std::string, Error> moveToTrash(int parent, const std::string& name, const std::string& path,
                                              dev_t device,
                                              const std::function<bool(const std::string&)>& beforeMove,
                                              Pass* pass, struct statx* landed) {
    if (path.empty() || path.front() != '/' || name.empty() || name == "." || name == ".." ||
        name.find('/') != std::string::npos)
        return std::unexpected(failure(EINVAL));
    auto moved =
        moveInto(targetFor(path, device, true), parent, name, path, device, beforeMove, pass, landed);
    // A Trash that failed before anything was written or moved is looked at afresh once.
    if (!moved && !moved.error().trash.empty() && moved.error().code != ECANCELED && forgetHomeTrash())
        moved = moveInto(targetFor(path, device, true), parent, name, path, device, beforeMove, pass, landed);
    // The same file system reached through another mount (a bind mount): its own top directory.
    if (!moved && moved.error().code == EXDEV)
        moved =
            moveInto(targetFor(path, device, false), parent, name, path, device, beforeMove, pass, landed);
    return moved;
}

std::expected<void, Error> putBack(const std::string& trashedPath, const std::string& originalPath) {
    if (trashedPath.empty() || trashedPath.front() != '/' || originalPath.empty() ||
        originalPath.front() != '/')
        return std::unexpected(failure(EINVAL));
    auto [folderPath, trashedName] = PrivilegedRules::splitPath(trashedPath);
    auto [parentPath, name] = PrivilegedRules::splitPath(originalPath);
    if (name.empty() || name == "/" || name == "." || name == "..") return std::unexpected(failure(EINVAL));
    // The Trash's files folder is opened as the move opened it; the place the item goes back to is
    // walked without links, so a folder swapped for a link can't take it elsewhere.
    Descriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return std::unexpected(failure(errno));
    Descriptor parent = FolderWalk::open(parentPath, O_PATH);
    if (!parent) return std::unexpected(failure(errno));
    if (::renameat2(folder.get(), trashedName.c_str(), parent.get(), name.c_str(), RENAME_NOREPLACE) != 0)
        return std::unexpected(failure(errno));
    if (lastComponent(folderPath) == "files") {
        std::string record = parentOf(folderPath) + "/info/" + trashedName + infoSuffix;
        ::unlink(record.c_str());
    }
    return {};
}

std::optional<std::string> recordedPath(const std::string& trashedPath) {
    std::string files = parentOf(trashedPath);
    if (lastComponent(files) != "files") return std::nullopt;
    std::string trash = parentOf(files);
    std::ifstream in(trash + "/info/" + lastComponent(trashedPath) + infoSuffix);
    if (!in) return std::nullopt;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("Path=")) continue;
        auto path = decodeInfoPath(line.substr(5));
        if (!path || path->empty()) return std::nullopt;
        if (path->front() == '/') return path;
        // Relative to the top directory, or for the home Trash to the data folder holding it.
        std::string top = TrashLayout::topDirectoryOf(files, ::geteuid()).value_or(parentOf(trash));
        return PrivilegedRules::joinPath(top, *path);
    }
    return std::nullopt;
}

std::vector<std::string> filesFolders(const std::string& mountTable) {
    std::vector<std::string> folders{homeTrash() + "/files"};
    std::set<std::string> seen{folders.front()};
    const std::string uid = uidText();
    for (const MountEntry& mount : readMounts(mountTable)) {
        for (const std::string& folder :
             {PrivilegedRules::joinPath(mount.mountPoint,
                                        std::string(TrashLayout::sharedFolder) + "/" + uid + "/files"),
              PrivilegedRules::joinPath(mount.mountPoint, TrashLayout::ownFolder(::geteuid()) + "/files")})
            if (seen.insert(folder).second) folders.push_back(folder);
    }
    return folders;
}

bool isInTrash(const std::string& path, const std::string& mountTable) {
    for (const std::string& folder : filesFolders(mountTable))
        if (path.size() > folder.size() + 1 && path.starts_with(folder + "/")) return true;
    return false;
}

} // namespace ostrilan::platform::Trash
