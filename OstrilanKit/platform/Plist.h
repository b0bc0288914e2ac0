#pragma once
// Property lists (XML or binary) through libplist, with an owning handle.
#include <plist/plist.h>

#include <chrono>
#include <cstdint>
#include <functional>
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
// A string entry of a dictionary; nothing when it is missing, not a string or unreadable (`text`).
std::optional<std::string> string(plist_t dictionary, const char* key);
// The text of a string node; nothing when it is not a string or holds U+0000, which no key or path
// we read can hold (and which the library's own string getter aborts on).
std::optional<std::string> text(plist_t node);
// The value of a boolean, integer or date node; nothing when the node is missing or of another type.
std::optional<bool> boolean(plist_t node);
// Negative integers come back as the library keeps them: in the same 64 bits, two's complement.
std::optional<int64_t> integer(plist_t node);
std::optional<std::chrono::system_clock::time_point> date(plist_t node);
// Calls `visit` with each entry of a dictionary in order. An entry whose key holds U+0000 is passed
// over: the library aborts the process when such a key is read through its iterator.
void forEachEntry(plist_t dictionary,
                  const std::function<void(const std::string& key, plist_t value)>& visit);

} // namespace ostrilan::Plist
