#include "MountTable.h"

#include <fstream>
#include <sstream>

namespace ostrilan::MountTable {

std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::optional<std::string> mountPointWithin(const std::string& path, const std::string& table) {
    std::ifstream in(table);
    if (!in) return path;
    std::string top = path;
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point ...
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
        std::string point = unescape(mountPoint);
        if (point == top || (top == "/" ? point.size() > 1 : point.starts_with(top + "/"))) return point;
    }
    return std::nullopt;
}

} // namespace ostrilan::MountTable
