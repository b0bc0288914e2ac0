// One test for the whole class of faults in which an operation on a tree meets something in it that
// isn't part of the item: links to outside, hard links to outside, bind, tmpfs and FUSE mounts at
// random depths, fifos, sockets, device nodes, immutable files, names that aren't UTF-8 or only look
// like another, and a folder on the way swapped for a link to outside while the operation runs. A
// generator makes such worlds, seeded so that a failure replays, and every operation that moves or
// deletes runs over them: the command line's clean, the Review's run, put-back by entry, category
// and day, uninstall from Apps, Duplicates' keep-one and Empty Trash (with file systems mounted
// inside the Trash). After each, the invariants: nothing outside the chosen items changed (names,
// kinds, modes, owners, sizes, times and contents of everything else), every move has its record,
// every put-back gives the item back as it was, and every item left alone is named with a reason.
//
// Each world is built in a process of its own in a private mount namespace (this test program run
// again under unshare), so nothing it mounts is seen outside. OSTRILAN_HOSTILE_SEED (the first seed,
// default 1) and OSTRILAN_HOSTILE_TREES (how many, default 8) choose the worlds; bench/hostile-trees
// runs many more.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../ImmutableFlag.h"
#include "../TinyFuse.h"
#include "CleanupTestSupport.h"
#include "appindex/InstalledApp.h"
#include "cleanup/CleanupQueue.h"
#include "cleanup/DuplicateFinder.h"
#include "cleanup/LedgerDay.h"
#include "cleanup/TrashLedger.h"
#include "platform/Mounts.h"
#include "platform/PathDisplay.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Trash.h"

using namespace ostrilan;
using namespace ostrilan::testing;
namespace fs = std::filesystem;

namespace {

uint64_t setting(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return end && *end == '\0' ? uint64_t(value) : fallback;
}

std::string join(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

bool present(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// What a tree is, entry by entry: path below the top → kind, mode, owner, size, times, contents or
// link target. Folders give no times (listing and renaming inside them moves those); a file's change
// time and link count are left out too (a hard link elsewhere moving changes them, not the file).
using Picture = std::map<std::string, std::string>;

std::string contentsOf(const std::string& path) {
    // Read without moving its access time, which is part of the picture.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOATIME | O_CLOEXEC);
    if (fd < 0) return "unreadable";
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, size_t(n));
    ::close(fd);
    return std::to_string(std::hash<std::string>{}(bytes));
}

void paint(Picture& picture, const std::string& path, const std::string& relative,
           const std::set<std::string>& leaveOut) {
    if (leaveOut.contains(path)) return;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return;
    std::string line =
        std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
    if (S_ISREG(info.st_mode))
        line += " " + std::to_string(info.st_size) + " m" + std::to_string(info.st_mtim.tv_sec) + "." +
                std::to_string(info.st_mtim.tv_nsec) + " a" + std::to_string(info.st_atim.tv_sec) + " " +
                contentsOf(path);
    else if (S_ISLNK(info.st_mode))
        line += " -> " + fs::read_symlink(path).string();
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        line += " dev " + std::to_string(info.st_rdev);
    picture[relative] = line;
    if (!S_ISDIR(info.st_mode)) return;
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
            names.emplace_back(entry->d_name);
    ::closedir(folder);
    for (const auto& name : names)
        paint(picture, join(path, name), relative + "/" + name, leaveOut);
}

Picture pictureOf(const std::string& top, const std::set<std::string>& leaveOut = {}) {
    Picture picture;
    paint(picture, top, "", leaveOut);
    return picture;
}

// The lines by which two pictures differ, for a failure to show.
std::string difference(const Picture& before, const Picture& after) {
    std::string out;
    for (const auto& [path, line] : before) {
        auto found = after.find(path);
        if (found == after.end())
            out += "  gone: " + path + "\n";
        else if (found->second != line)
            out += "  changed: " + path + " (" + line + " -> " + found->second + ")\n";
    }
    for (const auto& [path, line] : after)
        if (!before.contains(path)) out += "  new: " + path + "\n";
    return out;
}

bool isWithin(const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder + "/");
}

// The mount points of this process's namespace at or below `folder`.
std::vector<std::string> mountsWithin(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& mount : platform::readMounts())
        if (isWithin(mount.mountPoint, folder)) found.push_back(mount.mountPoint);
    return found;
}

