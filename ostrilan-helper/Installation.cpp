#include "Installation.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "OstrilanPrivileged/Descriptor.h"
#include "OstrilanPrivileged/HelperIdentity.h"
#include "OstrilanPrivileged/TrustedProgram.h"
#include "SystemTool.h"

namespace ostrilan::Installation {

namespace {

// Ends an installation early with the sentence that says why.
struct Refusal {
    std::string sentence;
};

std::string describe(int error) {
    char text[256];
    return ::strerror_r(error, text, sizeof text);
}

std::string unitPath(const char* unit) {
    return std::string(HelperIdentity::unitFolder) + "/" + unit;
}

// Root's own tool folders, in root's usual order; nothing here reads a search path from outside.
std::optional<std::string> systemctl() {
    for (const char* folder :
         {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        std::string path = std::string(folder) + "/systemctl";
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// A file of the bundle becomes root's configuration, so it must be as safe as the program.
std::string bundledText(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    bool safe = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 &&
                !(info.st_mode & (S_IWGRP | S_IWOTH));
    auto text = safe ? readAll(fd, 1 << 20) : std::nullopt;
    if (fd >= 0) ::close(fd);
    if (!safe)
        throw Refusal{"The helper's file " + path +
                      " could be changed by others, so Ostrilan's helper wasn't installed."};
    if (!text)
        throw Refusal{"The helper's file " + path +
                      " couldn't be read, so Ostrilan's helper wasn't installed."};
    return *text;
}

// Replaces `path` in one step by a file of root's with `contents`; the error number on failure.
int replaceFile(const std::string& path, const std::string& contents, mode_t mode) {
    std::string temporary = path + ".installing-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    bool ok =
        ::fchown(fd, 0, 0) == 0 && ::fchmod(fd, mode) == 0 && writeAll(fd, contents) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return error ? error : EIO;
    }
    return 0;
}

// What the installation changed, so that a failure can put the machine back as it was.
class Transaction {
  public:
    ~Transaction() {
        if (!committed_) rollBack();
    }

    // Makes each missing folder of `path` as root's with mode 0755.
    void makeFolders(const std::string& path) {
        std::string current;
        for (const auto& part : std::filesystem::path(path).relative_path()) {
            current += "/" + part.string();
            if (::mkdir(current.c_str(), 0755) == 0) {
                ::chmod(current.c_str(), 0755);
                made_.push_back(current);
            } else if (errno != EEXIST) {
                throw Refusal{"Ostrilan's helper couldn't be installed: the folder " + current +
                              " couldn't be made (" + describe(errno) + ")."};
            }
        }
    }

    // The folders made so far, each after its parent.
    const std::vector<std::string>& madeFolders() const { return made_; }

    void place(const std::string& path, const std::string& contents, mode_t mode) {
        Previous previous{path, {}};
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                throw Refusal{"Ostrilan's helper couldn't be installed: " + path + " couldn't be written (" +
                              describe(EISDIR) + ")."};
            // Whatever is there (a file, a link, anything else) is kept as it is, under a second
            // name in its folder, until the installation is done.
            previous.kept = path + ".before-installing-" + std::to_string(::getpid());
            ::unlink(previous.kept.c_str());
            if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, previous.kept.c_str(), 0) != 0)
                throw Refusal{"Ostrilan's helper couldn't be installed: " + path + " couldn't be kept (" +
                              describe(errno) + ")."};
        }
        if (int error = replaceFile(path, contents, mode)) {
            if (!previous.kept.empty()) ::unlink(previous.kept.c_str());
            throw Refusal{"Ostrilan's helper couldn't be installed: " + path + " couldn't be written (" +
                          describe(error) + ")."};
        }
        placed_.push_back(std::move(previous));
    }

    void commit() {
        for (const auto& previous : placed_)
            if (!previous.kept.empty()) ::unlink(previous.kept.c_str());
        committed_ = true;
    }

    void rollBack() {
        for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
            if (!it->kept.empty())
                ::rename(it->kept.c_str(), it->path.c_str());
            else
                ::unlink(it->path.c_str());
        }
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            ::rmdir(it->c_str());
        placed_.clear();
        made_.clear();
        committed_ = true;
    }

