#include "tools/PropertyList.h"

#include "platform/Plist.h"

namespace ostrilan::Providers {

namespace {
// An app's Info.plist stays far below this; anything larger is not one we want to parse.
constexpr size_t plistLimit = 8 * 1024 * 1024;

} // namespace

std::optional<std::map<std::string, std::string>> readPlistStrings(const std::string& path) {
    Plist::Handle root = Plist::readDictionary(path, plistLimit);
    if (!root) return std::nullopt;

    std::map<std::string, std::string> entries;
    Plist::forEachEntry(root.get(), [&entries](const std::string& key, plist_t value) {
        if (auto text = Plist::text(value)) entries[key] = std::move(*text);
    });
    return entries;
}

} // namespace ostrilan::Providers
