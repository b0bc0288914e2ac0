/*
 * Totals an installed app's related data, words its last use, writes it to JSON and back, and
 * hashes it. from_json falls back on nameFromPath when no name was stored, so the path has to be
 * read before the name. The related list goes through RelatedItem's own conversions, and the hash
 * takes in the same fields that the defaulted equality compares, so equal apps hash alike.
 */
#include "appindex/InstalledApp.h"

#include "foundation/Fmt.h"
#include "foundation/Hash.h"
#include "foundation/JsonPath.h"

namespace ostrilan {

namespace {

// The last path component without its extension: "/Applications/Foo Bar.app" gives "Foo Bar".
std::string nameFromPath(const std::string& path) {
    std::string_view view = path;
    // Trailing slashes go first: with one left on, "/Applications/Foo.app/" would give an empty
    // name.
    while (view.size() > 1 && view.back() == '/')
        view.remove_suffix(1);
    if (auto slash = view.rfind('/'); slash != std::string_view::npos) view.remove_prefix(slash + 1);
    // Only the last extension is cut, so "tool-1.2.AppImage" gives "tool-1.2". A dot at position 0
    // does not count, so ".hidden" stays whole.
    if (auto dot = view.rfind('.'); dot != std::string_view::npos && dot > 0) view = view.substr(0, dot);
    return std::string(view);
}

} // namespace

int64_t InstalledApp::dataSize() const {
    int64_t total = 0;
    for (const auto& item : related)
        if (item.confidence >= RelatedItem::Confidence::medium) total += item.size;
    return total;
}

std::string InstalledApp::lastUsedText() const {
    return lastUsedText(std::chrono::system_clock::now());
}

std::string InstalledApp::lastUsedText(Date now) const {
    if (!lastUsed) return "No usage recorded";
    if (lastUsedEstimated) return "Last active " + Fmt::ago(lastUsed, now) + " (estimated)";
    return "Last used " + Fmt::ago(lastUsed, now);
}

void to_json(Json& j, const InstalledApp& app) {
    j = Json::object();
    j["path"] = json::pathValue(app.path);
    j["name"] = json::pathValue(app.name);
    if (app.bundleID) j["bundleID"] = *app.bundleID;
    if (app.version) j["version"] = *app.version;
    j["appSize"] = app.appSize;
    if (app.lastUsed) j["lastUsed"] = json::toReferenceSeconds(*app.lastUsed);
    j["lastUsedEstimated"] = app.lastUsedEstimated;
    j["isAppStore"] = app.isAppStore;
    j["related"] = app.related;
    if (app.uninstallCommand) j["uninstallCommand"] = *app.uninstallCommand;
    if (!app.launchers.empty()) j["launchers"] = json::pathArray(app.launchers);
}

void from_json(const Json& j, InstalledApp& app) {
    json::requireObjectValue(j, "an app");
    app.path = json::requirePath(j, "path");
    app.name = json::optionalPath(j, "name").value_or(nameFromPath(app.path));
    app.bundleID = json::optionalString(j, "bundleID");
    app.version = json::optionalString(j, "version");
    app.appSize = json::optionalInt64(j, "appSize").value_or(0);
    app.lastUsed = json::optionalDate(j, "lastUsed");
    app.lastUsedEstimated = json::optionalBool(j, "lastUsedEstimated").value_or(false);
    app.isAppStore = json::optionalBool(j, "isAppStore").value_or(false);
    // The items are appended below, so a list already held by `app` has to be emptied; an absent
    // or null key then leaves it empty.
    app.related.clear();
    if (auto it = j.find("related"); it != j.end() && !it->is_null()) {
        if (!it->is_array()) throw DecodeError("key \"related\" is not an array");
        // One item that fails to decode throws out of the whole call, with the fields above
        // already replaced in `app`.
        for (const auto& item : *it)
            app.related.push_back(item.get<RelatedItem>());
    }
    app.uninstallCommand = json::optionalValue<CommandSpec>(j, "uninstallCommand");
    app.launchers = json::pathArrayOrEmpty(j, "launchers");
}

} // namespace ostrilan

size_t std::hash<ostrilan::InstalledApp>::operator()(const ostrilan::InstalledApp& app) const noexcept {
    size_t h = std::hash<std::string>{}(app.path);
    ostrilan::hashCombine(h, app.name);
    ostrilan::hashCombine(h, app.bundleID);
    ostrilan::hashCombine(h, app.version);
    ostrilan::hashCombine(h, app.appSize);
    // Presence is hashed apart from the time, so a missing date and one at the epoch feed
    // different input.
    ostrilan::hashCombine(h, app.lastUsed.has_value());
    if (app.lastUsed) ostrilan::hashCombine(h, int64_t(app.lastUsed->time_since_epoch().count()));
    ostrilan::hashCombine(h, app.lastUsedEstimated);
    ostrilan::hashCombine(h, app.isAppStore);
    ostrilan::hashCombine(h, app.related);
    ostrilan::hashCombine(h, app.uninstallCommand);
    ostrilan::hashCombine(h, app.launchers);
    return h;
}
