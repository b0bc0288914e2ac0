#include "cleanup/DuplicateFinder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <malloc.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <openssl/evp.h>

#include "OstrilanPrivileged/Descriptor.h"
#include "foundation/Checked.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

namespace ostrilan::DuplicateFinder {

namespace {

using Phase = DuplicateProgress::Phase;

// The file at `path` opened for reading, a final link not followed, its access time (an app's "last
// used") left as it is; another user's file, whose access time only its owner or root may keep, is
// read as any reader would.
Descriptor openForReading(const std::string& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME));
    if (!file && errno == EPERM) file = Descriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return file;
}

struct Sha256 {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    void add(const void* bytes, size_t count) {
        ok = ok && EVP_DigestUpdate(context.get(), bytes, count) == 1;
    }
    std::optional<std::string> hex() {
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        if (!ok || EVP_DigestFinal_ex(context.get(), bytes, &size) != 1) return std::nullopt;
        static const char* digits = "0123456789abcdef";
        std::string out;
        out.reserve(size * 2);
        for (unsigned i = 0; i < size; ++i) {
            out += digits[bytes[i] >> 4];
            out += digits[bytes[i] & 15];
        }
        return out;
    }
};

// Bytes to read into, mapped for one file's reading and given back to the system when it is done:
// from the allocator, a buffer this size would stay with the worker thread's arena after the search
// (the allocator's mmap threshold rises to it), so every worker would keep its own.
class Pages {
  public:
    explicit Pages(size_t size) : size_(size) {
        void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(at);
    }
    ~Pages() { ::munmap(data_, size_); }
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    char* get() const { return data_; }

  private:
    size_t size_;
    char* data_;
};

// The calling thread's buffer for one kind of read (`Kind` tells them apart), made at its first use
// and kept for the thread's later files; the search's workers end with their step, and with them
// their buffers.
template <int Kind> char* threadBuffer(size_t size) {
    thread_local std::unique_ptr<Pages> pages;
    if (!pages) pages = std::make_unique<Pages>(size);
    return pages->get();
}

// The piece a pair's side-by-side comparison reads of each file: the two pieces stay in the cache
// while they are compared, and a worker holds no more than this twice.
constexpr int64_t comparePiece = 131'072;

