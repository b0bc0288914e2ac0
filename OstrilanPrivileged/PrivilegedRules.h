#pragma once
// The allow-list of the privileged side: which paths, launchd labels and snapshot names a root
// operation may touch, with every refusal worded for the user. The app side and the daemon apply
// the very same rules. Everything is a pure function of its strings except verifyOnDisk.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OstrilanPrivileged/PrivilegedOperation.h"

namespace ostrilan {

class PrivilegedRules {
  public:
    PrivilegedRules() = delete;

    // `ok` with the normalised path to use, or `refused` with the sentence that says why not.
    struct Verdict {
        enum class Case { ok, refused };
        Case kind = Case::refused;
        std::string payload;

        static Verdict ok(std::string path) { return {Case::ok, std::move(path)}; }
        static Verdict refused(std::string reason) { return {Case::refused, std::move(reason)}; }

        bool isOk() const { return kind == Case::ok; }
        std::optional<std::string> path() const { return isOk() ? std::optional(payload) : std::nullopt; }
        std::optional<std::string> reason() const { return isOk() ? std::nullopt : std::optional(payload); }

        bool operator==(const Verdict&) const = default;
    };

    static constexpr const char* dataVolumeRoot = "/System/Volumes/Data";

    struct ProtectedPrefix {
        std::string prefix;
        std::string label;
    };
    struct TrashableParent {
        std::string folder;
        bool plistOnly;
    };

    // The service manager's folders here that the daemon moves job files out of, beside the launchd
    // folders: the machine's own units and the autostart entries of every user's desktop.
    struct JobFolder {
        std::string folder;
        std::string files; // what may be moved from it, as the refusal names it
        bool (*accepts)(const std::string& name);
    };

    // 19 paths never removed themselves; 17 areas whose first match decides (where the macOS aliases
    // are not real, the rows under /private/etc and /private/var follow each with its plain name); the three
    // folders the daemon moves items out of; the one path moved as a whole (the shared simulator caches).
    static const std::set<std::string>& systemProtectedExact();
    static const std::vector<ProtectedPrefix>& systemProtectedPrefixes();
    static const std::vector<TrashableParent>& trashableParents();
    static const std::set<std::string>& trashableExact();
    // /etc/systemd/system (unit files) and /etc/xdg/autostart (desktop entries).
    static const std::vector<JobFolder>& jobFolders();
    // The distribution's own service-manager trees (/usr/lib/systemd, /lib/systemd): never touched.
    static const std::vector<std::string>& vendorFolders();
    // systemd's search path for the machine's units, in its order: a name loads the first entry of
    // that name in these folders.
    static const std::vector<std::string>& unitSearchPath();
    // The folders of that path whose units generators write (from /etc/init.d, say): never touched.
    static const std::vector<std::string>& generatorFolders();

    // Absolute, without NUL, and short enough for the kernel to take: a longer one names nothing
    // that could exist.
    static bool isValidPath(const std::string& path);

    // Lexical: drops "." and empty components, applies "..", strips the data volume's root, then the
    // /tmp, /var and /etc aliases where they are real (macOS; never on Linux). Links are not resolved;
    // a relative path comes back unchanged.
    static std::string normalize(const std::string& path);
    // The same with the aliases applied or not, whatever this system has (for tests of both forms).
    static std::string normalize(const std::string& path, bool applyAliases);
    // Only the first part of normalize: "." and empty components dropped, ".." applied.
    static std::string lexical(const std::string& path);

    // The sentence that protects a normalised path, or nothing.
    static std::optional<std::string> systemProtectionReason(const std::string& normalizedPath);

    static Verdict trashablePath(const std::string& path);
    // The verdict for a path directly inside one of jobFolders or anywhere below vendorFolders, read
    // lexically without the /etc alias (no /private folder stands behind /etc here); nothing for
    // every other path, which the launchd rows decide.
    static std::optional<Verdict> jobFileVerdict(const std::string& path);
    // `ok` carries the normalised trashed path; the caller takes the original's from trashablePath.
    static Verdict restorablePaths(const std::string& trashedPath, const std::string& originalPath,
                                   const std::string& trashFolder);

    // Reads the disk without following the final link: a refusal sentence, or nothing when the disk agrees.
    static std::optional<std::string> verifyOnDisk(const std::string& normalizedPath, bool mustExist);

    static bool isPlainLabel(const std::string& label);
    // A service-manager unit name: a plain label ending in ".service", ".timer", ".socket" or ".path"
    // with a name before the suffix, and not beginning with "-" (so no tool reads it as an option).
    static bool isUnitName(const std::string& name);
    static std::optional<std::string> bootoutReason(const std::string& label);
    // What the daemon passes to the service manager here in place of a launchd label: a unit name.
    static std::optional<std::string> unitReason(const std::string& unit);

    // The YYYY-MM-DD-HHMMSS part of "com.apple.TimeMachine.<date>.local", or nothing.
    static std::optional<std::string> snapshotDate(std::string_view name);
    static bool isSnapshotDate(const std::string& text);

    // The sentence that refuses the operation, or nothing when it may proceed; never looks at the disk.
    // The job to forget is a unit of this OS's service manager (unitReason).
    static std::optional<std::string> refusal(const PrivilegedOperation& operation,
                                              const std::optional<std::string>& trashFolder);

    // Platform path-string rules for a path without trailing slashes: the parent folder and the last
    // component ("/" has parent "/" and component "/"; "name" has parent "" and component "name").
    static std::pair<std::string, std::string> splitPath(const std::string& path);
    // `name` inside `folder`, with one slash between them ("/" and "x" give "/x").
    static std::string joinPath(const std::string& folder, const std::string& name);
};

} // namespace ostrilan
