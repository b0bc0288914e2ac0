/*
 * Writes the helper's answer as JSON, reads it back and hashes it. Reading checks each member's
 * presence and type first and fills a separate record, so the caller's outcome keeps its old value
 * when a CodingError is thrown.
 */
#include "OstrilanPrivileged/PrivilegedOutcome.h"

#include <functional>

#include "OstrilanPrivileged/PrivilegedCoding.h"

namespace ostrilan {

void to_json(nlohmann::json& j, const PrivilegedOutcome& outcome) {
    j = nlohmann::json::object();
    j["ok"] = outcome.ok;
    j["message"] = outcome.message;
    if (outcome.trashedPath) j["trashedPath"] = *outcome.trashedPath;
}

void from_json(const nlohmann::json& j, PrivilegedOutcome& outcome) {
    if (!j.is_object()) throw CodingError("The outcome is not a JSON object.");
    auto ok = j.find("ok");
    if (ok == j.end()) throw CodingError("No value associated with key \"ok\".");
    if (!ok->is_boolean()) throw CodingError("Expected to decode Bool for key \"ok\".");
    auto message = j.find("message");
    if (message == j.end()) throw CodingError("No value associated with key \"message\".");
    if (!message->is_string()) throw CodingError("Expected to decode String for key \"message\".");
    PrivilegedOutcome read{ok->get<bool>(), message->get<std::string>(), std::nullopt};
    // Missing and null both leave the path absent; a number or an object is an error, not an
    // absence.
    if (auto trashed = j.find("trashedPath"); trashed != j.end() && !trashed->is_null()) {
        if (!trashed->is_string()) throw CodingError("Expected to decode String for key \"trashedPath\".");
        read.trashedPath = trashed->get<std::string>();
    }
    outcome = std::move(read);
}

} // namespace ostrilan

size_t
std::hash<ostrilan::PrivilegedOutcome>::operator()(const ostrilan::PrivilegedOutcome& o) const noexcept {
    size_t h = std::hash<bool>{}(o.ok);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(o.message));
    // An absent path mixes in a constant instead of being skipped, so that it normally hashes
    // differently from an empty path, which compares as unequal to it.
    mix(o.trashedPath ? std::hash<std::string>{}(*o.trashedPath) : 0x51ed27);
    return h;
}
