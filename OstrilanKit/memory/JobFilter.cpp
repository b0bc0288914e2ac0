/*
 * Decides from an executable's path alone whether the process may count toward a job. The folder
 * is tested first, then the marks of a bundle anywhere in the path, and last the bare file name
 * against exact lists. The first test that settles the answer ends the check, so their order
 * matters where one path fits several.
 */
#include "memory/JobFilter.h"

#include <string_view>

namespace ostrilan::JobFilter {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix);
}
bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

const std::unordered_set<std::string>& protectedNames() {
    // Built on the first call and not changed afterwards, so callers may keep the reference.
    static const std::unordered_set<std::string> names{
        "sh",
        "bash",
        "zsh",
        "fish",
        "dash",
        "ksh",
        "tcsh",
        "csh",
        "nu",
        "elvish",
        "xonsh",
        "pwsh",
        "tmux",
        "screen",
        "zellij",
        "mosh-server",
        "wezterm-mux-server",
        "abduco",
        "dtach",
        "ssh",
        "sshd",
        "ssh-agent",
        "gpg-agent",
        "pinentry",
        "pinentry-mac",
        "login",
        "launchd",
        "sudo",
        // sandboxes: what runs inside is the job, never the sandbox as a whole
        "bwrap",
        "firejail",
        "unshare",
    };
    return names;
}

const std::unordered_set<std::string>& ownNames() {
    static const std::unordered_set<std::string> names{"ostrilan", "ostrilan-cli", "ostrilan-helper"};
    return names;
}

const platform::SystemPrograms& macOSRows() {
    static const platform::SystemPrograms rows{
        {"/System/", "/usr/libexec/", "/usr/sbin/", "/usr/bin/", "/bin/", "/sbin/", "/Library/Apple/",
         "/private/var/", "/Library/Developer/PrivateFrameworks/", "/Library/Developer/CoreSimulator/",
         "/Library/SystemExtensions/", "/usr/lib/"},
        {},
    };
    return rows;
}

bool isCandidate(const std::string& executable) {
    return isCandidate(executable, platform::systemPrograms());
}

bool isCandidate(const std::string& executable, const platform::SystemPrograms& system) {
    std::string_view path = executable;
    // An empty or relative path is refused here, which also guarantees that the search for the
    // last slash below finds one.
    if (!startsWith(path, "/")) return false;
    for (const auto& prefix : system.prefixes)
        if (startsWith(path, prefix)) return false;
    // Has to come before the two bundle tests: a path such as
    // /opt/Python.framework/Resources/Python.app/Contents/MacOS/Python would fail both. It comes
    // after the prefixes, so an interpreter in a system folder is still refused.
    if (endsWith(path, "/Python.app/Contents/MacOS/Python")) return true;
    if (contains(path, ".app/") || endsWith(path, ".app")) return false;
    for (std::string_view part : {".framework/", ".xpc/", ".appex/", ".bundle/"})
        if (contains(path, part)) return false;
    const std::string name(path.substr(path.rfind('/') + 1));
    if (protectedNames().contains(name) || ownNames().contains(name) || system.names.contains(name))
        return false;
    // Matched as a prefix, so a name with a suffix, such as iTermServer-x, is refused too.
    return !startsWith(name, "iTermServer");
}

} // namespace ostrilan::JobFilter
