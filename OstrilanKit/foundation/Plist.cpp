/*
 * Parses property lists from memory or from a size-limited file and reads string entries out of
 * them. A failed read, a failed parse and a wrong top-level type all come back as null.
 */
#include "foundation/Plist.h"

#include <cstdint>

#include "foundation/AtomicFile.h"

namespace ostrilan::Plist {

Handle parseDictionary(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    // Takes ownership before the type is checked, so a root that is an array, say, is freed on
    // return.
    Handle handle(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return nullptr;
    return handle;
}

Handle readDictionary(const std::string& path, size_t limit) {
    auto data = AtomicFile::read(path, limit);
    if (!data) return nullptr;
    return parseDictionary(*data);
}

std::optional<std::string> string(plist_t dictionary, const char* key) {
    plist_t node = plist_dict_get_item(dictionary, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text) return std::nullopt;
    // The text belongs to the node, so it is copied and may outlive the list.
    return std::string(text, size_t(length));
}

} // namespace ostrilan::Plist