// One generated world: the chosen items, look-alike neighbours that are not chosen, and outside
// folders that links and mounts lead to; all in a test folder of the home.
class HostileWorld {
  public:
    // In the home's Documents folder, where Duplicates moves a copy to the Trash rather than replace it
    // by a clone.
    explicit HostileWorld(uint64_t seed)
        : random_(seed), base_(Paths::home() + "/Documents/world-" + std::to_string(seed)) {
        fs::create_directories(base_);
    }
    ~HostileWorld() {
        tearDown();
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    const std::string& base() const { return base_; }
    std::string outside() const { return base_ + "/outside"; }
    std::string area() const { return base_ + "/area"; }
    const std::vector<std::string>& items() const { return items_; }
    const std::vector<std::string>& swapped() const { return swapped_; }
    const std::set<std::string>& skippedKinds() const { return skippedKinds_; }
    std::string title(const std::string& item) const { return titles_.at(item); }

    void build() {
        fs::create_directories(outside() + "/shared");
        for (int k = 0; k < 4; ++k) {
            const std::string shared = outside() + "/shared/" + std::to_string(k);
            writeFile(shared + "/photo.jpg", bytes(3000 + 100 * k));
            writeFile(shared + "/notes/today.txt", bytes(200 + k));
            writeFile(outside() + "/hard-" + std::to_string(k), bytes(900 + k));
        }
        writeFile(outside() + "/docs/letter.txt", bytes(1200));
        // A decoy shaped as each swapped item's folder, for the swapper's link to lead to.
        for (int s = 0; s < 2; ++s)
            writeFile(outside() + "/decoy/victim/" + std::to_string(s) + "/keep.txt", bytes(700 + s));
        const std::pair<const char*, const char*> names[] = {
            {"caf\xc3\xa9", "cafe\xcc\x81"},                // composed and decomposed é
            {"bad\xff\xfe", "bad\xef\xbf\xbd\xef\xbf\xbd"}, // not UTF-8, and its replacement
            {"-rf", "\xe2\x80\x90rf"},                      // a leading dash, and a Unicode hyphen
            {"line\nbreak", "line break"},
            {"data ", "data"},
            {"D\xd0\xbe\x63s", "Docs"}, // a Cyrillic o
            {"cache", "cache.1"},
        };
        const size_t count = 4 + random_() % 4;
        for (size_t k = 0; k < count; ++k) {
            const auto& [name, lookAlike] = names[random_() % std::size(names)];
            const std::string slot = area() + "/slot-" + std::to_string(k);
            fs::create_directories(slot);
            const std::string item = join(slot, name);
            const bool folder = random_() % 4 != 0;
            if (folder) {
                fs::create_directories(item);
                grow(item, 0);
                // Now and then the item is itself a mount point, or holds one.
                if (random_() % 8 == 0) mountAt(item);
            } else {
                entry(slot, name, 0, false);
            }
            if (!present(item)) continue;
            items_.push_back(item);
            titles_[item] = "item-" + std::to_string(k);
            // A neighbour that only looks like it, never chosen.
            fs::create_directories(join(slot, lookAlike));
            grow(join(slot, lookAlike), 2);
        }
        // Two items whose folder on the way the swapper turns into a link to the decoy and back.
        for (int s = 0; s < 2; ++s) {
            const std::string victim =
                area() + "/swap-" + std::to_string(s) + "/deep/victim/" + std::to_string(s);
            writeFile(victim + "/keep.txt", bytes(700 + s));
            writeFile(victim + "/more/inner.txt", bytes(64));
            items_.push_back(victim);
            swapped_.push_back(victim);
            titles_[victim] = "swapped-" + std::to_string(s);
        }
        // Copies for Duplicates' keep-one, beside the items.
        for (int d = 0; d < 3; ++d) {
            const std::string copy = bytes(5000 + d);
            writeFile(area() + "/dupes/one/copy-" + std::to_string(d) + ".bin", copy);
            writeFile(area() + "/dupes/two/copy-" + std::to_string(d) + ".bin", copy);
        }
    }

    // Mounts a file system at the folder `at`: a bind mount of an outside folder, a tmpfs or a FUSE
    // file system of the user's own (where this machine has FUSE). False when none could be made.
    bool mountAt(const std::string& at) {
        switch (random_() % 3) {
        case 0: {
            const std::string source = outside() + "/shared/" + std::to_string(random_() % 4);
            if (::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
            break;
        }
        case 1: {
            if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "mode=0755") != 0) return false;
            writeFile(at + "/stick.bin", bytes(2500));
            tmpfsFiles_.push_back(at + "/stick.bin");
            break;
        }
        default: {
            auto fuse = std::make_unique<TinyFuse>();
            const std::string unique = bytes(40);
            if (auto why = fuse->mount(at, {{"remote.txt", unique}, {"deep/more.txt", unique + "x"}},
                                       ::geteuid(), ::getegid())) {
                skippedKinds_.insert("FUSE: " + *why);
                return false;
            }
            fuses_.push_back(std::move(fuse));
            break;
        }
        }
        mounts_.push_back(at);
        return true;
    }