// Reads up to `count` bytes at `offset` without leaving pages in the cache that weren't there:
// what the cache already holds is served from it, and what had to come from the disk is dropped
// again once read. Answers the bytes read (short at the end of the file), or -1 on an error.
ssize_t readUncached(int fd, char* buffer, size_t count, off_t offset) {
    size_t done = 0;
    static std::atomic<bool> noWaitWorks{true};
    if (noWaitWorks.load(std::memory_order_relaxed)) {
        while (done < count) {
            iovec part{buffer + done, count - done};
            ssize_t n = ::preadv2(fd, &part, 1, offset + off_t(done), RWF_NOWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EOPNOTSUPP || errno == EINVAL))
                noWaitWorks.store(false, std::memory_order_relaxed);
            if (n <= 0) break; // EAGAIN: not all in the cache; end of file: 0
            done += size_t(n);
        }
        if (done == count) return ssize_t(done);
    }
    const off_t fromDisk = offset + off_t(done);
    while (done < count) {
        ssize_t n = ::pread(fd, buffer + done, count - done, offset + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    if (offset + off_t(done) > fromDisk)
        (void)::posix_fadvise(fd, fromDisk, offset + off_t(done) - fromDisk, POSIX_FADV_DONTNEED);
    return ssize_t(done);
}

struct ReadObserving {
    std::atomic<bool> on{false};
    std::mutex lock;
    ReadObserver observer;
};
ReadObserving& readObserving() {
    static ReadObserving observing;
    return observing;
}

void reportRead(const std::string& path, int64_t bytes) {
    auto& observing = readObserving();
    if (!observing.on.load(std::memory_order_acquire)) return;
    std::lock_guard hold(observing.lock);
    if (observing.observer) observing.observer(path, bytes);
}

// The cores this process may run on (fewer than the machine's when its affinity is narrowed).
size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

bool isTrashFolderName(const std::string& name) {
    if (!name.starts_with(".Trash-") || name.size() == 7) return false;
    return std::all_of(name.begin() + 7, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// None for a time the clock cannot hold (a file system can store one past 2262).
std::optional<Date> dateOf(const statx_timestamp& stamp) {
    auto seconds = Checked::date(std::chrono::seconds(stamp.tv_sec));
    if (!seconds || *seconds > Date::max() - std::chrono::nanoseconds(stamp.tv_nsec)) return std::nullopt;
    return *seconds + std::chrono::nanoseconds(stamp.tv_nsec);
}

// Memory the last step's workers freed goes back to the system: the allocator keeps each worker's
// arena after its thread ends, and the next step's workers would add their own beside it.
void giveBackFreed() {
    ::malloc_trim(0);
}

// Runs `body(i)` for i in [0, count) on as many threads as there are cores to run on.
void concurrentPerform(size_t count, const std::function<void(size_t)>& body) {
    size_t workers = std::min(count, usableCores());
    if (workers <= 1) {
        for (size_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (size_t w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < count;)
                body(i);
        });
    for (auto& thread : threads)
        thread.join();
}

struct Identity {
    uint64_t device;
    uint64_t inode;
    bool operator==(const Identity&) const = default;
};
struct IdentityHash {
    size_t operator()(const Identity& id) const { return std::hash<uint64_t>{}(id.inode * 31 + id.device); }
};

// One search's listing. The folders of a root are read in parallel, each by one worker; the
// files are then taken in the order one walker would have met them (a folder's files, then its
// folders one after another), so which link of a file counts and the order inside each size
// bucket don't depend on the workers.
class Lister {
  public:
    Lister(const DuplicateOptions& options, DuplicateProgress& progress)
        : options_(options), progress_(progress), home_(Paths::home()),
          homeTrash_(platform::Trash::homeTrash()) {}

    // Lists one root; false when cancelled.
    bool list(const std::string& root) {
        Folder& top = store_.emplace_back();
        top.path = root;
        tops_.push_back(&top);
        std::atomic<int64_t> leftover{0};
        read(top, leftover);
        progress_.addFilesSeen(leftover.load());
        return !cancelled_.load();
    }

    // Once every root is listed: fills `buckets` and `sizesInOrder`.
    void collect() {
        for (Folder* top : tops_)
            count(*top);
        for (Folder* top : tops_)
            take(*top);
        tops_.clear();
        store_.clear();
    }

    // The files whose size another file of the search shares, by size; only these become records
    // with a whole path.
    std::unordered_map<int64_t, std::vector<DuplicateFile>> buckets;
    std::vector<int64_t> sizesInOrder; // each shared size once, in the order first seen

  private:
    // A file of at least the minimum size as listed: its name stays in its folder's names, so the
    // folder's path is kept once for all its files.
    struct Listed {
        uint32_t nameOffset = 0;
        uint32_t nameLength = 0;
        bool counted = false; // the first link met of its file; another link is left out
        bool linked = false;  // the file has more than one name
        int64_t size = 0;
        int64_t allocated = 0;
        std::optional<Date> modified;
        std::optional<Date> created;
        std::optional<Identity> id;
    };
    struct Folder {
        std::string path;
        std::string names;            // the files' names, one after another
        std::vector<Listed> files;    // candidates, in the order the folder lists them
        std::vector<Folder*> folders; // folders to enter, in the same order
    };

    // Counts the files of each size in walk order, every file once whatever its links.
    void count(Folder& folder) {
        for (auto& listed : folder.files) {
            listed.counted = !listed.id || seen_.insert(*listed.id).second;
            if (!listed.counted) continue;
            auto [entry, isNew] = sizeCounts_.try_emplace(listed.size, 0);
            if (++entry->second == 2) sizesInOrder.push_back(listed.size);
        }
        for (Folder* child : folder.folders)
            count(*child);
    }

    bool skipFolder(const std::string& parent, const std::string& name, const std::string& path, int dirFd) {
        if (skippedNames().contains(name) || isTrashFolderName(name) || path == homeTrash_) return true;
        if (!options_.includeGitRepositories) {
            const std::string git = name + "/.git";
            if (::faccessat(dirFd, git.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) return true;
        }
        if (!options_.includeAppData) {
            if (path == home_ + "/Library") return true;
            if (parent == home_ && name.starts_with(".")) return true;
        }
        return false;
    }

    // Reads `top` and every folder below it with the usable cores; `leftover` gets the entries
    // counted but not yet reported.
    void read(Folder& top, std::atomic<int64_t>& leftover) {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<Folder*> queue{&top};
        size_t busy = 0;
        auto work = [&] {
            int64_t count = 0;
            std::unique_lock hold(lock);
            for (;;) {
                changed.wait(hold, [&] { return !queue.empty() || busy == 0; });
                if (queue.empty()) break;
                Folder* folder = queue.back();
                queue.pop_back();
                ++busy;
                hold.unlock();
                std::vector<std::string> names;
                readFolder(*folder, names, count);
                hold.lock();
                for (auto& name : names) {
                    auto& child = store_.emplace_back();
                    child.path = std::move(name);
                    folder->folders.push_back(&child);
                }
                // Entered last-first, so the earliest folder is the next one taken.
                for (auto it = folder->folders.rbegin(); it != folder->folders.rend(); ++it)
                    queue.push_back(*it);
                --busy;
                if (cancelled_.load(std::memory_order_relaxed)) queue.clear();
                changed.notify_all();
            }
            leftover += count;
        };
        const size_t workers = usableCores();
        std::vector<std::thread> threads;
        for (size_t w = 1; w < workers; ++w)
            threads.emplace_back(work);
        work();
        for (auto& thread : threads)
            thread.join();
    }

    // Lists one folder: its candidate files into `folder`, the paths of the folders to enter into
    // `folders`; `count` counts the other entries, reported 500 at a time.
    void readFolder(Folder& folder, std::vector<std::string>& folders, int64_t& count) {
        int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        const std::string prefix = folder.path == "/" ? "/" : folder.path + "/";
        while (dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (cancelled_.load(std::memory_order_relaxed) || progress_.isCancelled()) {
                cancelled_ = true;
                break;
            }
            unsigned type = entry->d_type;
            struct statx info {};
            bool haveInfo = false;
            const unsigned mask =
                STATX_TYPE | STATX_SIZE | STATX_BLOCKS | STATX_INO | STATX_NLINK | STATX_MTIME | STATX_BTIME;
            if (type == DT_UNKNOWN) {
                if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, mask, &info) != 0) continue;
                haveInfo = true;
                type = S_ISDIR(info.stx_mode) ? DT_DIR : S_ISREG(info.stx_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR) {
                std::string path = prefix + name;
                if (!skipFolder(folder.path, name, path, fd)) folders.push_back(std::move(path));
                continue;
            }
            if (++count == progressBatch) {
                progress_.addFilesSeen(progressBatch);
                count = 0;
            }
            if (type != DT_REG) continue;
            if (!haveInfo && ::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, mask, &info) != 0)
                continue;
            if (!S_ISREG(info.stx_mode) || !(info.stx_mask & STATX_SIZE)) continue;
            const int64_t size = int64_t(info.stx_size);
            if (size < options_.minSize) continue;
            const int64_t allocated = (info.stx_mask & STATX_BLOCKS) ? int64_t(info.stx_blocks) * 512 : 0;
            if (allocated < 1) continue; // occupies no storage
            Listed& listed = folder.files.emplace_back();
            if (info.stx_mask & STATX_INO)
                listed.id = Identity{(uint64_t(info.stx_dev_major) << 32) | info.stx_dev_minor, info.stx_ino};
            listed.linked = (info.stx_mask & STATX_NLINK) && info.stx_nlink > 1;
            listed.nameOffset = uint32_t(folder.names.size());
            listed.nameLength = uint32_t(std::strlen(name));
            folder.names.append(name, listed.nameLength);
            listed.size = size;
            listed.allocated = allocated;
            if (info.stx_mask & STATX_MTIME) listed.modified = dateOf(info.stx_mtime);
            if (info.stx_mask & STATX_BTIME) listed.created = dateOf(info.stx_btime);
        }
        ::closedir(dir);
    }

    // Takes the files of `folder` and of the folders below it whose size is shared, in walk order;
    // a further name of a file taken goes to the file's other names.
    void take(Folder& folder) {
        const std::string prefix = folder.path == "/" ? "/" : folder.path + "/";
        for (const auto& listed : folder.files) {
            if (sizeCounts_[listed.size] < 2) continue;
            if (!listed.counted) {
                if (listed.linked) addOtherName(*listed.id, prefix, folder.names, listed);
                continue;
            }
            auto& bucket = buckets[listed.size];
            if (listed.linked && listed.id) taken_.emplace(*listed.id, std::pair(listed.size, bucket.size()));
            DuplicateFile& file = bucket.emplace_back();
            file.path = prefix;
            file.path.append(folder.names, listed.nameOffset, listed.nameLength);
            file.size = listed.size;
            file.allocated = listed.allocated;
            file.modified = listed.modified;
            file.created = listed.created;
        }
        folder.files = {};
        folder.names = {};
        for (Folder* child : folder.folders)
            take(*child);
    }

    // A further name of a taken file, met after its first in walk order, goes to its other names;
    // the same name again, through a root inside another root, is no other name.
    void addOtherName(const Identity& id, const std::string& prefix, const std::string& names,
                      const Listed& listed) {
        auto known = taken_.find(id);
        if (known == taken_.end()) return;
        DuplicateFile& first = buckets[known->second.first][known->second.second];
        std::string path = prefix;
        path.append(names, listed.nameOffset, listed.nameLength);
        auto& others = first.otherNames;
        if (path != first.path && std::find(others.begin(), others.end(), path) == others.end())
            others.push_back(std::move(path));
    }

    const DuplicateOptions& options_;
    DuplicateProgress& progress_;
    std::string home_;
    std::string homeTrash_;
    std::unordered_set<Identity, IdentityHash> seen_;
    // Each taken file with several names: its size and its place in that size's bucket.
    std::unordered_map<Identity, std::pair<int64_t, size_t>, IdentityHash> taken_;
    std::unordered_map<int64_t, uint32_t> sizeCounts_; // files of each size in the roots listed
    std::vector<Folder*> tops_;                        // the roots listed, in order
    std::deque<Folder> store_; // the roots and every folder below them; a deque, so pointers stay valid
    std::atomic<bool> cancelled_{false};
};

// Whether two files hold the same bytes to their ends, read side by side and compared as they
// come, so a pair is settled without hashing and a difference stops the reading. The answer a full
// hash of each would give (false when either can't be read or `progress` is cancelled), and the
// same progress (when there is one): every byte read is counted as hashed.
bool sameContent(const std::string& a, const std::string& b, DuplicateProgress* progress) {
    Descriptor first = openForReading(a);
    if (!first) return false;
    Descriptor second = openForReading(b);
    if (!second || (progress && progress->isCancelled())) return false;
    char* one = threadBuffer<0>(2 * size_t(comparePiece));
    char* two = one + comparePiece;
    off_t offset = 0;
    for (;;) {
        ssize_t n = readUncached(first.get(), one, size_t(comparePiece), offset);
        if (n < 0) return false;
        ssize_t m = readUncached(second.get(), two, size_t(comparePiece), offset);
        if (m < 0) return false;
        reportRead(a, n);
        reportRead(b, m);
        if (progress) progress->addBytesHashed(n + m);
        if (n != m || std::memcmp(one, two, size_t(n)) != 0) return false;
        if (n == 0) return true;
        offset += n;
        if (progress && progress->isCancelled()) return false;
    }
}

// Groups `files` by `key` (files without a key drop out), keeping groups of at least two, in the
// order each key was first met and listing order inside.
std::vector<std::vector<DuplicateFile>> groupByHash(const std::vector<DuplicateFile>& files,
                                                    const std::vector<std::optional<std::string>>& keys) {
    std::vector<std::vector<DuplicateFile>> groups;
    std::unordered_map<std::string, size_t> index;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!keys[i]) continue;
        auto [it, isNew] = index.try_emplace(*keys[i], groups.size());
        if (isNew) groups.emplace_back();
        groups[it->second].push_back(files[i]);
    }
    std::erase_if(groups, [](const auto& group) { return group.size() < 2; });
    return groups;
}

} // namespace

