/*
 * Measures a folder tree by allocated bytes and returns nodes for its folders and large files. A
 * scan first plans: it reads the folders on the split list itself and turns other subfolders into
 * units for ParallelWalk. The units' nodes are then hung under their planned folders, whose totals
 * are summed from the deepest up to the root. UnitBuilder keeps the stack of open folders within
 * one unit and folds small folders into their parents. Planning and units share one progress and
 * one hard link registry. The one-call size is separate and sums a path with fts.
 */
#include "scan/DiskScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <numeric>

#include "concurrency/BlockingWork.h"
#include "platform/Mounts.h"
#include "platform/Paths.h"
#include "platform/UserFolders.h"
#include "readings/VolumeInfo.h"
#include "scan/ParallelWalk.h"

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

// The length check keeps the root itself: "/Users//" becomes "/Users", but "/" stays "/".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// `folder` followed by an absolute `suffix`, with no doubled "/" when the folder is "/".
std::string appended(const std::string& folder, const std::string& suffix) {
    // An empty folder means the root as well, since callers pass "" for it: "" with "/Users" gives
    // "/Users".
    if (folder.empty() || folder == "/") return suffix.empty() ? "/" : suffix;
    if (suffix == "/") return folder;
    return folder + suffix;
}

std::string childPath(const std::string& folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out = folder;
    // A doubled slash below the root would break planning, which finds split folders and the
    // crossing by exact string comparison.
    if (out != "/") out.push_back('/');
    out.append(name);
    return out;
}

} // namespace

// MARK: stat fields

DiskScanner::Stat DiskScanner::Stat::from(const struct ::stat& st) {
    // The values are positional, so they must follow the field order of Stat; swapping two of the
    // integer fields would still compile.
    return Stat{typeOf(st.st_mode),    int64_t(st.st_blocks), int64_t(st.st_size), int64_t(st.st_mtim.tv_sec),
                uint64_t(st.st_nlink), uint64_t(st.st_dev),   uint64_t(st.st_ino)};
}

DiskScanner::Stat DiskScanner::Stat::from(const struct ::statx& st) {
    // Rebuilds the device number in the form `st_dev` has, so that a file seen through stat and
    // through statx is claimed under the same key.
    return from(st, uint64_t(makedev(st.stx_dev_major, st.stx_dev_minor)));
}

DiskScanner::FutureLimit::FutureLimit() : limit(currentTime() + 60) {}

// The clock moves on during a long scan, so a time beyond the old limit may be valid by now. With
// the limit at 1060 and the clock now at 1090, the limit becomes 1150: a time of 1100 is accepted,
// while 5000 becomes 0 and cannot win as the newest.
double DiskScanner::FutureLimit::later(double time) {
    limit = currentTime() + 60;
    return time <= limit ? time : 0;
}

DiskScanner::Places DiskScanner::Places::current() {
    Places places;
    places.home = Paths::home();
    places.usersFolder = platform::usersFolder();
    places.homeMount = platform::homeMountPoint(places.home);
    return places;
}

// MARK: the frames of one unit

DiskScanner::UnitBuilder::UnitBuilder(const DiskScanner& scanner) : scanner(scanner) {}

bool DiskScanner::UnitBuilder::tick() {
    // `events` starts at 1, so the first flush comes on the 1,024th call, not the first. A
    // cancellation can therefore go unnoticed for up to 1,023 events.
    if (events++ % 1024 != 0) return true;
    flush();
    return !scanner.progress.isCancelled();
}

void DiskScanner::UnitBuilder::flush() {
    if (pendingBytes != 0 || pendingFiles != 0) scanner.progress.add(pendingBytes, pendingFiles);
    pendingBytes = 0;
    pendingFiles = 0;
}

int64_t DiskScanner::UnitBuilder::counted(const Stat& st) {
    // The link count is tested first, so files with a single link don't touch the shared registry.
    // A further link to a claimed file adds 0 bytes, yet `entry` still counts it as a file.
    if (st.type == Stat::Type::regular && st.nlink >= 2 && !scanner.hardLinks.claim(st.dev, st.ino)) return 0;
    return st.allocation();
}

