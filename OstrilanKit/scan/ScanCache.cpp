#include "scan/ScanCache.h"

#include <sys/stat.h>

#include <bit>
#include <charconv>
#include <limits>
#include <optional>
#include <unordered_map>

#include "foundation/Checked.h"
#include "foundation/JsonPath.h"
#include "platform/AtomicFile.h"
#include "scan/KnowledgeRule.h"
#include "scan/ScanOutcome.h"

namespace ostrilan {

namespace {

constexpr uint8_t flagDirectory = 0x01;
constexpr uint8_t flagUnreadable = 0x02;
constexpr uint8_t flagOwnerName = 0x04;
constexpr uint8_t flagOwnerKnown = 0x08;
constexpr uint8_t flagOwnerInstalled = 0x10;
constexpr uint8_t flagRule = 0x20;
constexpr uint8_t flagPath = 0x40;

// Categories are written as their enumerator, which is their place in declared order.
static_assert([] {
    for (size_t i = 0; i < StorageCategories::allCases.size(); ++i)
        if (size_t(StorageCategories::allCases[i]) != i) return false;
    return true;
}());

constexpr uint64_t maxCategoryEntries = 999;
constexpr uint64_t maxRuleEntries = 100'000; // exclusive
// The shortest node record: flags, an empty name, four one-byte figures, the date, the unreadable
// count, the category and the child count.
constexpr uint64_t minimumRecordSize = 1 + 1 + 4 + 8 + 1 + 1 + 1;

// The path a child has when it sits where its name says.
bool isDerivedPath(const std::string& path, const std::string& parentPath, const std::string& name) {
    if (parentPath == "/") return path.size() == 1 + name.size() && path[0] == '/' && path.ends_with(name);
    return path.size() == parentPath.size() + 1 + name.size() && path.starts_with(parentPath) &&
           path[parentPath.size()] == '/' && path.ends_with(name);
}

std::string derivedPath(const std::string& parentPath, std::string_view name) {
    std::string path;
    path.reserve(parentPath.size() + 1 + name.size());
    if (parentPath != "/") path = parentPath;
    path += '/';
    path += name;
    return path;
}

class ByteWriter {
  public:
    std::string bytes;

    void byte(uint8_t b) { bytes.push_back(char(b)); }
    void varint(uint64_t value) {
        while (value >= 0x80) {
            byte(uint8_t(value) | 0x80);
            value >>= 7;
        }
        byte(uint8_t(value));
    }
    void zigzag(int64_t value) { varint((uint64_t(value) << 1) ^ uint64_t(value >> 63)); }
    void double_(double value) {
        uint64_t bits = std::bit_cast<uint64_t>(value);
        for (int i = 0; i < 8; ++i)
            byte(uint8_t(bits >> (8 * i)));
    }
    void string(std::string_view text) {
        varint(text.size());
        bytes.append(text);
    }
};

// Every read checks the length it is given against what remains before trusting it, so a damaged
// file cannot make the reader allocate or loop beyond the file's own size.
class ByteReader {
  public:
    explicit ByteReader(std::string_view data) : data_(data) {}

    size_t remaining() const { return data_.size() - position_; }
    bool atEnd() const { return position_ == data_.size(); }

