#include "scan/ParallelWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "concurrency/BlockingWork.h"
#include "scan/DiskScanner.h"

namespace ostrilan {

namespace {

using Stat = DiskScanner::Stat;

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
constexpr int statFlags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
constexpr unsigned statMask =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_MTIME;
constexpr size_t bufferSize = 64 * 1024;
// Entries and folders a worker handles between two looks at the cancel flag.
constexpr size_t cancelInterval = 1024;
// The entries of a folder beyond its first listing buffer are examined in slices of this many,
// which idle workers share: one folder of many thousands of entries is no longer one worker's
// work while the others wait for it.
constexpr size_t sliceEntries = 1024;
// Folders in use, at most, while the worker an assembly follows keeps its subfolders to itself;
// beyond, it shares them as every other worker does: kept folders let the other workers list far
// ahead of where the assemblies read, and what they listed waits in memory.
constexpr size_t keptFolderLimit = 8192;
// What every worker changes (the count of open folders, the locks) sits on lines of its own, so that
// one worker's change does not take from the others the fields they only read.
constexpr size_t cacheLine = 64;

struct Unit;

// A folder's place in the walk order as bytes that compare as the places do, packed big-endian into
// three words: one more than its unit's rank, then one more than the index of each folder on the
// way down from the unit's folder, each in a code whose first byte tells its length (1 byte below
// 0x80, 2 below 0x4080, else 5; never a first byte of 0, so a folder comes before those below it).
// The queue's heap then compares three numbers it holds, never the folders. A place longer than the
// words keeps its start: folders that deep are handed out in no set order among themselves, which
// changes only how soon the assembly finds them, never the tree.
struct Order {
    std::array<uint64_t, 3> words{};
    uint8_t used = 0; // bytes written

    void append(uint64_t value) {
        if (value < 0x80) {
            put(value);
        } else if (value < 0x4080) {
            put(0x80 | ((value - 0x80) >> 8));
            put(value - 0x80);
        } else {
            const uint64_t rest = std::min<uint64_t>(value - 0x4080, 0xFFFFFFFF);
            put(0xC0);
            for (int shift = 24; shift >= 0; shift -= 8)
                put(rest >> shift);
        }
    }

  private:
    void put(uint64_t byte) {
        if (used >= 8 * words.size()) return;
        words[used / 8] |= (byte & 0xFF) << (56 - 8 * (used % 8));
        ++used;
    }
};
struct Folder;

// What a folder's small entries add up to, and how many entries could not be examined.
struct Tally {
    int64_t looseBytes = 0;
    int64_t looseCount = 0;
    int64_t unreadable = 0;
    double newest = 0;

    void add(const Tally& other) {
        looseBytes += other.looseBytes;
        looseCount += other.looseCount;
        unreadable += other.unreadable;
        newest = std::max(newest, other.newest);
    }
};

// An entry whose place in the walk order matters: a subfolder, a file that may become a node, and a
// file with several links (the first name met counts its bytes).
struct Item {
    enum class Kind : uint8_t { file, folder, foreign };
    Kind kind = Kind::file;
    uint16_t nameLength = 0;
    uint32_t nameOffset = 0; // in the listed folder's names
    Stat st;
    Folder* folder = nullptr; // for `folder`, made once the listing is complete; the walk owns it
};

// One folder of a unit: listed by whichever worker takes it from the queue, then consumed by the
// unit's assembly, which frees it once it has left it.
struct Folder {
    enum class Outcome : uint8_t { read, unopened, incomplete, skipped, gone };

    Unit* unit = nullptr;
    Folder* parent = nullptr; // alive while this folder is: the assembly leaves children first
    std::string_view name;    // NUL-terminated, in the parent's names; the real path for the unit's
    Stat st;                  // from the parent's listing; for the unit's folder from its lister
    Order order;              // its place in the walk order
    // A bit for each inode of this folder and the folders above it (the inode's low six bits): a
    // subfolder whose bit is clear cannot be one of them, so the chain is looked at only when set.
    uint64_t ancestry = 0;

    // Written by the lister before `listed` is set, read by the assembly after.
    std::atomic<bool> listed{false};
    Outcome outcome = Outcome::read;
    Tally tally;
    std::vector<Item> items;
    std::string names; // each item's name followed by a NUL, for openat

    // Kept open until every subfolder has been opened relative to it.
    int fd = -1;
    std::atomic<size_t> openers{0};

