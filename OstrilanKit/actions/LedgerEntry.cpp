/*
 * Turns history records into JSON and back, and sorts them into named groups. There are two ways
 * out: encodeHistory has ledgertext append each record straight to the text, while to_json builds
 * a tree for a single record. Reading is strict about the fields a record can't do without and
 * throws DecodeError, but an identity it can't use is simply dropped. byCategory relies on
 * category, and the names the two use must stay the same.
 */
#include "actions/LedgerEntry.h"

#include <algorithm>
#include <cstdint>

#include "OstrilanPrivileged/PrivilegedOperation.h"
#include "actions/LedgerText.h"
#include "foundation/JsonPath.h"

namespace ostrilan {

std::string_view toString(LedgerEntry::Kind kind) {
    switch (kind) {
    case LedgerEntry::Kind::trash:
        return "trash";
    case LedgerEntry::Kind::clone:
        return "clone";
    case LedgerEntry::Kind::command:
        return "command";
    }
    // Reached only by a value outside the enum; the switch has no default, so the compiler can
    // warn when a new kind is not handled.
    return "trash";
}

std::optional<LedgerEntry::Kind> ledgerEntryKindFromString(std::string_view raw) {
    if (raw == "trash") return LedgerEntry::Kind::trash;
    if (raw == "clone") return LedgerEntry::Kind::clone;
    if (raw == "command") return LedgerEntry::Kind::command;
    return std::nullopt;
}

void to_json(Json& j, LedgerEntry::Kind kind) {
    j = std::string(toString(kind));
}

void from_json(const Json& j, LedgerEntry::Kind& kind) {
    // Tested before get_ref, which would throw the JSON library's own type error instead of a
    // DecodeError.
    if (!j.is_string()) throw DecodeError("a history record's kind is not a string");
    auto parsed = ledgerEntryKindFromString(j.get_ref<const std::string&>());
    if (!parsed) throw DecodeError("unknown history record kind \"" + j.get<std::string>() + "\"");
    kind = *parsed;
}

std::string encodeHistory(const std::vector<LedgerEntry>& entries) {
    // One record at a time: the text of the whole array without its tree in memory.
    std::string out = "[";
    for (const auto& entry : entries) {
        // Before the first record the text is just "[", so a size above 1 means that a record
        // precedes this one. An empty history gives "[]".
        if (out.size() > 1) out += ',';
        ledgertext::encodeRecord(entry, out);
    }
    out += ']';
    return out;
}

std::string historyText(const std::string& text) {
    // Without the replace handler, dump throws on bytes that are not UTF-8. Parsing the result
    // undoes the quoting and the escapes, so only the replaced bytes differ.
    return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

// The kind decides first, then the source. Only a trash record without a source is judged by its
// path and title, and there the order of the tests matters: an ".app" path is settled before its
// name is compared with the title.
std::string LedgerEntry::category() const {
    if (kind == Kind::command) return "Tool cleanups";
    if (kind == Kind::clone) return "Duplicates";
    if (source) {
        if (*source == "Duplicates") return "Duplicates";
        if (*source == "Apps") return "Apps";
        if (*source == "Devices") return "Device backups";
        if (*source == "Background") return "Background";
        return "System Data";
    }
    if (!originalPath) return "System Data";
    const std::string& path = *originalPath;
    if (path.ends_with(".app")) return "Apps";
    // A title like "Name: Caches" with a path such as "/home/a/Library/Caches/x" counts as an
    // app's data.
    if (title.find(": ") != std::string::npos && path.find("/Library/") != std::string::npos &&
        !title.starts_with("Temporary"))
        return "Apps";
    std::string last = lastPathComponent(path);
    // Only a title that is the item's own name goes on to the extension test: "photo.jpg" ends in
    // Duplicates, while "Makefile" and "notes." stay in System Data.
    if (last != title) return "System Data";
    auto dot = last.rfind('.');
    // A leading dot alone ("…/.cache") is a hidden name, not an extension.
    if (dot != std::string::npos && dot > 0 && dot + 1 < last.size()) return "Duplicates";
    return "System Data";
}

namespace {
// Gives nothing unless device, inode, size and modified can all be read. The two later times may
// be missing and are then 0, which means not known.
std::optional<ItemIdentity> identityFrom(const Json& record) {
    auto it = record.find("identity");
    if (it == record.end() || !it->is_object()) return std::nullopt;
    const Json& o = *it;
    auto unsignedField = [&](const char* key) -> std::optional<uint64_t> {
        auto f = o.find(key);
        // The parser stores a whole number without a minus sign as unsigned, so this turns away -1
        // and 1.5 but takes 0.
        if (f == o.end() || !f->is_number_unsigned()) return std::nullopt;
        return f->get<uint64_t>();
    };
    auto signedField = [&](const char* key) -> std::optional<int64_t> {
        auto f = o.find(key);
        if (f == o.end() || !f->is_number_integer()) return std::nullopt;
        // A number above INT64_MAX would turn negative in the conversion below, so it counts as
        // unreadable.
        if (f->is_number_unsigned() && f->get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
        return f->get<int64_t>();
    };
    auto device = unsignedField("device");
    auto inode = unsignedField("inode");
    auto size = signedField("size");
    auto modified = signedField("modified");
    if (!device || !inode || !size || !modified) return std::nullopt;
    return ItemIdentity{*device,
                        *inode,
                        *size,
                        *modified,
                        signedField("born").value_or(0),
                        signedField("changed").value_or(0)};
}

Uuid parseUuid(const std::string& text, const char* key) {
    auto id = Uuid::fromString(text);
    if (!id) throw DecodeError(std::string("key \"") + key + "\" is not a UUID");
    return *id;
}
} // namespace

void to_json(Json& j, const LedgerEntry& e) {
    j = Json::object();
    j["id"] = e.id.toString();
    j["date"] = json::toReferenceSeconds(e.date);
    j["title"] = json::pathValue(e.title);
    j["kind"] = e.kind;
    if (e.originalPath) j["originalPath"] = json::pathValue(*e.originalPath);
    if (e.trashedPath) j["trashedPath"] = json::pathValue(*e.trashedPath);
    j["size"] = e.size;
    if (e.command) j["command"] = *e.command;
    if (e.output) j["output"] = *e.output;
    j["restored"] = e.restored;
    if (e.source) j["source"] = *e.source;
    if (e.runID) j["runID"] = e.runID->toString();
    // The JSON library makes an object of a list of pairs when each pair starts with a string.
    if (e.identity)
        j["identity"] = {{"device", e.identity->device},
                         {"inode", e.identity->inode},
                         {"size", e.identity->size},
                         {"modified", e.identity->modified}};
    // 0 stands for not known and is left out; identityFrom puts the 0 back when the key is absent.
    if (e.identity && e.identity->born != 0) j["identity"]["born"] = e.identity->born;
    if (e.identity && e.identity->changed != 0) j["identity"]["changed"] = e.identity->changed;
}

// The fields are set one after another, so a throw can leave the entry half filled: use it only
// when this returns.
void from_json(const Json& j, LedgerEntry& e) {
    json::requireObjectValue(j, "a history record");
    e.id = parseUuid(json::requireString(j, "id"), "id");
    e.date = json::requireDate(j, "date");
    e.title = json::requirePath(j, "title");
    e.kind = json::requireValue<LedgerEntry::Kind>(j, "kind");
    e.originalPath = json::optionalPath(j, "originalPath");
    e.trashedPath = json::optionalPath(j, "trashedPath");
    e.size = json::requireInt64(j, "size");
    // No move frees less than nothing: a size below 0 is damage, and sums of such sizes overflow.
    if (e.size < 0) throw DecodeError("key \"size\" is below 0");
    e.command = json::optionalString(j, "command");
    e.output = json::optionalString(j, "output");
    e.restored = json::requireBool(j, "restored");
    e.source = json::optionalString(j, "source");
    // The entry may have held another record before, and the line below sets runID only when the
    // key is there.
    e.runID.reset();
    if (auto run = json::optionalString(j, "runID")) e.runID = parseUuid(*run, "runID");
    e.identity = identityFrom(j);
}

} // namespace ostrilan

namespace ostrilan {

// Walks all entries once for each name, so the groups come out in the fixed order. A category
// missing from this list would drop its records from the result, so a name added to category has
// to be added here too.
std::vector<std::pair<std::string, std::vector<LedgerEntry>>>
LedgerEntry::byCategory(const std::vector<LedgerEntry>& entries) {
    static const char* const order[] = {"System Data", "Tool cleanups", "Apps",
                                        "Background",  "Duplicates",    "Device backups"};
    std::vector<std::pair<std::string, std::vector<LedgerEntry>>> pairs;
    for (const char* name : order) {
        std::vector<LedgerEntry> members;
        for (const auto& entry : entries)
            if (entry.category() == name) members.push_back(entry);
        if (members.empty()) continue;
        // Stable, so that records of equal size keep the order they had in the history.
        std::stable_sort(members.begin(), members.end(),
                         [](const LedgerEntry& a, const LedgerEntry& b) { return a.size > b.size; });
        pairs.emplace_back(name, std::move(members));
    }
    return pairs;
}

} // namespace ostrilan
