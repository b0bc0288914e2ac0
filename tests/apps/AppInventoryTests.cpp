/*
 * Checks how AppInventory::scan turns the entries of an AppIndex into installed apps with sizes,
 * versions, related data and a last use. Each test lays out files in a temporary home, builds an
 * index by hand or from desktop entries, and scans it with a context that points at that home.
 * Facts that would come from the system, such as team identifiers or the recorded last use, are
 * supplied through callbacks in the context. Files have to be in place, and their times set,
 * before the scan reads them.
 */
#include "AppFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

using namespace ostrilan;
using namespace ostrilan::apptest;
using Confidence = RelatedItem::Confidence;

namespace {

// Leaves the executable and bundle name empty; a test that needs them sets them on the entry
// afterwards.
AppIndex::Entry entry(const std::string& name, std::optional<std::string> id, const std::string& path) {
    return AppIndex::Entry{name, std::move(id), path, std::nullopt, std::nullopt};
}

std::vector<std::string> names(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> out;
    for (const auto& app : apps)
        out.push_back(app.name);
    // Sorted, so a comparison does not depend on the order in which the scan returns its apps.
    std::sort(out.begin(), out.end());
    return out;
}

// Collects the progress reports of a scan. The mutex lets the callback be called from several
// threads at once. The callback holds a pointer to this object, which must therefore outlive the
// scan.
struct Calls {
    std::mutex lock;
    std::vector<std::pair<int, int>> seen;
    AppInventory::Progress progress() {
        return [this](int done, int total) {
            std::lock_guard guard(lock);
            seen.emplace_back(done, total);
        };
    }
};

} // namespace

TEST(AppInventoryTests, Selection) {
    TestHome t;
    struct Case {
        std::vector<AppIndex::Entry> entries;
        std::vector<std::string> inventoried;
    };
    const std::string p = t.home + "/Applications/";
    AppIndex::Entry packaged = entry("Editor", "org.example.Editor", "/usr/bin/editor");
    // Marks the app as installed by a system package, which keeps it out of the inventory whatever
    // its identifier or path.
    packaged.source = AppIndex::Entry::Source::package;
    // Apps under /System/Applications are left out even with a foreign identifier. Elsewhere, an
    // Apple identifier leaves Safari out but not Xcode, and an app without any identifier is kept.
    // These bundles do not exist on disk, so selection does not depend on finding them there.
    const Case cases[] = {
        {{}, {}},
        {{entry("Calculator", "com.apple.calculator", "/System/Applications/Calculator.app"),
          entry("Other", "org.example.Other", "/System/Applications/Other.app")},
         {}},
        {{entry("Xcode", "com.apple.dt.Xcode", p + "Xcode.app"),
          entry("Safari", "com.apple.Safari", p + "Safari.app"), entry("NoID", std::nullopt, p + "NoID.app"),
          entry("Self", "org.ostrilan.Test", p + "Self.app"), packaged},
         {"NoID", "Xcode"}},
    };
    for (const auto& c : cases) {
        AppIndex index(c.entries);
        Calls calls;
        auto context = t.context();
        // Differs in case from the entry's org.ostrilan.Test, so the app has to recognise itself
        // without regard to case.
        context.ownBundleID = "ORG.ostrilan.test";
        auto apps = AppInventory::scan(index, calls.progress(), context);
        EXPECT_EQ(names(apps), c.inventoried);
        // Progress counts the apps that are kept, so skipped entries cause no call.
        EXPECT_EQ(calls.seen.size(), c.inventoried.size());
    }
}

