/*
 * Reads small kernel files and turns their text into numbers, processor lists and sorted folder
 * listings. The file readers pass through one bounded read and hand the text to the parsers, which
 * trim it themselves and report failure as an empty optional. An absent number therefore stays
 * distinct from a real zero.
 */
#include "readings/KernelFiles.h"

#include "platform/ProcFs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>

namespace ostrilan::KernelFiles {

std::optional<std::string> read(const std::string& path, size_t limit) {
    return ProcFs::readFile(path, limit);
}

// The result is a view into the caller's text, which must outlive it; readTrimmed copies it for
// that reason.
std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::string> readTrimmed(const std::string& path) {
    auto text = read(path, 65536);
    if (!text) return std::nullopt;
    return std::string(trim(*text));
}

std::optional<int64_t> parseInt(std::string_view text) {
    text = trim(text);
    // from_chars accepts a minus sign but no plus sign, so a plus is dropped first.
    if (text.starts_with('+')) text.remove_prefix(1);
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text behind the digits is allowed: "4096 kB" gives 4096. A number too large for the type is
    // an error, not a clipped value.
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

std::optional<uint64_t> parseUnsigned(std::string_view text) {
    text = trim(text);
    uint64_t value = 0;
    // For an unsigned type from_chars takes no minus sign, so "-1" gives nothing instead of a huge
    // number.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

std::optional<int64_t> readInt(const std::string& path) {
    auto text = read(path, 4096);
    if (!text) return std::nullopt;
    return parseInt(*text);
}

std::optional<uint64_t> readUnsigned(const std::string& path) {
    auto text = read(path, 4096);
    if (!text) return std::nullopt;
    return parseUnsigned(*text);
}

std::vector<int> cpuList(std::string_view text) {
    std::vector<int> cpus;
    text = trim(text);
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        auto dash = part.find('-');
        auto first = parseInt(part.substr(0, dash));
        // A part without a dash is a range of one: "0-2,8" gives 0, 1, 2, 8.
        auto last = dash == std::string_view::npos ? first : parseInt(part.substr(dash + 1));
        // One bad part discards the whole list, including what was already added. The limit on the
        // span keeps a wild range from filling memory.
        if (!first || !last || *first < 0 || *last < *first || *last - *first > 65536) return {};
        for (int64_t c = *first; c <= *last; ++c)
            cpus.push_back(int(c));
    }
    return cpus;
}

std::vector<std::string> entries(const std::string& folder, std::string_view prefix) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* item = ::readdir(dir)) {
        // This view points into storage that the next readdir may overwrite, so matching names are
        // copied into strings.
        std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        if (name.starts_with(prefix)) names.emplace_back(name);
    }
    ::closedir(dir);
    // readdir promises no order. Sorting goes by characters, not numbers: "cpu10" comes before
    // "cpu2".
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string& path) {
    // stat follows links, so a link whose target is gone counts as absent.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace ostrilan::KernelFiles