    // Whether the item is a mount point or holds one: then no operation may move it.
    bool holdsMount(const std::string& item) const {
        for (const auto& mount : mounts_)
            if (isWithin(mount, item)) return true;
        return false;
    }

    // The FUSE trees and tmpfs files as they are now, to compare after an operation.
    std::string mountedState() const {
        std::string state;
        for (const auto& fuse : fuses_)
            for (const auto& path : fuse->present())
                state += path + "\n";
        for (const auto& file : tmpfsFiles_)
            state += file + (present(file) ? " there\n" : " gone\n");
        return state;
    }

    // Turns the folder "deep" above each swapped item into a link to the decoy and back, over and
    // over, until stopped; the real folder is back in place when `stopSwapping` returns.
    void startSwapping() {
        swapping_ = true;
        swapper_ = std::thread([this] {
            while (swapping_) {
                for (const auto& victim : swapped_) {
                    const std::string deep = fs::path(victim).parent_path().parent_path().string();
                    const std::string real = deep + ".real";
                    if (::rename(deep.c_str(), real.c_str()) != 0) continue;
                    if (::symlink((outside() + "/decoy").c_str(), deep.c_str()) != 0) {
                        ADD_FAILURE()
                            << "the swapper can't put a link at " << deep << ": " << std::strerror(errno);
                        swapping_ = false; // and puts the folder back below
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    ::unlink(deep.c_str());
                    ::rename(real.c_str(), deep.c_str());
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    }
    void stopSwapping() {
        swapping_ = false;
        if (swapper_.joinable()) swapper_.join();
    }

    // Mounts file systems inside what now lies in the Trash: in some trashed folders and at the top
    // of files/. Answers the mount points.
    std::vector<std::string> mountInsideTheTrash(const std::string& files) {
        std::vector<std::string> made;
        std::vector<std::string> folders;
        for (const auto& entry : fs::directory_iterator(files))
            if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path().string());
        for (size_t k = 0; k < folders.size() && made.size() < 3; ++k) {
            const std::string at = folders[k] + "/mounted-" + std::to_string(k);
            fs::create_directories(at);
            if (mountAt(at)) made.push_back(at);
        }
        const std::string top = files + "/planted";
        fs::create_directories(top);
        if (mountAt(top)) made.push_back(top);
        return made;
    }

    void tearDown() {
        stopSwapping();
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        mounts_.clear();
        fuses_.clear();
        // Immutable files would keep the folders from going.
        for (const std::string& top : {base(), platform::Trash::homeTrash()}) {
            std::error_code ignored;
            for (auto it = fs::recursive_directory_iterator(top, ignored);
                 it != fs::recursive_directory_iterator(); it.increment(ignored))
                if (it->is_regular_file(ignored) && !it->is_symlink(ignored))
                    setImmutable(it->path().string(), false);
        }
    }

  private:
    std::string bytes(size_t size) {
        std::string out(size, '\0');
        for (auto& c : out)
            c = char(random_());
        return out;
    }

    // Fills the folder with a few entries of every kind, some of them folders grown in turn.
    void grow(const std::string& folder, int depth) {
        const int count = 2 + int(random_() % 4);
        for (int k = 0; k < count; ++k)
            entry(folder, "e" + std::to_string(depth) + "-" + std::to_string(k) + nameTail(), depth, true);
    }

    std::string nameTail() {
        static const char* tails[] = {"", " space", "\xff", "\xc3\xa9", "\n", "-", ".tmp"};
        return tails[random_() % std::size(tails)];
    }

    void entry(const std::string& folder, const std::string& name, int depth, bool mayMount) {
        const std::string path = join(folder, name);
        switch (random_() % 11) {
        case 0:
        case 1:
            if (depth < 3) {
                fs::create_directories(path);
                grow(path, depth + 1);
                if (mayMount && random_() % 5 == 0) mountAt(path);
                return;
            }
            [[fallthrough]];
        case 2:
            writeFile(path, bytes(random_() % 6000), mode_t(random_() % 2 ? 0644 : 0600));
            setTimes(path);
            return;
        case 3: // a link to something outside, absolute or relative
            if (random_() % 2)
                fs::create_symlink(outside() + "/docs/letter.txt", path);
            else
                fs::create_symlink(fs::relative(outside() + "/shared", folder), path);
            return;
        case 4:
            fs::create_symlink(folder + "/nowhere", path); // leads nowhere
            return;
        case 5: // another name of a file outside
            if (::link((outside() + "/hard-" + std::to_string(random_() % 4)).c_str(), path.c_str()) != 0)
                writeFile(path, bytes(100));
            return;
        case 6:
            ::mkfifo(path.c_str(), 0644);
            return;
        case 7: {
            // A socket is bound by a name relative to its folder: the whole path may be too long.
            int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int here = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (sock >= 0 && here >= 0 && name.size() < sizeof address.sun_path &&
                ::chdir(folder.c_str()) == 0) {
                std::memcpy(address.sun_path, name.data(), name.size());
                if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                    skippedKinds_.insert("sockets: " + std::string(std::strerror(errno)));
                if (::fchdir(here) != 0)
                    ADD_FAILURE() << "can't go back to the folder it was in: " << std::strerror(errno);
            }
            if (sock >= 0) ::close(sock);
            if (here >= 0) ::close(here);
            return;
        }
        case 8:
            if (::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0)
                skippedKinds_.insert("device nodes: " + std::string(std::strerror(errno)));
            return;
        case 9:
            writeFile(path, bytes(300));
            setTimes(path);
            if (!setImmutable(path, true))
                skippedKinds_.insert("immutable files: the file system here has no immutable flag");
            return;
        default:
            writeFile(path, "", 0644);
            return;
        }
    }

    // Times in the past, so that anything that reads or rewrites the file shows.
    void setTimes(const std::string& path) {
        const time_t past = ::time(nullptr) - time_t(86400 * (30 + random_() % 300));
        const timespec times[2] = {{past, 0}, {past - 1000, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    std::mt19937_64 random_;
    std::string base_;
    std::vector<std::string> items_, swapped_, mounts_, tmpfsFiles_;
    std::map<std::string, std::string> titles_;
    std::vector<std::unique_ptr<TinyFuse>> fuses_;
    std::set<std::string> skippedKinds_;
    std::atomic<bool> swapping_{false};
    std::thread swapper_;
};

// The records as a new ledger reads them, newest first.
std::vector<LedgerEntry> records() {
    TrashLedger ledger(TrashLedger::defaultPath());
    return ledger.entries().unpacked();
}

// The newest record of a move of `path` that isn't put back.
std::optional<LedgerEntry> recordOf(const std::string& path) {
    for (const auto& entry : records())
        if (entry.originalPath == path && !entry.restored && entry.trashedPath) return entry;
    return std::nullopt;
}

// The sentence the command line printed for an item it didn't move ("✗ title: why", or a blocked
// line followed by why); empty when there is none.
std::string cliReason(const std::string& output, const std::string& title) {
    const std::string failed = "\u2717 " + title + ": ";
    if (auto at = output.find(failed); at != std::string::npos) {
        const auto end = output.find('\n', at);
        return output.substr(at + failed.size(), end - at - failed.size());
    }
    for (size_t at = output.find(" " + title + " \u00b7 "); at != std::string::npos;
         at = output.find(" " + title + " \u00b7 ", at + 1)) {
        const size_t lineStart = output.rfind('\n', at) + 1;
        if (output.compare(lineStart, 9, "  blocked") != 0) continue;
        const size_t next = output.find('\n', at);
        if (next == std::string::npos) return {};
        const size_t after = output.find('\n', next + 1);
        std::string reason = output.substr(next + 1, after - next - 1);
        reason.erase(0, reason.find_first_not_of(' '));
        return reason;
    }
    return {};
}

// The invariants after an operation that moved (or was to move) `chosen`: everything else in the
// world is as it was, including what is mounted in it; an item holding a mount never moved; every
// item that moved has its record and lies whole in the Trash; every other one is where it was, with
// the sentence `reasonOf` gives for it; and nothing lies in the Trash without a record.
void expectMovedOrNamed(const HostileWorld& world, const Picture& worldBefore,
                        const std::string& mountedBefore, const std::map<std::string, Picture>& itemsBefore,
                        const std::vector<std::string>& chosen,
                        const std::function<std::string(const std::string&)>& reasonOf) {
    const std::set<std::string> leaveOut(chosen.begin(), chosen.end());
    Picture expected;
    for (const auto& [path, line] : worldBefore) {
        bool inside = false;
        for (const auto& item : chosen)
            inside = inside || isWithin(world.base() + path, item);
        if (!inside) expected[path] = line;
    }
    EXPECT_EQ(difference(expected, pictureOf(world.base(), leaveOut)), "") << "outside the chosen items";
    EXPECT_EQ(world.mountedState(), mountedBefore) << "what is mounted in the world";
    for (const auto& item : chosen) {
        SCOPED_TRACE("item " + item);
        const auto record = recordOf(item);
        if (!present(item)) {
            EXPECT_FALSE(world.holdsMount(item)) << "moved with a mount inside it";
            ASSERT_TRUE(record) << "moved without a record";
            EXPECT_EQ(difference(itemsBefore.at(item), pictureOf(*record->trashedPath)), "")
                << "in the Trash";
        } else {
            EXPECT_EQ(difference(itemsBefore.at(item), pictureOf(item)), "") << "left, but changed";
            EXPECT_NE(reasonOf(item), "") << "left without a reason";
        }
    }
    // Nothing in the Trash without a record of how it got there.
    std::set<std::string> recorded;
    for (const auto& entry : records())
        if (entry.trashedPath && !entry.restored) recorded.insert(*entry.trashedPath);
    const std::string files = platform::Trash::homeTrash() + "/files";
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(files, ignored))
        EXPECT_TRUE(recorded.contains(entry.path().string())) << "unrecorded in the Trash: " << entry.path();
}

// Every item of `items` put back is as it was before it moved.
void expectBack(const std::map<std::string, Picture>& itemsBefore, const std::vector<std::string>& items) {
    for (const auto& item : items) {
        SCOPED_TRACE("item " + item);
        ASSERT_TRUE(present(item)) << "not put back";
        EXPECT_EQ(difference(itemsBefore.at(item), pictureOf(item)), "") << "put back changed";
    }
}

// The last scan, as the command line's clean reads it, listing `items` by their titles.
void saveScanOf(const HostileWorld& world, const std::vector<std::string>& items) {
    std::vector<FindingItem> listed;
    for (const auto& path : items) {
        FindingItem item;
        item.id = path;
        item.path = path;
        item.title = world.title(path);
        item.size = 1;
        item.safety = SafetyLevel::safe;
        listed.push_back(item);
    }
    saveScan(std::move(listed));
}

// Runs `items` through the Review's queue; each item's outcome by its path.
std::map<std::string, CleanupOutcome> reviewRun(const std::vector<CleanupItem>& items) {
    CleanupQueue queue;
    queue.add(items);
    TrashLedger ledger(TrashLedger::defaultPath());
    await(queue.run(ledger));
    ledger.flush();
    std::map<std::string, CleanupOutcome> outcomes;
    for (const auto& outcome : queue.outcomes())
        for (const auto& item : items)
            if (item.id == outcome.id) outcomes[item.action.path().value_or("")] = outcome;
    // An item blocked when the run began stays in Review with its verdict as it is now, where the
    // user still sees it (a swapped folder may be back in place by then).
    for (const auto& item : queue.items()) {
        auto verdict = queue.preflight().find(item.id);
        const std::string now = verdict == queue.preflight().end() ? "unchecked" : verdict->second.message;
        outcomes.emplace(
            item.action.path().value_or(""),
            CleanupOutcome{item.id, item.title, false, "still in Review: " + now, 0, std::nullopt});
    }
    return outcomes;
}

std::function<std::string(const std::string&)>
reasons(const std::map<std::string, CleanupOutcome>& outcomes) {
    return [&outcomes](const std::string& path) {
        auto found = outcomes.find(path);
        return found == outcomes.end() || found->second.success ? std::string() : found->second.message;
    };
}

std::map<std::string, Picture> picturesOf(const std::vector<std::string>& items) {
    std::map<std::string, Picture> pictures;
    for (const auto& item : items)
        pictures[item] = pictureOf(item);
    return pictures;
}

// One world through every operation.
void runWorld(uint64_t seed) {
    HostileWorld world(seed);
    world.build();
    std::printf("seed %llu: %zu items, %zu mounts\n", (unsigned long long)seed, world.items().size(),
                mountsWithin(world.base()).size());
    for (const auto& kind : world.skippedKinds())
        std::printf("[ SKIPPED  ] seed %llu: no %s\n", (unsigned long long)seed, kind.c_str());
    const std::vector<std::string>& items = world.items();
    const auto itemsBefore = picturesOf(items);
    const Picture initial = pictureOf(world.base());
    Picture before = initial;
    std::string mountedBefore = world.mountedState();

    // Half the items through the command line's clean, half through the Review's run, the swapper
    // turning a folder on the way to one item of each into a link to outside and back meanwhile.
    std::vector<std::string> byCommandLine, byReview;
    for (size_t k = 0; k < items.size(); ++k)
        (k % 2 ? byReview : byCommandLine).push_back(items[k]);
    {
        SCOPED_TRACE("clean from the command line");
        saveScanOf(world, byCommandLine);
        world.startSwapping();
        const Shell::Result run = Shell::run(OSTRILAN_CLI_PATH, {"clean", "--yes"}, 300, homeEnvironment());
        world.stopSwapping();
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << run.stderrText;
        SCOPED_TRACE("the command line said:\n" + run.stdoutText);
        expectMovedOrNamed(
            world, before, mountedBefore, itemsBefore, byCommandLine,
            [&](const std::string& item) { return cliReason(run.stdoutText, world.title(item)); });
    }
    {
        SCOPED_TRACE("the Review's run");
        std::vector<CleanupItem> queued;
        for (const auto& path : byReview) {
            CleanupItem item = trashItem(path);
            item.title = world.title(path);
            item.source = "Storage";
            queued.push_back(item);
        }
        before = pictureOf(world.base());
        world.startSwapping();
        const auto outcomes = reviewRun(queued);
        world.stopSwapping();
        expectMovedOrNamed(world, before, mountedBefore, itemsBefore, byReview, reasons(outcomes));
    }

    // Put back: one record alone, then the command line's category, then the rest of the day.
    std::vector<std::string> moved;
    for (const auto& item : items)
        if (!present(item)) moved.push_back(item);
    {
        SCOPED_TRACE("put back by entry, category and day");
        TrashLedger ledger(TrashLedger::defaultPath());
        std::vector<std::string> back;
        if (!moved.empty()) {
            auto one = recordOf(moved.front());
            ASSERT_TRUE(one);
            await(ledger.restore(*one));
            back.push_back(moved.front());
            expectBack(itemsBefore, back);
        }
        std::vector<LedgerEntry> category;
        for (const auto& entry : ledger.entries().unpacked())
            if (entry.source == "System Data" && !entry.restored) category.push_back(entry);
        await(ledger.restoreAll(category));
        for (const auto& entry : category)
            back.push_back(*entry.originalPath);
        expectBack(itemsBefore, back);
        const auto days = LedgerDay::group(ledger.entries().unpacked());
        ASSERT_FALSE(days.empty());
        await(ledger.restoreAll(days.front().entries));
        expectBack(itemsBefore, moved);
        ledger.flush();
        EXPECT_EQ(difference(initial, pictureOf(world.base())), "") << "the world after every put-back";
    }

    // Uninstall from Apps: the first item as the app, the others its chosen data.
    {
        SCOPED_TRACE("uninstall from Apps");
        InstalledApp app;
        app.path = items.front();
        app.name = "Gizmo " + std::to_string(seed);
        std::set<std::string> chosen;
        for (size_t k = 1; k < items.size(); ++k) {
            app.related.push_back({items[k], "App data", 1, RelatedItem::Confidence::high, false});
            chosen.insert(items[k]);
        }
        before = pictureOf(world.base());
        const auto outcomes = reviewRun(CleanupItem::uninstall(app, chosen));
        EXPECT_EQ(outcomes.size(), items.size());
        expectMovedOrNamed(world, before, mountedBefore, itemsBefore, items, reasons(outcomes));
    }

    // Duplicates' keep-one over the whole area: one copy of each set stays.
    {
        SCOPED_TRACE("Duplicates' keep-one");
        DuplicateOptions options;
        options.roots = {world.area()};
        options.minSize = 64; // no two random files that long are the same
        options.includeAppData = true;
        DuplicateProgress progress;
        std::vector<CleanupItem> extras;
        std::vector<std::string> paths;
        std::map<std::string, Picture> copiesBefore;
        for (const auto& group : DuplicateFinder::find(options, progress))
            for (const auto& file : group.files)
                if (auto item = CleanupItem::from(file, group)) {
                    extras.push_back(*item);
                    paths.push_back(file.path);
                    copiesBefore[file.path] = pictureOf(file.path);
                }
        EXPECT_GE(extras.size(), 3u);
        before = pictureOf(world.base());
        const auto outcomes = reviewRun(extras);
        expectMovedOrNamed(world, before, mountedBefore, copiesBefore, paths, reasons(outcomes));
    }

    // Empty Trash, with file systems mounted inside trashed folders and at the top of files/.
    {
        SCOPED_TRACE("Empty Trash");
        const std::string files = platform::Trash::homeTrash() + "/files";
        const auto planted = world.mountInsideTheTrash(files);
        before = pictureOf(world.base());
        mountedBefore = world.mountedState();
        TrashLedger ledger(TrashLedger::defaultPath());
        await(ledger.emptyTrash());
        const std::string message = ledger.message().value_or("");
        EXPECT_EQ(difference(before, pictureOf(world.base())), "") << "the world";
        EXPECT_EQ(world.mountedState(), mountedBefore) << "what is mounted";
        for (const auto& mountPoint : planted) {
            EXPECT_TRUE(present(mountPoint)) << mountPoint;
            EXPECT_NE(message.find(Fmt::path(mountPoint)), std::string::npos)
                << mountPoint << " isn't named in: " << message;
        }
        // What is left in files/ is a mount point, holds one, or couldn't be removed and says so.
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(files, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            const std::string path = it->path().string();
            bool kept = false;
            for (const auto& mountPoint : planted)
                kept = kept || isWithin(mountPoint, path) || isWithin(path, mountPoint);
            if (kept) {
                if (std::find(planted.begin(), planted.end(), path) != planted.end())
                    it.disable_recursion_pending();
                continue;
            }
            EXPECT_NE(message.find("couldn't be emptied completely"), std::string::npos)
                << path << ": " << message;
        }
        for (const auto& mountPoint : mountsWithin(files))
            EXPECT_TRUE(std::find(planted.begin(), planted.end(), mountPoint) != planted.end()) << mountPoint;
    }
}

} // namespace

// Each world in a process of its own, in a private mount namespace, with the seed in every failure.
TEST(HostileTrees, EveryOperationStaysOnItsChosenItems) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount in a private mount namespace";
    if (!Shell::which("unshare")) GTEST_SKIP() << "unshare is missing: run scripts/setup";
    const uint64_t first = setting("OSTRILAN_HOSTILE_SEED", 1);
    const uint64_t count = setting("OSTRILAN_HOSTILE_TREES", 8);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    for (uint64_t seed = first; seed < first + count; ++seed) {
        Shell::Environment environment;
        environment["OSTRILAN_HOSTILE_WORLD"] = std::to_string(seed);
        const Shell::Result run =
            Shell::run("unshare",
                       {"--mount", "--propagation", "private", self, "--gtest_also_run_disabled_tests",
                        "--gtest_filter=HostileTrees.DISABLED_OneWorld", "--gtest_brief=1"},
                       300, environment);
        if (run.stdoutText.find("no private mount namespace") != std::string::npos ||
            run.stderrText.find("unshare failed") != std::string::npos)
            GTEST_SKIP() << "no private mount namespace here: " << run.stderrText;
        for (size_t at = run.stdoutText.find("[ SKIPPED  ] seed"); at != std::string::npos;
             at = run.stdoutText.find("[ SKIPPED  ] seed", at + 1))
            std::printf("%s\n", run.stdoutText.substr(at, run.stdoutText.find('\n', at) - at).c_str());
        EXPECT_EQ(run.status, 0) << "seed " << seed << " (OSTRILAN_HOSTILE_SEED=" << seed
                                 << " OSTRILAN_HOSTILE_TREES=1 replays it):\n"
                                 << run.stdoutText << run.stderrText;
    }
}

// One world, run only by the test above inside its namespace.
TEST(HostileTrees, DISABLED_OneWorld) {
    const char* seed = std::getenv("OSTRILAN_HOSTILE_WORLD");
    if (!seed) GTEST_SKIP() << "runs only in the private mount namespace the test above makes";
    // The namespace's mounts must not leak out to the machine's.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::printf("no private mount namespace: %s\n", std::strerror(errno));
        return;
    }
    SCOPED_TRACE(std::string("seed ") + seed);
    runWorld(setting("OSTRILAN_HOSTILE_WORLD", 1));
}