TEST(AppInventoryTests, ProgressCountsEveryAppOnce) {
    TestHome t;
    std::vector<AppIndex::Entry> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back(entry("App" + std::to_string(i), "org.example.App" + std::to_string(i),
                                t.bundle("App" + std::to_string(i), {})));
    AppIndex index(entries);
    Calls calls;
    auto apps = AppInventory::scan(index, calls.progress(), t.context());
    EXPECT_EQ(apps.size(), 10u);
    std::vector<int> done;
    for (auto [d, total] : calls.seen) {
        done.push_back(d);
        EXPECT_EQ(total, 10);
    }
    // The reports may arrive in any order, so they are sorted first. Comparing with 1 to 10 then
    // shows that no count is missing or repeated, while the total has to be 10 in every report.
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(AppInventoryTests, TeamsSharedByTwoAppsGetNoDeveloperData) {
    TestHome t;
    writeFile(t.home + "/Library/Group Containers/TEAM123456.shared/x", "x");
    writeFile(t.home + "/Library/Group Containers/SOLO123456.shared/x", "x");
    const std::string a = t.bundle("A", {}), b = t.bundle("B", {}), c = t.bundle("C", {});
    AppIndex index({entry("A", "org.a.A", a), entry("B", "org.b.B", b), entry("C", "org.c.C", c)});
    auto context = t.context();
    // A and B share one team, and C has a team to itself. A folder named for the shared team could
    // belong to either app, so neither may claim it, whereas SOLO123456.shared can only be C's.
    context.teamID = [&](const std::string& path) -> std::optional<std::string> {
        if (path == c) return "SOLO123456";
        return "TEAM123456";
    };
    for (const auto& app : AppInventory::scan(index, {}, context)) {
        bool developerData = std::any_of(app.related.begin(), app.related.end(), [](const RelatedItem& item) {
            return item.kind == RelatedItem::Kind::sharedDataSameDeveloper;
        });
        EXPECT_EQ(developerData, app.name == "C") << app.name;
    }
}

TEST(AppInventoryTests, LastUse) {
    TestHome t;
    const std::string used =
        t.bundle("Used", {{"CFBundleIdentifier", "org.example.Used"}, {"CFBundleExecutable", "used"}});
    // The executable was read at 1'700'000'000 and modified earlier. Only the access time can
    // matter here, since the later change to the settings folder below decides the result.
    setTimes(used + "/Contents/MacOS/used", 1'700'000'000, 1'600'000'000);
    writeFile(t.home + "/.config/org.example.Used/x", "x");
    // Set after the file inside is written, because creating a file updates the modification time
    // of its folder. The 1'750'000'000 given here is later than the executable's access and
    // becomes the expected last use.
    setTimes(t.home + "/.config/org.example.Used", 1'600'000'000, 1'750'000'000);
    writeFile(t.home + "/.cache/Used/x", "x"); // medium: not consulted
    // The latest time of all, so the result would be 1'790'000'000 if medium matches were
    // consulted.
    setTimes(t.home + "/.cache/Used", 1'600'000'000, 1'790'000'000);
    const std::string never = t.bundle("Never", {{"CFBundleExecutable", "never"}});
    // Times of zero mean that nothing was recorded, not a use in 1970.
    setTimes(never + "/Contents/MacOS/never", 0, 0);
    const std::string spotlit = t.bundle("Spotlit", {{"CFBundleIdentifier", "org.example.Spotlit"}});
    // Written just now, so its time is far later than the recorded use below. The recorded date
    // must win all the same, and then it is not marked as estimated.
    writeFile(t.home + "/.config/org.example.Spotlit/x", "x");

    AppIndex index({entry("Used", "org.example.Used", used), entry("Never", std::nullopt, never),
                    entry("Spotlit", "org.example.Spotlit", spotlit)});
    // Entries built by hand carry their executables as the bundle would.
    std::vector<AppIndex::Entry> entries = index.entries();
    // The positions follow the order in which the entries were given to the index: Used first,
    // then Never.
    entries[0].executable = "used";
    entries[1].executable = "never";
    AppIndex withExecutables(entries);
    auto context = t.context();
    const Date spotlight = Date(std::chrono::seconds(1'500'000'000));
    // Answers for one bundle and returns nothing for the others, which makes the scan fall back on
    // file times for them.
    context.lastUsed = [&](const std::string& path) -> std::optional<Date> {
        if (path == spotlit) return spotlight;
        return std::nullopt;
    };
    std::map<std::string, InstalledApp> byName;
    for (auto& app : AppInventory::scan(withExecutables, {}, context))
        byName[app.name] = app;
    EXPECT_EQ(byName["Used"].lastUsed, Date(std::chrono::seconds(1'750'000'000)));
    EXPECT_TRUE(byName["Used"].lastUsedEstimated);
    EXPECT_FALSE(byName["Never"].lastUsed);
    EXPECT_FALSE(byName["Never"].lastUsedEstimated);
    EXPECT_EQ(byName["Never"].lastUsedText(), "No usage recorded");
    EXPECT_EQ(byName["Spotlit"].lastUsed, spotlight);
    EXPECT_FALSE(byName["Spotlit"].lastUsedEstimated);
}

TEST(AppInventoryTests, BundleFacts) {
    TestHome t;
    const std::string lib = t.home + "/Applications/";
    struct Case {
        std::string extra;
        bool receipt;
        std::optional<std::string> version;
    };
    // The short version is preferred, so 2.1 wins over 9. In the first case it is an integer and
    // not a string, so the scan falls back to CFBundleVersion and reports 1234. With neither key
    // there is no version.
    const Case cases[] = {
        {"<key>CFBundleShortVersionString</key><integer>3</integer><key>CFBundleVersion</key><string>1234</"
         "string>",
         false, "1234"},
        {"<key>CFBundleShortVersionString</key><string>2.1</string><key>CFBundleVersion</key><string>9</"
         "string>",
         true, "2.1"},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string path = lib + "Versioned.app";
        // Every case uses the same path. Without the removal, the receipt written by the second
        // case would still be there for the third, which expects none.
        std::filesystem::remove_all(path);
        writeFile(path + "/Contents/Info.plist", infoPlist({}, c.extra));
        if (c.receipt) writeFile(path + "/Contents/_MASReceipt/receipt", "r");
        AppIndex index({entry("Versioned", std::nullopt, path)});
        auto apps = AppInventory::scan(index, {}, t.context());
        ASSERT_EQ(apps.size(), 1u);
        EXPECT_EQ(apps[0].version, c.version) << c.extra;
        EXPECT_EQ(apps[0].isAppStore, c.receipt);
    }
}

TEST(AppInventoryTests, LinuxAppsFromATemporaryHome) {
    TestHome t;
    const std::string notes = t.flatpak("org.example.Notes", "Example Notes", "notes", "2.4.1", 300000);
    writeBytes(t.home + "/.var/app/org.example.Notes/data/db", 120000);
    writeBytes(t.home + "/.var/app/org.example.Notes/cache/c", 30000);
    const std::string image =
        t.appImage("Applications", "Drawer-1.2.AppImage", 200000, "drawer", "Drawer", "1.2");
    writeBytes(t.home + "/.config/drawer/settings", 5000); // by the desktop entry's id: high
    writeBytes(t.home + "/.drawer/old", 90000);            // hidden folder: low, not in dataSize
    // The program lies two levels below the folder that counts as the app: the scan is expected to
    // report ~/opt/toolkit and not the bin folder or the file.
    const std::string tool = t.home + "/opt/toolkit/bin/toolkit";
    writeBytes(tool, 100000);
    writeFile(t.launcher("toolkit"), "[Desktop Entry]\nName=Toolkit\nExec=" + tool + "\n");
    writeBytes(t.home + "/.local/share/Toolkit/a", 40000);
    writeBytes(t.home + "/.cache/toolkit/b", 20000);
    // A desktop entry of the machine, not of the user. It is indexed as a packaged app, which is
    // why the index holds four entries and the inventory three.
    writeFile(t.root + "/usr/share/applications/editor.desktop",
              "[Desktop Entry]\nName=Editor\nExec=editor\n");

    // No search folders and no lookup are given, so all entries come from the desktop roots below
    // the temporary home and root.
    auto index = AppIndex::build({}, {}, t.desktopRoots());
    ASSERT_EQ(index->entries().size(), 4u);
    Calls calls;
    auto apps = AppInventory::scan(*index, calls.progress(), t.context());
    ASSERT_EQ(apps.size(), 3u) << "packaged apps are not inventoried";
    EXPECT_EQ(calls.seen.size(), 3u);

    // Largest (app and data) first.
    EXPECT_EQ(apps[0].name, "Example Notes");
    EXPECT_EQ(apps[1].name, "Drawer");
    EXPECT_EQ(apps[2].name, "Toolkit");
    for (size_t i = 1; i < apps.size(); ++i)
        EXPECT_GE(apps[i - 1].appSize + apps[i - 1].dataSize(), apps[i].appSize + apps[i].dataSize());

    const InstalledApp& flatpak = apps[0];
    EXPECT_EQ(flatpak.path, notes);
    EXPECT_EQ(flatpak.bundleID, "org.example.Notes");
    EXPECT_EQ(flatpak.version, "2.4.1");
    // A lower bound, since the app folder also holds metadata and the desktop entry, and room on
    // disk can exceed the bytes written.
    EXPECT_GE(flatpak.appSize, 300000);
    ASSERT_EQ(flatpak.related.size(), 1u);
    EXPECT_EQ(flatpak.related[0].path, t.home + "/.var/app/org.example.Notes");
    EXPECT_EQ(flatpak.related[0].confidence, Confidence::high);
    EXPECT_GE(flatpak.dataSize(), 150000);
    ASSERT_TRUE(flatpak.uninstallCommand);
    // The command must end with the identifier of the app, so that it removes this one.
    EXPECT_EQ(flatpak.uninstallCommand->arguments.back(), "org.example.Notes");
    EXPECT_TRUE(flatpak.lastUsedEstimated);
    EXPECT_FALSE(flatpak.isAppStore);

    const InstalledApp& drawer = apps[1];
    EXPECT_EQ(drawer.path, image);
    EXPECT_EQ(drawer.bundleID, "drawer");
    EXPECT_EQ(drawer.version, "1.2");
    EXPECT_EQ(drawer.launchers, std::vector<std::string>{t.launcher("drawer")});
    EXPECT_FALSE(drawer.uninstallCommand);
    ASSERT_EQ(drawer.related.size(), 2u);
    // Related items come largest first, whatever their confidence: 90000 bytes in .drawer stand
    // before 5000 in .config/drawer.
    EXPECT_EQ(drawer.related[0].path, t.home + "/.drawer");
    EXPECT_EQ(drawer.related[0].confidence, Confidence::low);
    EXPECT_EQ(drawer.related[1].path, t.home + "/.config/drawer");
    // The low match is listed but left out of the sum, so the data size equals that of the second
    // item alone.
    EXPECT_EQ(drawer.dataSize(), drawer.related[1].size);

    const InstalledApp& kit = apps[2];
    EXPECT_EQ(kit.path, t.home + "/opt/toolkit");
    EXPECT_EQ(kit.bundleID, "toolkit");
    EXPECT_EQ(kit.launchers, std::vector<std::string>{t.launcher("toolkit")});
    ASSERT_EQ(kit.related.size(), 2u);
    // Matched without regard to case: the folder is Toolkit, the desktop entry's id toolkit.
    EXPECT_EQ(kit.related[0].path, t.home + "/.local/share/Toolkit");
    EXPECT_EQ(kit.related[0].confidence, Confidence::high);
    EXPECT_EQ(kit.related[1].path, t.home + "/.cache/toolkit");
    EXPECT_EQ(kit.related[1].confidence, Confidence::high); // the desktop entry's id
    EXPECT_EQ(kit.dataSize(), kit.related[0].size + kit.related[1].size);

    // The records survive the apps model's file.
    Json saved = apps;
    EXPECT_EQ(saved.get<std::vector<InstalledApp>>(), apps);
}

TEST(AppInventoryTests, AnAppImagesLastUseComesFromAccessTimesAndRecentUseNeverItsChangeTime) {
    // Counted back from now, so the ages stay the same whenever the test runs. The three times are
    // far enough apart to tell which source an answer came from.
    const int64_t nineMonthsAgo = int64_t(std::time(nullptr)) - 270 * 86'400;
    const int64_t tenDaysAgo = int64_t(std::time(nullptr)) - 10 * 86'400;
    const int64_t fiveDaysAgo = int64_t(std::time(nullptr)) - 5 * 86'400;
    auto seconds = [](int64_t t) { return Date(std::chrono::seconds(t)); };
    struct Case {
        const char* name;
        std::optional<int64_t> launcherAccess; // else as old as the image
        std::string recent;                    // the recent-use file's body; empty: no file
        int64_t expected;
    };
    auto xbel = [](const std::string& applications) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
               "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
               "<bookmark href=\"file:///tmp/a.kra\"><info><metadata owner=\"http://freedesktop.org\">"
               "<bookmark:applications>" +
               applications + "</bookmark:applications></metadata></info></bookmark>\n</xbel>\n";
    };
    // The command is wrapped in escaped apostrophes, so after parsing it reads 'drawer %u', and
    // the program has to be taken out of the quotes and separated from its argument.
    auto record = [](const std::string& name, const std::string& exec, const std::string& when) {
        return "<bookmark:application name=\"" + name + "\" exec=\"" + exec + "\" modified=\"" + when +
               "\" count=\"2\"/>";
    };
    // Writes the time in UTC, to match the closing Z. The expected dates are whole seconds, so the
    // quarter second in the text must not show in the answer.
    auto iso = [](int64_t t) {
        char text[32];
        std::time_t time = std::time_t(t);
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.250000Z", std::gmtime(&time));
        return std::string(text);
    };
    // The latest matching source wins. In the fourth case the record named Something matches
    // through the image's path and gives ten days; the other record is newer, at five days, but
    // names another program and must be passed over. A file that cannot be parsed leaves the
    // image's own access time.
    const std::vector<Case> cases{
        {"only the image's own access time", std::nullopt, "", nineMonthsAgo},
        {"the desktop entry was read later", fiveDaysAgo, "", fiveDaysAgo},
        {"a recent-use record by name", std::nullopt,
         xbel(record("drawer", "&apos;drawer %u&apos;", iso(tenDaysAgo))), tenDaysAgo},
        {"a recent-use record by the program's path", std::nullopt,
         xbel(record("Something", "&apos;@IMAGE@ %u&apos;", iso(tenDaysAgo)) +
              record("other", "&apos;other %u&apos;", iso(fiveDaysAgo))),
         tenDaysAgo},
        {"a malformed recent-use file", std::nullopt, "<xbel><bookmark", nineMonthsAgo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHome t;
        const std::string image = t.appImage("Applications", "Drawer-1.2.AppImage", 2000, "drawer", "Drawer");
        // Its data written today, as a copy or a restore writes it: not a use.
        writeBytes(t.home + "/.config/drawer/settings", 5000);
        // The desktop entry was written a moment ago, so without old times it would count as a use
        // today. Where a case names no access time, it gets the same age as the image.
        setTimes(t.launcher("drawer"), c.launcherAccess.value_or(nineMonthsAgo), nineMonthsAgo);
        // Setting the times makes the change time now, as a chmod +x or a restore does.
        setTimes(image, nineMonthsAgo, nineMonthsAgo);
        auto context = t.context();
        if (!c.recent.empty()) {
            std::string body = c.recent;
            // The image's path is known only once this case's home exists, so the records carry a
            // placeholder of seven characters that is filled in here.
            for (size_t at; (at = body.find("@IMAGE@")) != std::string::npos;)
                body.replace(at, 7, image);
            context.recentlyUsed = t.home + "/.local/share/recently-used.xbel";
            writeFile(context.recentlyUsed, body);
        }
        auto index = AppIndex::build({}, {}, t.desktopRoots());
        auto apps = AppInventory::scan(*index, {}, context);
        ASSERT_EQ(apps.size(), 1u);
        EXPECT_EQ(apps[0].lastUsed, seconds(c.expected));
        // File times and recent-use records are both indirect signs, so the date is marked as
        // estimated in every case.
        EXPECT_TRUE(apps[0].lastUsedEstimated);
    }
}
