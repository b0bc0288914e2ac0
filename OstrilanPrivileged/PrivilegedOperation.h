#pragma once
// The one request the app side sends to the root helper.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrilan {

struct PrivilegedOperation {
    enum class Kind { trash, restore, bootout, deleteSnapshot };

    struct Trash { // move a root-owned item into the requesting user's Trash
        std::string path;
        bool operator==(const Trash&) const = default;
    };
    struct Restore { // move an item from the requesting user's Trash back to where it was
        std::string trashedPath;
        std::string originalPath;
        bool operator==(const Restore&) const = default;
    };
    struct Bootout { // make the service manager forget the system job with this label
        std::string label;
        bool operator==(const Bootout&) const = default;
    };
    struct DeleteSnapshot { // delete the Time Machine local snapshot with this name
        std::string name;
        bool operator==(const DeleteSnapshot&) const = default;
    };

    std::variant<Trash, Restore, Bootout, DeleteSnapshot> value;

    static PrivilegedOperation trash(std::string path) { return {Trash{std::move(path)}}; }
    static PrivilegedOperation restore(std::string trashedPath, std::string originalPath) {
        return {Restore{std::move(trashedPath), std::move(originalPath)}};
    }
    static PrivilegedOperation bootout(std::string label) { return {Bootout{std::move(label)}}; }
    static PrivilegedOperation deleteSnapshot(std::string name) { return {DeleteSnapshot{std::move(name)}}; }

    Kind kind() const { return Kind(value.index()); }

    // One line naming the operation, for the daemon's log.
    std::string title() const;

    // The operation that does the job of an administrator command, or nothing: only
    // "launchctl bootout system/<label>" and "tmutil deletelocalsnapshots <date>" qualify, and only
    // when the command needs an administrator and sets no environment.
    static std::optional<PrivilegedOperation>
    fromAdminCommand(const std::string& executable, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment, bool needsAdmin);
    // The same for any command record with those four fields (such as CommandSpec).
    template <typename Command>
    static std::optional<PrivilegedOperation> fromAdminCommand(const Command& command) {
        return fromAdminCommand(command.executable, command.arguments, command.environment,
                                command.needsAdmin);
    }

    bool operator==(const PrivilegedOperation&) const = default;
};

const char* toString(PrivilegedOperation::Kind kind);

// One object with exactly one member named after the case; reading ignores members of other names
// and throws CodingError ("Invalid number of keys found, expected one." and the like).
void to_json(nlohmann::json& j, const PrivilegedOperation& operation);
void from_json(const nlohmann::json& j, PrivilegedOperation& operation);

// The last component of a path: trailing slashes ignored, "/" for "/", a name without a slash itself.
std::string lastPathComponent(const std::string& path);

} // namespace ostrilan

template <> struct std::hash<ostrilan::PrivilegedOperation> {
    size_t operator()(const ostrilan::PrivilegedOperation& operation) const noexcept;
};
