/*
 * Writes a related item to JSON, reads it back with each key required, and hashes the fields that
 * its equality compares. Confidence travels as its number.
 */
#include "appindex/RelatedItem.h"

#include "foundation/Hash.h"
#include "foundation/JsonPath.h"

namespace ostrilan {

void to_json(Json& j, const RelatedItem& item) {
    j = Json::object();
    j["path"] = json::pathValue(item.path);
    j["kind"] = item.kind;
    j["size"] = item.size;
    j["confidence"] = static_cast<int>(item.confidence);
    j["needsAdmin"] = item.needsAdmin;
}

void from_json(const Json& j, RelatedItem& item) {
    json::requireObjectValue(j, "a related item");
    item.path = json::requirePath(j, "path");
    item.kind = json::requireString(j, "kind");
    item.size = json::requireInt64(j, "size");
    int64_t confidence = json::requireInt64(j, "confidence");
    // Checked while still 64 bits wide: a cast made first could turn a large value such as
    // 4294967297 into 1. The enum then holds one of its three named values, which comparisons such
    // as the one in InstalledApp::dataSize rely on.
    if (confidence < 0 || confidence > 2) throw DecodeError("key \"confidence\" is not 0, 1 or 2");
    item.confidence = static_cast<RelatedItem::Confidence>(confidence);
    item.needsAdmin = json::requireBool(j, "needsAdmin");
}

} // namespace ostrilan

size_t std::hash<ostrilan::RelatedItem>::operator()(const ostrilan::RelatedItem& item) const noexcept {
    size_t h = std::hash<std::string>{}(item.path);
    ostrilan::hashCombine(h, item.kind);
    ostrilan::hashCombine(h, item.size);
    ostrilan::hashCombine(h, static_cast<int>(item.confidence));
    ostrilan::hashCombine(h, item.needsAdmin);
    return h;
}