    std::optional<std::string_view> take(uint64_t count) {
        if (count > remaining()) return std::nullopt;
        std::string_view out = data_.substr(position_, size_t(count));
        position_ += size_t(count);
        return out;
    }
    std::optional<uint8_t> byte() {
        if (atEnd()) return std::nullopt;
        return uint8_t(data_[position_++]);
    }
    std::optional<uint32_t> u32() {
        auto raw = take(4);
        if (!raw) return std::nullopt;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(uint8_t((*raw)[i])) << (8 * i);
        return value;
    }
    std::optional<uint64_t> varint() {
        uint64_t value = 0;
        for (int index = 0; index < 10; ++index) {
            if (atEnd()) return std::nullopt;
            uint8_t b = uint8_t(data_[position_++]);
            if (index == 9) {
                // Only bit 63 is left to fill.
                if (b & 0x80) return std::nullopt;
                return value | (uint64_t(b & 0x01) << 63);
            }
            value |= uint64_t(b & 0x7F) << (7 * index);
            if (!(b & 0x80)) return value;
        }
        return std::nullopt;
    }
    std::optional<int64_t> zigzag() {
        auto raw = varint();
        if (!raw) return std::nullopt;
        return int64_t((*raw >> 1) ^ (~(*raw & 1) + 1));
    }
    std::optional<double> double_() {
        auto raw = take(8);
        if (!raw) return std::nullopt;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t(uint8_t((*raw)[i])) << (8 * i);
        return std::bit_cast<double>(bits);
    }
    // A length-prefixed string. File names stay the bytes they were: a name that is not valid
    // UTF-8 must come back as the same name, or the restored tree points at files that do not exist.
    std::optional<std::string_view> string() {
        auto length = varint();
        if (!length) return std::nullopt;
        return take(*length);
    }

  private:
    std::string_view data_;
    size_t position_ = 0;
};

// An optional sign followed by decimal digits, in range.
std::optional<int64_t> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (negative) {
        if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + 1) return std::nullopt;
        return int64_t(0 - magnitude);
    }
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return int64_t(magnitude);
}

// "position:id": leading colons are skipped, the id is everything after the next colon.
std::optional<std::pair<std::string_view, std::string_view>> splitRuleEntry(std::string_view entry) {
    size_t start = entry.find_first_not_of(':');
    if (start == std::string_view::npos) return std::nullopt;
    entry.remove_prefix(start);
    size_t colon = entry.find(':');
    if (colon == std::string_view::npos || colon + 1 == entry.size()) return std::nullopt;
    return std::pair{entry.substr(0, colon), entry.substr(colon + 1)};
}

void writeTree(const ScanNode& root, ByteWriter& out, const ScanCache::RuleList& table) {
    out.varint(StorageCategories::allCases.size());
    for (auto category : StorageCategories::allCases)
        out.string(toString(category));

    std::unordered_map<std::string, int64_t> positions;
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i]) positions.try_emplace(table[i]->id, int64_t(i));

    // Slots in the order the tree first uses each rule id, parents before children.
    std::unordered_map<std::string, uint64_t> slotOfID;
    std::unordered_map<const KnowledgeRule*, uint64_t> slotOfRule;
    std::vector<std::string> entries;
    std::vector<const ScanNode*> pending{&root};
    while (!pending.empty()) {
        const ScanNode* node = pending.back();
        pending.pop_back();
        if (node->rule && !slotOfRule.contains(node->rule)) {
            const std::string& id = node->rule->id;
            auto [it, inserted] = slotOfID.try_emplace(id, entries.size());
            if (inserted) {
                auto position = positions.find(id);
                entries.push_back(std::to_string(position == positions.end() ? -1 : position->second) + ":" +
                                  id);
            }
            slotOfRule.emplace(node->rule, it->second);
        }
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            pending.push_back(child->get());
    }
    out.varint(entries.size());
    for (const auto& entry : entries)
        out.string(entry);

    struct Frame {
        const ScanNode* node;
        const std::string* parentPath;
        int depth;
    };
    std::vector<Frame> stack{{&root, nullptr, 0}};
    while (!stack.empty()) {
        Frame frame = stack.back();
        stack.pop_back();
        const ScanNode& n = *frame.node;
        if (frame.depth > ScanCache::maxDepth)
            throw ScanCache::SaveError(
                "Ostrilan could not save the last scan: its folder tree is deeper than " +
                std::to_string(ScanCache::maxDepth + 1) +
                " levels, more than a saved scan can hold. The scan stays on screen until Ostrilan quits.");

        uint8_t flags = 0;
        if (n.isDirectory) flags |= flagDirectory;
        if (n.unreadable) flags |= flagUnreadable;
        if (n.ownerName) flags |= flagOwnerName;
        if (n.ownerInstalled)
            flags |= *n.ownerInstalled ? (flagOwnerKnown | flagOwnerInstalled) : flagOwnerKnown;
        if (n.rule) flags |= flagRule;
        bool storePath = !frame.parentPath || !isDerivedPath(n.path, *frame.parentPath, n.name);
        if (storePath) flags |= flagPath;

        out.byte(flags);
        out.string(n.name);
        if (storePath) out.string(n.path);
        out.zigzag(n.size);
        out.zigzag(n.fileCount);
        out.zigzag(n.looseSize);
        out.zigzag(n.looseCount);
        out.double_(n.newestModified);
        out.zigzag(n.unreadableCount);
        // The fifteen categories are written in declared order, so the index is the enumerator.
        out.varint(uint64_t(n.category));
        if (n.rule) out.varint(slotOfRule.at(n.rule));
        if (n.ownerName) out.string(*n.ownerName);
        out.varint(n.children.size());
        for (auto child = n.children.rbegin(); child != n.children.rend(); ++child)
            stack.push_back({child->get(), &n.path, frame.depth + 1});
    }
}

