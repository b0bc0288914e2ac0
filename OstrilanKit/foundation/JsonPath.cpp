/*
 * Turns byte paths into JSON and back without losing bytes that are not UTF-8. Writing scans the
 * path once and splits it only where a bad sequence occurs; reading joins the pieces again. The
 * keyed readers find the field first and hand its value to pathFrom, so single paths and lists
 * accept the same two forms.
 */
#include "foundation/JsonPath.h"

#include <cstdint>

#include <unicode/utf8.h>

namespace ostrilan::json {

namespace {

[[noreturn]] void notAPath(const char* key) {
    throw DecodeError(std::string("key \"") + key + "\" is not a path");
}

// Null stands for both a missing key and a JSON null; a value that is not an object throws.
const Json* present(const Json& object, const char* key) {
    requireObjectValue(object, "a record");
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

} // namespace

Json pathValue(std::string_view path) {
    Json pieces = Json::array();
    const auto* bytes = reinterpret_cast<const uint8_t*>(path.data());
    const auto length = int32_t(path.size());
    int32_t run = 0; // where the current run of valid UTF-8 began
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        // Moves `i` past one whole sequence and sets `c` negative when it is ill-formed, so start
        // to i are exactly the bytes to store as numbers.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0) continue;
        // Skipped when two bad sequences touch or the path begins with one, so no empty strings
        // are stored.
        if (start > run) pieces.push_back(std::string(path.substr(size_t(run), size_t(start - run))));
        for (int32_t b = start; b < i; ++b)
            pieces.push_back(unsigned(bytes[b]));
        run = i;
    }
    // No pieces means no bad byte was met, and the path, even an empty one, stays a plain string.
    if (pieces.empty()) return std::string(path);
    if (run < length) pieces.push_back(std::string(path.substr(size_t(run))));
    return pieces;
}

std::string pathFrom(const Json& value, const char* key) {
    if (value.is_string()) return value.get<std::string>();
    if (!value.is_array()) notAPath(key);
    std::string path;
    for (const auto& piece : value) {
        // String pieces are appended whole, and an empty array gives an empty path. A number such
        // as 256 or -1 throws instead of being cut to a byte.
        if (piece.is_string())
            path += piece.get_ref<const std::string&>();
        else if (piece.is_number_integer() && piece.get<int64_t>() >= 0 && piece.get<int64_t>() <= 255)
            path += char(uint8_t(piece.get<int64_t>()));
        else
            notAPath(key);
    }
    return path;
}

std::string requirePath(const Json& object, const char* key) {
    const Json* value = present(object, key);
    if (!value) throw DecodeError(std::string("missing key \"") + key + "\"");
    return pathFrom(*value, key);
}

std::optional<std::string> optionalPath(const Json& object, const char* key) {
    const Json* value = present(object, key);
    if (!value) return std::nullopt;
    return pathFrom(*value, key);
}

Json pathArray(const std::vector<std::string>& paths) {
    Json out = Json::array();
    for (const auto& path : paths)
        out.push_back(pathValue(path));
    return out;
}

std::vector<std::string> requirePathArray(const Json& object, const char* key) {
    std::vector<std::string> out;
    for (const auto& element : requireArray(object, key))
        out.push_back(pathFrom(element, key));
    return out;
}

std::vector<std::string> pathArrayOrEmpty(const Json& object, const char* key) {
    // Absence is settled here, because requirePathArray would throw for it.
    if (!present(object, key)) return {};
    return requirePathArray(object, key);
}

} // namespace ostrilan::json
