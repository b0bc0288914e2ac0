#pragma once
// The user defaults: a small typed store under fixed keys (an INI file in the XDG config folder,
// $XDG_CONFIG_HOME/Ostrilan/Ostrilan.conf). Safe to call from any thread, with or without a Qt
// application. A value of another type than asked reads as absent. Values are kept as JSON text
// (INI keeps no types), so every type round-trips exactly; a non-finite number clears its key.
#include <optional>
#include <string>
#include <vector>

namespace ostrilan::platform::UserDefaults {

std::optional<std::string> string(const std::string& key);
std::optional<bool> boolean(const std::string& key);
std::optional<double> number(const std::string& key);
std::optional<std::vector<std::string>> stringArray(const std::string& key);
// A list of paths, each kept byte for byte in the JSON form of foundation/JsonPath.h.
std::optional<std::vector<std::string>> pathArray(const std::string& key);

void setString(const std::string& key, const std::string& value);
void setBoolean(const std::string& key, bool value);
void setNumber(const std::string& key, double value);
void setStringArray(const std::string& key, const std::vector<std::string>& value);
void setPathArray(const std::string& key, const std::vector<std::string>& value);
void remove(const std::string& key);

// The file behind the store (for diagnostics and tests).
std::string filePath();

} // namespace ostrilan::platform::UserDefaults
