#include "tools/PropertyList.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <plist/plist.h>

#include "foundation/AtomicFile.h"

namespace ostrilan::Providers {

namespace {
// An app's Info.plist stays far below this; anything larger is not one we want to parse.
constexpr size_t plistLimit = 8 * 1024 * 1024;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;
} // namespace

std::optional<std::map<std::string, std::string>> readPlistStrings(const std::string& path) {
    auto data = AtomicFile::read(path, plistLimit);
    if (!data || data->empty()) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(data->data(), uint32_t(data->size()), &raw);
    PlistPtr root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;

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