    size_t next = 0; // the assembly's place in `items`
    bool entered = false;

    // Made ready for another folder; its lists keep their room.
    void reset() {
        unit = nullptr;
        parent = nullptr;
        name = {};
        st = {};
        order = {};
        ancestry = 0;
        listed.store(false, std::memory_order_relaxed);
        outcome = Outcome::read;
        tally = {};
        items.clear();
        names.clear();
        fd = -1;
        openers.store(0, std::memory_order_relaxed);
        next = 0;
        entered = false;
    }
};

struct Unit {
    Unit(const DiskScanner& scanner, size_t rank, std::string path)
        : rank(rank), path(std::move(path)), builder(scanner) {}

    const size_t rank;
    const std::string path;
    uint64_t device = 0; // the unit folder's; set before any of its subfolders is queued
    std::unique_ptr<Folder> root;
    // The folder the assembly waits for; null while a worker drives the assembly. Whoever swaps it
    // from a listed folder to null drives next, so one worker at a time runs the builder. On a cache
    // line of its own, apart from the fields the listers read and those the assembly writes.
    alignas(cacheLine) std::atomic<Folder*> waiting{nullptr};
    alignas(cacheLine) DiskScanner::UnitBuilder builder;
    std::vector<Folder*> stack; // the folders the assembly is inside, the unit's folder first
    ScanNode::Ptr result;
};

// Folders the assembly has left, shared by the workers in batches: a folder is mostly made by the
// worker that lists its parent and left by whichever worker drives the assembly, so without the
// exchange listers keep allocating while the spares pile up elsewhere.
struct SparePool {
    static constexpr size_t batch = 32;
    std::mutex lock;
    std::vector<Folder*> folders;
    // Folders allocated, and a copy of `folders.size()` for reading without the lock: how many
    // folders are in use, give or take those in the workers' own spares.
    std::atomic<size_t> made{0};
    std::atomic<size_t> pooled{0};

    size_t inUse() const {
        const size_t all = made.load(std::memory_order_relaxed),
                     free = pooled.load(std::memory_order_relaxed);
        return all > free ? all - free : 0;
    }

    SparePool() = default;
    SparePool(const SparePool&) = delete;
    SparePool& operator=(const SparePool&) = delete;
    ~SparePool();
};

// One slice's share of a large folder: the items it found, in listing order, and its tally.
struct Slice {
    std::vector<Item> items;
    Tally tally;
};

// A large folder's remaining entries while workers examine them, on its lister's stack: the
// lister takes it out of the walk's list and waits for its helpers before it goes on.
struct SharedListing {
    Folder* folder = nullptr;
    int fd = -1;
    const char* names = nullptr; // the lister's names, each followed by a NUL
    const std::vector<uint32_t>* offsets = nullptr;
    std::vector<Slice> slices;
    alignas(cacheLine) std::atomic<size_t> next{0}; // the next slice to take
    size_t helpers = 0; // workers other than the lister in it; under the walk's lock
};

// A worker's own buffer, clock limit and count of what it did since it last read the cancel flag.
struct Worker {
    explicit Worker(SparePool& pool) : pool(pool) {}

    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    DiskScanner::FutureLimit future;
    size_t sinceCheck = 0;
    bool stopped = false;
    // A folder's entries are gathered here and then handed to the folder, whose emptied lists take
    // their place: the lists keep their room from folder to folder, so that most allocate nothing.
    std::vector<Item> items;
    std::string names;
    std::vector<uint32_t> offsets; // of the names a large folder's slices examine, in `names`
    // Subfolders this worker found and lists itself, the earliest in walk order on top: they go to
    // the shared queue only when another worker waits for work.
    std::vector<Folder*> local;
    // Folders ready to hold others: the walk's folders are allocated about once each of those alive
    // at one time, at its widest, and never freed across threads while it runs.
    SparePool& pool;
    std::vector<Folder*> spare;

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker();
    Folder* make() {
        if (spare.empty()) {
            std::lock_guard guard(pool.lock);
            const size_t taken = std::min(pool.folders.size(), SparePool::batch);
            spare.assign(pool.folders.end() - ptrdiff_t(taken), pool.folders.end());
            pool.folders.resize(pool.folders.size() - taken);
            pool.pooled.store(pool.folders.size(), std::memory_order_relaxed);
        }
        if (spare.empty()) {
            pool.made.fetch_add(1, std::memory_order_relaxed);
            return new Folder;
        }
        Folder* folder = spare.back();
        spare.pop_back();
        return folder;
    }
    void keep(Folder* folder) {
        spare.push_back(folder);
        if (spare.size() < 2 * SparePool::batch) return;
        std::lock_guard guard(pool.lock);
        pool.folders.insert(pool.folders.end(), spare.end() - ptrdiff_t(SparePool::batch), spare.end());
        spare.resize(spare.size() - SparePool::batch);
        pool.pooled.store(pool.folders.size(), std::memory_order_relaxed);
    }
    // The device number of the last entry: entries of one folder nearly always share it.
    unsigned major = ~0u, minor = ~0u;
    uint64_t device = 0;
};

SparePool::~SparePool() {
    for (Folder* folder : folders)
        delete folder;
}

Worker::~Worker() {
    std::lock_guard guard(pool.lock);
    pool.folders.insert(pool.folders.end(), spare.begin(), spare.end());
}

// Workers that list folders: one per usable core up to 8 (a metadata walk gains little beyond that),
// never fewer than the units walked at once, so each started unit has a worker of its own.
size_t listingWorkers(size_t units) {
    cpu_set_t set;
    CPU_ZERO(&set);
    size_t cores = std::max(1u, std::thread::hardware_concurrency());
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) cores = size_t(CPU_COUNT(&set));
    return std::max(units, std::min<size_t>(cores, 8));
}

size_t openFolderLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
    return std::clamp<size_t>(size_t(limit.rlim_cur / 4), 16, 512);
}

