/*
 * Splits one line of the mount table into its fields. parseLine cuts at white space first and
 * undoes the escapes word by word afterwards, so an escaped space can't cut a path in two.
 */
#include "OstrilanPrivileged/MountInfo.h"

#include <sstream>

namespace ostrilan::MountInfo {

std::optional<Line> parseLine(const std::string& line) {
    std::istringstream fields(line);
    std::string id, parent, root, point;
    Line parsed;
    if (!(fields >> id >> parent >> parsed.device >> root >> point)) return std::nullopt;
    parsed.root = unescape(root);
    parsed.mountPoint = unescape(point);
    std::string word;
    while (fields >> word) {
        // The optional fields vary in number, so words are skipped up to the lone "-".
        if (word != "-") continue;
        if (fields >> word) {
            parsed.fsType = unescape(word);
            if (fields >> word) parsed.source = unescape(word);
        }
        break;
    }
    return parsed;
}

std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash, otherwise it is copied as it stands. "\040"
        // gives 0*64 + 4*8 + 0 = 32, a space; a first digit of at most 3 keeps the value within
        // one byte.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(char((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

} // namespace ostrilan::MountInfo
