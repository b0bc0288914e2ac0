/*
 * Finds the copies of Xcode in the application folders and turns them into one finding that keeps
 * the selected copy and offers the others for review. installedXcodes() identifies bundles by
 * their property list and asks Spotlight when each was last used. xcodeInstalls() then sorts the
 * copies by version and matches the path from xcode-select against theirs. Bundle sizes are not
 * measured here, so the caller has to set them between the two steps.
 */
#include "tools/XcodeInstalls.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/Fmt.h"
#include "platform/PathDisplay.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "tools/PropertyList.h"
#include "tools/ProviderText.h"

namespace ostrilan::Providers {

namespace {
constexpr double spotlightTimeout = 10;
constexpr const char* developerWebsite = "developer.apple.com";

std::optional<std::string> entry(const std::map<std::string, std::string>& plist, const char* key) {
    auto it = plist.find(key);
    if (it == plist.end()) return std::nullopt;
    return it->second;
}
} // namespace

std::vector<XcodeApp> installedXcodes(const ToolSetup& setup) {
    std::vector<XcodeApp> found;
    for (const auto& folderText : setup.applicationFolders) {
        const std::string folder = Paths::expand(folderText);
        // A folder that is missing or cannot be read sets the error and ends its loop; bundles
        // already found are kept and the next folder is tried.
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            // A cheap test on the name, before any property list is read. "Xcode-beta.app" passes,
            // but so would "XcodeHelper.app", which the identifier check below drops.
            if (!name.starts_with("Xcode") || !name.ends_with(".app")) continue;
            // This text is compared with the path from xcode-select and looked up in the scanned
            // tree, so its form has to match theirs.
            const std::string bundle = folder + "/" + name;
            auto plist = readPlistStrings(bundle + "/Contents/Info.plist");
            if (!plist) continue;
            // A missing identifier compares unequal too, so such a bundle is skipped.
            if (entry(*plist, "CFBundleIdentifier") != "com.apple.dt.Xcode") continue;
            auto version = entry(*plist, "CFBundleShortVersionString");
            if (!version) continue;

            auto spotlight =
                Shell::run(setup.mdls, {"-name", "kMDItemLastUsedDate", "-raw", bundle}, spotlightTimeout);
            XcodeApp app;
            app.path = bundle;
            app.version = *version;
            app.build = entry(*plist, "DTXcodeBuild");
            if (!app.build) app.build = entry(*plist, "ProductBuildVersion");
            // The exit status is not consulted: output that is no date leaves lastUsed empty, and
            // the bundle is still listed.
            app.lastUsed = parseSpotlightDate(spotlight.stdoutText);
            found.push_back(std::move(app));
        }
    }
    return found;
}

std::optional<Date> parseSpotlightDate(std::string_view raw) {
    const std::string text = text::trimmed(raw);
    // "(null)" is what mdls prints for an attribute without a value.
    if (text.empty() || text == "(null)") return std::nullopt;
    return text::parseDate(text, "yyyy-MM-dd HH:mm:ss Z");
}

std::optional<Finding> xcodeInstalls(const std::vector<XcodeApp>& xcodes,
                                     const std::optional<std::string>& selectedDeveloperDir, Date now) {
    if (xcodes.empty()) return std::nullopt;

    // The developer folder inside a bundle names the bundle; the Command Line Tools match nothing.
    std::optional<std::string> selectedPath;
    if (selectedDeveloperDir)
        selectedPath = text::replacingAll(text::trimmed(*selectedDeveloperDir), "/Contents/Developer", "");

    // Highest version first; the stable sort leaves copies of the same version in the order they
    // were found.
    std::vector<XcodeApp> ordered = xcodes;
    std::stable_sort(ordered.begin(), ordered.end(), [](const XcodeApp& a, const XcodeApp& b) {
        return text::compareNumerically(a.version, b.version) > 0;
    });

    // An index into the sorted list, so it has to be looked up after the sort.
    // "/Applications/Xcode.app/Contents/Developer" with its line end has become
    // "/Applications/Xcode.app" by now and can equal a bundle's path.
    std::optional<size_t> selected;
    if (selectedPath) {
        for (size_t i = 0; i < ordered.size(); ++i)
            if (ordered[i].path == *selectedPath) {
                selected = i;
                break;
            }
    }
    // A lone copy is kept even when xcode-select failed or names something else. With several
    // copies and no match, none is selected and all are up for review.
    if (!selected && ordered.size() == 1) selected = 0;

    Finding finding;
    finding.id = "xcode-installs";
    finding.title = "Xcode versions";
    finding.explanation =
        std::string("Each copy of Xcode is a complete set of compilers, SDKs and tools, usually "
                    "over 10 GB. Keep the one you build with, the one chosen with xcode-select. "
                    "Older copies can go; ") +
        developerWebsite + " has every version if an old project ever needs one.";
    finding.category = StorageCategory::developer;
    finding.quitApps = {"Xcode"};
    finding.source = "Xcode";

    bool anyReview = false;
    for (size_t i = 0; i < ordered.size(); ++i) {
        const XcodeApp& app = ordered[i];
        // An empty selection equals no index, so this is then false for every copy.
        const bool isSelected = selected == i;
        FindingItem item;
        item.id = app.path;
        item.title = "Xcode " + app.version + (app.build ? " (" + *app.build + ")" : "");
        item.detail = Fmt::path(app.path);
        // The kept copy gets no path; its place is given only by the id and the detail text.
        if (!isSelected) item.path = app.path;
        item.size = app.size;
        item.lastUsed = app.lastUsed;
        item.safety = isSelected ? SafetyLevel::keep : SafetyLevel::review;
        if (isSelected) {
            item.notes.push_back("Selected with xcode-select: this is the Xcode your builds use.");
        } else {
            if (selected) {
                const XcodeApp& chosen = ordered[*selected];
                // With 15.4 selected, 15.2 is noted as older, while 16.0 or a second 15.4 is only
                // noted as not selected.
                if (text::compareNumerically(app.version, chosen.version) < 0)
                    item.notes.push_back("Older than Xcode " + chosen.version + ", which is selected.");
                else
                    item.notes.push_back("Not the selected Xcode.");
            } else if (i != 0) {
                // No copy is selected here. The first one, with the highest version, goes without
                // this note and says only when it was last opened.
                item.notes.push_back("Not the selected Xcode.");
            }
            if (app.lastUsed)
                item.notes.push_back("Last opened " + Fmt::ago(app.lastUsed, now) + ".");
            else
                item.notes.push_back("Spotlight has no record of it being opened.");
            anyReview = true;
        }
        finding.items.push_back(std::move(item));
    }
    // Keep results only from a single copy: at most one can be selected, so two or more always
    // leave one to review.
    finding.safety = anyReview ? SafetyLevel::review : SafetyLevel::keep;
    return finding;
}

} // namespace ostrilan::Providers
