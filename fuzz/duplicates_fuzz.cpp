// The duplicates snapshot's reader ("duplicates.json") on any bytes, and what the Duplicates screen
// makes of the sets it gives: each set's heading and copies, their other names (hard links), the
// chips of the folders searched, and the figures added up over the sets. Nothing may crash or overflow
// (the sanitizers stop at a signed overflow). Properties: no size read is below 0 (such a snapshot is
// damage and gives nothing); every figure is at or above 0, each set's at most its true value and the
// sum of all sets held at 2^63-1; every text the screen shows is well-formed UTF-8 whatever bytes the
// paths hold; what the reader gave, written again and read back, is the same to the byte; the sets
// left when some names are gone keep at least two copies and a keeper among them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "Property.h"
#include "cleanup/DuplicatesModel.h"
#include "ui/screens/duplicates/DuplicatesText.h"
using namespace ostrilan;
namespace D = ostrilan::ui::DuplicatesText;

namespace {

constexpr int64_t most = std::numeric_limits<int64_t>::max();

void readable(std::string_view text) {
    require(ostrilan::fuzz::isUtf8(text));
}

std::optional<DuplicatesModel::Saved> read(std::string_view bytes) {
    const Json json = Json::parse(bytes, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    try {
        return DuplicatesModel::decode(json);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

bool sameSaved(const DuplicatesModel::Saved& a, const DuplicatesModel::Saved& b) {
    return a.date == b.date && std::memcmp(&a.duration, &b.duration, sizeof(double)) == 0 &&
           a.roots == b.roots && a.groups == b.groups;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto saved = read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!saved) return 0;

    // Written again and read back: the same.
    const auto text = SnapshotWriter::encode(DuplicatesModel::encode(*saved));
    require(text.has_value());
    const auto again = read(*text);
    require(again && sameSaved(*saved, *again));

    const Date now = std::chrono::system_clock::now();
    const auto cloneWorks = [](const std::string& path) { return path.size() % 2 == 0; };
    __int128 all = 0;
    for (const DuplicateGroup& group : saved->groups) {
        require(group.size >= 0);
        int64_t largest = 0;
        for (const DuplicateFile& file : group.files) {
            require(file.size >= 0 && file.allocated >= 0);
            largest = std::max(largest, file.allocated);
        }
        const int64_t reclaimable = group.reclaimable();
        require(reclaimable >= 0);
        if (!group.files.empty())
            require(__int128(reclaimable) <= __int128(largest) * __int128(group.files.size()));
        all += reclaimable;
        // What dealing with the set frees: only the copies that go, never more than the set's figure.
        const int64_t freed = D::freedBy(group);
        require(freed >= 0 && freed <= reclaimable);

        const D::GroupHeading heading = D::groupHeading(group);
        for (const std::string* line : {&heading.name, &heading.facts, &heading.factsHelp, &heading.freed})
            readable(*line);
        for (const DuplicateFile& file : group.files) {
            const D::CopyLook look = D::copyLook(group, file, false, now, cloneWorks);
            for (const std::string* line :
                 {&look.folder, &look.details, &look.outcomeText, &look.outcomeHelp})
                readable(*line);
            for (const auto& name : look.otherNames)
                readable(name);
        }
    }
    for (const auto& root : saved->roots) {
        const D::Chip chip = D::chip(root);
        readable(chip.text);
        readable(chip.help);
    }
    (void)D::takeaway(D::State::found, std::min<__int128>(all, most));

    // Some names gone (as after a clean): what is left is still a set of copies with its keeper.
    const auto pruned = DuplicatesModel::pruned(saved->groups, [](const std::string& path) {
        return !path.empty() && (static_cast<unsigned char>(path.back()) & 1);
    });
    for (const DuplicateGroup& group : pruned) {
        require(group.files.size() >= 2);
        require(group.keeper() != nullptr);
    }
    return 0;
}