  private:
    struct Previous {
        std::string path;
        std::string kept; // where what was there waits; empty: nothing was there
    };
    std::vector<Previous> placed_;
    std::vector<std::string> made_;
    bool committed_ = false;
};

// The folders an installation may make: those on the way to what it places. Only these are taken
// from the record of made folders, and only these are removed again.
bool isInstallFolder(const std::string& folder) {
    for (const std::string& placed :
         {std::string(HelperIdentity::installedHelperFolder), std::string(HelperIdentity::unitFolder),
          std::string(HelperIdentity::trustFolder),
          std::filesystem::path(HelperIdentity::installedPolicy).parent_path().string()})
        if (placed == folder || placed.starts_with(folder + "/")) return folder.size() > 1;
    return false;
}

// A folder as the record names it: its path, a tab and its device and inode ("2049:131074"), so
// that a folder someone else made again in its place since is not taken for the one made.
std::string recordLine(const std::string& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    return folder + "\t" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + "\n";
}

// The folders that earlier installations made, from their record, that are still the very folders
// they made (a line of an older record, without the identity, is taken as it stands).
std::vector<std::string> recordedFolders() {
    auto text = readRegularFile(HelperIdentity::madeFoldersRecord, 1 << 16, O_NOFOLLOW);
    std::vector<std::string> folders;
    for (size_t at = 0; text && at < text->size();) {
        size_t end = std::min(text->find('\n', at), text->size());
        std::string line = text->substr(at, end - at);
        at = end + 1;
        size_t tab = line.find('\t');
        std::string folder = line.substr(0, tab);
        if (tab != std::string::npos && recordLine(folder) != line + "\n") continue;
        if (isInstallFolder(folder) && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : between) + part;
    return text;
}

// What `folder` holds besides the paths in `ours` (the helper's own files, and folders that are
// named on their own): its entries' names, sorted and joined; empty for nothing else.
std::string heldBesides(const std::string& folder, const std::vector<std::string>& ours) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string path = entry.path().string();
        if (std::find(ours.begin(), ours.end(), path) != ours.end()) continue;
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return joined(names, ", ");
}

std::string toolSaid(const SystemTool::Result& result) {
    std::string text = result.output;
    while (!text.empty() && text.back() == '.')
        text.pop_back();
    return text.empty() ? "status " + std::to_string(result.status) : text;
}

constexpr double systemctlTimeout = 60;

// The running program's folder, links resolved.
std::string programFolder() {
    char resolved[PATH_MAX];
    std::string program = ::realpath("/proc/self/exe", resolved) ? resolved : "";
    return std::filesystem::path(program).parent_path().string();
}

// Whether the installed tree that carries this program (<tree>/libexec/ostrilan) puts its polkit
// actions where polkit reads them, as the package in /usr does: that file is then the package's,
// placed and removed with it, and this program neither replaces nor removes it.
bool treeOwnsInstalledPolicy(const std::string& folder) {
    char tree[PATH_MAX], installed[PATH_MAX];
    std::string candidate = folder + "/../../share/polkit-1/actions/" + HelperIdentity::policyFile;
    if (!::realpath(candidate.c_str(), tree) || !::realpath(HelperIdentity::installedPolicy, installed))
        return false;
    return std::string(tree) == installed;
}