// A folder in the queue with a copy of its place in the walk order.
struct Queued {
    std::array<uint64_t, 3> order;
    Folder* folder;
};

// The heap's order: the queue hands out the earliest folder first, so every unit's assembly finds
// the folders it waits for listed soon and few wait to be consumed.
struct Later {
    bool operator()(const Queued& a, const Queued& b) const { return b.order < a.order; }
};

bool isDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

class Walk {
  public:
    Walk(const DiskScanner& scanner, const std::vector<std::string>& paths, bool countUnits)
        : scanner(scanner), countUnits(countUnits),
          limit(size_t(std::max<int64_t>(1, scanner.options.concurrency))), listers(listingWorkers(limit)),
          maxOpen(openFolderLimit()) {
        units.reserve(paths.size());
        for (size_t i = 0; i < paths.size(); ++i)
            units.push_back(std::make_unique<Unit>(scanner, i, paths[i]));
        std::lock_guard guard(lock);
        while (nextUnit < units.size() && active < limit)
            openNext();
        done = active == 0;
    }

    size_t workers() const { return listers; }

    // One worker: lists folders until every unit has been put together.
    // The worker a unit's assembly follows lists the subfolders it found itself, in walk order, and
    // shares them only while another worker waits, so most folders never pass through the shared
    // queue and its lock, and the assembly reads what the same worker has just listed.
    void work() {
        Worker worker(spares);
        Folder* folder = take(worker);
        while (folder) {
            list(*folder, worker);
            // The worker whose folder the assembly waits for keeps its subfolders; another shares
            // all but its first, so the folders listed ahead of an assembly stay near where it reads.
            Folder* first = nullptr;
            if (folder->unit->waiting.load() == folder && spares.inUse() < keptFolderLimit)
                keepSubfolders(*folder, worker);
            else
                first = queueSubfolders(*folder);
            publish(*folder, worker); // never frees a kept folder: the assembly waits for it to be listed
            folder = first ? first : next(worker);
        }
    }

    std::vector<ScanNode::Ptr> results() {
        std::vector<ScanNode::Ptr> out;
        out.reserve(units.size());
        for (auto& unit : units)
            out.push_back(std::move(unit->result));
        return out;
    }

  private:
    bool cancelled() const { return scanner.progress.isCancelled(); }

    // Reads the cancel flag about once per 1,024 entries and folders a worker handles.
    bool stopping(Worker& worker, size_t handled) {
        if (worker.stopped) return true;
        worker.sinceCheck += handled;
        if (worker.sinceCheck < cancelInterval) return false;
        worker.sinceCheck = 0;
        worker.stopped = cancelled();
        return worker.stopped;
    }

