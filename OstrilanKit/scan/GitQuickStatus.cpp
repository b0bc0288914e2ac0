/*
 * Tries to prove from a checkout's own files, without starting git, that nothing in it is changed,
 * staged or untracked and that its branch matches its upstream if it has one. provenClean runs the
 * steps in order: folder and configuration checks, HEAD to a commit, the commit's tree against the
 * tree cached in the index, each index entry against the file on disk, and last a walk for
 * untracked names. The answer is one-sided: anything unreadable or unfamiliar ends in
 * std::nullopt, which means "not proven", not "has changes".
 */
#include "scan/GitQuickStatus.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <zlib.h>

#include "OstrilanPrivileged/Descriptor.h"

namespace ostrilan::GitSafety {

namespace {

// Larger checkouts are left to git: the point is to be cheaper than starting it.
constexpr size_t entryLimit = 5000;
// 32 MiB, the limit for packed-refs, loose objects and the index; other files get the smaller
// limits given at their calls.
constexpr size_t fileLimit = size_t(32) << 20;
// Raw bytes of a SHA-1 name, 40 digits in hex. A repository with SHA-256 names declares a newer
// format version in its configuration, and readConfig turns that down before a name is read.
constexpr size_t oidSize = 20;

std::optional<std::string> readFile(const std::string& path, size_t limit = 1 << 20) {
    return readRegularFile(path, limit, O_NOFOLLOW);
}

// Lower case only, as git writes names. This matters because names are later compared as text with
// the output of hexOf.
bool isHex(std::string_view text) {
    return text.size() == 2 * oidSize && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Reads exactly 20 bytes, so the caller must have checked that they are there. Each byte gives two
// digits, high half first: 0xa3 becomes "a3".
std::string hexOf(const unsigned char* bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out(2 * oidSize, '0');
    for (size_t i = 0; i < oidSize; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

uint32_t be32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Leaves a newline in place: readConfig has already cut its lines, while resolve and provenClean
// remove the one final newline themselves.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The settings of the repository's configuration that the proof relies on. Any section, key or
// syntax outside the plain ones a fresh clone or init writes makes the file unreadable here.
struct Config {
    std::map<std::string, std::string> branchRemote, branchMerge, remoteFetch;
};

// Parses line by line and gives up on the first thing it does not know, because an unknown setting
// could change what git reports as a change. Section names and keys are lowered since git ignores
// their case; the quoted names of remotes and branches keep theirs.
std::optional<Config> readConfig(const std::string& file) {
    auto text = readFile(file);
    if (!text) return std::nullopt;
    Config config;
    std::string section, name;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string_view line = trim(std::string_view(*text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        // A backslash starts an escape or joins the next line to this one, and neither is
        // interpreted here.
        if (line.find('\\') != std::string_view::npos) return std::nullopt;
        if (line[0] == '[') {
            if (line.back() != ']') return std::nullopt;
            // For [branch "main"] the text inside is branch "main", which gives section "branch"
            // and name "main".
            std::string_view inside = line.substr(1, line.size() - 2);
            size_t quote = inside.find(" \"");
            section = std::string(inside.substr(0, quote));
            name.clear();
            if (quote != std::string_view::npos) {
                std::string_view rest = inside.substr(quote + 2);
                if (rest.size() < 1 || rest.back() != '"') return std::nullopt;
                name = std::string(rest.substr(0, rest.size() - 1));
                if (name.find('"') != std::string::npos) return std::nullopt;
            }
            for (char& c : section)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (section != "core" && section != "remote" && section != "branch" && section != "user")
                return std::nullopt;
            // Both sides are truth values: a remote or branch needs a name, and core and user must
            // not have one. Equality catches both wrong cases in one test.
            if ((section == "remote" || section == "branch") == name.empty()) return std::nullopt;
            continue;
        }
        if (section.empty()) return std::nullopt;
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        std::string key(trim(line.substr(0, equals)));
        std::string_view value = trim(line.substr(equals + 1));
        // Quotes and trailing comments would need real value parsing; taken literally they would
        // give a wrong value.
        if (value.find('"') != std::string_view::npos || value.find('#') != std::string_view::npos ||
            value.find(';') != std::string_view::npos)
            return std::nullopt;
        for (char& c : key)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (section == "core") {
            if (key == "repositoryformatversion") {
                if (value != "0") return std::nullopt;
            } else if (key == "bare") {
                if (value != "false") return std::nullopt;
            } else if (key != "filemode" && key != "logallrefupdates") {
                return std::nullopt;
            }
        } else if (section == "remote") {
            if (key == "fetch")
                config.remoteFetch[name] = std::string(value);
            else if (key != "url")
                return std::nullopt;
        } else if (section == "branch") {
            if (key == "remote")
                config.branchRemote[name] = std::string(value);
            else if (key == "merge")
                config.branchMerge[name] = std::string(value);
            else
                return std::nullopt;
        } else if (key != "name" && key != "email") {
            return std::nullopt;
        }
    }
    return config;
}

// A branch or remote-tracking ref's commit, from its own file or from packed-refs.
std::optional<std::string> resolve(const std::string& gitDir, const std::string& ref) {
    // The ref becomes part of a path below the git folder, so parts that climb out of it or are
    // empty are refused.
    if (ref.find("..") != std::string::npos || ref.find("//") != std::string::npos) return std::nullopt;
    // A loose file takes precedence over packed-refs, as in git, since the packed line may be
    // older. If the loose file holds something other than a commit name, such as a symbolic ref,
    // the search ends without trying the packed one.
    if (auto loose = readFile(gitDir + "/" + ref, 256)) {
        std::string_view text = trim(*loose);
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        if (isHex(text)) return std::string(text);
        return std::nullopt;
    }
    auto packed = readFile(gitDir + "/packed-refs", fileLimit);
    if (!packed) return std::nullopt;
    size_t start = 0;
    while (start < packed->size()) {
        size_t end = packed->find('\n', start);
        if (end == std::string::npos) end = packed->size();
        std::string_view line = std::string_view(*packed).substr(start, end - start);
        start = end + 1;
        // A matching line is 40 hex digits, a space and the full ref name. Comparing the whole
        // rest of the line keeps "refs/heads/a" from matching "refs/heads/ab"; header and
        // peeled-tag lines do not fit the shape.
        if (line.size() > 2 * oidSize + 1 && line[2 * oidSize] == ' ' && line.substr(2 * oidSize + 1) == ref &&
            isHex(line.substr(0, 2 * oidSize)))
            return std::string(line.substr(0, 2 * oidSize));
    }
    return std::nullopt;
}

// The first bytes of a zlib stream, inflated.
std::optional<std::string> inflatePrefix(const unsigned char* data, size_t size, size_t want) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    std::string out(want, '\0');
    stream.next_in = const_cast<unsigned char*>(data);
    // zlib counts input in 32 bits, so a larger size must be cut before the conversion. Only a
    // prefix is wanted, so the cut loses nothing.
    stream.avail_in = uInt(std::min<size_t>(size, 1u << 30));
    stream.next_out = reinterpret_cast<unsigned char*>(out.data());
    stream.avail_out = uInt(want);
    int result = inflate(&stream, Z_SYNC_FLUSH);
    const size_t got = want - stream.avail_out;
    inflateEnd(&stream);
    // Stopping early is normal here: the output may be full or the input may end mid-stream.
    // Corrupt data fails, and the result may be shorter than asked, so callers check its length.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return std::nullopt;
    out.resize(got);
    return out;
}

// A read-only mapping of a whole regular file; empty when it cannot be mapped.
class Mapped {
  public:
    // An empty file is left unmapped because mmap refuses a length of zero. The descriptor can be
    // closed at once, as the mapping outlives it.
    explicit Mapped(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd < 0) return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* at = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (at != MAP_FAILED) {
                data_ = static_cast<const unsigned char*>(at);
                size_ = size_t(info.st_size);
            }
        }
        ::close(fd);
    }
    // The destructor unmaps the memory, so a copy would unmap the same range twice.
    Mapped(const Mapped&) = delete;
    Mapped& operator=(const Mapped&) = delete;
    ~Mapped() {
        if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
    }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// A commit's tree, from its loose object or a whole (undeltified) object of a pack.
std::optional<std::string> commitTree(const std::string& gitDir, const std::string& commit) {
    std::optional<std::string> body;
    // Loose objects lie in a folder named after the first two digits, with the other 38 as the
    // file name. The inflated text starts with a header such as "commit 243" and a zero byte, and
    // the body follows. 128 bytes are enough for that header and the tree line.
    if (auto loose = readFile(gitDir + "/objects/" + commit.substr(0, 2) + "/" + commit.substr(2), fileLimit)) {
        auto head = inflatePrefix(reinterpret_cast<const unsigned char*>(loose->data()), loose->size(), 128);
        if (!head || !head->starts_with("commit ")) return std::nullopt;
        size_t nul = head->find('\0');
        if (nul == std::string::npos) return std::nullopt;
        body = head->substr(nul + 1);
    } else {
        unsigned char wanted[oidSize];
        // Pack indexes store raw bytes, so the 40 digits are turned back into 20. The commit has
        // already passed isHex, so each pair is a valid number.
        for (size_t i = 0; i < oidSize; ++i)
            wanted[i] = static_cast<unsigned char>(std::strtoul(commit.substr(2 * i, 2).c_str(), nullptr, 16));
        DIR* dir = ::opendir((gitDir + "/objects/pack").c_str());
        if (!dir) return std::nullopt;
        std::vector<std::string> indexes;
        while (const dirent* item = ::readdir(dir)) {
            std::string_view name = item->d_name;
            if (name.starts_with("pack-") && name.ends_with(".idx")) indexes.emplace_back(name);
        }
        ::closedir(dir);
        for (const auto& name : indexes) {
            // Mapped, not read: a long history's index runs to tens of megabytes and a lookup
            // touches a few pages of it.
            Mapped index(gitDir + "/objects/pack/" + name);
            // Also skips an index that could not be mapped, since its size is 0. One that maps but
            // is not version 2 ends the whole lookup.
            if (index.size() < 8 + 256 * 4) continue;
            const unsigned char* p = index.data();
            if (std::memcmp(p, "\377tOc", 4) != 0 || be32(p + 4) != 2) return std::nullopt;
            const unsigned char* fanout = p + 8;
            const uint32_t count = be32(fanout + 255 * 4);
            // Tables follow each other: 8 bytes of header, 256 counters, then for each object its
            // name, a checksum and a pack offset. The size is checked against the end of the
            // offset table before any entry is read.
            const size_t oids = 8 + 256 * 4, crcs = oids + size_t(count) * oidSize,
                         offsets = crcs + size_t(count) * 4;
            if (index.size() < offsets + size_t(count) * 4) return std::nullopt;
            // Counter n tells how many names start with a byte of n or less, so the names starting
            // with 5 lie from counter 4 up to, not including, counter 5. The check below keeps a
            // damaged table from sending the binary search out of range.
            uint32_t low = wanted[0] == 0 ? 0 : be32(fanout + (wanted[0] - 1) * 4), high = be32(fanout + wanted[0] * 4);
            if (low > high || high > count) return std::nullopt;
            while (low < high) {
                uint32_t middle = low + (high - low) / 2;
                int order = std::memcmp(p + oids + size_t(middle) * oidSize, wanted, oidSize);
                if (order == 0) {
                    uint32_t offset = be32(p + offsets + size_t(middle) * 4);
                    if (offset & 0x80000000u) return std::nullopt; // a pack over 2 GB: git reads it
                    std::string packPath = gitDir + "/objects/pack/" + name.substr(0, name.size() - 4) + ".pack";
                    int fd = ::open(packPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
                    if (fd < 0) return std::nullopt;
                    unsigned char buffer[4096];
                    ssize_t n = ::pread(fd, buffer, sizeof buffer, off_t(offset));
                    ::close(fd);
                    if (n < 2) return std::nullopt;
                    if (((buffer[0] >> 4) & 7) != 1) return std::nullopt; // not a whole commit
                    // Skips the object's size, which goes on as long as a byte has its top bit
                    // set. For 0x9f 0x0f the type is (0x9f >> 4) & 7 = 1, a commit; the first byte
                    // continues, the second does not, and the zlib data starts at index 2.
                    size_t at = 1;
                    for (unsigned char c = buffer[0]; (c & 0x80) && at < size_t(n); c = buffer[at++]) {
                    }
                    body = inflatePrefix(buffer + at, size_t(n) - at, 128);
                    break;
                }
                if (order < 0)
                    low = middle + 1;
                else
                    high = middle;
            }
            if (body) break;
        }
    }
    // Both routes meet here. A body is absent when no pack holds the commit; otherwise it must
    // open with "tree ", a 40-digit name straight after it.
    if (!body || !body->starts_with("tree ") || body->size() < 5 + 2 * oidSize) return std::nullopt;
    std::string tree = body->substr(5, 2 * oidSize);
    if (!isHex(tree)) return std::nullopt;
    return tree;
}

// Fields in the order the index stores them, each a 32-bit big-endian number. sameStat narrows the
// values from disk the same way before comparing.
struct IndexEntry {
    uint32_t ctimeSeconds, ctimeNanoseconds, mtimeSeconds, mtimeNanoseconds, dev, ino, mode, uid, gid, size;
    std::string name;
};

struct Index {
    std::vector<IndexEntry> entries;
    std::optional<std::string> tree; // the cache tree's root, when it is valid for every entry
};

// Reads the header, the entries and then the extensions, checking each step against the end so
// that a truncated file fails instead of being read past. The last 20 bytes are kept out of all
// three.
std::optional<Index> readIndex(const std::string& path) {
    auto data = readFile(path, fileLimit);
    if (!data || data->size() < 12 + oidSize) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(data->data());
    const size_t end = data->size() - oidSize; // the trailing checksum
    if (std::memcmp(p, "DIRC", 4) != 0) return std::nullopt;
    const uint32_t version = be32(p + 4), count = be32(p + 8);
    if ((version != 2 && version != 3) || count > entryLimit) return std::nullopt;
    Index index;
    index.entries.reserve(count);
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        // An entry has 62 fixed bytes before its name: ten 32-bit numbers, the 20-byte object name
        // and 16 bits of flags.
        if (at + 62 > end) return std::nullopt;
        const unsigned char* e = p + at;
        const uint16_t flags = uint16_t(e[60] << 8 | e[61]);
        // Assume-unchanged, a conflict stage, or extended flags (intent to add, skip-worktree).
        if ((flags & 0x8000) || (flags & 0x3000) || (flags & 0x4000)) return std::nullopt;
        IndexEntry entry{be32(e), be32(e + 4), be32(e + 8), be32(e + 12), be32(e + 16),
                         be32(e + 20), be32(e + 24), be32(e + 28), be32(e + 32), be32(e + 36), {}};
        const size_t nameStart = at + 62;
        const void* nul = std::memchr(p + nameStart, '\0', end - nameStart);
        if (!nul) return std::nullopt;
        const size_t nameLength = size_t(static_cast<const unsigned char*>(nul) - (p + nameStart));
        if (nameLength == 0) return std::nullopt;
        entry.name.assign(data->data() + nameStart, nameLength);
        // Entries are padded with one to eight zero bytes to a multiple of 8. A 9-byte name gives
        // (62 + 9 + 8) & ~7 = 72, one zero byte; a 10-byte name gives 80, eight of them.
        at += (62 + nameLength + 8) & ~size_t(7);
        if (at > end) return std::nullopt;
        index.entries.push_back(std::move(entry));
    }
    while (at + 8 <= end) {
        const unsigned char* e = p + at;
        const uint32_t size = be32(e + 4);
        if (at + 8 + size > end) return std::nullopt;
        // A lower-case first letter marks an extension git requires understood (a split index,
        // a sparse index): not read here.
        if (e[0] < 'A' || e[0] > 'Z') return std::nullopt;
        if (std::memcmp(e, "TREE", 4) == 0) {
            std::string_view tree(data->data() + at + 8, size);
            // The root: an empty path, its entry count, its subtree count, then its object name.
            if (tree.empty() || tree[0] != '\0') return std::nullopt;
            size_t space = tree.find(' '), line = tree.find('\n');
            if (space == std::string_view::npos || line == std::string_view::npos || line < space) return std::nullopt;
            // For 12 entries the text "12 3" before the newline gives "12", which matches. Git
            // writes -1 once a staged change has made the cached tree stale; then the field stays
            // empty and provenClean gives up.
            std::string countText(tree.substr(1, space - 1));
            if (countText == std::to_string(count) && line + 1 + oidSize <= tree.size())
                index.tree = hexOf(reinterpret_cast<const unsigned char*>(tree.data() + line + 1));
        }
        at += 8 + size;
    }
    // Leftover bytes too short for an extension header mean the layout was misread.
    if (at != end) return std::nullopt;
    return index;
}

// Compares what git recorded when it last looked at the file, so no content is read. A folder or
// special file fails at once, which also rules out submodules. Of the permissions only the owner's
// execute bit counts, because git records just 0100755 or 0100644.
bool sameStat(const IndexEntry& entry, const struct stat& st) {
    uint32_t mode;
    if (S_ISREG(st.st_mode))
        mode = (st.st_mode & S_IXUSR) ? 0100755 : 0100644;
    else if (S_ISLNK(st.st_mode))
        mode = 0120000;
    else
        return false;
    return mode == entry.mode && uint32_t(st.st_ctim.tv_sec) == entry.ctimeSeconds &&
           uint32_t(st.st_ctim.tv_nsec) == entry.ctimeNanoseconds &&
           uint32_t(st.st_mtim.tv_sec) == entry.mtimeSeconds &&
           uint32_t(st.st_mtim.tv_nsec) == entry.mtimeNanoseconds && uint32_t(st.st_dev) == entry.dev &&
           uint32_t(st.st_ino) == entry.ino && st.st_uid == entry.uid && st.st_gid == entry.gid &&
           uint32_t(st.st_size) == entry.size;
}

// True when every name below `folder` is tracked, or a folder on the way to a tracked name.
bool nothingUntracked(const std::string& root, const std::string& relative,
                      const std::unordered_set<std::string>& files, const std::unordered_set<std::string>& folders,
                      size_t& budget) {
    // Ignore rules are not read, so an ignored file or an empty folder also makes this false. A
    // tracked name needs no further look, as provenClean has already compared it with its index
    // entry. A name known as a folder must be a real one and not a link to one.
    const std::string path = relative.empty() ? root : root + "/" + relative;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    bool clean = true;
    while (const dirent* item = ::readdir(dir)) {
        std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        if (relative.empty() && name == ".git") continue;
        // The budget is shared by reference through the whole recursion, so it limits names in
        // total, not per folder. The decrement past zero wraps around, but false stops each level
        // above before it is used again.
        if (budget-- == 0) {
            clean = false;
            break;
        }
        std::string child = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
        if (files.contains(child)) continue;
        if (!folders.contains(child)) {
            clean = false;
            break;
        }
        struct stat st {};
        if (::fstatat(dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            !nothingUntracked(root, child, files, folders, budget)) {
            clean = false;
            break;
        }
    }
    ::closedir(dir);
    return clean;
}

} // namespace

std::optional<GitRepoStatus> provenClean(const std::string& checkout) {
    // These variables point git at other files or settings, so a proof read from this folder might
    // not describe what git would report. Being set is enough, even to an empty value.
    for (const char* name : {"GIT_DIR", "GIT_COMMON_DIR", "GIT_INDEX_FILE", "GIT_WORK_TREE", "GIT_CONFIG",
                             "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "GIT_OBJECT_DIRECTORY"})
        if (std::getenv(name)) return std::nullopt;
    const std::string gitDir = checkout + "/.git";
    struct stat top {}, dot {};
    // Git refuses a checkout of another user; only a plain ".git" folder of this user is read here.
    if (::lstat(checkout.c_str(), &top) != 0 || !S_ISDIR(top.st_mode) || top.st_uid != ::geteuid() ||
        ::lstat(gitDir.c_str(), &dot) != 0 || !S_ISDIR(dot.st_mode) || dot.st_uid != ::geteuid())
        return std::nullopt;
    // Each of these marks a state the steps below do not handle, such as a linked worktree, a
    // merge in progress or objects stored elsewhere. lstat makes even a dangling link count.
    for (const char* other : {"/config.worktree", "/commondir", "/info/sparse-checkout", "/MERGE_HEAD",
                              "/objects/info/alternates", "/shallow"})
        if (struct stat st {}; ::lstat((gitDir + other).c_str(), &st) == 0) return std::nullopt;

    auto config = readConfig(gitDir + "/config");
    if (!config) return std::nullopt;

    auto head = readFile(gitDir + "/HEAD", 4096);
    if (!head) return std::nullopt;
    std::string_view headText = trim(*head);
    if (!headText.empty() && headText.back() == '\n') headText.remove_suffix(1);
    GitRepoStatus found;
    std::string commit;
    if (headText.starts_with("ref: refs/heads/")) {
        const std::string branch(headText.substr(16));
        if (branch.empty() || branch.find_first_of(" \t\n") != std::string::npos) return std::nullopt;
        auto resolved = resolve(gitDir, "refs/heads/" + branch);
        if (!resolved) return std::nullopt; // no commit yet, or a ref read elsewhere
        commit = *resolved;
        found.branch = branch;
        const bool hasRemote = config->branchRemote.contains(branch), hasMerge = config->branchMerge.contains(branch);
        // An upstream needs both a remote and a merge ref; with just one of them it cannot be
        // worked out.
        if (hasRemote != hasMerge) return std::nullopt;
        if (hasRemote) {
            const std::string& remote = config->branchRemote[branch];
            const std::string& merge = config->branchMerge[branch];
            auto fetch = config->remoteFetch.find(remote);
            // The tracking ref's path is built by hand, which holds only for the default fetch
            // mapping: merge "refs/heads/main" of remote "origin" becomes
            // "refs/remotes/origin/main". A remote of "." means a local branch.
            if (remote == "." || !merge.starts_with("refs/heads/") || fetch == config->remoteFetch.end() ||
                fetch->second != "+refs/heads/*:refs/remotes/" + remote + "/*")
                return std::nullopt;
            auto upstream = resolve(gitDir, "refs/remotes/" + remote + "/" + merge.substr(11));
            // Equal commits are the only case where the distance is known without walking history,
            // so ahead can be set to 0.
            if (!upstream || *upstream != commit) return std::nullopt;
            found.ahead = 0;
        }
    } else if (isHex(headText)) {
        // A detached HEAD names the commit directly and has no upstream to compare.
        commit = std::string(headText);
        found.branch = "detached HEAD";
    } else {
        return std::nullopt;
    }

    const std::string indexPath = gitDir + "/index";
    struct stat indexStat {};
    // Its modification time is the yardstick for the entries below.
    if (::lstat(indexPath.c_str(), &indexStat) != 0 || !S_ISREG(indexStat.st_mode)) return std::nullopt;
    auto index = readIndex(indexPath);
    if (!index || !index->tree) return std::nullopt;
    auto tree = commitTree(gitDir, commit);
    // Equal trees mean that nothing is staged. The loop below then ties the index to the files on
    // disk, and both are needed to show that the files match the commit.
    if (!tree || *tree != *index->tree) return std::nullopt;

    std::unordered_set<std::string> files, folders;
    for (const auto& entry : index->entries) {
        if (entry.name.starts_with('/') || entry.name.find("//") != std::string::npos ||
            entry.name.starts_with(".git/") || entry.name == ".git")
            return std::nullopt;
        // Written in the same instant as the index or later: git would look at its contents again.
        if (entry.mtimeSeconds > uint32_t(indexStat.st_mtim.tv_sec) ||
            (entry.mtimeSeconds == uint32_t(indexStat.st_mtim.tv_sec) &&
             entry.mtimeNanoseconds >= uint32_t(indexStat.st_mtim.tv_nsec)))
            return std::nullopt;
        struct stat st {};
        if (::lstat((checkout + "/" + entry.name).c_str(), &st) != 0 || !sameStat(entry, st)) return std::nullopt;
        files.insert(entry.name);
        // Adds each parent folder: "a/b/c.txt" gives "a" and "a/b", the folders the walk may
        // enter.
        for (size_t slash = entry.name.find('/'); slash != std::string::npos; slash = entry.name.find('/', slash + 1))
            folders.insert(entry.name.substr(0, slash));
    }
    // Room for 10000 names, twice the largest index accepted, since folders are counted along with
    // files.
    size_t budget = 2 * entryLimit;
    if (!nothingUntracked(checkout, "", files, folders, budget)) return std::nullopt;
    return found;
}

} // namespace ostrilan::GitSafety