const std::unordered_set<std::string>& skippedNames() {
    static const std::unordered_set<std::string> names = {
        ".git",        ".Trash",       "node_modules",    ".npm",       ".bun",        ".cargo", ".rustup",
        ".gradle",     ".m2",          "DerivedData",     ".build",     "Pods",        ".venv",  "venv",
        "__pycache__", ".next",        ".nuxt",           ".turbo",     ".svelte-kit", ".cache", ".ollama",
        ".docker",     "CloudStorage", ".Spotlight-V100", ".fseventsd", ".swift-build"};
    return names;
}

std::optional<std::string> partialHash(const std::string& path, int64_t size) {
    Descriptor file = openForReading(path);
    if (!file) return std::nullopt;
    struct Block {
        off_t offset;
        size_t count;
    };
    Block blocks[3] = {{0, size_t(wholeContentLimit)}, {}, {}};
    size_t count = 1;
    if (size > wholeContentLimit) {
        // The middle block starts on a page boundary at or before the middle, and never overlaps
        // the other two, so a change in any of the three places splits the files.
        const off_t middle = off_t((size / 2 - middleSample / 2) / 4096 * 4096);
        blocks[0] = {0, size_t(headSample)};
        blocks[1] = {middle, size_t(middleSample)};
        blocks[2] = {off_t(size - tailSample), size_t(tailSample)};
        count = 3;
    }
    char* buffer = threadBuffer<1>(size_t(wholeContentLimit));
    size_t filled = 0;
    for (size_t i = 0; i < count; ++i) {
        ssize_t n = readUncached(file.get(), buffer + filled, blocks[i].count, blocks[i].offset);
        if (n < 0) return std::nullopt;
        filled += size_t(n);
    }
    reportRead(path, int64_t(filled));
    Sha256 sha;
    sha.add(buffer, filled);
    return sha.hex();
}

