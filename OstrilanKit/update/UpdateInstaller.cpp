/*
 * Fetches the update feed and replaces the installed copy with the release it names. `install`
 * runs the steps in a fixed order: download, checksum, signature, unpack, identity and version,
 * swap; the first error ends it and is returned. The archive and its unpacked tree share one
 * temporary folder next to the installed copy, so the final rename stays in the same parent
 * folder's file system. `install` removes that folder whether the update succeeds or fails, while
 * a caller of `download` alone has to do so with `removeDownloadFolder`.
 */
#include "update/UpdateInstaller.h"

#include "foundation/Fmt.h"
#include "platform/InstallTree.h"
#include "update/UpdateTransport.h"

#include <QUrl>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#ifndef OSTRILAN_UPDATE_FEED_URL
// Used only when the build defines no address of its own.
#define OSTRILAN_UPDATE_FEED_URL "https://ostrilan.org/update.json"
#endif

namespace ostrilan::UpdateInstaller {

namespace {

// 512 MiB, the most a download may hold when the feed gives no positive size.
constexpr int64_t defaultLimit = 536'870'912;
constexpr const char* archiveName = "Ostrilan.zip";

// "/opt/Ostrilan/" gives "/opt", "/Ostrilan" gives "/" and "Ostrilan" gives ".". Without the
// trimming, the first would give "/opt/Ostrilan", the folder itself.
std::string parentOf(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return trimmed.substr(0, slash);
}

std::string folderOf(const std::string& path) {
    return parentOf(path);
}

std::string systemError(int error) {
    return std::strerror(error);
}

bool isRealFolder(const std::string& path) {
    // lstat looks at the name itself, so a link to a folder doesn't count as one.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A tree's manifest reached through real folders only, so that no link leads out of the unpacked files.
bool holdsManifest(const std::string& tree) {
    // Starts below the tree's own folder, which the caller has to test itself, as `unpack` does.
    std::string path = tree;
    for (const char* folder : {"share", "ostrilan"}) {
        path += std::string("/") + folder;
        if (!isRealFolder(path)) return false;
    }
    struct stat st {};
    return ::lstat((tree + "/" + platform::InstallTree::manifestPath).c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

} // namespace

std::string defaultFeedURL() {
    return OSTRILAN_UPDATE_FEED_URL;
}

std::string feedURL() {
    // The running copy's manifest may name another feed. One that is empty, malformed or relative
    // is passed over for the default.
    if (auto manifest = platform::InstallTree::runningManifest(); manifest && !manifest->feed.empty()) {
        QUrl url(QString::fromStdString(manifest->feed), QUrl::StrictMode);
        if (url.isValid() && !url.isRelative()) return manifest->feed;
    }
    return defaultFeedURL();
}

std::expected<UpdateFeed, UpdateError> fetchFeed(const std::string& url, const UpdateTrust& trust,
                                                 const Cancellation* cancellation) {
    // The feed names the archive and its digest, so it is only ever read over https.
    if (!isURL(url)) return std::unexpected(UpdateError::of(UpdateError::Kind::notAnAddress));
    if (!isHttpsURL(url)) return std::unexpected(UpdateError::of(UpdateError::Kind::insecureFeed));
    UpdateTransport::Request request;
    request.url = url;
    request.idleTimeout = 20;
    request.accept = "application/json";
    // 1 MiB for the JSON text; a longer answer is refused below as a bad feed.
    request.limit = 1 << 20;
    request.cancellation = cancellation;
    auto response = UpdateTransport::get(request, trust);
    if (!response) return std::unexpected(UpdateError::transport(response.error()));
    // An answer that did arrive but can't be used is a bad feed; `transport` is kept for requests
    // that got no answer.
    if (response->tooBig || response->status < 200 || response->status > 299)
        return std::unexpected(UpdateError::of(UpdateError::Kind::badFeed));
    return UpdateFeed::decode(response->body);
}

// An announced size of 5000 allows 5000 bytes; a missing, zero or negative one allows the default.
int64_t sizeLimit(const UpdateFeed& feed) {
    return feed.size && *feed.size > 0 ? *feed.size : defaultLimit;
}

// Takes the archive's path but deletes the folder around it with all its contents, so pass only a
// path that `download` made. Errors are ignored, because this also runs while another error is
// being returned.
void removeDownloadFolder(const std::string& archive) {
    std::error_code ignored;
    std::filesystem::remove_all(folderOf(archive), ignored);
}

std::expected<std::string, UpdateError> download(const UpdateFeed& feed, const std::string& feedURL,
                                                 const std::string& near, const Progress& progress,
                                                 const UpdateTrust& trust) {
    // Resolved twice to tell the errors apart: no usable address is a bad feed, a usable one
    // without https is an insecure download.
    if (!feed.downloadURL(feedURL)) return std::unexpected(UpdateError::of(UpdateError::Kind::badFeed));
    auto secure = feed.secureDownloadURL(feedURL);
    if (!secure) return std::unexpected(UpdateError::of(UpdateError::Kind::insecureDownload));

    // A fresh private folder beside the installed copy; the archive's name is ours, never the address's.
    std::string pattern = parentOf(near) + "/.Ostrilan-update-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) return std::unexpected(UpdateError::download(systemError(errno)));
    std::string folder = buffer.data();
    std::string destination = folder + "/" + archiveName;
    // O_EXCL insists on creating the file, so nothing already there is opened or written through.
    int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved first, since removing the folder can change errno.
        int error = errno;
        removeDownloadFolder(destination);
        return std::unexpected(UpdateError::download(systemError(error)));
    }
    const int64_t limit = sizeLimit(feed);
    // The one way out once the file is open: it closes the descriptor and removes the folder. The
    // error is built before the call, so its errno text is read before the close can change it.
    const auto fail = [&](UpdateError error) -> std::expected<std::string, UpdateError> {
        ::close(fd);
        removeDownloadFolder(destination);
        return std::unexpected(std::move(error));
    };
    const auto tooBig = [&] {
        return UpdateError::download("it was bigger than the " + Fmt::bytes(limit) + " announced");
    };

    UpdateTransport::Request request;
    request.url = *secure;
    request.idleTimeout = 60;
    request.limit = limit;
    request.outputFD = fd;
    std::optional<int64_t> expected = feed.size;
    request.progress = [&](int64_t received, int64_t announced) {
        // The server's length comes first, then the feed's size. With 5 bytes received, none
        // announced and a feed size of 20, progress is 0.25; with neither known, none is reported.
        int64_t total = announced > 0 ? announced : (expected && *expected > 0 ? *expected : 0);
        if (progress && total > 0) progress(std::min(1.0, double(received) / double(total)));
    };
    auto response = UpdateTransport::get(request, trust);
    if (!response) return fail(UpdateError::download(response.error()));
    if (response->tooBig) return fail(tooBig());
    if (response->status < 200 || response->status > 299)
        return fail(UpdateError::download("the server answered " + std::to_string(response->status)));
    struct stat st {};
    // Measures the file itself, beside the transport's own flag. Exactly `limit` bytes still pass.
    if (::fstat(fd, &st) == 0 && st.st_size > limit) return fail(tooBig());
    // A write can succeed and fail only when it reaches the disk; syncing brings such an error out
    // before the archive is used.
    if (::fsync(fd) != 0) return fail(UpdateError::download(systemError(errno)));
    ::close(fd);
    // The caller now owns the folder around this path.
    return destination;
}

// An archive that can't be opened is reported as a mismatch too, so the caller has one error to
// handle.
std::expected<void, UpdateError> verifyChecksum(const std::string& archive, const std::string& expected) {
    const auto mismatch = std::unexpected(UpdateError::of(UpdateError::Kind::checksumMismatch));
    int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return mismatch;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    std::vector<char> chunk(1 << 20);
    while (true) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // A signal interrupted the read before it gave any bytes; try again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        EVP_DigestUpdate(context.get(), chunk.data(), size_t(n));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        char pair[3];
        // Two digits for each byte, with a leading zero: 10 becomes "0a". The third character of
        // `pair` is the terminator.
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    // The digest above is in lower case, and the feed may use either.
    std::string wanted = expected;
    std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (hex != wanted) return mismatch;
    return {};
}

std::expected<void, UpdateError> verifySignature(const std::string& archive, const UpdateFeed& feed,
                                                 const UpdateTrust& trust) {
    // A feed without a signature is refused just like one whose signature doesn't fit.
    if (!feed.signature || !trust.verifiesFile(archive, *feed.signature))
        return std::unexpected(UpdateError::of(UpdateError::Kind::notSigned));
    return {};
}

std::expected<std::string, UpdateError> unpack(const std::string& archivePath) {
    const auto noApp = std::unexpected(UpdateError::of(UpdateError::Kind::noAppInArchive));
    // The target is named by its real path: libarchive refuses to write through any link on the way.
    char real[PATH_MAX];
    if (!::realpath(folderOf(archivePath).c_str(), real))
        return std::unexpected(UpdateError::download(systemError(errno)));
    std::string target = std::string(real) + "/unpacked";
    std::error_code ignored;
    // Clears what an earlier unpacking of this archive left, or mkdir would fail because the
    // folder exists.
    std::filesystem::remove_all(target, ignored);
    if (::mkdir(target.c_str(), 0700) != 0) return std::unexpected(UpdateError::download(systemError(errno)));

    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_all(reader.get());
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_disk_new(),
                                                                   archive_write_free);
    // PERM restores the archive's modes without the umask, and NO_OVERWRITE keeps a later entry
    // from replacing a file already unpacked.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                          ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK) return noApp;
    archive_entry* entry = nullptr;
    while (true) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // Anything short of full success ends the unpacking, libarchive's warnings included.
        if (status != ARCHIVE_OK) return noApp;
        // Every entry lands inside the target: absolute names are refused here, ".." and links on
        // the way by the secure flags.
        std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
        if (name.empty() || name.front() == '/') return noApp;
        std::string full = target + "/" + name;
        archive_entry_set_pathname(entry, full.c_str());
        // A hard link names an earlier entry by its path in the archive, so it needs the same
        // prefix; otherwise it would be looked up from the process's working directory.
        if (const char* link = archive_entry_hardlink(entry)) {
            std::string linked = link;
            if (linked.empty() || linked.front() == '/') return noApp;
            std::string fullLink = target + "/" + linked;
            archive_entry_set_hardlink(entry, fullLink.c_str());
        }
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return noApp;
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK)
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) return noApp;
        // The end of this entry's data is the only good end of the loop; another status means that
        // the data couldn't be read in full.
        if (status != ARCHIVE_EOF) return noApp;
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return noApp;
    }
    // libarchive leaves some folder times and modes until the close, so the tree is complete only
    // after it.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return noApp;

    std::vector<std::string> apps;
    for (const auto& item : std::filesystem::directory_iterator(target, ignored)) {
        std::string name = item.path().filename().string();
        if (isRealFolder(item.path().string()) && holdsManifest(item.path().string())) apps.push_back(name);
    }
    if (apps.empty()) return noApp;
    // Directory order isn't fixed. Sorting makes the choice the same each time when several
    // folders hold a manifest.
    std::sort(apps.begin(), apps.end());
    return target + "/" + apps.front();
}