void DiskScanner::UnitBuilder::enterFolder(std::string_view name, const Stat& st) {
    // Taken before the name is appended, so `finish` can cut the path back. Below "/home" it is 5,
    // and "/home/a" shrinks to "/home" again; below "/" it is 1, which keeps the slash.
    const size_t parentLength = path.size();
    if (depth == 0) {
        path.assign(name);
    } else {
        if (path != "/") path.push_back('/');
        path.append(name);
    }
    // Growing the vector can move its frames, so the reference to the new frame is taken
    // afterwards. A slot left by an earlier folder is reused and must have each field reset below.
    if (frames.size() == depth) frames.emplace_back();
    Frame& frame = frames[depth++];
    frame.parentPathLength = parentLength;
    // The folder's own blocks count as loose bytes. From here on `total` equals `loose` plus the
    // sizes of the child nodes, and every change to a frame must keep that balance.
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
    const double time = future.accepted(st.mtime);
    // Compares the counted bytes, so a second link to a 30,000,000-byte file has 0 and goes into
    // the loose sums instead of becoming a node.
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

// Neither the registry nor the future limit is applied to these sums, so `newest` must already be
// bounded by the caller.
void DiskScanner::UnitBuilder::addLoose(int64_t bytes, int64_t count, double newest, int64_t unreadable) {
    if (depth == 0) return;
    Frame& frame = frames[depth - 1];
    frame.loose += bytes;
    frame.looseCount += count;
    frame.total += bytes;
    frame.files += count;
    frame.newest = std::max(frame.newest, newest);
    frame.unreadable += unreadable;
    pendingBytes += bytes;
    pendingFiles += count;
}

void DiskScanner::UnitBuilder::finish(bool unreadable) {
    if (depth == 0) return;
    Frame& frame = frames[depth - 1];
    ScanNode::Ptr made;
    // The unit's top folder needs a node to hand back, and an unreadable folder keeps one to carry
    // its mark, however small they are. Others need at least `minFolderSize`.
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
        // Runs before the node reaches its parent frame, and not at all for a folder that is
        // folded away.
        if (scanner.folderMeasured) scanner.folderMeasured(*made);
    }
    // For a folded folder this drops any child nodes. Their bytes and files are already in the
    // frame's totals, and their unreadable entries pass up as a count.
    frame.children.clear();
    if (depth > 1) {
        Frame& parent = frames[depth - 2];
        if (made) {
            parent.children.push_back(std::move(made));
        } else {
            // A folder of 1,500,000 bytes in 40 files adds exactly that to the parent's loose
            // sums, so the parent's total still matches its parts.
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

// After a cancelled walk the open folders are closed from the innermost outwards with what they
// hold so far, and `folderMeasured` is called for those that are kept.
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
        // The prefix must end at a whole path component: "/System/Volumes/Data/Users" becomes
        // "/Users", but "/System/Volumes/Database" is left as it is.
        if (rest.front() == '/') return std::string(rest);
    }
    return std::string(realPath);
}

// Entries needn't exist on disk, because planning looks up the children it has listed rather than
// opening the paths in this set. A split folder is reached only when each folder between it and
// the root is in the set too.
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
        // For "/home/user" the loop inserts "/home", and the line after it the mount point itself.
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
        // `readdir` returns null both at the end and on failure. Clearing errno before each call
        // is what lets the check after the loop tell them apart.
        errno = 0;
        const struct dirent* entry = readdir(dir);
        if (!entry) break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        // Copied because the entry's buffer may be overwritten by the next read. Collecting all
        // names first also means a listing that fails midway has added nothing to the tree or the
        // registry.
        names.emplace_back(name);
    }
    if (errno != 0) { // a listing cut short counts as no listing
        closedir(dir);
        node->unreadable = true;
        return;
    }

    FutureLimit future;
    // The descriptor belongs to `dir`, which must stay open until the loop ends. Recursion thus
    // holds one open directory per planned level.
    const int fd = dirfd(dir);
    for (const auto& name : names) {
        const std::string child = childPath(realPath, name);
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Marks the planned folder itself, so several failed entries count as one in the
            // totals, unlike in UnitBuilder, which counts each.
            node->unreadable = true;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            uint64_t childDevice = device;
            // A device of 0 means the root could not be examined, and the boundary check is then
            // off.
            if (device != 0 && uint64_t(st.st_dev) != device) {
                if (child != crossing) continue; // another file system: not measured
                // Folders below the crossing are compared with its own device; keeping the old one
                // would skip all of them.
                childDevice = uint64_t(st.st_dev);
            }
            if (splits.contains(child)) {
                auto folder = ScanNode::make(displayPath(child), name, true);
                node->addChild(folder);
                // Recorded so that `scanNow` can sum its totals later; until then only its loose
                // fields are filled.
                splitNodes.push_back(folder);
                plan(child, folder, depth + 1, childDevice, splits, units, splitNodes, crossing);
            } else {
                units.push_back(Unit{child, node, depth});
            }
            continue;
        }
        const Stat fields = Stat::from(st);
        int64_t bytes = fields.allocation();
        // Same rule and registry as in `counted`, so a file linked from both a planned folder and
        // a unit adds its bytes once.
        if (fields.type == Stat::Type::regular && fields.nlink >= 2 &&
            !hardLinks.claim(fields.dev, fields.ino))
            bytes = 0;
        const double time = future.accepted(fields.mtime);
        if (bytes >= options.minFileSize) { // a large file is a node here as in any other folder
            auto file = ScanNode::make(displayPath(child), name, false);
            file->size = bytes;
            file->fileCount = 1;
            file->newestModified = time;
            node->addChild(std::move(file));
        } else {
            node->looseSize += bytes;
            node->looseCount += 1;
            node->newestModified = std::max(node->newestModified, time);
        }
        progress.add(bytes, 1);
    }
    closedir(dir);
}

