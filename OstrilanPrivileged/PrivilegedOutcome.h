#pragma once
// The root helper's one answer to one operation.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ostrilan {

struct PrivilegedOutcome {
    bool ok = false;
    std::string message;                    // one sentence: what happened, or why nothing was done
    std::optional<std::string> trashedPath; // set only by a successful move to the Trash

    static PrivilegedOutcome failure(std::string message) {
        return {false, std::move(message), std::nullopt};
    }

    bool operator==(const PrivilegedOutcome&) const = default;
};

// "ok" and "message" are required; "trashedPath" is left out when absent, and null reads as absent.
void to_json(nlohmann::json& j, const PrivilegedOutcome& outcome);
void from_json(const nlohmann::json& j, PrivilegedOutcome& outcome); // throws CodingError

} // namespace ostrilan

template <> struct std::hash<ostrilan::PrivilegedOutcome> {
    size_t operator()(const ostrilan::PrivilegedOutcome& o) const noexcept;
};
