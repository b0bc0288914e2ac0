#include "OstrilanPrivileged/PrivilegedCoding.h"

namespace ostrilan::PrivilegedCoding {

std::string jsonText(const nlohmann::json& value) {
    std::string text = value.dump();
    // A "/" can only occur inside a string in JSON text, so escaping every one is exact.
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

} // namespace ostrilan::PrivilegedCoding
