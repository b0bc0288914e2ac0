/*
 * Turns the helper's request into its other forms and back: from an administrator command, to and
 * from JSON, into a log line and into a hash. The order of the variant's alternatives ties these
 * together, since its index is the Kind and the Kind picks the name in caseNames. Reading JSON
 * checks only the record's shape; whether the path, label or name in it is permitted is for
 * PrivilegedRules::refusal to say.
 */
#include "OstrilanPrivileged/PrivilegedOperation.h"

#include <array>
#include <functional>

#include "OstrilanPrivileged/PrivilegedCoding.h"
#include "OstrilanPrivileged/PrivilegedRules.h"

namespace ostrilan {

namespace {

// In the order of Kind, because toString uses the kind as index. The names are also the member
// names in the JSON, so both programs must agree on them.
constexpr std::array<const char*, 4> caseNames = {"trash", "restore", "bootout", "deleteSnapshot"};

// Tells a payload that is no object, a missing member and a member of another type apart, each
// with its own CodingError. An empty string passes.
std::string payloadString(const nlohmann::json& payload, const char* caseName, const char* key) {
    if (!payload.is_object())
        throw CodingError(std::string("Expected to decode a keyed container for \"") + caseName + "\".");
    auto it = payload.find(key);
    if (it == payload.end())
        throw CodingError(std::string("No value associated with key \"") + key + "\" in \"" + caseName +
                          "\".");
    if (!it->is_string())
        throw CodingError(std::string("Expected to decode String for key \"") + key + "\" in \"" + caseName +
                          "\".");
    return it->get<std::string>();
}

// Lowers ASCII letters only, whatever the locale, so "COM.Apple.x" is recognised too. The final
// dot keeps "com.applesauce" out.
bool beginsWithAppleDomain(const std::string& label) {
    std::string lower;
    for (char c : label)
        lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return lower.starts_with("com.apple.");
}

} // namespace

const char* toString(PrivilegedOperation::Kind kind) {
    return caseNames[size_t(kind)];
}

std::string lastPathComponent(const std::string& path) {
    std::string p = path;
    // The size test keeps the root: "///" shrinks to "/" and no further, while "/a/b//" becomes
    // "/a/b" and gives "b".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p == "/") return p;
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return p;
    return p.substr(slash + 1);
}

std::string PrivilegedOperation::title() const {
    switch (kind()) {
    case Kind::trash:
        return "Move " + lastPathComponent(std::get<Trash>(value).path) + " to the Trash";
    case Kind::restore:
        return "Put back " + lastPathComponent(std::get<Restore>(value).originalPath);
    case Kind::bootout:
        return "systemctl disable --now " + std::get<Bootout>(value).label;
    case Kind::deleteSnapshot: {
        const auto& name = std::get<DeleteSnapshot>(value).name;
        return "tmutil deletelocalsnapshots " + PrivilegedRules::snapshotDate(name).value_or(name);
    }
    }
    return {};
}

std::optional<PrivilegedOperation> PrivilegedOperation::fromAdminCommand(
    const std::string& executable, const std::vector<std::string>& arguments,
    const std::map<std::string, std::string>& environment, bool needsAdmin) {
    // An operation has no place for an environment, so a command that sets one can't be expressed
    // as one.
    if (!needsAdmin || !environment.empty()) return std::nullopt;
    std::string program = lastPathComponent(executable);
    // The whole executable is compared, not only its last component, so "/tmp/launchctl" doesn't
    // qualify.
    if (program == "launchctl" && (executable == "launchctl" || executable == "/bin/launchctl")) {
        if (arguments.size() != 2 || arguments[0] != "bootout" || !arguments[1].starts_with("system/"))
            return std::nullopt;
        // "system/" is 7 characters long: "system/org.example.job" leaves "org.example.job".
        std::string label = arguments[1].substr(7);
        if (!PrivilegedRules::isPlainLabel(label) || beginsWithAppleDomain(label)) return std::nullopt;
        return bootout(std::move(label));
    }
    if (program == "tmutil" && (executable == "tmutil" || executable == "/usr/bin/tmutil")) {
        if (arguments.size() != 2 || arguments[0] != "deletelocalsnapshots" ||
            !PrivilegedRules::isSnapshotDate(arguments[1]))
            return std::nullopt;
        // The command names only the date but the operation wants the full name:
        // "2024-01-02-030405" becomes "com.apple.TimeMachine.2024-01-02-030405.local".
        return deleteSnapshot("com.apple.TimeMachine." + arguments[1] + ".local");
    }
    return std::nullopt;
}

void to_json(nlohmann::json& j, const PrivilegedOperation& operation) {
    nlohmann::json payload = nlohmann::json::object();
    std::visit(
        [&payload](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, PrivilegedOperation::Trash>) {
                payload["path"] = p.path;
            } else if constexpr (std::is_same_v<P, PrivilegedOperation::Restore>) {
                payload["trashedPath"] = p.trashedPath;
                payload["originalPath"] = p.originalPath;
            } else if constexpr (std::is_same_v<P, PrivilegedOperation::Bootout>) {
                payload["label"] = p.label;
            } else {
                payload["name"] = p.name;
            }
        },
        operation.value);
    j = nlohmann::json::object();
    j[toString(operation.kind())] = std::move(payload);
}

