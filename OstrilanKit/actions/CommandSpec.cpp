/*
 * Turns a command into text for people, for a shell and for JSON, and hashes it for unordered
 * containers. displayString and shellQuoted build their line in the same order, "sudo " first,
 * then the program, then the arguments, but only the second quotes by shell rules. The JSON pair
 * and the hash work on the whole command, so a new field has to be added to each of them.
 */
#include "actions/CommandSpec.h"

#include <functional>

namespace ostrilan {

namespace {
// Trailing slashes go first, so "/usr/bin/" gives "bin"; the root alone stays "/".
std::string lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    if (slash == std::string::npos || p == "/") return p;
    return p.substr(slash + 1);
}
} // namespace

std::string CommandSpec::displayString() const {
    std::string out = needsAdmin ? "sudo " : "";
    out += lastComponent(executable);
    for (const auto& argument : arguments) {
        out += ' ';
        if (argument.find(' ') != std::string::npos)
            out += '"' + argument + '"';
        else
            out += argument;
    }
    return out;
}

std::string shellQuote(const std::string& word) {
    // An empty word has to be quoted too, or the shell would drop the argument altogether.
    if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                "0123456789@%+=:,./-_") == std::string::npos)
        return word;
    std::string out = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so the quoted part is closed, a quote is
        // added with a backslash and a new part is opened: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string CommandSpec::shellQuoted() const {
    std::string out = needsAdmin ? "sudo " : "";
    out += shellQuote(executable);
    for (const auto& argument : arguments) out += ' ' + shellQuote(argument);
    return out;
}

void to_json(Json& j, const CommandSpec& c) {
    j = Json::object();
    j["title"] = c.title;
    j["executable"] = c.executable;
    j["arguments"] = c.arguments;
    // Set as an object first, so that an empty environment is written as {} and not as null.
    j["environment"] = Json::object();
    for (const auto& [k, v] : c.environment) j["environment"][k] = v;
    j["needsAdmin"] = c.needsAdmin;
    if (c.requiresRunning) j["requiresRunning"] = *c.requiresRunning;
}

void from_json(const Json& j, CommandSpec& c) {
    json::requireObjectValue(j, "a command");
    c.title = json::requireString(j, "title");
    c.executable = json::requireString(j, "executable");
    c.arguments = json::stringArrayOrEmpty(j, "arguments");
    c.environment = json::stringMapOrEmpty(j, "environment");
    c.needsAdmin = json::optionalBool(j, "needsAdmin").value_or(false);
    c.requiresRunning = json::optionalString(j, "requiresRunning");
}

} // namespace ostrilan

size_t std::hash<ostrilan::CommandSpec>::operator()(const ostrilan::CommandSpec& c) const noexcept {
    size_t h = std::hash<std::string>{}(c.title);
    // Each step also mixes in shifted bits of the hash so far, so the order of the arguments
    // counts.
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(c.executable));
    for (const auto& a : c.arguments) mix(std::hash<std::string>{}(a));
    for (const auto& [k, v] : c.environment) {
        mix(std::hash<std::string>{}(k));
        mix(std::hash<std::string>{}(v));
    }
    mix(c.needsAdmin);
    // An absent app is mixed in as a fixed number, so it does not hash like an empty name.
    mix(c.requiresRunning ? std::hash<std::string>{}(*c.requiresRunning) : 0x51ed27u);
    return h;
}
