/*
 * Sorts a path into a kind of place, and from that kind decides which copy of a duplicate set
 * stays, what happens to the others and how much space the set can give back. A location is worked
 * out from the path's text, the home folder and the desktop's user folders, and its rank feeds the
 * keeper choice while its kind feeds the action. The keeper is held as a path and looked up among
 * the files on demand, so the two have to be changed together. The JSON functions at the end write
 * and read the same records, and damaged ones are refused by throwing.
 */
#include "cleanup/DuplicateGroup.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "foundation/Checked.h"
#include "foundation/JsonPath.h"
#include "platform/Paths.h"
#include "platform/XdgUserDirs.h"

namespace ostrilan {

namespace {

using Kind = DuplicateLocation::Kind;

// The slash at the end of the prefix makes the match stop at a whole folder name:
// "/home/a/Downloads2/x" is not under "Downloads", and neither is the folder itself.
bool under(const std::string& path, const std::string& home, const char* folder) {
    const std::string prefix = home + "/" + folder + "/";
    return path.starts_with(prefix);
}

// The desktop's user folders (user-dirs.dirs) of one home and configuration folder, each with a
// trailing slash, kept per thread: a search's copies ask for them six times each.
struct UserFolders {
    std::string home, config;
    std::map<std::string, std::optional<std::string>, std::less<>> folders;
};

// The table is rebuilt when the home or XDG_CONFIG_HOME differs from the last call on this thread.
// The reference points at the thread's own copy, so a later call with another home overwrites what
// it shows.
const UserFolders& userFolders(const std::string& home) {
    thread_local UserFolders known;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string_view configNow = config ? config : "";
    if (known.folders.empty() || known.home != home || known.config != configNow) {
        known.home = home;
        known.config = configNow;
        known.folders.clear();
        for (const char* key : {"DOWNLOAD", "DESKTOP", "DOCUMENTS", "PICTURES", "VIDEOS", "MUSIC"}) {
            auto folder = platform::XdgUserDirs::folder(key, home);
            if (folder) *folder += "/";
            // A folder that isn't configured is stored as an empty optional, so the table is no
            // longer empty and the lookup isn't repeated for it.
            known.folders.emplace(key, std::move(folder));
        }
    }
    return known;
}

// Inside the desktop's user folder `key` (user-dirs.dirs), where it names one.
bool inUserFolder(const std::string& path, const std::string& home, const char* key) {
    const auto& known = userFolders(home).folders;
    const auto folder = known.find(std::string_view(key));
    return folder != known.end() && folder->second && path.starts_with(*folder->second);
}

// Whether `a` goes before `b` as the keeper. Not transitive when only some files have a creation
// date, so it is only used for a linear pass, never handed to a sort.
bool preferred(const DuplicateFile& a, int rankA, const DuplicateFile& b, int rankB) {
    if (rankA != rankB) return rankA < rankB;
    // Two equal creation dates decide nothing, just like a missing one, and the shorter path then
    // wins.
    if (a.created && b.created && *a.created != *b.created) return *a.created < *b.created;
    return a.path.size() < b.path.size();
}

} // namespace

DuplicateLocation::DuplicateLocation(const std::string& path) : DuplicateLocation(path, Paths::home()) {}

DuplicateLocation::DuplicateLocation(const std::string& path, const std::string& homePath) {
    std::string home = homePath;
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // The first match wins, so the order matters. A path in "Library/Mobile Documents" also lies
    // in "Library" and would become appData, rank 0 instead of 3, if the tests were swapped.
    // Likewise a configured download folder inside "Documents" counts as downloads because that
    // test comes earlier.
    if (under(path, home, "Library/Mobile Documents"))
        kind = Kind::iCloudDrive;
    else if (under(path, home, "Library") || path.starts_with(home + "/."))
        kind = Kind::appData;
    else if (under(path, home, "Downloads") || inUserFolder(path, home, "DOWNLOAD"))
        kind = Kind::downloads;
    else if (under(path, home, "Desktop") || inUserFolder(path, home, "DESKTOP"))
        kind = Kind::desktop;
    else if (under(path, home, "Documents") || inUserFolder(path, home, "DOCUMENTS"))
        kind = Kind::documents;
    else if (under(path, home, "Pictures") || under(path, home, "Movies") || under(path, home, "Music") ||
             under(path, home, "Videos") || inUserFolder(path, home, "PICTURES") ||
             inUserFolder(path, home, "VIDEOS") || inUserFolder(path, home, "MUSIC"))
        kind = Kind::media;
    else if (under(path, home, "dev") || under(path, home, "Developer") || under(path, home, "Projects") ||
             under(path, home, "projects") || under(path, home, "code") || under(path, home, "src"))
        kind = Kind::projects;
    else
        kind = Kind::other;
}

int DuplicateLocation::keeperRank() const {
    switch (kind) {
    case Kind::appData:
        return 0;
    case Kind::projects:
    case Kind::documents:
        return 1;
    case Kind::media:
        return 2;
    case Kind::iCloudDrive:
        return 3;
    case Kind::desktop:
        return 4;
    case Kind::other:
        return 5;
    case Kind::downloads:
        return 6;
    }
    return 5;
}

// The pointer leads into `files` and is valid until that list changes; it is null when no file has
// the keeper's path, as after the keeper was removed.
const DuplicateFile* DuplicateGroup::keeper() const {
    for (const auto& file : files)
        if (file.path == keeperPath) return &file;
    return nullptr;
}

std::vector<DuplicateFile> DuplicateGroup::extras() const {
    std::vector<DuplicateFile> out;
    for (const auto& file : files)
        if (file.path != keeperPath) out.push_back(file);
    return out;
}

// Files with a known offset count once per distinct offset, and a file without one counts as a
// copy of its own. Offsets 100, 100 and none give 1 + 1 = 2.
int DuplicateGroup::distinctCopies() const {
    int count = 0;
    std::set<int64_t> offsets;
    for (const auto& file : files) {
        if (file.physicalOffset)
            offsets.insert(*file.physicalOffset);
        else
            ++count;
    }
    return count + int(offsets.size());
}

// One copy has to stay, so the gain is the distinct copies less one, times the largest allocation
// in the set. Three files with 4,096, 4,096 and 8,192 bytes allocated, two of them sharing an
// offset, give (2 - 1) * 8,192. `size` is the start value, but a set without files has no copies
// and gives 0.
int64_t DuplicateGroup::reclaimable() const {
    int64_t largest = size;
    if (!files.empty()) {
        largest = 0;
        for (const auto& file : files)
            largest = std::max(largest, file.allocated);
    }
    return Checked::saturatedProduct<int64_t>(std::max(distinctCopies() - 1, 0), largest);
}

std::string DuplicateGroup::suggestKeeper(const std::vector<DuplicateFile>& files) {
    // The first file no later one beats: what a stable sort puts first wherever the comparison is
    // a strict weak order, and always a member of the list when it is not.
    const DuplicateFile* best = nullptr;
    int bestRank = 0;
    for (const auto& file : files) {
        // The rank is worked out once per file and kept for the best so far, since each location
        // compares the path with many folders. A copy in Documents (1) beats one in Downloads (6)
        // whatever their dates.
        int rank = DuplicateLocation(file.path).keeperRank();
        if (!best || preferred(file, rank, *best, bestRank)) {
            best = &file;
            bestRank = rank;
        }
    }
    return best ? best->path : std::string();
}

// The tests run from the strongest reason to leave a file alone: it is the keeper, it lies in
// iCloud Drive, or it already shares its first byte's offset with the keeper, so removing it would
// free nothing. What remains goes to the trash from the folders people file things in, and becomes
// a clone in project, app data and other places, where something may expect the path to exist.
DuplicateAction DuplicateGroup::actionFor(const DuplicateFile& file) const {
    if (file.path == keeperPath) return DuplicateAction::leave;
    DuplicateLocation location(file.path);
    if (location.kind == Kind::iCloudDrive) return DuplicateAction::leave;
    if (const DuplicateFile* kept = keeper();
        kept && kept->physicalOffset && file.physicalOffset && *kept->physicalOffset == *file.physicalOffset)
        return DuplicateAction::leave;
    switch (location.kind) {
    case Kind::documents:
    case Kind::media:
    case Kind::desktop:
    case Kind::downloads:
        return DuplicateAction::trash;
    default:
        return DuplicateAction::clone;
    }
}

void to_json(Json& j, const DuplicateFile& file) {
    j = Json::object();
    j["path"] = json::pathValue(file.path);
    j["size"] = file.size;
    j["allocated"] = file.allocated;
    // Optional fields are written when they hold a value, so a missing key reads back as nothing
    // rather than as a zero date or offset.
    if (file.modified) j["modified"] = json::toReferenceSeconds(*file.modified);
    if (file.created) j["created"] = json::toReferenceSeconds(*file.created);
    if (file.physicalOffset) j["physicalOffset"] = *file.physicalOffset;
    if (!file.otherNames.empty()) j["otherNames"] = json::pathArray(file.otherNames);
}

void from_json(const Json& j, DuplicateFile& file) {
    json::requireObjectValue(j, "a duplicate file");
    file.path = json::requirePath(j, "path");
    file.size = json::optionalInt64(j, "size").value_or(0);
    // A record without an allocation is taken to fill its size on disk, which keeps `reclaimable`
    // from counting it as 0.
    file.allocated = json::optionalInt64(j, "allocated").value_or(file.size);
    // No file has a size below 0: such a record is damage, and the snapshot with it is not used.
    if (file.size < 0 || file.allocated < 0) throw DecodeError("a duplicate file's size is below 0");
    file.modified = json::optionalDate(j, "modified");
    file.created = json::optionalDate(j, "created");
    file.physicalOffset = json::optionalInt64(j, "physicalOffset");
    file.otherNames = json::pathArrayOrEmpty(j, "otherNames");
}

void to_json(Json& j, const DuplicateGroup& group) {
    j = Json::object();
    j["id"] = json::pathValue(group.id);
    j["size"] = group.size;
    Json files = Json::array();
    for (const auto& file : group.files)
        files.push_back(file);
    j["files"] = std::move(files);
    j["keeperPath"] = json::pathValue(group.keeperPath);
}

void from_json(const Json& j, DuplicateGroup& group) {
    json::requireObjectValue(j, "a duplicate group");
    group.id = json::requirePath(j, "id");
    group.size = json::requireInt64(j, "size");
    if (group.size < 0) throw DecodeError("a duplicate group's size is below 0");
    // The list is emptied first because the target may already hold files. One damaged file record
    // throws out of the loop, and the whole group fails with it.
    group.files.clear();
    for (const auto& file : json::requireArray(j, "files"))
        group.files.push_back(file.get<DuplicateFile>());
    group.keeperPath = json::requirePath(j, "keeperPath");
}

} // namespace ostrilan
