#include "scan/DiskScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>

#include "foundation/BlockingWork.h"
#include "foundation/Paths.h"
#include "platform/Mounts.h"
#include "platform/UserFolders.h"

namespace ostrilan {

namespace {

constexpr std::string_view dataVolumePrefix = "/System/Volumes/Data";

double currentTime() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string_view lastComponent(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// `folder` followed by an absolute `suffix`, with no doubled "/" when the folder is "/".
std::string appended(const std::string& folder, const std::string& suffix) {
    if (folder.empty() || folder == "/") return suffix.empty() ? "/" : suffix;
    if (suffix == "/") return folder;
    return folder + suffix;
}

std::string childPath(const std::string& folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out = folder;
    if (out != "/") out.push_back('/');
    out.append(name);
    return out;
}

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

// The walk of one unit: each folder is read whole and its entries examined (relative to the open
// folder) before any of them is visited, as fts does; folders are then entered as they are met.
// The folder's descriptor stays open while its subfolders are walked, so they open relative to it.
class UnitWalker {
  public:
    explicit UnitWalker(DiskScanner::UnitBuilder& builder) : builder(builder) {}
    UnitWalker(const UnitWalker&) = delete;
    UnitWalker& operator=(const UnitWalker&) = delete;
    ~UnitWalker() {
        for (size_t i = 0; i < depth; ++i)
            if (levels[i].fd >= 0) close(levels[i].fd);
    }

    void run(const std::string& realPath) {
        using Stat = DiskScanner::Stat;
        if (!builder.tick()) return;
        struct stat st;
        // Vanished, or no longer a folder: the unit yields nothing.
        if (lstat(realPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        const Stat root = Stat::from(st);
        device = root.dev;
        builder.enterFolder(realPath, root);
        int fd = open(realPath.c_str(), directoryFlags);
        if (fd < 0) {
            if (builder.tick()) builder.folderUnreadable();
            return;
        }
        push(fd, root);

        while (depth > 0) {
            Level& level = levels[depth - 1];
            if (level.next == level.entries.size()) {
                if (level.fd >= 0) {
                    close(level.fd);
                    --openCount;
                    level.fd = -1;
                }
                --depth;
                if (!builder.tick()) return;
                if (level.failed)
                    builder.folderUnreadable();
                else
                    builder.leaveFolder();
                continue;
            }
            const Entry& entry = level.entries[level.next++];
            if (!builder.tick()) return;
            const char* name = level.names.data() + entry.nameOffset;
            const std::string_view nameView(name, entry.nameLength);
            if (!entry.hasStat) {
                builder.entryUnreadable();
                continue;
            }
            if (entry.st.type != Stat::Type::directory) {
                builder.entry(nameView, entry.st);
                continue;
            }
            if (onStack(entry.st)) continue; // a folder that holds itself (a bind mount loop)
            builder.enterFolder(nameView, entry.st);
            if (entry.st.dev != device) { // another file system: reported, not entered
                if (!builder.tick()) return;
                builder.leaveFolder();
                continue;
            }
            int child = level.fd >= 0 ? openat(level.fd, name, directoryFlags)
                                      : open(builder.currentPath().c_str(), directoryFlags);
            if (child < 0) {
                if (!builder.tick()) return;
                builder.folderUnreadable();
                continue;
            }
            const Stat st = entry.st;
            push(child, st); // may move `levels`: nothing of `level` or `entry` is used after this
        }
    }

  private:
    struct Entry {
        DiskScanner::Stat st;
        size_t nameOffset = 0;
        uint16_t nameLength = 0;
        bool hasStat = false;
    };
    struct Level {
        int fd = -1;
        uint64_t dev = 0;
        uint64_t ino = 0;
        std::vector<Entry> entries;
        std::string names; // each name followed by a NUL, for openat
        size_t next = 0;
        bool failed = false; // the listing ended in an error: the folder's figures are incomplete
    };

    // Beyond this many open folders per unit, deeper folders are opened by their full path.
    static constexpr int maxOpen = 48;
    static constexpr size_t bufferSize = 64 * 1024;

    void push(int fd, const DiskScanner::Stat& st) {
        if (levels.size() == depth) levels.emplace_back();
        Level& level = levels[depth++];
        level.fd = fd;
        ++openCount;
        level.dev = st.dev;
        level.ino = st.ino;
        level.next = 0;
        bool folders = false;
        level.failed = !read(level, folders);
        if (!folders || openCount > maxOpen) {
            close(fd);
            --openCount;
            level.fd = -1;
        }
    }

    bool read(Level& level, bool& folders) {
        level.entries.clear();
        level.names.clear();
        if (!buffer) buffer = std::make_unique<char[]>(bufferSize);
        for (;;) {
            ssize_t count = getdents64(level.fd, buffer.get(), bufferSize);
            if (count == 0) return true;
            if (count < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            for (ssize_t at = 0; at < count;) {
                const auto* dirent = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
                at += dirent->d_reclen;
                const char* name = dirent->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                const size_t length = std::strlen(name);
                Entry& entry = level.entries.emplace_back();
                entry.nameOffset = level.names.size();
                entry.nameLength = uint16_t(length);
                level.names.append(name, length + 1);
                struct stat st;
                if (fstatat(level.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    entry.st = DiskScanner::Stat::from(st);
                    entry.hasStat = true;
                    folders |= entry.st.type == DiskScanner::Stat::Type::directory;
                }
            }
        }
    }

    bool onStack(const DiskScanner::Stat& st) const {
        for (size_t i = 0; i < depth; ++i)
            if (levels[i].ino == st.ino && levels[i].dev == st.dev) return true;
        return false;
    }

    DiskScanner::UnitBuilder& builder;
    std::vector<Level> levels; // levels[0..depth) are open; popped slots keep their capacity
    size_t depth = 0;
    int openCount = 0;
    uint64_t device = 0;
    std::unique_ptr<char[]> buffer;
};

} // namespace

// MARK: stat fields

DiskScanner::Stat DiskScanner::Stat::from(const struct ::stat& st) {
    Stat out;
    out.type = S_ISDIR(st.st_mode)   ? Type::directory
               : S_ISREG(st.st_mode) ? Type::regular
               : S_ISLNK(st.st_mode) ? Type::symlink
                                     : Type::other;
    out.blocks = int64_t(st.st_blocks);
    out.size = int64_t(st.st_size);
    out.mtime = int64_t(st.st_mtim.tv_sec);
    out.nlink = uint64_t(st.st_nlink);
    out.dev = uint64_t(st.st_dev);
    out.ino = uint64_t(st.st_ino);
    return out;
}

DiskScanner::Places DiskScanner::Places::current() {
    Places places;
    places.home = Paths::home();
    places.usersFolder = platform::usersFolder();
    places.homeMount = platform::homeMountPoint(places.home);
    return places;
}

// MARK: the frames of one unit

DiskScanner::UnitBuilder::UnitBuilder(const DiskScanner& scanner)
    : scanner(scanner), futureLimit(currentTime() + 60) {}

bool DiskScanner::UnitBuilder::tick() {
    if (events++ % 1024 != 0) return true;
    flush();
    return !scanner.progress.isCancelled();
}

void DiskScanner::UnitBuilder::flush() {
    if (pendingBytes != 0 || pendingFiles != 0) scanner.progress.add(pendingBytes, pendingFiles);
    pendingBytes = 0;
    pendingFiles = 0;
}

double DiskScanner::UnitBuilder::acceptedTime(int64_t mtime) {
    const double time = double(mtime);
    if (time <= futureLimit) return time;
    futureLimit = currentTime() + 60;
    return time <= futureLimit ? time : 0;
}

int64_t DiskScanner::UnitBuilder::counted(const Stat& st) {
    if (st.type == Stat::Type::regular && st.nlink >= 2 && !scanner.hardLinks.claim(st.dev, st.ino)) return 0;
    return st.allocation();
}

void DiskScanner::UnitBuilder::enterFolder(std::string_view name, const Stat& st) {
    const size_t parentLength = path.size();
    if (depth == 0) {
        path.assign(name);
    } else {
        if (path != "/") path.push_back('/');
        path.append(name);
    }
    if (frames.size() == depth) frames.emplace_back();
    Frame& frame = frames[depth++];
    frame.parentPathLength = parentLength;
    frame.loose = frame.total = st.allocation();
    frame.looseCount = frame.files = frame.unreadable = 0;
    frame.newest = 0;
    frame.children.clear();
}

void DiskScanner::UnitBuilder::entryUnreadable() {
    if (depth > 0) ++frames[depth - 1].unreadable;
}

void DiskScanner::UnitBuilder::entry(std::string_view name, const Stat& st) {
    if (depth == 0) return;
    Frame& frame = frames[depth - 1];
    const int64_t bytes = counted(st);
    const double time = acceptedTime(st.mtime);
    if (bytes >= scanner.options.minFileSize) {
        std::string display = displayPath(childPath(path, name));
        std::string shown(lastComponent(display));
        auto file = ScanNode::make(std::move(display), std::move(shown), false);
        file->size = bytes;
        file->fileCount = 1;
        file->newestModified = time;
        frame.children.push_back(std::move(file));
    } else {
        frame.loose += bytes;
        frame.looseCount += 1;
    }
    frame.total += bytes;
    frame.files += 1;
    frame.newest = std::max(frame.newest, time);
    pendingBytes += bytes;
    pendingFiles += 1;
}

void DiskScanner::UnitBuilder::finish(bool unreadable) {
    if (depth == 0) return;
    Frame& frame = frames[depth - 1];
    ScanNode::Ptr made;
    const bool kept = depth == 1 || unreadable || frame.total >= scanner.options.minFolderSize;
    if (kept) {
        std::string display = displayPath(path);
        std::string shown(lastComponent(display));
        made = ScanNode::make(std::move(display), std::move(shown), true);
        made->looseSize = frame.loose;
        made->looseCount = frame.looseCount;
        made->size = frame.total;
        made->fileCount = frame.files;
        made->newestModified = frame.newest;
        made->unreadable = unreadable;
        made->unreadableCount = frame.unreadable + (unreadable ? 1 : 0);
        made->setChildren(std::move(frame.children));
    }
    frame.children.clear();
    if (depth > 1) {
        Frame& parent = frames[depth - 2];
        if (made) {
            parent.children.push_back(std::move(made));
        } else {
            parent.loose += frame.total;
            parent.looseCount += frame.files;
        }
        parent.total += frame.total;
        parent.files += frame.files;
        parent.newest = std::max(parent.newest, frame.newest);
        parent.unreadable += frame.unreadable + (unreadable ? 1 : 0);
    } else {
        node = std::move(made);
    }
    path.resize(frame.parentPathLength);
    --depth;
}

ScanNode::Ptr DiskScanner::UnitBuilder::result() {
    while (depth > 0)
        finish(false);
    flush();
    return node;
}

// MARK: the scan

DiskScanner::DiskScanner(Options options, ScanProgress& progress, HardLinkRegistry& hardLinks, Places places)
    : options(options), progress(progress), hardLinks(hardLinks), places(std::move(places)) {}

std::string DiskScanner::displayPath(std::string_view realPath) {
    if (realPath.starts_with(dataVolumePrefix)) {
        std::string_view rest = realPath.substr(dataVolumePrefix.size());
        if (rest.empty()) return "/";
        if (rest.front() == '/') return std::string(rest);
    }
    return std::string(realPath);
}

std::unordered_set<std::string> DiskScanner::splitPaths(const std::string& realRoot) const {
    const std::string base = realRoot == "/" ? "" : realRoot;
    const std::string home = appended(base, withoutTrailingSlashes(places.home));
    std::unordered_set<std::string> splits{realRoot};
    for (const char* folder :
         {"/Users", "/Library", "/Library/Application Support", "/Library/Developer", "/private",
          "/private/var", "/System", "/System/Library", "/Applications", "/opt",
          "/var"}) // the counterpart of /private/var here: its logs, caches and temporary files
        splits.insert(appended(base, folder));
    splits.insert(home);
    for (const char* folder : {"/Library", "/Library/Application Support", "/Library/Containers",
                               "/Library/Caches", "/Library/Group Containers", "/Library/Developer"})
        splits.insert(appended(home, folder));
    // The folder that holds the homes here, so each home splits into units of its own.
    if (places.usersFolder.starts_with('/'))
        splits.insert(appended(base, withoutTrailingSlashes(places.usersFolder)));
    // The home's own file system and the folders on the way to it, so planning reaches it.
    if (places.homeMount && places.homeMount->starts_with('/')) {
        std::string mount = withoutTrailingSlashes(*places.homeMount);
        for (size_t slash = mount.find('/', 1); slash != std::string::npos;
             slash = mount.find('/', slash + 1))
            splits.insert(appended(base, mount.substr(0, slash)));
        splits.insert(appended(base, mount));
    }
    return splits;
}

void DiskScanner::plan(const std::string& realPath, const ScanNode::Ptr& node, int64_t depth, uint64_t device,
                       const std::unordered_set<std::string>& splits, std::vector<Unit>& units,
                       std::vector<ScanNode::Ptr>& splitNodes, const std::string& crossing) const {
    DIR* dir = opendir(realPath.c_str());
    if (!dir) {
        node->unreadable = true;
        return;
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const struct dirent* entry = readdir(dir);
        if (!entry) break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        names.emplace_back(name);
    }
    if (errno != 0) { // a listing cut short counts as no listing
        closedir(dir);
        node->unreadable = true;
        return;
    }

    double futureLimit = currentTime() + 60;
    const int fd = dirfd(dir);
    for (const auto& name : names) {
        const std::string child = childPath(realPath, name);
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            node->unreadable = true;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            uint64_t childDevice = device;
            if (device != 0 && uint64_t(st.st_dev) != device) {
                if (child != crossing) continue; // another file system: not measured
                childDevice = uint64_t(st.st_dev);
            }
            if (splits.contains(child)) {
                auto folder = ScanNode::make(displayPath(child), name, true);
                node->addChild(folder);
                splitNodes.push_back(folder);
                plan(child, folder, depth + 1, childDevice, splits, units, splitNodes, crossing);
            } else {
                units.push_back(Unit{child, node, depth});
            }
            continue;
        }
        const Stat fields = Stat::from(st);
        int64_t bytes = fields.allocation();
        if (fields.type == Stat::Type::regular && fields.nlink >= 2 &&
            !hardLinks.claim(fields.dev, fields.ino))
            bytes = 0;
        node->looseSize += bytes;
        node->looseCount += 1;
        double time = double(fields.mtime);
        if (time > futureLimit) {
            futureLimit = currentTime() + 60;
            if (time > futureLimit) time = 0;
        }
        node->newestModified = std::max(node->newestModified, time);
        progress.add(bytes, 1);
    }
    closedir(dir);
}

ScanNode::Ptr DiskScanner::scanUnit(const std::string& realPath) const {
    progress.setCurrent(displayPath(realPath));
    if (realPath.empty() || realPath.find('\0') != std::string::npos) return nullptr;
    UnitBuilder builder(*this);
    {
        UnitWalker walker(builder);
        walker.run(realPath);
    }
    return builder.result();
}

std::vector<ScanNode::Ptr> DiskScanner::runUnits(const std::vector<Unit>& units) const {
    std::vector<ScanNode::Ptr> results(units.size());
    std::vector<size_t> order(units.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return units[a].depth < units[b].depth; });

    // Shared with the work items, which may still be unwinding after the last one was collected.
    struct Finished {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::pair<size_t, ScanNode::Ptr>> done;
    };
    auto finished = std::make_shared<Finished>();
    const size_t limit = size_t(std::max<int64_t>(1, options.concurrency));
    size_t next = 0;
    size_t running = 0;
    auto start = [&] {
        const size_t index = order[next++];
        ++running;
        BlockingWork::submit([this, finished, index, path = units[index].realPath] {
            ScanNode::Ptr node = scanUnit(path);
            progress.unitFinished();
            {
                std::lock_guard guard(finished->lock);
                finished->done.emplace_back(index, std::move(node));
            }
            finished->changed.notify_one();
        });
    };

    while (next < order.size() && running < limit)
        start();
    std::vector<std::pair<size_t, ScanNode::Ptr>> batch;
    while (running > 0) {
        {
            std::unique_lock guard(finished->lock);
            finished->changed.wait(guard, [&] { return !finished->done.empty(); });
            batch.swap(finished->done);
        }
        for (auto& [index, node] : batch) {
            results[index] = std::move(node);
            --running;
            if (next < order.size() && !progress.isCancelled()) start();
        }
        batch.clear();
    }
    return results;
}

ScanNode::Ptr DiskScanner::scanNow(const std::string& requestedRoot) const {
    const std::string realRoot = withoutTrailingSlashes(requestedRoot);
    const std::string display = displayPath(realRoot);
    auto root =
        ScanNode::make(display, display == "/" ? "Macintosh HD" : std::string(lastComponent(display)), true);

    struct stat st;
    const uint64_t device = lstat(realRoot.c_str(), &st) == 0 ? uint64_t(st.st_dev) : 0;
    std::vector<Unit> units;
    std::vector<ScanNode::Ptr> splitNodes{root};
    const auto splits = splitPaths(realRoot);
    const std::string crossing = places.homeMount ? appended(realRoot == "/" ? "" : realRoot,
                                                             withoutTrailingSlashes(*places.homeMount))
                                                  : "";
    plan(realRoot, root, 1, device, splits, units, splitNodes, crossing);
    progress.setUnitsTotal(int64_t(units.size()));

    auto results = runUnits(units);
    for (size_t i = 0; i < units.size(); ++i)
        if (results[i]) units[i].parent->addChild(std::move(results[i]));

    std::stable_sort(
        splitNodes.begin(), splitNodes.end(),
        [](const ScanNode::Ptr& a, const ScanNode::Ptr& b) { return a->path.size() > b->path.size(); });
    for (const auto& node : splitNodes) {
        int64_t size = node->looseSize, count = node->looseCount;
        int64_t unreadable = node->unreadable ? 1 : 0;
        double newest = node->newestModified;
        for (const auto& child : node->children) {
            size += child->size;
            count += child->fileCount;
            unreadable += child->unreadableCount;
            newest = std::max(newest, child->newestModified);
        }
        node->size = size;
        node->fileCount = count;
        node->unreadableCount = unreadable;
        node->newestModified = newest;
    }

    root->forEach([](ScanNode& node) {
        std::stable_sort(node.children.begin(), node.children.end(),
                         [](const ScanNode::Ptr& a, const ScanNode::Ptr& b) { return a->size > b->size; });
    });
    return root;
}

std::future<ScanNode::Ptr> DiskScanner::scan(const std::string& realRoot) const {
    return BlockingWork::run([this, realRoot] { return scanNow(realRoot); });
}

// MARK: one-call size

int64_t DiskScanner::quickSize(const std::string& path, HardLinkRegistry& hardLinks) {
    if (path.empty() || path.find('\0') != std::string::npos) return 0;
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    char* roots[] = {copy.data(), nullptr};
    FTS* walk = fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
    if (!walk) return 0;
    int64_t total = 0;
    while (FTSENT* entry = fts_read(walk)) {
        switch (entry->fts_info) {
        case FTS_DNR:
        case FTS_DP:
        case FTS_ERR:
        case FTS_NS:
            continue;
        default:
            break;
        }
        const struct stat* st = entry->fts_statp;
        if (!st) continue;
        if (entry->fts_info == FTS_F && st->st_nlink >= 2 && !hardLinks.claim(st->st_dev, st->st_ino))
            continue;
        total += int64_t(st->st_blocks) * 512;
    }
    fts_close(walk);
    return total;
}

} // namespace ostrilan
