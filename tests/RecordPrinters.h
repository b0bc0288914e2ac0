#pragma once
// Included first in every test file (see CMakeLists.txt): a failed EXPECT_EQ on a record the kit
// saves as JSON shows the record's fields as that JSON instead of a dump of its bytes. Records
// with a printer of their own, or an operator<<, keep it.
#include <concepts>
#include <ostream>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace ostrilan {

template <typename T>
concept SavedAsJson = requires(nlohmann::json& j, const T& value) {
    to_json(j, value);
};

template <typename T>
concept Streamable = requires(std::ostream& out, const T& value) {
    out << value;
};

template <typename T>
requires SavedAsJson<T> &&
    (std::is_enum_v<T> || !Streamable<T>)void PrintTo(const T& value, std::ostream* out) {
    nlohmann::json j;
    to_json(j, value);
    // Paths are bytes: a name that is not UTF-8 is shown with U+FFFD rather than throwing.
    *out << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace ostrilan
