#pragma once
// The user's login environment: the variables the user service manager hands to the programs it
// starts (`systemctl --user show-environment / set-environment / unset-environment`). Without a
// running user service manager every read is empty and every change fails.
#include <map>
#include <string>

namespace ostrilan::platform::LoginEnvironment {

inline constexpr double timeout = 5.0;

// Every variable as the manager lists it; the value is the text after the first "=" as printed.
// `systemctl` is the tool's name or absolute path.
std::map<std::string, std::string> read(const std::string& systemctl = "systemctl");

// The "NAME=value" lines of show-environment; other lines are passed over.
std::map<std::string, std::string> parse(const std::string& listing);

// True when the manager accepted the change. The caller checks names and values first: they go
// into one argument each, never through a shell.
bool set(const std::string& name, const std::string& value, const std::string& systemctl = "systemctl");
bool unset(const std::string& name, const std::string& systemctl = "systemctl");

} // namespace ostrilan::platform::LoginEnvironment
