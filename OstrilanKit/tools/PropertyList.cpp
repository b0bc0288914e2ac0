#include "tools/PropertyList.h"

#include "foundation/Plist.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <plist/plist.h>

namespace ostrilan::Providers {

namespace {
// An app's Info.plist stays far below this; anything larger is not one we want to parse.
constexpr size_t plistLimit = 8 * 1024 * 1024;

} // namespace

std::optional<std::map<std::string, std::string>> readPlistStrings(const std::string& path) {
    Plist::Handle root = Plist::readDictionary(path, plistLimit);
    if (!root) return std::nullopt;

    std::map<std::string, std::string> entries;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root.get(), &iterator);
    if (!iterator) return entries;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iterator, &key, &value);
        if (!key) break;
        if (value && plist_get_node_type(value) == PLIST_STRING) {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(value, &length);
            if (text) entries[key] = std::string(text, size_t(length));
        }
        free(key);
    }
    free(iterator);
    return entries;
}

} // namespace ostrilan::Providers
