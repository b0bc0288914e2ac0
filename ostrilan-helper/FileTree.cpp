/*
 * Walks a file tree through descriptors to digest it, copy it, change its owner or remove it.
 * summarize and copy feed the same sequence (kind, path, mode, size, contents, with names sorted)
 * to a SHA-256 hasher, so an unchanged tree of files, folders and links gives the same digest from
 * both. copy takes an earlier Summary as its limits, which caps entries and bytes and says which
 * set-id modes the copy may carry. The walks don't cross into another mount and go no deeper than
 * maxDepth; a failed copy is cleared away through the same removal that remove uses.
 */
#include "FileTree.h"

#include "OstrilanPrivileged/Descriptor.h"
#include "OstrilanPrivileged/MountBoundary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

namespace ostrilan::FileTree {

namespace {

// A null context stands for a digest that couldn't be set up: update then does nothing and hex
// gives an empty string, so callers ask valid() before they start a walk.
class Hasher {
  public:
    Hasher() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) context_.reset();
    }
    bool valid() const { return bool(context_); }
    void update(const void* data, size_t size) {
        if (context_ && size) EVP_DigestUpdate(context_.get(), data, size);
    }
    // Writes the value as eight bytes, lowest first, so the digest doesn't depend on the machine's
    // byte order: 258 becomes 2, 1 and six zeros.
    void number(uint64_t value) {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = (unsigned char)(value >> (8 * i));
        update(bytes, sizeof bytes);
    }
    // The length goes first to keep neighbouring texts apart: without it "ab" then "c" would hash
    // like "a" then "bc".
    void text(const std::string& value) {
        number(value.size());
        update(value.data(), value.size());
    }
    // Finishes the digest, so it is called once, after the last update. The 32 bytes become 64
    // characters, high half of each byte first: 0xaf gives "af".
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (!context_ || EVP_DigestFinal_ex(context_.get(), digest, &size) != 1) return {};
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned i = 0; i < size; ++i) {
            out += digits[digest[i] >> 4];
            out += digits[digest[i] & 15];
        }
        return out;
    }

  private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context_;
};

// An O_PATH descriptor opened again for reading, through the descriptor itself, so it is the
// very same item whatever has happened to its name since.
Descriptor reopen(int pathFd, int flags) {
    std::string link = "/proc/self/fd/" + std::to_string(pathFd);
    return Descriptor(::open(link.c_str(), flags | O_CLOEXEC));
}

// The same for reading a file's contents without changing its access time, which the user's apps
// screen reads as when an app was last opened.
Descriptor reopenQuietly(int pathFd) {
    Descriptor file = reopen(pathFd, O_RDONLY | O_NONBLOCK | O_NOATIME);
    // Linux refuses O_NOATIME with EPERM to a process that neither owns the file nor has the
    // privilege. Reading the file then matters more than its access time.
    if (!file && errno == EPERM) file = reopen(pathFd, O_RDONLY | O_NONBLOCK);
    return file;
}

// Whether the item of `pathFd`, as `info` describes it, lies beyond the walk's file system on
// `device`: another device, or a mount's root (a bind mount of the same one).
bool beyond(int pathFd, const struct stat& info, dev_t device) {
    if (info.st_dev != device) return true;
    struct statx marked {};
    return MountBoundary::examine(pathFd, "", AT_EMPTY_PATH, marked) && MountBoundary::isMountRoot(marked);
}

// These letters go into the digest, so changing one would stop new digests from matching recorded
// ones. 'o' covers devices, sockets and pipes.
char kindOf(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return 'd';
    if (S_ISREG(info.st_mode)) return 'f';
    if (S_ISLNK(info.st_mode)) return 'l';
    return 'o';
}

