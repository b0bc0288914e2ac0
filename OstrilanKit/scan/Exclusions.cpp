/*
 * Filters findings against a list of paths kept in the user defaults. add and remove each read the
 * whole list through stored, change that copy and write all of it back, so overlapping calls could
 * lose a change. apply never reads the stored list itself: the caller passes one in.
 */
#include "scan/Exclusions.h"

#include <algorithm>

#include "platform/UserDefaults.h"

namespace ostrilan::Exclusions {

std::vector<std::string> stored() {
    return platform::UserDefaults::pathArray(defaultsKey).value_or(std::vector<std::string>{});
}

bool covers(const std::string& path, const std::vector<std::string>& kept) {
    for (const auto& entry : kept) {
        if (path == entry) return true;
        // The "/" test stops a match on half a name: entry "/a/b" covers "/a/b/c" but not "/a/bc".
        if (path.size() > entry.size() && path.compare(0, entry.size(), entry) == 0 &&
            path[entry.size()] == '/')
            return true;
    }
    return false;
}

void add(const std::string& path) {
    auto list = stored();
    if (std::find(list.begin(), list.end(), path) != list.end()) return;
    list.push_back(path);
    platform::UserDefaults::setPathArray(defaultsKey, list);
}

void remove(const std::string& path) {
    auto list = stored();
    std::erase(list, path);
    platform::UserDefaults::setPathArray(defaultsKey, list);
}

void apply(std::vector<Finding>& findings, const std::vector<std::string>& kept) {
    if (kept.empty()) return;
    for (auto& finding : findings)
        std::erase_if(finding.items,
                      [&](const FindingItem& item) { return item.path && covers(*item.path, kept); });
    std::erase_if(findings,
                  [](const Finding& f) { return f.items.empty() && !f.command && !f.sizeOverride; });
}

} // namespace ostrilan::Exclusions
