/*
 * Turns unit-file text into a flat list of section, key and value entries and answers lookups from
 * it. Parsing first cuts the text into physical lines, then builds logical lines by following
 * trailing backslashes, and stores an entry for each assignment found under a section. Empty
 * values are stored too, because a lookup replays the list in file order and lets an empty one
 * wipe what came before it.
 */
#include "platform/UnitFile.h"

#include "platform/AtomicFile.h"
#include "foundation/Text.h"

#include <sys/stat.h>

namespace ostrilan::platform {

namespace {

bool isComment(std::string_view line) {
    return !line.empty() && (line.front() == '#' || line.front() == ';');
}

} // namespace

UnitFile UnitFile::parse(std::string_view text) {
    UnitFile file;
    std::string section;
    std::vector<std::string_view> lines;
    // The <= admits a last piece that has no newline after it, even an empty one: "a\n" gives "a"
    // and "". After that piece start is past size(), which ends the loop.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = Text::trimmed(lines[i]);
        if (line.empty() || isComment(line)) continue;
        std::string logical(line);
        // A trailing backslash joins the next line with a space; comments between are dropped.
        while (!logical.empty() && logical.back() == '\\' && i + 1 < lines.size()) {
            logical.pop_back();
            while (!logical.empty() && (logical.back() == ' ' || logical.back() == '\t'))
                logical.pop_back();
            logical += ' ';
            std::string_view next = Text::trimmed(lines[++i]);
            while (isComment(next) && i + 1 < lines.size())
                next = Text::trimmed(lines[++i]);
            // Still a comment here means the lines ran out while skipping, so the logical line
            // ends with what it has.
            if (isComment(next)) break;
            logical += next;
        }
        // A backslash is left only when it stood on the last line, with nothing to join.
        if (!logical.empty() && logical.back() == '\\') logical.pop_back();
        std::string_view whole = Text::trimmed(logical);
        if (whole.empty()) continue; // a line that held only the joining backslash
        if (whole.front() == '[') {
            // "[]" empties the section name, so the assignments below it are dropped until another
            // header sets one.
            if (whole.back() == ']') section = std::string(whole.substr(1, whole.size() - 2));
            continue;
        }
        // Only the first equals sign splits the line: "Environment=A=B" has the key "Environment"
        // and the value "A=B".
        size_t equals = whole.find('=');
        if (equals == std::string_view::npos || section.empty()) continue;
        std::string key(Text::trimmed(whole.substr(0, equals)));
        if (key.empty()) continue;
        file.entries.push_back(
            {section, std::move(key), std::string(Text::trimmed(whole.substr(equals + 1)))});
    }
    return file;
}

std::optional<UnitFile> UnitFile::read(const std::string& path, size_t limit) {
    struct stat info {};
    // stat follows links, so a link to a regular file passes. A pipe, which could block its
    // reader, is turned away before it is opened.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    auto text = AtomicFile::read(path, limit);
    if (!text) return std::nullopt;
    return parse(*text);
}

std::vector<std::string> UnitFile::values(std::string_view section, std::string_view key) const {
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        // The match is exact, and a section whose header appears twice is read as one.
        if (entry.section != section || entry.key != key) continue;
        if (entry.value.empty())
            result.clear();
        else
            result.push_back(entry.value);
    }
    return result;
}

std::optional<std::string> UnitFile::value(std::string_view section, std::string_view key) const {
    auto all = values(section, key);
    // Also taken when the last assignment was empty: after "A" and then "", the older "A" does not
    // come back.
    if (all.empty()) return std::nullopt;
    return all.back();
}

} // namespace ostrilan::platform
