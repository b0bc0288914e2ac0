#pragma once
// Property lists (XML or binary) through libplist, with an owning handle.
#include <plist/plist.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ostrilan::Plist {

struct Free {
    void operator()(plist_t node) const { plist_free(node); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<plist_t>, Free>;

// The parsed list when its top level is a dictionary; null for anything else.
Handle parseDictionary(std::string_view bytes);
// The same for a file of at most `limit` bytes; null when it cannot be read.
Handle readDictionary(const std::string& path, size_t limit);
// A string entry of a dictionary; nothing when it is missing or not a string.
std::optional<std::string> string(plist_t dictionary, const char* key);

} // namespace ostrilan::Plist