ScanNode::Ptr DiskScanner::scanUnit(const std::string& realPath) const {
    // System calls take C strings, so a path with an embedded NUL would be cut short and name a
    // different place.
    if (realPath.empty() || realPath.find('\0') != std::string::npos) {
        progress.setCurrent(displayPath(realPath));
        return nullptr;
    }
    return ParallelWalk::run(*this, {realPath}, false).front();
}

ScanNode::Ptr DiskScanner::scanNow(const std::string& requestedRoot) const {
    const std::string realRoot = withoutTrailingSlashes(requestedRoot);
    const std::string display = displayPath(realRoot);
    auto root = ScanNode::make(
        display, display == "/" ? VolumeInfo::startupVolumeName() : std::string(lastComponent(display)),
        true);

    struct stat st;
    const uint64_t device = lstat(realRoot.c_str(), &st) == 0 ? uint64_t(st.st_dev) : 0;
    std::vector<Unit> units;
    std::vector<ScanNode::Ptr> splitNodes{root};
    const auto splits = splitPaths(realRoot);
    // Stays empty when the home has no file system of its own; no child path equals "", so no
    // other device is entered.
    const std::string crossing = places.homeMount ? appended(realRoot == "/" ? "" : realRoot,
                                                             withoutTrailingSlashes(*places.homeMount))
                                                  : "";
    plan(realRoot, root, 1, device, splits, units, splitNodes, crossing);
    progress.setUnitsTotal(int64_t(units.size()));

    // Shallow units start first; among equal depths those asked to start early, then planning order.
    std::vector<size_t> order(units.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::vector<bool> early(units.size(), false);
    if (startsEarly)
        for (size_t i = 0; i < units.size(); ++i)
            early[i] = startsEarly(displayPath(units[i].realPath));
    // Sorts indices and leaves the units in planning order. With depths 1, 2, 1 and the third unit
    // early, the order is 2, 0, 1.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (units[a].depth != units[b].depth) return units[a].depth < units[b].depth;
        return early[a] && !early[b];
    });
    std::vector<std::string> paths;
    paths.reserve(units.size());
    for (size_t index : order)
        paths.push_back(units[index].realPath);
    auto walked = ParallelWalk::run(*this, paths, true);
    std::vector<ScanNode::Ptr> results(units.size());
    // Undoes the sorting: in that example walked[0] belongs to unit 2. Nodes are then attached in
    // planning order, whatever order they were walked in.
    for (size_t i = 0; i < order.size(); ++i)
        results[order[i]] = std::move(walked[i]);
    for (size_t i = 0; i < units.size(); ++i)
        if (results[i]) units[i].parent->addChild(std::move(results[i]));

    // A folder's path is longer than its parent's, so going from longest to shortest finishes the
    // planned children before the parent adds them up.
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

    // Must come after the summing, as planned folders have no size before it. Equal sizes keep
    // their order.
    root->forEach([](ScanNode& node) {
        std::stable_sort(node.children.begin(), node.children.end(),
                         [](const ScanNode::Ptr& a, const ScanNode::Ptr& b) { return a->size > b->size; });
    });
    return root;
}

std::future<ScanNode::Ptr> DiskScanner::scan(const std::string& realRoot) const {
    // The path is captured by value, since the caller's string may be gone when the work runs.
    return BlockingWork::run([this, realRoot] { return scanNow(realRoot); });
}

// MARK: one-call size

int64_t DiskScanner::quickSize(const std::string& path, HardLinkRegistry& hardLinks) {
    if (path.empty() || path.find('\0') != std::string::npos) return 0;
    // `fts_open` wants writable, NUL-terminated strings in a list that ends with null.
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    char* roots[] = {copy.data(), nullptr};
    // FTS_NOCHDIR matters with threads: without it fts may change the working directory, which the
    // whole process shares.
    FTS* walk = fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
    if (!walk) return 0;
    int64_t total = 0;
    while (FTSENT* entry = fts_read(walk)) {
        switch (entry->fts_info) {
        case FTS_DNR:
        // The second visit to a folder, after its contents; its blocks were added on the first, so
        // counting it would double them.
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
        // `st_blocks` is in units of 512 bytes whatever the file system's block size: 8 blocks are
        // 4,096 bytes.
        total += int64_t(st->st_blocks) * 512;
    }
    fts_close(walk);
    return total;
}

} // namespace ostrilan
