/*
 * Wraps libplist so that a list is owned by a Handle and node values come out as optionals.
 * parseDictionary() and readDictionary() make the Handle; the getters and forEachEntry() borrow
 * nodes from it, so it must outlive them. Each getter checks the node's type before it asks the
 * library for the value.
 */
#include "platform/Plist.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/AtomicFile.h"
#include "foundation/Json.h"

namespace ostrilan::Plist {

Handle parseDictionary(std::string_view bytes) {
    // The library takes a 32-bit length, so a larger size would wrap in the cast below.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), uint32_t(bytes.size()), &root);
    // Owned before the type check, so a root that is no dictionary is freed on return.
    Handle handle(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) return nullptr;
    return handle;
}

Handle readDictionary(const std::string& path, size_t limit) {
    auto data = AtomicFile::read(path, limit);
    if (!data) return nullptr;
    return parseDictionary(*data);
}

std::optional<std::string> text(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* bytes = plist_get_string_ptr(node, &length);
    // The stored length is searched, not the C string, because a NUL inside would silently cut the
    // text for later C calls.
    if (!bytes || std::memchr(bytes, 0, size_t(length))) return std::nullopt;
    return std::string(bytes, size_t(length));
}

std::optional<bool> boolean(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::optional<int64_t> integer(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    // The bits are kept: a stored 2^64 - 1 comes back as -1.
    return int64_t(value);
}

std::optional<std::chrono::system_clock::time_point> date(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_DATE) return std::nullopt;
    int32_t seconds = 0, micros = 0;
    plist_get_date_val(node, &seconds, &micros);
    // Both parts count from the property list's reference date: 10 seconds and 500000 micros make
    // 10.5.
    return json::fromReferenceSeconds(double(seconds) + double(micros) / 1e6);
}

std::optional<std::string> string(plist_t dictionary, const char* key) {
    // A missing key gives a null node, which text() turns into nothing.
    return text(plist_dict_get_item(dictionary, key));
}

namespace {
// The library gives a key's text only through getters that abort when it holds U+0000, and no
// call that gives its length. Its XML form is written from the stored length, so a NUL byte in that
// form is the sign of such a key.
bool keyHoldsNul(plist_t keyNode) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(keyNode, &xml, &length);
    // A key that can't be written out is treated as unreadable, so its entry is skipped.
    if (!xml) return true;
    bool holds = std::memchr(xml, 0, length) != nullptr;
    plist_to_xml_free(xml);
    return holds;
}
} // namespace

void forEachEntry(plist_t dictionary,
                  const std::function<void(const std::string& key, plist_t value)>& visit) {
    if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT) return;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dictionary, &iterator);
    if (!iterator) return;
    for (;;) {
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, iterator, nullptr, &value); // no key: reading it could abort
        // No value means the end of the dictionary. The iterator has already moved on by here, so
        // each `continue` below goes to the next entry.
        if (!value) break;
        plist_t keyNode = plist_dict_item_get_key(value);
        if (!keyNode || keyHoldsNul(keyNode)) continue;
        char* key = nullptr;
        plist_get_key_val(keyNode, &key);
        if (!key) continue;
        std::string name(key);
        // The library allocated this copy of the key; `name` holds its own.
        std::free(key);
        // The value still belongs to the dictionary, so the visitor must not free it.
        visit(name, value);
    }
    std::free(iterator);
}

} // namespace ostrilan::Plist