ScanNode::Ptr readTree(ByteReader& in, const ScanCache::RuleList& table) {
    auto categoryCount = in.varint();
    if (!categoryCount || *categoryCount > maxCategoryEntries) return nullptr;
    std::vector<StorageCategory> categories;
    for (uint64_t i = 0; i < *categoryCount; ++i) {
        auto name = in.string();
        if (!name) return nullptr;
        categories.push_back(storageCategoryFromString(*name).value_or(StorageCategory::other));
    }

    auto ruleCount = in.varint();
    if (!ruleCount || *ruleCount >= maxRuleEntries) return nullptr;
    // Made only when a rule is no longer at the place it was saved at: most files name none such.
    std::unordered_map<std::string_view, const KnowledgeRule*> ruleByID;
    auto byID = [&]() -> const auto& {
        if (ruleByID.empty())
            for (const auto* rule : table)
                if (rule) ruleByID.try_emplace(rule->id, rule);
        return ruleByID;
    };
    std::vector<const KnowledgeRule*> rules;
    for (uint64_t i = 0; i < *ruleCount; ++i) {
        auto entry = in.string();
        if (!entry) return nullptr;
        auto pieces = splitRuleEntry(*entry);
        if (!pieces) return nullptr;
        auto [positionText, id] = *pieces;
        const KnowledgeRule* rule = nullptr;
        auto position = parseDecimal(positionText);
        if (position && *position >= 0 && uint64_t(*position) < table.size() && table[size_t(*position)] &&
            table[size_t(*position)]->id == id)
            rule = table[size_t(*position)];
        else if (auto found = byID().find(id); found != byID().end())
            rule = found->second;
        rules.push_back(rule); // a rule the table no longer has stays as an empty slot
    }

    uint64_t reserveBudget = in.remaining() / minimumRecordSize;
    // One node record; its child count is returned beside it.
    auto readNode = [&](const ScanNode* parent,
                        int depth) -> std::optional<std::pair<ScanNode::Ptr, uint64_t>> {
        if (depth > ScanCache::maxDepth) return std::nullopt;
        auto flags = in.byte();
        if (!flags) return std::nullopt;
        auto name = in.string();
        if (!name) return std::nullopt;
        std::string path;
        if (*flags & flagPath) {
            auto stored = in.string();
            if (!stored) return std::nullopt;
            path = *stored;
        } else {
            if (!parent) return std::nullopt;
            path = derivedPath(parent->path, *name);
        }
        auto size = in.zigzag(), fileCount = in.zigzag(), looseSize = in.zigzag(), looseCount = in.zigzag();
        auto newest = in.double_();
        auto unreadableCount = in.zigzag();
        auto category = in.varint();
        if (!size || !fileCount || !looseSize || !looseCount || !newest || !unreadableCount || !category)
            return std::nullopt;

        auto node = ScanNode::make(std::move(path), std::string(*name), *flags & flagDirectory);
        node->size = *size;
        node->fileCount = *fileCount;
        node->looseSize = *looseSize;
        node->looseCount = *looseCount;
        node->newestModified = *newest;
        node->unreadable = *flags & flagUnreadable;
        node->unreadableCount = *unreadableCount;
        node->category =
            *category < categories.size() ? categories[size_t(*category)] : StorageCategory::other;
        if (*flags & flagRule) {
            auto slot = in.varint();
            if (!slot || *slot >= rules.size()) return std::nullopt;
            node->rule = rules[size_t(*slot)];
        }
        if (*flags & flagOwnerName) {
            auto owner = in.string();
            if (!owner) return std::nullopt;
            node->ownerName = std::string(*owner);
        }
        if (*flags & flagOwnerKnown) node->ownerInstalled = bool(*flags & flagOwnerInstalled);

        auto childCount = in.varint();
        if (!childCount) return std::nullopt;
        // A file never has children: one that claims any is damage.
        if (!node->isDirectory && *childCount > 0) return std::nullopt;
        // Every child needs at least one byte.
        if (*childCount > in.remaining()) return std::nullopt;
        // Room for the children at once, within what the file's records could fill, over the whole tree.
        const uint64_t room = std::min(*childCount, reserveBudget);
        node->children.reserve(size_t(room));
        reserveBudget -= room;
        return std::pair{std::move(node), *childCount};
    };

    // A size below 0, a loose part larger than its folder, or children whose sizes add up to more
    // than their folder's is damage: the sums a screen makes of such sizes would overflow or go below
    // 0. (A scan's folder is exactly its loose part and its children; a tree made by hand may leave
    // its loose part unset, which costs no sum anything.)
    auto balanced = [](const ScanNode& node, int64_t children) {
        if (node.size < 0 || node.looseSize < 0 || node.looseSize > node.size) return false;
        return children <= node.size;
    };
    auto root = readNode(nullptr, 0);
    if (!root) return nullptr;
    // Explicit stack of folders still owed children: hostile depth cannot exhaust the thread's stack.
    struct Frame {
        ScanNode* node;
        uint64_t childrenLeft;
        int64_t childrenSize = 0;
    };
    std::vector<Frame> stack;
    if (root->second > 0)
        stack.push_back({root->first.get(), root->second});
    else if (!balanced(*root->first, 0))
        return nullptr;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.childrenLeft == 0) {
            if (!balanced(*top.node, top.childrenSize)) return nullptr;
            stack.pop_back();
            continue;
        }
        --top.childrenLeft;
        ScanNode* parent = top.node;
        auto child = readNode(parent, int(stack.size()));
        if (!child) return nullptr;
        auto childrenSize = Checked::sum<int64_t>(top.childrenSize, child->first->size);
        if (!childrenSize) return nullptr;
        top.childrenSize = *childrenSize;
        ScanNode* childNode = child->first.get();
        parent->addChild(std::move(child->first));
        if (child->second > 0)
            stack.push_back({childNode, child->second}); // invalidates `top`
        else if (!balanced(*childNode, 0))
            return nullptr;
    }
    return root->first;
}

} // namespace