std::optional<std::string> fullHash(const std::string& path, DuplicateProgress* progress) {
    Descriptor file = openForReading(path);
    if (!file) return std::nullopt;
    if (progress && progress->isCancelled()) return std::nullopt;
    char* buffer = threadBuffer<2>(size_t(readSize));
    Sha256 sha;
    off_t offset = 0;
    for (;;) {
        ssize_t n = readUncached(file.get(), buffer, size_t(readSize), offset);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        sha.add(buffer, size_t(n));
        offset += n;
        reportRead(path, n);
        if (progress) {
            progress->addBytesHashed(n);
            if (progress->isCancelled()) return std::nullopt;
        }
    }
    return sha.hex();
}

std::optional<int64_t> physicalOffset(const std::string& path) {
    Descriptor file = openForReading(path);
    if (!file) return std::nullopt;
    alignas(fiemap) char space[sizeof(fiemap) + sizeof(fiemap_extent)] = {};
    auto* map = reinterpret_cast<fiemap*>(space);
    map->fm_start = 0;
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = 0;
    map->fm_extent_count = 1;
    if (::ioctl(file.get(), FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents < 1) return std::nullopt;
    const fiemap_extent& first = map->fm_extents[0];
    const unsigned unsure = FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC | FIEMAP_EXTENT_DATA_INLINE |
                            FIEMAP_EXTENT_ENCODED | FIEMAP_EXTENT_DATA_ENCRYPTED | FIEMAP_EXTENT_NOT_ALIGNED |
                            FIEMAP_EXTENT_DATA_TAIL;
    if (first.fe_flags & unsure) return std::nullopt;
    // The first byte has to be in the extent: a file that starts with a hole has no offset.
    if (first.fe_logical != 0 || first.fe_physical == 0 || first.fe_physical > uint64_t(INT64_MAX))
        return std::nullopt;
    return int64_t(first.fe_physical);
}

void setReadObserverForTesting(ReadObserver observer) {
    auto& observing = readObserving();
    std::lock_guard hold(observing.lock);
    observing.on.store(bool(observer), std::memory_order_release);
    observing.observer = std::move(observer);
}

bool identical(const std::string& a, const std::string& b) {
    return sameContent(a, b, nullptr);
}

std::vector<DuplicateGroup> find(const DuplicateOptions& options, DuplicateProgress& progress) {
    progress.setPhase(Phase::listing);
    Lister lister(options, progress);
    for (const auto& root : options.roots)
        if (!lister.list(root)) return {};
    lister.collect();

    // Sample the files whose size occurs more than once.
    giveBackFreed();
    progress.setPhase(Phase::sampling);
    std::vector<const std::vector<DuplicateFile>*> buckets;
    std::vector<const DuplicateFile*> candidates; // the buckets' files, not copies of them
    for (int64_t size : lister.sizesInOrder) {
        const auto& bucket = lister.buckets[size];
        if (bucket.size() < 2) continue;
        buckets.push_back(&bucket);
        for (const auto& file : bucket)
            candidates.push_back(&file);
    }
    std::mutex results;
    std::vector<std::optional<std::string>> samples(candidates.size());
    concurrentPerform(candidates.size(), [&](size_t i) {
        if (progress.isCancelled()) return;
        auto hash = partialHash(candidates[i]->path, candidates[i]->size);
        std::lock_guard hold(results);
        samples[i] = std::move(hash);
    });
    if (progress.isCancelled()) return {};
    std::vector<std::vector<DuplicateFile>> subGroups;
    size_t at = 0;
    for (const auto* bucket : buckets) {
        std::vector<std::optional<std::string>> keys(samples.begin() + long(at),
                                                     samples.begin() + long(at + bucket->size()));
        at += bucket->size();
        for (auto& group : groupByHash(*bucket, keys))
            subGroups.push_back(std::move(group));
    }
    // The sub-groups hold their own files: the rest of the listing goes.
    samples = {};
    candidates = {};
    buckets = {};
    lister.buckets = {};

    // Confirm the larger ones by their whole content.
    giveBackFreed();
    progress.setPhase(Phase::hashing);
    for (const auto& group : subGroups)
        if (group.front().size > wholeContentLimit) {
            int64_t sum = 0;
            for (const auto& file : group)
                sum += file.size;
            progress.addBytesToHash(sum);
        }
    std::vector<std::vector<DuplicateFile>> confirmed;
    concurrentPerform(subGroups.size(), [&](size_t i) {
        if (progress.isCancelled()) return;
        auto& group = subGroups[i]; // each iteration its own, moved on when it stands
        std::vector<std::vector<DuplicateFile>> kept;
        if (group.front().size > wholeContentLimit) {
            if (group.size() == 2) {
                if (sameContent(group[0].path, group[1].path, &progress)) kept.push_back(std::move(group));
            } else {
                std::vector<std::optional<std::string>> hashes;
                for (const auto& file : group)
                    hashes.push_back(fullHash(file.path, &progress));
                kept = groupByHash(group, hashes);
            }
        } else {
            kept.push_back(std::move(group));
        }
        std::lock_guard hold(results);
        for (auto& list : kept)
            confirmed.push_back(std::move(list));
    });
    if (progress.isCancelled()) return {};

    std::vector<DuplicateGroup> groups;
    groups.reserve(confirmed.size());
    for (auto& list : confirmed) {
        for (auto& file : list)
            file.physicalOffset = physicalOffset(file.path);
        DuplicateGroup group;
        group.size = list.front().size;
        group.keeperPath = DuplicateGroup::suggestKeeper(list);
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
        std::string joined;
        for (const auto& file : list) {
            if (!joined.empty()) joined += '|';
            joined += file.path;
        }
        group.id =
            std::to_string(group.size) + "-" + std::to_string(int64_t(std::hash<std::string>{}(joined)));
        group.files = std::move(list);
        groups.push_back(std::move(group));
    }
    giveBackFreed();
    progress.setPhase(Phase::done);
    std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        return a.reclaimable() > b.reclaimable();
    });
    return groups;
}

} // namespace ostrilan::DuplicateFinder
