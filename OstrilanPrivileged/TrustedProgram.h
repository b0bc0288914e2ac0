#pragma once
// Whether a program may be the one client the root helper serves: the check both the installer
// (before it writes the trust file) and the daemon (on every connection) make.
#include <optional>
#include <string>

namespace ostrilan::TrustedProgram {

// Nothing when `path` is an absolute path without links, ".", ".." or doubled slashes, naming a
// regular executable file owned by root and not writable by group or others, inside folders that
// are all owned by root and not writable by group or others. Otherwise what is wrong, in words
// for a log line or an error sentence ("its folder /opt/x can be changed by others").
std::optional<std::string> problem(const std::string& path);

// The trusted program's path from the trust file's text: its first line, which must be absolute;
// nothing otherwise.
std::optional<std::string> pathFromTrustText(const std::string& text);

} // namespace ostrilan::TrustedProgram