ScanCache::Summary ScanCache::summary(const ScanOutcome& outcome) {
    Summary s;
    s.date = outcome.date;
    s.duration = outcome.duration;
    s.unmeasured = outcome.unmeasured;
    for (const auto& [category, bytes] : outcome.totals)
        s.totals[std::string(toString(category))] = bytes;
    s.volume = outcome.volume;
    s.findings = outcome.findings;
    for (const auto& node : outcome.unreadable)
        s.unreadable.push_back(node->path);
    return s;
}

std::string ScanCache::encode(const Summary& summary, const ScanNode& root, const RuleList& rules) {
    ByteWriter out;
    out.bytes.append(magic);
    for (int i = 0; i < 4; ++i)
        out.byte(uint8_t(version >> (8 * i)));
    // Paths keep every byte through their JSON form (json::pathValue); only a text that is not a path
    // and not UTF-8 is written with U+FFFD in its place.
    std::string json = Json(summary).dump(-1, ' ', false, Json::error_handler_t::replace);
    out.string(json);
    writeTree(root, out, rules);
    return std::move(out.bytes);
}

void ScanCache::save(const Summary& summary, const ScanNode& root, const std::string& path,
                     const RuleList& rules) {
    std::string bytes = encode(summary, root, rules);
    auto written = AtomicFile::write(path, bytes);
    if (!written) throw SaveError(written.error());
}

