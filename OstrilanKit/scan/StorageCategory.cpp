/*
 * Translates a storage category into its raw id, title, symbol, explanation and colour, and finds
 * it again from the raw id. A constant table indexed by the enum value holds the macOS texts;
 * categoryWording copies one row and, given a Linux system name, replaces what would be untrue
 * there. Titles and explanations come from a list of such wordings built once per process, whereas
 * ids and symbols come straight from the table. JSON therefore carries ids that do not depend on
 * the system.
 */
#include "scan/StorageCategory.h"

#include "platform/OperatingSystem.h"

namespace ostrilan {

namespace {
struct CategoryText {
    std::string_view raw, title, symbol, explanation;
};
// Rows must stand in the order of the enum, because text() uses the enum value as the index. A row
// inserted out of place would shift the texts of the categories after it, and the compiler would
// not notice. The first column is also what JSON stores, so changing an id makes existing data
// fail to decode.
constexpr CategoryText categoryTexts[] = {
    {"apps", "Apps", "square.grid.3x3.fill", "Applications installed on this Mac."},
    {"userFiles", "Your files", "folder.fill",
     "Documents, downloads, projects, photos and other files you created or saved."},
    {"appData", "App data", "shippingbox.fill",
     "Settings, databases and downloaded content apps keep in your Library folder."},
    {"developer", "Developer tools", "hammer.fill",
     "SDKs, simulators, toolchains, package managers and build output."},
    {"aiModels", "AI models", "brain.head.profile",
     "Local AI models (Ollama, Hugging Face, speech models). Each one is several GB."},
    {"virtualMachines", "VMs & containers", "server.rack",
     "Docker, virtual machines and emulators. Their disks grow and rarely shrink."},
    {"caches", "Caches", "bolt.horizontal.fill",
     "Files apps keep to load faster. They're rebuilt automatically."},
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
// The index is not checked, so the argument must be one of the declared enum values.
const CategoryText& text(StorageCategory c) {
    return categoryTexts[static_cast<size_t>(c)];
}

// This machine's texts, worked out once.
const std::array<CategoryWording, StorageCategories::allCases.size()>& machineWording() {
    // A local static is initialised once even if several threads arrive together. It is never
    // changed afterwards, which keeps the views handed out by title() and explanation() valid.
    static const auto wording = [] {
        std::array<CategoryWording, StorageCategories::allCases.size()> list;
        // Passed on as a filled optional, this name makes categoryWording take its Linux branch
        // for every entry of the list.
        const std::string name = platform::systemName();
        for (auto c : StorageCategories::allCases)
            list[static_cast<size_t>(c)] = categoryWording(c, name);
        return list;
    }();
    return wording;
}

} // namespace

// Starts from the macOS row and overwrites only the fields that differ, so a case may set the
// explanation alone and keep the title.
CategoryWording categoryWording(StorageCategory c, const std::optional<std::string>& linuxSystem) {
    const CategoryText& mac = text(c);
    CategoryWording out{std::string(mac.title), std::string(mac.explanation)};
    if (!linuxSystem) return out;
    const std::string& name = *linuxSystem;
    // The first word is short enough for a title: "Debian GNU/Linux" is managed by "Debian".
    const std::string shortName = name.substr(0, name.find(' '));
    switch (c) {
    case StorageCategory::apps:
        out.explanation = "Applications installed on this computer.";
        break;
    case StorageCategory::appData:
        out.explanation = "Settings, databases and downloaded content apps keep in your home folder, such as "
                          "in ~/.local/share and ~/.config.";
        break;
    case StorageCategory::temporary:
        out.explanation =
            "Leftovers from running programs. " + name + " clears some of them when you restart.";
        break;
    case StorageCategory::backups:
        out.explanation = "iPhone and iPad backups.";
        break;
    case StorageCategory::macOS:
        // The full name serves as the title here: "Debian GNU/Linux" stays whole, while
        // systemManaged below becomes "Managed by Debian".
        out.title = name;
        out.explanation = "The operating system itself: its programs, libraries, boot files, settings and "
                          "package records.";
        break;
    case StorageCategory::systemManaged:
        out.title = "Managed by " + shortName;
        out.explanation = "Databases, spool files and other data the system's services keep. " + name +
                          " manages these on its own.";
        break;
    case StorageCategory::unmeasured:
        out.explanation = "Space in folders Ostrilan can't read. Run it as root to measure them.";
        break;
    // Categories such as caches, logs and trash have texts that hold on both systems. A new
    // category also lands here silently, so check whether its wording mentions macOS.
    default:
        break;
    }
    return out;
}

std::string_view toString(StorageCategory c) {
    return text(c).raw;
}
std::string_view title(StorageCategory c) {
    return machineWording()[static_cast<size_t>(c)].title;
}
std::string_view symbol(StorageCategory c) {
    return text(c).symbol;
}
std::string_view explanation(StorageCategory c) {
    return machineWording()[static_cast<size_t>(c)].explanation;
}

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// category without a colour.
InstrumentColor color(StorageCategory c) {
    switch (c) {
    case StorageCategory::apps:
        return InstrumentColor::fixed(0x2499FF);
    case StorageCategory::userFiles:
        return InstrumentColor::fixed(0x36C9B0);
    case StorageCategory::appData:
        return InstrumentColor::fixed(0x8B87F7);
    case StorageCategory::developer:
        return InstrumentColor::fixed(0xB07CFF);
    case StorageCategory::aiModels:
        return InstrumentColor::fixed(0xF472B6);
    case StorageCategory::virtualMachines:
        return InstrumentColor::fixed(0x5B7CFA);
    case StorageCategory::caches:
        return InstrumentColor::fixed(0xF6B73C);
    case StorageCategory::temporary:
        return InstrumentColor::fixed(0xF28A48);
    case StorageCategory::logs:
        return InstrumentColor::fixed(0xC8A97E);
    case StorageCategory::backups:
        return InstrumentColor::fixed(0x56C2F0);
    case StorageCategory::trash:
        return InstrumentColor::fixed(0xF26B6B);
    case StorageCategory::macOS:
        return InstrumentColor::fixed(0x5F6378);
    case StorageCategory::systemManaged:
        return InstrumentColor::fixed(0x7C8198);
    case StorageCategory::other:
        return InstrumentColor::fixed(0x9EA0B3);
    case StorageCategory::unmeasured:
        return InstrumentColor::fixed(0x4A4C5E);
    }
    // Reached only by a value outside the enum, which gets the same grey as other.
    return InstrumentColor::fixed(0x9EA0B3);
}

// The match is exact, including case: "macOS" is found, "macos" is not.
std::optional<StorageCategory> storageCategoryFromString(std::string_view raw) {
    for (auto c : StorageCategories::allCases)
        if (text(c).raw == raw) return c;
    return std::nullopt;
}

void to_json(Json& j, StorageCategory c) {
    j = std::string(toString(c));
}
void from_json(const Json& j, StorageCategory& c) {
    // Tested first because get_ref on a number or null would throw the JSON library's own
    // exception instead of DecodeError.
    if (!j.is_string()) throw DecodeError("a category is not a string");
    auto parsed = storageCategoryFromString(j.get_ref<const std::string&>());
    if (!parsed) throw DecodeError("unknown category \"" + j.get<std::string>() + "\"");
    // Assigned only after both checks, so a failed decode leaves the caller's value as it was.
    c = *parsed;
}

} // namespace ostrilan
