#pragma once
// The disk walk: measures one volume into a tree of folders and large files, walking its work units
// with a set number of workers that share their folders; and the one-call size of a folder or file.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "scan/HardLinkRegistry.h"
#include "scan/ScanNode.h"
#include "scan/ScanProgress.h"

struct stat;
struct statx;

namespace ostrilan {

class DiskScanner {
  public:
    struct Options {
        int64_t minFolderSize = 2'000'000; // a folder inside a unit below this is folded into its parent
        int64_t minFileSize = 25'000'000;  // a file inside a unit of at least this becomes a node
        int64_t concurrency =
            6; // most folders walked at once (the workers, shared by all units); below 1 counts as 1
    };

    // One work unit made by planning.
    struct Unit {
        std::string realPath;
        ScanNode::Ptr parent; // the planned folder that receives the unit's node
        int64_t depth = 0;    // that planned folder's depth, 1 for the root
    };

    // What the walk reads of an entry (never following a link).
    struct Stat {
        enum class Type : uint8_t { directory, regular, symlink, other };
        Type type = Type::other;
        int64_t blocks = 0; // allocated 512-byte blocks
        int64_t size = 0;   // logical length, never used for sizes
        int64_t mtime = 0;  // content modification, whole seconds since 1970
        uint64_t nlink = 1;
        uint64_t dev = 0;
        uint64_t ino = 0;

        static Stat from(const struct ::stat& st);
        static Stat from(const struct ::statx& st);
        // With the device number already made of the statx's major and minor: inline, as the walk
        // calls it for every entry.
        static Stat from(const struct ::statx& st, uint64_t device) {
            return Stat{typeOf(st.stx_mode),          int64_t(st.stx_blocks), int64_t(st.stx_size),
                        int64_t(st.stx_mtime.tv_sec), uint64_t(st.stx_nlink), device,
                        uint64_t(st.stx_ino)};
        }
        static Type typeOf(unsigned mode) {
            return S_ISDIR(mode)   ? Type::directory
                   : S_ISREG(mode) ? Type::regular
                   : S_ISLNK(mode) ? Type::symlink
                                   : Type::other;
        }
        int64_t allocation() const { return blocks * 512; }
    };

    // Modification times more than a minute ahead of the clock count as 0. The clock is read again
    // only when a time lies beyond the limit last taken.
    class FutureLimit {
      public:
        FutureLimit();
        double accepted(int64_t mtime) {
            const double time = double(mtime);
            return time <= limit ? time : later(time);
        }

      private:
        double later(double time);
        double limit;
    };

    // The personal folders of the split list. `current()` asks the platform; tests pass their own.
    struct Places {
        std::string home;                     // the user's home folder
        std::string usersFolder;              // the folder that holds the users' homes
        std::optional<std::string> homeMount; // mount point of a file system of the home's own
        static Places current();
    };

    // The folder-stack logic of one unit's walk, fed with the entries in walk order. The real walk
    // drives it from the file system; tests feed it stat fields directly. Not thread-safe: one per unit.
    class UnitBuilder {
      public:
        explicit UnitBuilder(const DiskScanner& scanner);

        // Counts one walk event; every 1,024th flushes the pending counts to the progress and
        // answers false when the scan was cancelled (the walk then stops reading).
        bool tick();
        // A folder before its contents: `name` is the unit folder's real path for the first folder,
        // afterwards a name inside the folder on top.
        void enterFolder(std::string_view name, const Stat& st);
        // The folder on top after its contents.
        void leaveFolder() { finish(false); }
        // The folder on top could not be read (or not completely).
        void folderUnreadable() { finish(true); }
        // An entry of the folder on top that could not be examined.
        void entryUnreadable();
        // A non-folder entry of the folder on top.
        void entry(std::string_view name, const Stat& st);
        // Small entries of the folder on top summed by the walk, as if each had gone through `entry`
        // (none a node, none with several links), and `unreadable` entries that could not be examined.
        void addLoose(int64_t bytes, int64_t count, double newest, int64_t unreadable);

        bool empty() const { return frames.empty(); }
        // Finishes the folders still open as readable, flushes the counts and returns the unit's
        // node, or nothing when no folder was entered.
        ScanNode::Ptr result();

      private:
        struct Frame {
            size_t parentPathLength = 0;
            int64_t loose = 0;
            int64_t looseCount = 0;
            int64_t total = 0;
            int64_t files = 0;
            double newest = 0;
            std::vector<ScanNode::Ptr> children;
            int64_t unreadable = 0;
        };
        void finish(bool unreadable);
        int64_t counted(const Stat& st);
        void flush();

        const DiskScanner& scanner;
        std::vector<Frame> frames; // frames[0..depth) are live; popped slots keep their capacity
        size_t depth = 0;
        std::string path;
        ScanNode::Ptr node;
        int64_t pendingBytes = 0;
        int64_t pendingFiles = 0;
        uint64_t events = 1;
        FutureLimit future;
    };

    DiskScanner(Options options, ScanProgress& progress, HardLinkRegistry& hardLinks,
                Places places = Places::current());

    // Measures the folder at `realRoot` ("/" here); the future holds the root node. Never fails:
    // what cannot be read is marked in the tree. The scanner, progress and registry must outlive it.
    std::future<ScanNode::Ptr> scan(const std::string& realRoot) const;

    // The scanner's steps, public for tests.
    std::unordered_set<std::string> splitPaths(const std::string& realRoot) const;
    // `crossing`: the real path of the home's own file system, planned although its device differs.
    void plan(const std::string& realPath, const ScanNode::Ptr& node, int64_t depth, uint64_t device,
              const std::unordered_set<std::string>& splits, std::vector<Unit>& units,
              std::vector<ScanNode::Ptr>& splitNodes, const std::string& crossing = {}) const;
    ScanNode::Ptr scanUnit(const std::string& realPath) const;

    // The path shown for a real path: "/System/Volumes/Data" removed from its front, "/" when
    // nothing remains.
    static std::string displayPath(std::string_view realPath);

    // Bytes allocated by everything at and below `path` (not following links, not leaving its
    // device); files with several links count once per registry. 0 when the path cannot be walked.
    // Blocks for the whole walk.
    static int64_t quickSize(const std::string& path, HardLinkRegistry& hardLinks);

    Options options;
    ScanProgress& progress;
    HardLinkRegistry& hardLinks;
    // Called with each folder node once the walk has measured all of it, on the walk's threads (so
    // it must be quick and thread-safe); lets later stages start before the walk ends.
    std::function<void(const ScanNode&)> folderMeasured;
    // Given a unit's shown path: true when the unit should start before the others of its depth (a
    // later stage waits for something inside it). Only the walk's order changes, never its result.
    std::function<bool(const std::string&)> startsEarly;

  private:
    ScanNode::Ptr scanNow(const std::string& realRoot) const;

    Places places;
};

} // namespace ostrilan
