/*
 * Scans a mount table line by line, skipping lines that don't parse, and returns the first mount
 * point at or below a path.
 */
#include "MountTable.h"

#include <fstream>

#include "OstrilanPrivileged/MountInfo.h"

namespace ostrilan::MountTable {

std::optional<std::string> mountPointWithin(const std::string& path, const std::string& table) {
    std::ifstream in(table);
    if (!in) return path;
    std::string top = path;
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    std::string line;
    while (std::getline(in, line)) {
        auto parsed = MountInfo::parseLine(line);
        if (!parsed) continue;
        const std::string& point = parsed->mountPoint;
        // The added slash keeps /a/bc from counting as below /a/b.
        if (point == top || (top == "/" ? point.size() > 1 : point.starts_with(top + "/"))) return point;
    }
    return std::nullopt;
}

} // namespace ostrilan::MountTable
