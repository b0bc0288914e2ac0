#pragma once
// The fifteen storage categories every measured byte is sorted into.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Instruments.h"
#include "foundation/Json.h"

namespace ostrilan {

enum class StorageCategory {
    apps,
    userFiles,
    appData,
    developer,
    aiModels,
    virtualMachines,
    caches,
    temporary,
    logs,
    backups,
    trash,
    macOS,
    systemManaged,
    other,
    unmeasured,
};

namespace StorageCategories {
// Every case, in display order.
inline constexpr std::array<StorageCategory, 15> allCases{
    StorageCategory::apps,          StorageCategory::userFiles, StorageCategory::appData,
    StorageCategory::developer,     StorageCategory::aiModels,  StorageCategory::virtualMachines,
    StorageCategory::caches,        StorageCategory::temporary, StorageCategory::logs,
    StorageCategory::backups,       StorageCategory::trash,     StorageCategory::macOS,
    StorageCategory::systemManaged, StorageCategory::other,     StorageCategory::unmeasured};
} // namespace StorageCategories

std::string_view toString(StorageCategory category); // the raw value, also the id
std::optional<StorageCategory> storageCategoryFromString(std::string_view raw);
// The title and explanation shown on this machine (see `categoryWording`); the raw value never changes.
std::string_view title(StorageCategory category);
std::string_view symbol(StorageCategory category);
std::string_view explanation(StorageCategory category);
// The category's fixed sRGB colour, the same in every theme.
InstrumentColor color(StorageCategory category);

struct CategoryWording {
    std::string title;
    std::string explanation;
};
// The texts for a system: without `linuxSystem`, as written for macOS; with it, the texts that name
// macOS (or its Library folder, Finder or Full Disk Access) name what is true on that Linux system.
CategoryWording categoryWording(StorageCategory category, const std::optional<std::string>& linuxSystem);

void to_json(Json& j, StorageCategory category);
void from_json(const Json& j, StorageCategory& category); // throws DecodeError

} // namespace ostrilan