std::shared_ptr<ScanOutcome> ScanCache::decode(std::string_view bytes, const RuleList& rules) {
    ByteReader in(bytes);
    auto head = in.take(magic.size());
    if (!head || *head != magic) return nullptr;
    auto fileVersion = in.u32();
    if (!fileVersion || *fileVersion != version) return nullptr;

    auto summaryLength = in.varint();
    if (!summaryLength) return nullptr;
    auto summaryBytes =
        in.take(std::min<uint64_t>(*summaryLength, uint64_t(std::numeric_limits<int64_t>::max())));
    if (!summaryBytes) return nullptr;
    Summary summary;
    try {
        summary = Json::parse(summaryBytes->begin(), summaryBytes->end()).get<Summary>();
    } catch (const DecodeError&) {
        return nullptr;
    } catch (const Json::exception&) {
        return nullptr;
    }

    ScanNode::Ptr root = readTree(in, rules);
    if (!root || !in.atEnd()) return nullptr;

    ScanOutcome::Totals totals;
    for (const auto& [key, bytesOfCategory] : summary.totals) {
        auto category = storageCategoryFromString(key).value_or(StorageCategory::other);
        // Several unknown keys add up under `other`; a sum that overflows can only come from a
        // damaged file.
        if (__builtin_add_overflow(totals[category], bytesOfCategory, &totals[category])) return nullptr;
    }

    std::vector<ScanNode::Ptr> unreadable;
    for (const auto& path : summary.unreadable)
        if (auto node = root->find(path)) unreadable.push_back(std::move(node));

    return std::make_shared<ScanOutcome>(std::move(root), std::move(summary.findings), std::move(totals),
                                         std::move(summary.volume), summary.date, summary.duration,
                                         std::move(unreadable), summary.unmeasured);
}

std::shared_ptr<ScanOutcome> ScanCache::loadUnfiltered(const std::string& path, const RuleList& rules) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_size < 0 || uint64_t(info.st_size) > maxFileSize)
        return nullptr;
    auto bytes = AtomicFile::read(path, size_t(maxFileSize));
    if (!bytes) return nullptr;
    return decode(*bytes, rules);
}

void to_json(Json& j, const ScanCache::Summary& s) {
    j = Json::object();
    j["date"] = json::toReferenceSeconds(s.date);
    j["duration"] = s.duration;
    j["unmeasured"] = s.unmeasured;
    j["totals"] = s.totals;
    j["volume"] = s.volume;
    j["findings"] = s.findings;
    j["unreadable"] = json::pathArray(s.unreadable);
}

void from_json(const Json& j, ScanCache::Summary& s) {
    json::requireObjectValue(j, "a saved scan's summary");
    s.date = json::requireDate(j, "date");
    s.duration = json::requireDouble(j, "duration");
    s.unmeasured = json::requireInt64(j, "unmeasured");
    s.totals.clear();
    const Json& totals = json::requireObject(j, "totals");
    for (auto it = totals.begin(); it != totals.end(); ++it) {
        // Checked through a holder: a key may hold any character, a NUL included.
        Json holder = Json::object();
        holder["total"] = it.value();
        s.totals[it.key()] = json::requireInt64(holder, "total");
    }
    s.volume = json::requireValue<VolumeInfo>(j, "volume");
    s.findings.clear();
    const Json& findings = json::requireArray(j, "findings");
    s.findings.reserve(findings.size());
    for (const auto& finding : findings)
        s.findings.push_back(finding.get<Finding>());
    s.unreadable = json::requirePathArray(j, "unreadable");
}

} // namespace ostrilan