// Both trees need a readable manifest and the same application ID, and an empty ID matches
// nothing.
std::expected<void, UpdateError> verify(const std::string& newApp, const std::string& installed,
                                        const std::string& version) {
    auto fresh = platform::InstallTree::manifest(newApp), old = platform::InstallTree::manifest(installed);
    if (!fresh || !old || fresh->appID.empty() || fresh->appID != old->appID)
        return std::unexpected(UpdateError::of(UpdateError::Kind::wrongApp));
    std::string found = fresh->version.empty() ? "?" : fresh->version;
    // Compared as text, not as numbers: a feed that says "2.1" doesn't accept a tree that says
    // "2.1.0".
    if (found != version) return std::unexpected(UpdateError::versionMismatch(version, found));
    return {};
}

bool canReplace(const std::string& installed) {
    std::string trimmed = installed;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto manifest = platform::InstallTree::manifest(trimmed);
    if (!manifest || manifest->kind != platform::InstallTree::Kind::selfContained) return false;
    // The swap renames entries in the parent folder, so that is the folder that has to be
    // writable.
    return platform::InstallTree::isFolderOfItsOwn(trimmed) && ::access(parentOf(trimmed).c_str(), W_OK) == 0;
}

std::expected<void, UpdateError> replace(const std::string& installed, const std::string& newApp) {
    struct stat st {};
    // A link to a folder is refused too, because the rename would move the link and not the tree
    // behind it.
    if (::lstat(installed.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::unexpected(UpdateError::cantReplace(installed + " isn't a folder"));
    // Swaps the two names in one step, so `installed` names a whole tree at each moment. Both must
    // exist on one file system. Afterwards `newApp` names the old copy.
    if (::syscall(SYS_renameat2, AT_FDCWD, newApp.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) != 0)
        return std::unexpected(UpdateError::cantReplace(systemError(errno)));
    // The old copy waits beside the new one until the new one starts; one left by an earlier update goes.
    std::string previous = platform::InstallTree::previousCopyOf(installed);
    // The new version is in place from here on, so trouble with the old copy no longer fails the
    // update.
    std::error_code ignored;
    // A link or a file under that name is left alone; the rename below then fails instead of
    // replacing it.
    if (isRealFolder(previous)) std::filesystem::remove_all(previous, ignored);
    // Failing that, it goes with the download folder.
    ::syscall(SYS_renameat2, AT_FDCWD, newApp.c_str(), AT_FDCWD, previous.c_str(), RENAME_NOREPLACE);
    return {};
}

std::expected<std::string, UpdateError> install(const UpdateFeed& feed, const std::string& feedURL,
                                                const std::string& over, const Progress& progress,
                                                const UpdateTrust& trust) {
    // The whole folder is swapped, so it must hold nothing but Ostrilan (a shared prefix never is swapped).
    if (!platform::InstallTree::isFolderOfItsOwn(over))
        return std::unexpected(UpdateError::cantReplace(over + " holds more than Ostrilan"));
    auto archive = download(feed, feedURL, over, progress, trust);
    if (!archive) return std::unexpected(archive.error());
    // Removes the download folder on each return below. It isn't needed earlier, because a failed
    // `download` cleans up after itself.
    struct Cleanup {
        std::string path;
        ~Cleanup() { removeDownloadFolder(path); }
    } cleanup{*archive};
    // The archive's bytes are checked against the digest and the signature before `unpack` reads
    // its structure or writes any of its files.
    if (auto ok = verifyChecksum(*archive, feed.sha256); !ok) return std::unexpected(ok.error());
    if (auto ok = verifySignature(*archive, feed, trust); !ok) return std::unexpected(ok.error());
    auto app = unpack(*archive);
    if (!app) return std::unexpected(app.error());
    // Has to come before `replace`: after the swap, `over` would name the new tree and there would
    // be no old manifest there to compare with.
    if (auto ok = verify(*app, over, feed.version); !ok) return std::unexpected(ok.error());
    if (auto ok = replace(over, *app); !ok) return std::unexpected(ok.error());
    // The path is unchanged, since the exchange put the new tree under the old name.
    return over;
}

} // namespace ostrilan::UpdateInstaller
