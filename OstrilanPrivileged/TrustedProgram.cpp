/*
 * Decides whether a program file can be changed or replaced by anyone but root. problem() checks
 * each folder from "/" down to the file's parent, then the file itself, and returns the first
 * fault it finds as a sentence. pathFromTrustText() only extracts a path, without looking at the
 * disk.
 */
#include "OstrilanPrivileged/TrustedProgram.h"

#include <sys/stat.h>

namespace ostrilan::TrustedProgram {

namespace {

std::optional<std::string> ownershipProblem(const struct stat& info, const std::string& what) {
    // Ownership matters even when the mode bits forbid writing, since an owner can change the
    // mode.
    if (info.st_uid != 0) return what + " isn't owned by root";
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return what + " can be changed by others";
    return std::nullopt;
}

} // namespace

std::optional<std::string> problem(const std::string& path) {
    if (!path.starts_with("/") || path.size() < 2 || path.back() == '/' ||
        path.find('\0') != std::string::npos)
        return "the path " + path + " isn't an absolute path of a file";
    // Walk from the root down; once a folder is known to be root's alone, nobody else can swap
    // what is below it, so the checks further down stay true.
    std::string current;
    size_t start = 1;
    while (true) {
        // For "/opt/x/prog" the rounds check "/", "/opt" and "/opt/x"; "prog" is appended last and
        // leaves the loop before being tested as a folder.
        std::string folder = current.empty() ? "/" : current;
        struct stat info {};
        // lstat doesn't follow a final link, so a linked folder fails the directory test below.
        if (::lstat(folder.c_str(), &info) != 0) return "its folder " + folder + " can't be read";
        if (!S_ISDIR(info.st_mode)) return "its folder " + folder + " isn't a plain folder";
        if (auto wrong = ownershipProblem(info, "its folder " + folder)) return wrong;

        size_t end = path.find('/', start);
        std::string component =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Runs before the component joins current, so no later lstat is given a ".." to climb
        // through.
        if (component.empty() || component == "." || component == "..")
            return "the path " + path + " isn't in plain form";
        current += "/" + component;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "the program " + path + " isn't there";
    if (S_ISLNK(info.st_mode)) return "the program " + path + " is a link";
    if (!S_ISREG(info.st_mode)) return "the program " + path + " isn't a regular file";
    if (!(info.st_mode & S_IXUSR)) return "the program " + path + " isn't executable";
    if (auto wrong = ownershipProblem(info, "the program " + path)) return wrong;
    return std::nullopt;
}

std::optional<std::string> pathFromTrustText(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty text or blank first line ends here too; the path's remaining form is left to
    // problem().
    if (!line.starts_with("/") || line.find('\0') != std::string::npos) return std::nullopt;
    return line;
}

} // namespace ostrilan::TrustedProgram