Result installOrRefuse(const std::string& trustedClient) {
    if (::geteuid() != 0)
        throw Refusal{
            "Only an administrator can install Ostrilan's helper. Run Ostrilan with sudo to install it."};
    if (auto problem = TrustedProgram::problem(trustedClient))
        throw Refusal{"Ostrilan's helper only serves a copy of Ostrilan that nobody but root can change, and "
                      "this one can be changed (" +
                      *problem + "). Install Ostrilan in a system folder and try again."};
    char resolved[PATH_MAX];
    std::string program = ::realpath("/proc/self/exe", resolved) ? resolved : "";
    if (auto problem = TrustedProgram::problem(program))
        throw Refusal{"The helper that comes with this copy of Ostrilan could be changed by others (" +
                      *problem + "), so it wasn't installed."};
    std::string folder = std::filesystem::path(program).parent_path().string();
    std::string socketText = bundledText(folder + "/" + HelperIdentity::socketUnit);
    std::string serviceText = bundledText(folder + "/" + HelperIdentity::serviceUnit);
    std::string policyText = bundledText(folder + "/" + HelperIdentity::policyFile);
    // The running program's own file, whatever its path names by now.
    int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    auto programBytes = self >= 0 ? readAll(self, size_t(1) << 30) : std::nullopt;
    if (self >= 0) ::close(self);
    if (!programBytes) throw Refusal{"The helper " + program + " couldn't be read, so it wasn't installed."};
    auto tool = systemctl();
    if (!tool) throw Refusal{"systemctl isn't on this computer, so Ostrilan's helper wasn't installed."};

    struct stat info {};
    bool wasEnabled = ::lstat(HelperIdentity::socketWantsLink, &info) == 0;
    Transaction transaction;
    transaction.makeFolders(HelperIdentity::installedHelperFolder);
    transaction.place(HelperIdentity::installedHelper, *programBytes, 0755);
    transaction.makeFolders(HelperIdentity::unitFolder);
    transaction.place(unitPath(HelperIdentity::serviceUnit), serviceText, 0644);
    transaction.place(unitPath(HelperIdentity::socketUnit), socketText, 0644);
    transaction.makeFolders(HelperIdentity::trustFolder);
    transaction.place(HelperIdentity::trustFile, trustedClient + "\n", 0644);
    // The authorization service learns the helper's actions; without them it allows none.
    if (!treeOwnsInstalledPolicy(folder)) {
        transaction.makeFolders(std::filesystem::path(HelperIdentity::installedPolicy).parent_path());
        transaction.place(HelperIdentity::installedPolicy, policyText, 0644);
    }
    // Which folders the helper's installations made, so that removing it takes them away again.
    std::vector<std::string> made = recordedFolders();
    for (const auto& folder : transaction.madeFolders())
        if (std::find(made.begin(), made.end(), folder) == made.end()) made.push_back(folder);
    std::string record;
    for (const auto& folder : made)
        record += recordLine(folder);
    transaction.place(HelperIdentity::madeFoldersRecord, record, 0644);

    auto reload = SystemTool::run(*tool, {"daemon-reload"}, systemctlTimeout);
    auto enable = reload.status == 0 ? SystemTool::run(*tool, {"enable", "--now", HelperIdentity::socketUnit},
                                                       systemctlTimeout)
                                     : reload;
    if (enable.status != 0) {
        if (!wasEnabled) {
            SystemTool::run(*tool, {"disable", "--now", HelperIdentity::socketUnit}, systemctlTimeout);
            ::unlink(HelperIdentity::socketWantsLink);
        }
        transaction.rollBack();
        SystemTool::run(*tool, {"daemon-reload"}, systemctlTimeout);
        throw Refusal{"systemd couldn't start Ostrilan's helper (" + toolSaid(enable) +
                      "), so it wasn't installed. Try installing it again."};
    }
    transaction.commit();
    return {};
}

} // namespace

Result install(const std::string& trustedClient) {
    ::umask(022);
    try {
        return installOrRefuse(trustedClient);
    } catch (const Refusal& refusal) {
        return {failed, refusal.sentence};
    }
}

