/*
 * Saves files so that a reader of the path sees either the old contents or the complete new ones,
 * and reads whole files up to a limit. A save fills a temporary file beside the target, sets its
 * mode, flushes and closes it, and only then renames it over the target. The first failing step is
 * remembered in a variable that makes the later steps skip, so cleanup and the error text sit in
 * one place.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ostrilan::AtomicFile {
namespace {

std::string failure(const std::string& path, const char* step, int error) {
    return "Ostrilan could not save \u201c" + path + "\u201d (" + step + ": " + std::strerror(error) +
           "). Check that its folder exists and is writable, and that the disk has free space.";
}

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".", the current folder.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One call may write only part of the data, so the loop goes on with the rest; a call interrupted
// by a signal is repeated.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(size_t(written));
    }
    return true;
}

} // namespace

std::expected<void, std::string> write(const std::string& path, std::string_view contents, unsigned mode) {
    bool given = false;
    return write(
        path,
        [&]() -> std::string_view {
            // The second call returns an empty piece, which ends the write. Empty contents end it
            // at once and save an empty file.
            if (given) return {};
            given = true;
            return contents;
        },
        mode);
}

std::expected<void, std::string> write(const std::string& path, const std::function<std::string_view()>& next,
                                       unsigned mode, int* written) {
    // Set before any return, so the caller finds -1 after every failure.
    if (written) *written = -1;
    if (path.empty() || path.back() == '/') return std::unexpected(failure(path, "name", EISDIR));
    const std::string folder = folderOf(path);
    // "/a/x.json" gives "/a/.x.json.XXXXXX". It must be the same folder because rename can't cross
    // file systems.
    std::string pattern = folder + "/." + nameOf(path) + ".XXXXXX";
    // mkostemp replaces the X's in place, so it needs a writable buffer ending in a null
    // character.
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');

    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(failure(path, "create temporary file", errno));

    const char* step = nullptr;
    try {
        for (std::string_view piece = next(); !piece.empty(); piece = next())
            if (!writeAll(fd, piece)) {
                step = "write";
                break;
            }
    } catch (...) {
        ::close(fd);
        ::unlink(temp.data());
        throw;
    }
    // mkostemp creates the file for its owner only; fchmod then sets the exact mode, which the
    // umask doesn't reduce.
    if (!step && fchmod(fd, mode & 07777) != 0)
        step = "set permissions";
    else if (!step && fsync(fd) != 0)
        step = "flush";
    // errno still belongs to the failed step here; the calls below could overwrite it.
    int error = step ? errno : 0;
    struct stat made {};
    // Device and inode identify this file, so the reopened one can be compared with it after the
    // rename.
    const bool stamped = !step && written && ::fstat(fd, &made) == 0;
    if (::close(fd) != 0 && !step) {
        step = "close";
        error = errno;
    }
    if (!step && std::rename(temp.data(), path.c_str()) != 0) {
        step = "rename";
        error = errno;
    }
    if (step) {
        ::unlink(temp.data());
        return std::unexpected(failure(path, step, error));
    }

    // The new contents are in place now; a folder that cannot be flushed (some file systems refuse)
    // only weakens durability across a crash, so it is not reported as a failed save.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    if (stamped) {
        // Another process may have replaced the path since the rename; then the identities differ
        // and the descriptor is closed, leaving -1.
        const int again = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat now {};
        if (again >= 0 && ::fstat(again, &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
            *written = again;
        else if (again >= 0)
            ::close(again);
    }
    return {};
}

std::optional<std::string> read(const std::string& path, size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // Opening a directory for reading succeeds, so it has to be ruled out here. A size already
    // over the limit is refused before anything is read.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) ||
        (info.st_size > 0 && uint64_t(info.st_size) > limit)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    data.reserve(size_t(info.st_size > 0 ? info.st_size : 0));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        // The size may grow after fstat (or be unknown, as for /proc files).
        if (data.size() + size_t(got) > limit) {
            ::close(fd);
            return std::nullopt;
        }
        data.append(buffer, size_t(got));
    }
    ::close(fd);
    return data;
}

} // namespace ostrilan::AtomicFile
