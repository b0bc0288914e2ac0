#pragma once
// Reading one line of /proc/<pid>/maps, shared by the app's running-state check and the helper's
// check of its client's code.
#include <string_view>

namespace ostrilan::ProcMaps {

// The name field of a maps line (after range, perms, offset, device and inode; it may hold
// spaces); empty for anonymous memory.
inline std::string_view mappedName(std::string_view line) {
    size_t at = 0;
    for (int field = 0; field < 5; ++field) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        while (at < line.size() && line[at] != ' ')
            ++at;
    }
    while (at < line.size() && line[at] == ' ')
        ++at;
    return line.substr(at);
}

} // namespace ostrilan::ProcMaps