Result uninstall() {
    if (::geteuid() != 0)
        return {failed,
                "Only an administrator can remove Ostrilan's helper. Run Ostrilan with sudo to remove it."};
    auto tool = systemctl();
    // A unit that is already gone can't be disabled; what counts is that its files are.
    if (tool) {
        SystemTool::run(*tool, {"disable", "--now", HelperIdentity::socketUnit}, systemctlTimeout);
        SystemTool::run(*tool, {"stop", HelperIdentity::serviceUnit}, systemctlTimeout);
    }
    std::vector<std::string> made = recordedFolders();
    std::vector<std::string> stayed; // the helper's own that couldn't go, each with why
    const bool keepPolicy = treeOwnsInstalledPolicy(programFolder());
    const std::vector<std::string> files = {
        HelperIdentity::socketWantsLink,       unitPath(HelperIdentity::socketUnit),
        unitPath(HelperIdentity::serviceUnit), HelperIdentity::trustFile,
        HelperIdentity::installedPolicy,       HelperIdentity::installedHelper};
    for (const std::string& path : files) {
        if (keepPolicy && path == HelperIdentity::installedPolicy) continue;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            stayed.push_back(path + " stayed (" + describe(errno) + ")");
    }
    // The helper's own folders, then each folder an installation made, once nothing else is in it;
    // deepest first (a folder's path is longer than its parent's).
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::vector<std::string> folders = made;
    for (const char* own : {HelperIdentity::trustFolder, HelperIdentity::installedHelperFolder})
        if (std::find(folders.begin(), folders.end(), own) == folders.end())
            folders.insert(folders.begin(), own);
    auto heldBy = [](const std::string& folder, const std::string& others) {
        return folder + " stayed, as it holds " + others + ", which the helper didn't put there";
    };
    // What is the helper's own in a folder: its files (those that stayed are named already), the
    // record, and the folders, which are judged on their own.
    std::vector<std::string> ours = folders;
    ours.insert(ours.end(), files.begin(), files.end());
    ours.push_back(HelperIdentity::madeFoldersRecord);
    std::vector<std::string> shared; // folders made on the way that now hold what others put there
    for (const auto& folder : folders) {
        const bool own =
            folder == HelperIdentity::installedHelperFolder || folder == HelperIdentity::trustFolder;
        // The trust folder holds the record of made folders until the end.
        if (folder == HelperIdentity::trustFolder) {
            auto others = heldBesides(folder, ours);
            if (!others.empty()) stayed.push_back(heldBy(folder, others));
            continue;
        }
        // A folder gone, or something else in its place, is no longer the installation's.
        if (::rmdir(folder.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) continue;
        const int error = errno;
        if (heldBesides(folder, {}).empty()) {
            stayed.push_back(folder + " stayed (" + describe(error) + ")");
            continue;
        }
        // Only what is named on its own: this folder goes with it once that is gone.
        auto others = heldBesides(folder, ours);
        if (others.empty()) continue;
        if (own)
            stayed.push_back(heldBy(folder, others));
        else
            shared.push_back(folder + " (" + others + ")");
    }
    // The record goes last, once every folder it names is gone: while one stays, a later removal
    // must still know which folders were the installation's own.
    std::string record;
    for (const auto& folder : made)
        if (folder != HelperIdentity::trustFolder) record += recordLine(folder);
    const bool trustFolderStays = !heldBesides(HelperIdentity::trustFolder, ours).empty();
    if (record.empty() && stayed.empty() && !trustFolderStays) {
        if (::unlink(HelperIdentity::madeFoldersRecord) != 0 && errno != ENOENT)
            stayed.push_back(std::string(HelperIdentity::madeFoldersRecord) + " stayed (" + describe(errno) +
                             ")");
        ::rmdir(HelperIdentity::trustFolder);
    } else {
        if (std::find(made.begin(), made.end(), HelperIdentity::trustFolder) != made.end())
            record += recordLine(HelperIdentity::trustFolder);
        if (int error = replaceFile(HelperIdentity::madeFoldersRecord, record, 0644))
            stayed.push_back(std::string(HelperIdentity::madeFoldersRecord) + " stayed (" + describe(error) +
                             ")");
    }
    if (tool) SystemTool::run(*tool, {"daemon-reload"}, systemctlTimeout);
    if (!stayed.empty())
        return {failed, "Ostrilan's helper couldn't be removed completely. " + joined(stayed, "; ") +
                            ". Once that's dealt with, install the helper and remove it again in Settings › "
                            "General to finish."};
    if (!shared.empty())
        return {succeeded,
                "Ostrilan's helper was removed. Folders its installation made stay while they hold "
                "what the helper didn't put there: " +
                    joined(shared, "; ") +
                    ". A later removal of the helper takes them away once they're empty."};
    return {};
}

} // namespace ostrilan::Installation
