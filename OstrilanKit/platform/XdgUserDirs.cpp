/*
 * Finds a named user folder in the desktop's settings text and remembers the answer. A lookup
 * works out which file applies, then consults two static maps under one mutex: one holds finished
 * answers, the other the raw text from which further keys are parsed. Absent answers are
 * remembered as well, so a later edit to the file isn't seen while the process runs.
 */
#include "platform/XdgUserDirs.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <tuple>

namespace ostrilan::platform::XdgUserDirs {

std::optional<std::string> parse(const std::string& text, const std::string& key, const std::string& home) {
    std::istringstream lines(text);
    std::string line;
    const std::string name = "XDG_" + key + "_DIR=";
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
        if (!line.starts_with(name)) continue;
        std::string value = line.substr(name.size());
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        // Only the two forms the file allows: "$HOME/…" and an absolute path.
        if (value == "$HOME" || value == "$HOME/") {
            value = home;
        } else if (value.starts_with("$HOME/")) {
            // "$HOME" is five characters, so the slash stays: "$HOME/Music" with the home
            // "/home/u" gives "/home/u/Music".
            value = home + value.substr(5);
        } else if (!value.starts_with("/")) {
            continue;
        }
        std::string unescaped;
        for (size_t i = 0; i < value.size(); ++i) {
            // A backslash gives way to the character after it; one at the very end has nothing to
            // escape and is kept.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped += value[i];
        }
        while (unescaped.size() > 1 && unescaped.back() == '/')
            unescaped.pop_back();
        // The loop goes on, so a later line for the same key replaces an earlier one.
        found = unescaped;
    }
    // The found path has lost its trailing slashes, so `home` must come without them for the two
    // to match.
    if (found && *found == home) return std::nullopt;
    return found;
}

std::optional<std::string> folder(const std::string& key, const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string file =
        (config && *config == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
    // Asked for every copy of a duplicate search: the file is read once, each key parsed once.
    static std::mutex lock;
    static std::map<std::pair<std::string, std::string>, std::string> texts;
    static std::map<std::tuple<std::string, std::string, std::string>, std::optional<std::string>> folders;
    // Held through reading and parsing, so two threads that ask at once don't both read the file.
    std::lock_guard guard(lock);
    auto known = folders.find({file, home, key});
    if (known != folders.end()) return known->second;
    auto at = texts.find({file, home});
    if (at == texts.end()) {
        std::ifstream in(file);
        std::ostringstream read;
        // A file that can't be opened leaves the text empty, and every key then parses as absent.
        if (in) read << in.rdbuf();
        at = texts.emplace(std::pair{file, home}, read.str()).first;
    }
    return folders.emplace(std::tuple{file, home, key}, parse(at->second, key, home)).first->second;
}

} // namespace ostrilan::platform::XdgUserDirs
