#include "scan/StorageCategory.h"

namespace ostrilan {

namespace {
struct CategoryText {
    std::string_view raw, title, symbol, explanation;
};
constexpr CategoryText categoryTexts[] = {
    {"apps", "Apps", "square.grid.3x3.fill", "Applications installed on this Mac."},
    {"userFiles", "Your files", "folder.fill",
     "Documents, downloads, projects, photos and other files you created or saved."},
    {"appData", "App data", "shippingbox.fill",
     "Settings, databases and downloaded content apps keep in your Library folder."},
    {"developer", "Developer tools", "hammer.fill", "SDKs, simulators, toolchains, package managers and build output."},
    {"aiModels", "AI models", "brain.head.profile",
     "Local AI models (Ollama, Hugging Face, speech models). Each one is several GB."},
    {"virtualMachines", "VMs & containers", "server.rack",
     "Docker, virtual machines and emulators. Their disks grow and rarely shrink."},
    {"caches", "Caches", "bolt.horizontal.fill", "Files apps keep to load faster. They're rebuilt automatically."},
    {"temporary", "Temporary files", "clock.arrow.circlepath",
     "Leftovers from running programs. macOS clears some of them when you restart."},
    {"logs", "Logs", "doc.plaintext.fill", "Diagnostic and crash logs."},
    {"backups", "Device backups", "iphone.gen3", "iPhone and iPad backups made by Finder."},
    {"trash", "Trash", "trash.fill", "Deleted files that still take space until the Trash is emptied."},
    {"macOS", "macOS", "apple.logo", "The operating system itself, recovery system and update staging."},
    {"systemManaged", "Managed by macOS", "gearshape.2.fill",
     "Swap, sleep image, Spotlight index and system assets. macOS manages these on its own."},
    {"other", "Other", "questionmark.folder.fill", "Folders Ostrilan couldn't identify yet."},
    {"unmeasured", "Not measured", "eye.slash.fill",
     "Space in folders macOS doesn't let Ostrilan read without Full Disk Access."},
};
const CategoryText& text(StorageCategory c) { return categoryTexts[static_cast<size_t>(c)]; }

} // namespace

std::string_view toString(StorageCategory c) { return text(c).raw; }
std::string_view title(StorageCategory c) { return text(c).title; }
std::string_view symbol(StorageCategory c) { return text(c).symbol; }
std::string_view explanation(StorageCategory c) { return text(c).explanation; }

std::optional<StorageCategory> storageCategoryFromString(std::string_view raw) {
    for (auto c : StorageCategories::allCases)
        if (text(c).raw == raw) return c;
    return std::nullopt;
}

void to_json(Json& j, StorageCategory c) { j = std::string(toString(c)); }
void from_json(const Json& j, StorageCategory& c) {
    if (!j.is_string()) throw DecodeError("a category is not a string");
    auto parsed = storageCategoryFromString(j.get_ref<const std::string&>());
    if (!parsed) throw DecodeError("unknown category \"" + j.get<std::string>() + "\"");
    c = *parsed;
}

} // namespace ostrilan