// Names in a folder, sorted by their bytes; nothing when it can't be listed.
std::optional<std::vector<std::string>> listNames(int folderFd) {
    // fdopendir takes over the descriptor it is given and closedir closes it, while the callers
    // still need theirs to open the children. The copy shares its read position, so each folder is
    // listed once per open.
    int copy = ::dup(folderFd);
    if (copy < 0) return std::nullopt;
    DIR* folder = ::fdopendir(copy);
    if (!folder) {
        ::close(copy);
        return std::nullopt;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and errno alone tells them apart. It
    // is cleared again after each entry because the work on the name may set it.
    errno = 0;
    while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    bool failed = errno != 0;
    ::closedir(folder);
    if (failed) return std::nullopt;
    // readdir promises no order; without sorting, the same tree could give two different digests.
    std::sort(names.begin(), names.end());
    return names;
}

// readlinkat doesn't say when it cuts a target short, so a result that fills the buffer is read
// again into one twice the size. From 4096 bytes the buffer can double up to 2 MiB; a target that
// fills even that gives nothing.
std::optional<std::string> linkTarget(int pathFd) {
    std::vector<char> buffer(4096);
    while (true) {
        ssize_t n = ::readlinkat(pathFd, "", buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (size_t(n) < buffer.size()) return std::string(buffer.data(), size_t(n));
        if (buffer.size() > (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

// What every item contributes before its contents: kind, path below the top, mode and size.
void hashHeader(Hasher& hasher, char kind, const std::string& relative, const struct stat& info,
                uint64_t size) {
    hasher.update(&kind, 1);
    hasher.text(relative);
    // The set-id bits stay out so that a copy made without them still has the digest of its
    // source: 04755 and 0755 both go in as 0755. They are recorded in setIdModes instead.
    hasher.number(uint64_t(info.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID)));
    hasher.number(size);
}

// Shared by the whole recursion of one summarize call. bytes adds up the contents of regular
// files, while entries counts items of each kind, the top one included.
struct Walk {
    Hasher hasher;
    dev_t device = 0;
    int64_t bytes = 0;
    int64_t entries = 0;
    std::vector<std::pair<std::string, uint32_t>> setIdModes;
};

// Dropped from a copy by default: copies belong to root, so a program that kept its set-user-id
// bit would run as root.
constexpr mode_t setIdBits = S_ISUID | S_ISGID;

// The mode a copy gets: the item's own without set-id bits, unless the record holds them for it.
mode_t copiedMode(const struct stat& info, const std::string& relative, const Summary& limits) {
    // Both the path and the remaining bits must match the record. With 04755 recorded, an item
    // that is now 0755 is copied as 04755, but one that is now 0700 stays 0700.
    mode_t mode = info.st_mode & 07777 & ~setIdBits;
    for (const auto& [path, recorded] : limits.setIdModes)
        if (path == relative && (mode_t(recorded) & 07777 & ~setIdBits) == mode)
            return mode_t(recorded) & 07777;
    return mode;
}

// Returns nothing on success, or the problem that ends the whole walk. `info` must come from
// `pathFd` itself, since the size it gives is hashed before the contents and then checked against
// them.
std::optional<std::string> summarizeItem(Walk& walk, int pathFd, const struct stat& info,
                                         const std::string& relative, int depth) {
    ++walk.entries;
    if (beyond(pathFd, info, walk.device)) return std::string(holdsMount);
    if (info.st_mode & setIdBits) walk.setIdModes.emplace_back(relative, uint32_t(info.st_mode & 07777));
    char kind = kindOf(info);
    switch (kind) {
    case 'f': {
        hashHeader(walk.hasher, kind, relative, info, uint64_t(info.st_size));
        Descriptor file = reopenQuietly(pathFd);
        if (!file) return "a file can't be read";
        char buffer[65536];
        int64_t total = 0;
        while (true) {
            ssize_t n = ::read(file.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return "a file can't be read";
            if (n == 0) break;
            total += n;
            // Stops at the first surplus block, so a file that keeps growing can't hold the walk.
            // One that shrank is caught after the loop.
            if (total > info.st_size) return "a file changed while it was read";
            walk.hasher.update(buffer, size_t(n));
        }
        if (total != info.st_size) return "a file changed while it was read";
        walk.bytes += total;
        return std::nullopt;
    }
    case 'l': {
        auto target = linkTarget(pathFd);
        if (!target) return "a link can't be read";
        hashHeader(walk.hasher, kind, relative, info, target->size());
        walk.hasher.update(target->data(), target->size());
        return std::nullopt;
    }
    case 'd': {
        hashHeader(walk.hasher, kind, relative, info, 0);
        // The top item has depth 0. A folder at maxDepth is refused even when it is empty, while a
        // file or link at that depth is accepted.
        if (depth >= maxDepth) return "its folders go too deep";
        Descriptor folder = reopen(pathFd, O_RDONLY | O_DIRECTORY);
        if (!folder) return "a folder can't be read";
        auto names = listNames(folder.get());
        if (!names) return "a folder can't be read";
        for (const auto& name : *names) {
            // O_PATH gets hold of the item without opening a device or waiting on a pipe, and
            // O_NOFOLLOW gets a link itself. The checks and the later read then concern one and
            // the same item.
            Descriptor child(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat childInfo {};
            if (!child || ::fstat(child.get(), &childInfo) != 0) return "a folder changed while it was read";
            if (auto problem = summarizeItem(walk, child.get(), childInfo, relative + "/" + name, depth + 1))
                return problem;
        }
        return std::nullopt;
    }
    default: {
        hashHeader(walk.hasher, kind, relative, info, 0);
        // The letter 'o' is shared, so the type bits tell a pipe from a socket, and the device
        // number one device from another.
        walk.hasher.number(uint64_t(info.st_mode & S_IFMT));
        walk.hasher.number(uint64_t(info.st_rdev));
        return std::nullopt;
    }
    }
}

// Does what it can and reports nothing: a folder that can't be read or a child that has gone is
// passed over. Contents come before their folder, so the new owner gets a folder after the items
// in it have been handled.
void changeOwnerItem(int pathFd, const struct stat& info, dev_t device, uid_t uid, gid_t gid, int depth) {
    if (beyond(pathFd, info, device)) return;
    if (S_ISDIR(info.st_mode) && depth < maxDepth) {
        Descriptor folder = reopen(pathFd, O_RDONLY | O_DIRECTORY);
        if (folder) {
            if (auto names = listNames(folder.get())) {
                for (const auto& name : *names) {
                    Descriptor child(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
                    struct stat childInfo {};
                    if (!child || ::fstat(child.get(), &childInfo) != 0) continue;
                    changeOwnerItem(child.get(), childInfo, device, uid, gid, depth + 1);
                }
            }
        }
    }
    // A file with several hard links is one item under several names, some perhaps outside this
    // tree, so its owner is left alone. Folders are exempt because their link count can include
    // their subfolders.
    if (!S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode) && info.st_nlink > 1) return;
    // Through the descriptor: the link itself, never what it points at.
    ::fchownat(pathFd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
}

// `limits` is the Summary the source is held to, and `device` is the source's file system, not the
// target's.
struct CopyWalk {
    Hasher hasher;
    dev_t device = 0;
    int64_t bytes = 0;
    int64_t entries = 0;
    Summary limits;
};

std::optional<CopyError> failure(CopyFailure kind, int error = 0) {
    return CopyError{kind, error};
}

// Must follow the last write to a file and the last child made in a folder, since both set a new
// modification time. A failure here doesn't fail the copy.
void applyTimes(int fd, const struct stat& info) {
    timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(fd, times);
}

// Hashes in the same order as summarizeItem; a change to one needs the same change in the other,
// or equal trees would get different digests. On failure it leaves the partial copy in place for
// copy to remove.
std::optional<CopyError> copyItem(CopyWalk& walk, int pathFd, const struct stat& info, int parentFd,
                                  const std::string& name, const std::string& relative, int depth) {
    if (++walk.entries > walk.limits.entries) return failure(CopyFailure::changed);
    if (beyond(pathFd, info, walk.device)) return failure(CopyFailure::unsupported);
    char kind = kindOf(info);
    switch (kind) {
    case 'f': {
        hashHeader(walk.hasher, kind, relative, info, uint64_t(info.st_size));
        // Checked before the target is created: with a limit of 100 bytes and 80 already copied, a
        // file of 30 counts as changed.
        if (walk.bytes + info.st_size > walk.limits.bytes) return failure(CopyFailure::changed);
        Descriptor source = reopenQuietly(pathFd);
        if (!source) return failure(CopyFailure::failed, errno);
        // O_EXCL makes this fail if the name already exists, and 0600 keeps other users out until
        // the final mode is set.
        Descriptor target(
            ::openat(parentFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target) return failure(CopyFailure::failed, errno);
        if (::fchown(target.get(), 0, 0) != 0) return failure(CopyFailure::failed, errno);
        char buffer[65536];
        int64_t total = 0;
        while (true) {
            ssize_t n = ::read(source.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failure(CopyFailure::failed, errno);
            if (n == 0) break;
            total += n;
            if (total > info.st_size) return failure(CopyFailure::changed);
            walk.hasher.update(buffer, size_t(n));
            // write may take just part of the block, so the rest is offered again.
            for (ssize_t written = 0; written < n;) {
                ssize_t w = ::write(target.get(), buffer + written, size_t(n - written));
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) return failure(CopyFailure::failed, errno);
                written += w;
            }
        }
        if (total != info.st_size) return failure(CopyFailure::changed);
        walk.bytes += total;
        // Comes after fchown and the writes, either of which can clear set-id bits on Linux.
        if (::fchmod(target.get(), copiedMode(info, relative, walk.limits)) != 0)
            return failure(CopyFailure::failed, errno);
        applyTimes(target.get(), info);
        // Some write errors show up first when the data is forced to disk, so success isn't
        // reported before that.
        if (::fsync(target.get()) != 0) return failure(CopyFailure::failed, errno);
        return std::nullopt;
    }
    case 'l': {
        auto target = linkTarget(pathFd);
        if (!target) return failure(CopyFailure::failed, errno);
        hashHeader(walk.hasher, kind, relative, info, target->size());
        walk.hasher.update(target->data(), target->size());
        if (::symlinkat(target->c_str(), parentFd, name.c_str()) != 0)
            return failure(CopyFailure::failed, errno);
        // Changes the link itself. A link's mode and times aren't carried over.
        if (::fchownat(parentFd, name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW) != 0)
            return failure(CopyFailure::failed, errno);
        return std::nullopt;
    }
    case 'd': {
        hashHeader(walk.hasher, kind, relative, info, 0);
        if (depth >= maxDepth) return failure(CopyFailure::unsupported);
        Descriptor source = reopen(pathFd, O_RDONLY | O_DIRECTORY);
        if (!source) return failure(CopyFailure::failed, errno);
        auto names = listNames(source.get());
        // Falls back to EIO so that a failed listing isn't reported with 0 as its error.
        if (!names) return failure(CopyFailure::failed, errno ? errno : EIO);
        if (::mkdirat(parentFd, name.c_str(), 0700) != 0) return failure(CopyFailure::failed, errno);
        // Children are created relative to this descriptor, so they land in this folder even if
        // its name is changed meanwhile.
        Descriptor target(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!target) return failure(CopyFailure::failed, errno);
        if (::fchown(target.get(), 0, 0) != 0) return failure(CopyFailure::failed, errno);
        for (const auto& childName : *names) {
            Descriptor child(::openat(source.get(), childName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat childInfo {};
            if (!child || ::fstat(child.get(), &childInfo) != 0) return failure(CopyFailure::changed);
            if (auto problem = copyItem(walk, child.get(), childInfo, target.get(), childName,
                                        relative + "/" + childName, depth + 1))
                return problem;
        }
        // The mode last, so the folder stays root's alone while it is filled.
        if (::fchmod(target.get(), copiedMode(info, relative, walk.limits)) != 0)
            return failure(CopyFailure::failed, errno);
        applyTimes(target.get(), info);
        return std::nullopt;
    }
    // summarizeItem accepts these kinds, so a tree can have a Summary and still be refused here.
    default:
        return failure(CopyFailure::unsupported);
    }
}

// Reports nothing. An item that stays, such as a mount or a folder at maxDepth, keeps its parent
// folders too, because AT_REMOVEDIR removes a folder only when it is empty.
void removeItem(int parentFd, const std::string& name, dev_t device, int depth) {
    Descriptor item(::openat(parentFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!item || ::fstat(item.get(), &info) != 0) return;
    if (beyond(item.get(), info, device)) return;
    if (S_ISDIR(info.st_mode)) {
        if (depth >= maxDepth) return;
        Descriptor folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) return;
        if (auto names = listNames(folder.get()))
            for (const auto& child : *names)
                removeItem(folder.get(), child, device, depth + 1);
        ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
    } else {
        ::unlinkat(parentFd, name.c_str(), 0);
    }
}

} // namespace

// The top item's device sets the boundary for the walk. The top is tested as well, so an item that
// is itself a mount's root is refused. A problem anywhere gives no partial result.
std::expected<Summary, std::string> summarize(int itemFd) {
    Walk walk;
    if (!walk.hasher.valid()) return std::unexpected(std::string("the digest can't be computed"));
    struct stat info {};
    if (::fstat(itemFd, &info) != 0) return std::unexpected(std::string("it can't be read"));
    walk.device = info.st_dev;
    if (auto problem = summarizeItem(walk, itemFd, info, "", 0)) return std::unexpected(*problem);
    return Summary{walk.hasher.hex(), walk.bytes, walk.entries, std::move(walk.setIdModes)};
}

void changeOwner(int itemFd, uid_t uid, gid_t gid) {
    struct stat info {};
    if (::fstat(itemFd, &info) != 0) return;
    changeOwnerItem(itemFd, info, info.st_dev, uid, gid, 0);
}

// Changes in number or size are caught against `limits`, but the digests aren't compared here; a
// change that keeps the size shows in the returned digest.
std::expected<Summary, CopyError> copy(int itemFd, int parentFd, const std::string& name,
                                       const Summary& limits) {
    CopyWalk walk;
    walk.limits = limits;
    if (!walk.hasher.valid()) return std::unexpected(CopyError{CopyFailure::failed, ENOMEM});
    struct stat info {};
    if (::fstat(itemFd, &info) != 0) return std::unexpected(CopyError{CopyFailure::failed, errno});
    walk.device = info.st_dev;
    // Only what this copy created may be removed when it fails.
    struct stat existing {};
    if (::fstatat(parentFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return std::unexpected(CopyError{CopyFailure::failed, EEXIST});
    if (auto problem = copyItem(walk, itemFd, info, parentFd, name, "", 0)) {
        struct stat parentInfo {};
        // The boundary for removal is the parent's file system, where the copy was made, which may
        // differ from the source's.
        if (::fstat(parentFd, &parentInfo) == 0) removeItem(parentFd, name, parentInfo.st_dev, 0);
        return std::unexpected(*problem);
    }
    return Summary{walk.hasher.hex(), walk.bytes, walk.entries, {}};
}

// Gives no result, so a caller that must know whether the item is gone has to look.
void remove(int parentFd, const std::string& name) {
    struct stat parentInfo {};
    if (::fstat(parentFd, &parentInfo) != 0) return;
    removeItem(parentFd, name, parentInfo.st_dev, 0);
}

} // namespace ostrilan::FileTree
