/*
 * Reports the build's version and orders version strings by their numeric pieces.
 */
#include "update/AppVersion.h"

#include <cstdint>
#include <vector>

namespace ostrilan::AppVersion {

namespace {

// Empty pieces are dropped, not counted as 0: "1..2" gives {1, 2}. Digits are read up to the first
// other character, so "3-beta" gives 3 and "beta" gives 0.
std::vector<uint64_t> parts(const std::string& version) {
    std::vector<uint64_t> out;
    size_t start = 0;
    while (start <= version.size()) {
        size_t dot = version.find('.', start);
        if (dot == std::string::npos) dot = version.size();
        if (dot > start) {
            uint64_t value = 0;
            bool overflow = false;
            for (size_t i = start; i < dot && version[i] >= '0' && version[i] <= '9'; ++i) {
                // Tested before multiplying; the unsigned value may then wrap, but the flag
                // already makes the piece 0.
                if (value > (UINT64_MAX - 9) / 10) overflow = true;
                value = value * 10 + uint64_t(version[i] - '0');
            }
            out.push_back(overflow || value > uint64_t(INT64_MAX) ? 0 : value);
        }
        start = dot + 1;
    }
    return out;
}

} // namespace

std::string current() {
    // The build's own version, installed or run from its build folder: what every window shows.
    const std::string version = OSTRILAN_VERSION;
    return version.empty() ? "0" : version;
}

bool isNewer(const std::string& candidate, const std::string& current) {
    auto a = parts(candidate), b = parts(current);
    // The first differing piece decides: "2.10" is newer than "2.9", while "2.1" and "2.1.0" are
    // equal, so neither is newer.
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        uint64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

} // namespace ostrilan::AppVersion