void from_json(const nlohmann::json& j, PrivilegedOperation& operation) {
    if (!j.is_object()) throw CodingError("Expected to decode a keyed container for PrivilegedOperation.");
    const char* found = nullptr;
    int count = 0;
    // Only the known names are counted. A record with both "trash" and "restore" counts 2 and one
    // with neither counts 0, and both are refused below, so an ambiguous request is never settled
    // by order.
    for (const char* name : caseNames) {
        if (j.contains(name)) {
            found = name;
            ++count;
        }
    }
    if (count != 1) throw CodingError("Invalid number of keys found, expected one.");
    // With a count of exactly 1, `found` can't be null here.
    const nlohmann::json& payload = j.at(found);
    std::string kind = found;
    if (kind == "trash") {
        operation = PrivilegedOperation::trash(payloadString(payload, found, "path"));
    } else if (kind == "restore") {
        // Read in a statement of its own because C++ leaves the order of arguments open; a record
        // without either path is thus reported for trashedPath.
        auto trashed = payloadString(payload, found, "trashedPath");
        operation =
            PrivilegedOperation::restore(std::move(trashed), payloadString(payload, found, "originalPath"));
    } else if (kind == "bootout") {
        operation = PrivilegedOperation::bootout(payloadString(payload, found, "label"));
    } else {
        operation = PrivilegedOperation::deleteSnapshot(payloadString(payload, found, "name"));
    }
}

} // namespace ostrilan

size_t
std::hash<ostrilan::PrivilegedOperation>::operator()(const ostrilan::PrivilegedOperation& op) const noexcept {
    // The hash starts from the kind, so that trashing "x" and booting out "x" normally differ.
    size_t h = std::hash<size_t>{}(op.value.index());
    auto mix = [&h](const std::string& s) {
        // The running hash takes part in each step, so the order counts: a restore with its two
        // paths swapped normally hashes differently.
        h ^= std::hash<std::string>{}(s) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    };
    std::visit(
        [&mix](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, ostrilan::PrivilegedOperation::Trash>) {
                mix(p.path);
            } else if constexpr (std::is_same_v<P, ostrilan::PrivilegedOperation::Restore>) {
                mix(p.trashedPath);
                mix(p.originalPath);
            } else if constexpr (std::is_same_v<P, ostrilan::PrivilegedOperation::Bootout>) {
                mix(p.label);
            } else {
                mix(p.name);
            }
        },
        op.value);
    return h;
}