    // Under `lock`: starts the next unit with its folder as the first task.
    void openNext() {
        Unit& unit = *units[nextUnit++];
        ++active;
        scanner.progress.setCurrent(DiskScanner::displayPath(unit.path));
        unit.root = std::make_unique<Folder>();
        Folder* root = unit.root.get();
        root->unit = &unit;
        root->name = unit.path;
        unit.stack.push_back(root);
        unit.waiting.store(root);
        root->order.append(uint64_t(unit.rank) + 1);
        queue.push_back({root->order.words, root});
        std::push_heap(queue.begin(), queue.end(), Later{});
        changed.notify_one();
    }

    // The next folder to list; meanwhile helps examine a large folder another worker is listing.
    Folder* take(Worker& worker) {
        std::unique_lock guard(lock);
        for (;;) {
            if (done) return nullptr;
            if (!sharing.empty()) {
                SharedListing& listing = *sharing.back();
                ++listing.helpers;
                guard.unlock();
                examineSlices(listing, worker);
                guard.lock();
                withdraw(listing);
                if (--listing.helpers == 0) helped.notify_all();
                continue;
            }
            if (!queue.empty()) {
                std::pop_heap(queue.begin(), queue.end(), Later{});
                Folder* folder = queue.back().folder;
                queue.pop_back();
                return folder;
            }
            // Nothing queued in the open units: an idle worker starts the next unit. Once all have
            // started it waits for a worker that holds subfolders of its own to share them.
            if (nextUnit < units.size() && !cancelled()) {
                openNext();
                continue;
            }
            if (active == 0) {
                done = true;
                changed.notify_all();
                return nullptr;
            }
            idle.fetch_add(1, std::memory_order_relaxed);
            changed.wait(guard);
            idle.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    std::string realPath(const Folder& folder) const {
        std::vector<const Folder*> chain;
        for (const Folder* at = &folder; at; at = at->parent)
            chain.push_back(at);
        std::string path(chain.back()->name);
        for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
            if (path != "/") path.push_back('/');
            path.append((*it)->name);
        }
        return path;
    }

    // The subfolder has opened (or failed to, or will not): the last one closes the parent.
    void release(Folder& parent) {
        if (parent.fd < 0) return;
        if (parent.openers.fetch_sub(1) == 1) {
            close(parent.fd);
            parent.fd = -1;
            openCount.fetch_sub(1);
        }
    }

    static uint64_t inodeBit(uint64_t inode) { return uint64_t(1) << (inode & 63); }

    static bool onStack(const Folder& folder, const Stat& st) {
        if (!(folder.ancestry & inodeBit(st.ino))) return false;
        for (const Folder* at = &folder; at; at = at->parent)
            if (at->st.ino == st.ino && at->st.dev == st.dev) return true;
        return false;
    }

    void list(Folder& folder, Worker& worker) {
        Unit& unit = *folder.unit;
        int fd = -1;
        if (!folder.parent) {
            struct stat st;
            // Vanished, or no longer a folder: the unit yields nothing.
            if (lstat(unit.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                folder.outcome = Folder::Outcome::gone;
                return;
            }
            folder.st = Stat::from(st);
            folder.ancestry = inodeBit(folder.st.ino);
            unit.device = folder.st.dev;
            if (cancelled()) return; // a started unit still yields its folder
            fd = open(unit.path.c_str(), directoryFlags);
        } else {
            Folder& parent = *folder.parent;
            if (stopping(worker, 1)) {
                folder.outcome = Folder::Outcome::skipped;
                release(parent);
                return;
            }
            fd = parent.fd >= 0 ? openat(parent.fd, folder.name.data(), directoryFlags)
                                : open(realPath(folder).c_str(), directoryFlags);
            release(parent);
        }
        if (fd < 0) {
            folder.outcome = Folder::Outcome::unopened;
            return;
        }
        if (!read(folder, fd, worker)) folder.outcome = Folder::Outcome::incomplete;

        size_t subfolders = 0;
        for (size_t i = 0; i < folder.items.size(); ++i) {
            Item& item = folder.items[i];
            if (item.kind != Item::Kind::folder) continue;
            Folder* child = worker.make();
            child->unit = &unit;
            child->parent = &folder;
            child->name = std::string_view(folder.names.data() + item.nameOffset, item.nameLength);
            child->st = item.st;
            child->ancestry = folder.ancestry | inodeBit(item.st.ino);
            child->order = folder.order;
            child->order.append(uint64_t(i) + 1);
            item.folder = child;
            ++subfolders;
        }
        // Beyond the limit a folder is closed at once and its subfolders open by their full path.
        if (subfolders > 0 && openCount.fetch_add(1) < maxOpen) {
            folder.fd = fd;
            folder.openers.store(subfolders);
            return;
        }
        if (subfolders > 0) openCount.fetch_sub(1);
        close(fd);
    }

    // Reads the whole listing, examining each entry relative to the open folder. False when the
    // listing ended in an error (the folder's figures are then incomplete).
    bool read(Folder& folder, int fd, Worker& worker) {
        worker.items.clear();
        worker.names.clear();
        const bool whole = gather(folder, fd, worker);
        // The lists trade places: the worker goes on with the folder's emptied ones and their room.
        if (!worker.items.empty()) {
            folder.items.swap(worker.items);
            folder.names.swap(worker.names);
        }
        return whole;
    }

    bool gather(Folder& folder, int fd, Worker& worker) {
        // The first buffer is examined as it is read: most folders fit in it.
        ssize_t count = readListing(fd, worker.buffer.get());
        if (count <= 0) return count == 0;
        for (ssize_t at = 0; at < count;) {
            const auto* dirent = reinterpret_cast<const struct dirent64*>(worker.buffer.get() + at);
            at += dirent->d_reclen;
            const char* name = dirent->d_name;
            if (isDot(name)) continue;
            // After a cancel what was read so far counts, as a folder read whole.
            if (stopping(worker, 1)) return true;
            examine(folder, fd, name, std::nullopt, worker, folder.tally, worker.items);
        }
        count = readListing(fd, worker.buffer.get());
        if (count == 0) return true;

        // A large folder: the rest of its names are read first, then examined in shared slices.
        bool whole = count > 0;
        worker.offsets.clear();
        while (count > 0) {
            for (ssize_t at = 0; at < count;) {
                const auto* dirent = reinterpret_cast<const struct dirent64*>(worker.buffer.get() + at);
                at += dirent->d_reclen;
                const char* name = dirent->d_name;
                if (isDot(name)) continue;
                worker.offsets.push_back(uint32_t(worker.names.size()));
                worker.names.append(name, std::strlen(name) + 1);
            }
            count = readListing(fd, worker.buffer.get());
            whole = count >= 0;
        }
        if (worker.offsets.empty() || stopping(worker, 1)) return whole;
        examineShared(folder, fd, worker);
        return whole;
    }

    // One getdents64 call: the bytes read, 0 at the end, below 0 on an error.
    static ssize_t readListing(int fd, char* buffer) {
        for (;;) {
            const ssize_t count = getdents64(fd, buffer, bufferSize);
            if (count >= 0 || errno != EINTR) return count;
        }
    }

    // Examines one entry relative to the open folder: a small file is added to `tally`, anything
    // else becomes an item. `nameOffset`: where the name already is in the worker's names; without
    // it an item's name is appended there.
    void examine(const Folder& folder, int fd, const char* name, std::optional<uint32_t> nameOffset,
                 Worker& worker, Tally& tally, std::vector<Item>& items) {
        struct statx sx;
        if (statx(fd, name, statFlags, statMask, &sx) != 0) {
            ++tally.unreadable;
            return;
        }
        if (sx.stx_dev_major != worker.major || sx.stx_dev_minor != worker.minor) {
            worker.major = sx.stx_dev_major;
            worker.minor = sx.stx_dev_minor;
            worker.device = makedev(worker.major, worker.minor);
        }
        const Stat st = Stat::from(sx, worker.device);
        Item::Kind kind = Item::Kind::file;
        if (st.type == Stat::Type::directory) {
            if (onStack(folder, st)) return; // a folder that holds itself (a bind mount loop)
            kind = st.dev == folder.unit->device ? Item::Kind::folder : Item::Kind::foreign;
        } else if ((st.type != Stat::Type::regular || st.nlink < 2) &&
                   st.allocation() < scanner.options.minFileSize) {
            tally.looseBytes += st.allocation();
            tally.looseCount += 1;
            tally.newest = std::max(tally.newest, worker.future.accepted(st.mtime));
            return;
        }
        const size_t length = std::strlen(name);
        Item& item = items.emplace_back();
        item.kind = kind;
        item.nameLength = uint16_t(length);
        item.st = st;
        if (nameOffset) {
            item.nameOffset = *nameOffset;
        } else {
            item.nameOffset = uint32_t(worker.names.size());
            worker.names.append(name, length + 1);
        }
    }

    // Examines the names in `worker.offsets` in slices, with whichever idle workers join, and adds
    // what they found to the folder in listing order.
    void examineShared(Folder& folder, int fd, Worker& worker) {
        SharedListing listing;
        listing.folder = &folder;
        listing.fd = fd;
        listing.names = worker.names.data();
        listing.offsets = &worker.offsets;
        listing.slices.resize((worker.offsets.size() + sliceEntries - 1) / sliceEntries);
        if (listing.slices.size() > 1) {
            size_t wake = 0;
            {
                std::lock_guard guard(lock);
                sharing.push_back(&listing);
                wake = std::min(idle.load(std::memory_order_relaxed), listing.slices.size() - 1);
            }
            for (size_t i = 0; i < wake; ++i)
                changed.notify_one();
        }
        examineSlices(listing, worker);
        if (listing.slices.size() > 1) {
            std::unique_lock guard(lock);
            withdraw(listing);
            helped.wait(guard, [&] { return listing.helpers == 0; });
        }
        for (Slice& slice : listing.slices) {
            worker.items.insert(worker.items.end(), slice.items.begin(), slice.items.end());
            folder.tally.add(slice.tally);
        }
    }

    // Takes the listing's slices one after another until none is left.
    void examineSlices(SharedListing& listing, Worker& worker) {
        const std::vector<uint32_t>& offsets = *listing.offsets;
        for (;;) {
            const size_t index = listing.next.fetch_add(1);
            if (index >= listing.slices.size()) return;
            Slice& slice = listing.slices[index];
            const size_t end = std::min(offsets.size(), (index + 1) * sliceEntries);
            for (size_t i = index * sliceEntries; i < end; ++i) {
                if (stopping(worker, 1)) break;
                examine(*listing.folder, listing.fd, listing.names + offsets[i], offsets[i], worker,
                        slice.tally, slice.items);
            }
        }
    }

    // Under `lock`: no worker joins the listing any more.
    void withdraw(SharedListing& listing) {
        auto it = std::find(sharing.begin(), sharing.end(), &listing);
        if (it != sharing.end()) sharing.erase(it);
    }

    // Queues the folder's subfolders but the first, which it returns for the same worker to list,
    // and wakes no more idle workers than there are folders for them.
    Folder* queueSubfolders(Folder& folder) {
        Folder* kept = nullptr;
        size_t wake = 0;
        auto item = folder.items.begin();
        for (; item != folder.items.end() && !kept; ++item)
            kept = item->folder;
        if (std::none_of(item, folder.items.end(), [](const Item& i) { return bool(i.folder); })) return kept;
        {
            std::lock_guard guard(lock);
            size_t added = 0;
            for (; item != folder.items.end(); ++item) {
                if (!item->folder) continue;
                queue.push_back({item->folder->order.words, item->folder});
                std::push_heap(queue.begin(), queue.end(), Later{});
                ++added;
            }
            wake = std::min(added, idle.load(std::memory_order_relaxed));
        }
        for (size_t i = 0; i < wake; ++i)
            changed.notify_one();
        return kept;
    }

    // Puts the folder's subfolders on the worker's own stack, the first on top.
    static void keepSubfolders(Folder& folder, Worker& worker) {
        for (auto item = folder.items.rbegin(); item != folder.items.rend(); ++item)
            if (item->folder) worker.local.push_back(item->folder);
    }

    // The worker's next folder: the top of its stack, after sharing the rest while workers wait.
    Folder* next(Worker& worker) {
        if (worker.local.empty()) return take(worker);
        Folder* folder = worker.local.back();
        worker.local.pop_back();
        if (!worker.local.empty() && idle.load(std::memory_order_relaxed) > 0) share(worker);
        return folder;
    }

    // Moves the worker's own stack to the shared queue and wakes no more idle workers than there
    // are folders for them.
    void share(Worker& worker) {
        size_t wake = 0;
        {
            std::lock_guard guard(lock);
            for (Folder* folder : worker.local) {
                queue.push_back({folder->order.words, folder});
                std::push_heap(queue.begin(), queue.end(), Later{});
            }
            wake = std::min(worker.local.size(), idle.load(std::memory_order_relaxed));
        }
        worker.local.clear();
        for (size_t i = 0; i < wake; ++i)
            changed.notify_one();
    }

    void publish(Folder& folder, Worker& worker) {
        Unit& unit = *folder.unit;
        folder.listed.store(true);
        // Looked at before the exchange, which would take the unit's line from the worker driving it.
        Folder* expected = &folder;
        if (unit.waiting.load() == &folder && unit.waiting.compare_exchange_strong(expected, nullptr))
            assemble(unit, worker);
    }

    // Feeds the unit's builder in walk order as far as the listed folders reach.
    void assemble(Unit& unit, Worker& worker) {
        DiskScanner::UnitBuilder& builder = unit.builder;
        while (!unit.stack.empty()) {
            Folder* folder = unit.stack.back();
            if (!folder->listed.load()) {
                unit.waiting.store(folder);
                if (!folder->listed.load()) return; // its lister carries on from here
                Folder* expected = folder;
                if (!unit.waiting.compare_exchange_strong(expected, nullptr)) return;
            }
            if (!folder->entered) {
                folder->entered = true;
                if (folder->outcome == Folder::Outcome::skipped || folder->outcome == Folder::Outcome::gone) {
                    leave(unit, worker);
                    continue;
                }
                builder.tick();
                builder.enterFolder(folder->name, folder->st);
                if (folder->outcome == Folder::Outcome::unopened) {
                    builder.tick();
                    builder.folderUnreadable();
                    leave(unit, worker);
                    continue;
                }
                const Tally& tally = folder->tally;
                builder.addLoose(tally.looseBytes, tally.looseCount, tally.newest, tally.unreadable);
            }
            bool descended = false;
            while (folder->next < folder->items.size()) {
                Item& item = folder->items[folder->next++];
                builder.tick();
                const std::string_view name(folder->names.data() + item.nameOffset, item.nameLength);
                if (item.kind == Item::Kind::file) {
                    builder.entry(name, item.st);
                } else if (item.kind == Item::Kind::foreign) { // another file system: reported, not entered
                    builder.enterFolder(name, item.st);
                    builder.tick();
                    builder.leaveFolder();
                } else {
                    unit.stack.push_back(item.folder);
                    descended = true;
                    break;
                }
            }
            if (descended) continue;
            builder.tick();
            if (folder->outcome == Folder::Outcome::incomplete)
                builder.folderUnreadable();
            else
                builder.leaveFolder();
            leave(unit, worker);
        }
        finishUnit(unit);
    }

    // Pops the folder on top of the assembly and keeps it for another.
    static void leave(Unit& unit, Worker& worker) {
        Folder* folder = unit.stack.back();
        unit.stack.pop_back();
        if (folder->parent) {
            folder->parent->items[folder->parent->next - 1].folder = nullptr;
            folder->reset();
            worker.keep(folder);
        } else {
            unit.root.reset();
        }
    }

    void finishUnit(Unit& unit) {
        unit.result = unit.builder.result();
        if (countUnits) scanner.progress.unitFinished();
        std::lock_guard guard(lock);
        --active;
        if (active < limit && nextUnit < units.size() && !cancelled()) openNext();
        changed.notify_all();
    }

    const DiskScanner& scanner;
    const bool countUnits;
    const size_t limit;   // units started and not yet put together, at most
    const size_t listers; // workers, the calling thread among them
    const size_t maxOpen;
    alignas(cacheLine) std::atomic<size_t> openCount{0};
    alignas(cacheLine) SparePool spares;
    std::vector<std::unique_ptr<Unit>> units;

    alignas(cacheLine) std::mutex lock; // guards the fields below
    std::condition_variable changed;
    std::condition_variable helped;      // a shared listing lost its last helper
    std::vector<Queued> queue;           // a heap, the earliest folder on top
    std::vector<SharedListing*> sharing; // large folders whose slices are being taken
    size_t nextUnit = 0;
    size_t active = 0; // units started and not yet put together
    // Workers waiting for a folder: changed under `lock`, read by the workers between folders.
    alignas(cacheLine) std::atomic<size_t> idle{0};
    bool done = false;
};

} // namespace

std::vector<ScanNode::Ptr> ParallelWalk::run(const DiskScanner& scanner,
                                             const std::vector<std::string>& realPaths, bool countUnits) {
    auto walk = std::make_shared<Walk>(scanner, realPaths, countUnits);
    if (!realPaths.empty())
        for (size_t i = 1; i < walk->workers(); ++i)
            BlockingWork::submit([walk] { walk->work(); });
    walk->work();
    // The calling worker returns once every unit is done; the others only find the queue closed.
    return walk->results();
}

} // namespace ostrilan
