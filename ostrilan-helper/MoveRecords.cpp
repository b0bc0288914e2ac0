/*
 * Keeps move records as one JSON list that add, find and remove each load afresh from disk;
 * nothing is cached between calls. Each takes the mutex, then opens the folder and locks its
 * descriptor, and holds both until it returns, so that a load and the save after it belong
 * together. add and remove write the whole changed list back through a temporary file and a
 * rename.
 */
#include "MoveRecords.h"

#include "OstrilanPrivileged/Descriptor.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HelperLog.h"
#include "OstrilanPrivileged/PrivilegedCoding.h"

namespace ostrilan {

namespace {

constexpr const char* fileName = "moved.json";
constexpr size_t readLimit = 32u << 20;

// Owns the descriptor it is given. That may be -1 when the folder couldn't be opened, so callers
// test fd before they use it.
struct FolderLock {
    explicit FolderLock(int fd) : fd(fd) {
        if (fd >= 0)
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (fd >= 0) ::close(fd); // closing drops the lock
    }
    int fd;
};

// A whole number of the field's type, never negative. The library would convert a fraction, an
// exponent form or an out-of-range value unchecked (undefined behaviour), so anything else refuses
// the record; a record that is refused never lets an item be put back.
template <typename T> T wholeNumber(const nlohmann::json& j, const char* key) {
    const nlohmann::json& value = j.at(key);
    // For int64_t this is 2^63 - 1, so 9223372036854775808 is refused although it parses as an
    // unsigned number.
    constexpr uint64_t most = uint64_t(std::numeric_limits<T>::max());
    if (value.is_number_unsigned()) {
        uint64_t n = value.get<uint64_t>();
        if (n <= most) return T(n);
    } else if (value.is_number_integer()) {
        int64_t n = value.get<int64_t>();
        if (n >= 0 && uint64_t(n) <= most) return T(n);
    }
    throw CodingError(std::string("the record's \"") + key + "\" is not a whole number in range");
}

// lstat looks at the item itself, so a trashed symbolic link is matched by its own inode, not its
// target's. The path alone isn't enough, as another item may have taken it since.
bool stillInTrash(const MoveRecord& record) {
    struct stat info {};
    return ::lstat(record.trashedPath.c_str(), &info) == 0 && uint64_t(info.st_dev) == record.device &&
           uint64_t(info.st_ino) == record.inode;
}

} // namespace

void to_json(nlohmann::json& j, const MoveRecord& r) {
    j = {{"uid", r.uid},
         {"originalPath", r.originalPath},
         {"trashedPath", r.trashedPath},
         {"device", r.device},
         {"inode", r.inode},
         {"digest", r.digest},
         {"bytes", r.bytes},
         {"entries", r.entries},
         {"date", r.date}};
    // The key is written only when there is at least one mode; from_json takes its absence as an
    // empty list.
    for (const auto& [path, mode] : r.setIdModes)
        j["setIdModes"].push_back({{"path", path}, {"mode", mode}});
}

void from_json(const nlohmann::json& j, MoveRecord& r) {
    try {
        r.uid = wholeNumber<uid_t>(j, "uid");
        r.originalPath = j.at("originalPath").get<std::string>();
        r.trashedPath = j.at("trashedPath").get<std::string>();
        r.device = wholeNumber<uint64_t>(j, "device");
        r.inode = wholeNumber<uint64_t>(j, "inode");
        r.digest = j.at("digest").get<std::string>();
        r.bytes = wholeNumber<int64_t>(j, "bytes");
        r.entries = wholeNumber<int64_t>(j, "entries");
        r.date = j.at("date").get<double>();
    } catch (const nlohmann::json::exception& e) {
        // A missing key or a wrong type thus leaves as the same exception that wholeNumber throws.
        throw CodingError(e.what());
    }
    // Missing in records written before set-id modes were kept.
    r.setIdModes.clear();
    // Malformed entries are skipped one by one and don't refuse the record. A mode of 04755 passes
    // the limit, 010000 doesn't.
    if (auto modes = j.find("setIdModes"); modes != j.end() && modes->is_array())
        for (const auto& entry : *modes)
            if (entry.is_object() && entry.contains("path") && entry["path"].is_string() &&
                entry.contains("mode") && entry["mode"].is_number_unsigned() &&
                entry["mode"].get<uint64_t>() <= 07777)
                r.setIdModes.emplace_back(entry["path"].get<std::string>(), entry["mode"].get<uint32_t>());
}

MoveRecords::MoveRecords(std::string folder) : folder_(std::move(folder)) {}

// Returns a descriptor that the caller must close, or -1. Owner and mode are checked on the open
// descriptor, so they are those of the very folder used afterwards, even if the path is changed
// meanwhile.
int MoveRecords::openFolder() const {
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != 0) {
        HelperLog::error("The record folder " + folder_ + " isn't root's; nothing is kept there.");
        ::close(fd);
        return -1;
    }
    // A root-owned folder with looser access is tightened, not refused: 0755 & 077 is 055, so it
    // is set to 0700.
    if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::vector<MoveRecord>> MoveRecords::load(int folderFd) const {
    int fd = ::openat(folderFd, fileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::vector<MoveRecord>{};
        // Not an empty list: add and remove would then save over records that merely couldn't be
        // opened.
        return std::nullopt;
    }
    auto text = readAll(fd, readLimit);
    ::close(fd);
    if (text) {
        try {
            return nlohmann::json::parse(*text).get<std::vector<MoveRecord>>();
        } catch (const std::exception&) {
        }
    }
    // Set the unreadable file aside: what it held can no longer be put back, but moving goes on.
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::string aside = "moved.unreadable-" + std::to_string(seconds) + ".json";
    ::renameat(folderFd, fileName, folderFd, aside.c_str());
    HelperLog::error("The record of moved items couldn't be read; it was set aside as " + aside + ".");
    return std::vector<MoveRecord>{};
}

bool MoveRecords::save(int folderFd, const std::vector<MoveRecord>& records) const {
    std::string text = PrivilegedCoding::encode(records);
    if (text.empty()) return false;
    std::string temporary = std::string(fileName) + ".tmp-" + std::to_string(::getpid());
    ::unlinkat(folderFd, temporary.c_str(), 0);
    // O_EXCL insists on a new file, so a leftover with the same name has to be unlinked first.
    int fd =
        ::openat(folderFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    ok = ok && writeAll(fd, text);
    // The data must reach the disk before the rename, or a crash could leave the real name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    ok = ok && ::renameat(folderFd, temporary.c_str(), folderFd, fileName) == 0;
    if (!ok) {
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return false;
    }
    ::fsync(folderFd);
    return true;
}

bool MoveRecords::add(const MoveRecord& record) {
    std::lock_guard guard(mutex_);
    // A record is written just before its move, so a young one may not have its item in place yet.
    constexpr double settled = 3600;
    FolderLock folder(openFolder());
    if (folder.fd < 0) return false;
    auto records = load(folder.fd);
    if (!records) return false;
    std::vector<MoveRecord> kept;
    for (auto& existing : *records) {
        bool replaced = existing.uid == record.uid && existing.trashedPath == record.trashedPath;
        // With a new record dated 10000, one dated 9000 stays unchecked, while one dated 5000
        // stays only if its item is still in the Trash.
        if (!replaced && (record.date - existing.date < settled || stillInTrash(existing)))
            kept.push_back(std::move(existing));
    }
    // Leaves room for the new record: with 20000 kept, 20000 - 20000 + 1 = 1 goes from the front,
    // where the earliest added are.
    if (kept.size() >= capacity) kept.erase(kept.begin(), kept.begin() + long(kept.size() - capacity + 1));
    kept.push_back(record);
    return save(folder.fd, kept);
}

// Though const, this can change the disk: openFolder may create the folder, and load may set an
// unreadable file aside.
std::optional<MoveRecord> MoveRecords::find(uid_t uid, const std::string& trashedPath) const {
    std::lock_guard guard(mutex_);
    FolderLock folder(openFolder());
    if (folder.fd < 0) return std::nullopt;
    auto records = load(folder.fd);
    if (!records) return std::nullopt;
    for (const auto& record : *records)
        if (record.uid == uid && record.trashedPath == trashedPath) return record;
    return std::nullopt;
}

void MoveRecords::remove(uid_t uid, const std::string& trashedPath) {
    std::lock_guard guard(mutex_);
    FolderLock folder(openFolder());
    if (folder.fd < 0) return;
    auto records = load(folder.fd);
    if (!records) return;
    std::erase_if(*records,
                  [&](const MoveRecord& r) { return r.uid == uid && r.trashedPath == trashedPath; });
    // The list is written back even when no record matched.
    save(folder.fd, *records);
}

} // namespace ostrilan
