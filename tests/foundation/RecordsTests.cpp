/*
 * Checks the plain records the program passes around: categories, safety levels, commands,
 * findings, sections and identifiers, along with their text and JSON forms. Most tests walk a
 * small table of inputs and expected results, and the finding tests build their data through the
 * helpers item and finding. Enumerations are taken to text and back, and records to JSON and back,
 * with equality and hash compared afterwards. Two tests reach outside the process's own memory:
 * one changes XDG_DATA_HOME and makes folders, the other forks a child and reads from it through a
 * pipe.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "actions/CommandSpec.h"
#include "actions/SafetyLevel.h"
#include "foundation/AppSection.h"
#include "foundation/Uuid.h"
#include "platform/OperatingSystem.h"
#include "platform/Paths.h"
#include "scan/Finding.h"
#include "scan/StorageCategory.h"

using namespace ostrilan;

TEST(StorageCategory, CasesOrderAndRawValues) {
    ASSERT_EQ(StorageCategories::allCases.size(), 15u);
    EXPECT_EQ(StorageCategories::allCases.front(), StorageCategory::apps);
    EXPECT_EQ(StorageCategories::allCases.back(), StorageCategory::unmeasured);
    EXPECT_EQ(storageCategoryFromString("apps"), StorageCategory::apps);
    // Raw values are matched with their case, so a capital letter makes the name unknown.
    EXPECT_EQ(storageCategoryFromString("Apps"), std::nullopt);
    // Going over the whole list catches a category whose text was left out of one of the two
    // directions.
    for (auto c : StorageCategories::allCases)
        EXPECT_EQ(storageCategoryFromString(toString(c)), c);
    EXPECT_EQ(title(StorageCategory::other), "Other");
    EXPECT_EQ(explanation(StorageCategory::caches),
              "Files apps keep to load faster. They're rebuilt automatically.");
}

TEST(StorageCategory, WordingForMacOSAndForALinuxSystem) {
    struct Case {
        StorageCategory category;
        std::string macTitle, linuxTitle;
    };
    // The second argument of categoryWording is the Linux system's name, and nullopt asks for the
    // macOS wording. The system's own category takes the name in full, while the managed one
    // shortens "Debian GNU/Linux" to "Debian".
    const std::vector<Case> cases{
        {StorageCategory::macOS, "macOS", "Debian GNU/Linux"},
        {StorageCategory::systemManaged, "Managed by macOS", "Managed by Debian"},
        {StorageCategory::unmeasured, "Not measured", "Not measured"},
        {StorageCategory::temporary, "Temporary files", "Temporary files"},
        {StorageCategory::caches, "Caches", "Caches"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(categoryWording(c.category, std::nullopt).title, c.macTitle);
        EXPECT_EQ(categoryWording(c.category, "Debian GNU/Linux").title, c.linuxTitle);
    }
    EXPECT_EQ(categoryWording(StorageCategory::unmeasured, std::nullopt).explanation,
              "Space in folders macOS doesn't let Ostrilan read without Full Disk Access.");
    // Wording that doesn't mention the system is the same on both.
    EXPECT_EQ(categoryWording(StorageCategory::caches, "Debian GNU/Linux").explanation,
              categoryWording(StorageCategory::caches, std::nullopt).explanation);
    for (auto c : StorageCategories::allCases) {
        CategoryWording linux = categoryWording(c, "Debian GNU/Linux");
        // The search is case-sensitive, so "Mac" does not cover "macOS" and both have to be
        // listed.
        for (const char* word : {"macOS", "Mac", "Finder", "Full Disk Access", "Library folder"}) {
            EXPECT_EQ(linux.title.find(word), std::string::npos) << toString(c);
            EXPECT_EQ(linux.explanation.find(word), std::string::npos) << toString(c);
        }
        // Titles fit the report's column of 20.
        EXPECT_LE(linux.title.size(), 20u) << toString(c);
        // This machine shows the Linux wording; the raw value stays.
        EXPECT_EQ(title(c), categoryWording(c, ostrilan::platform::systemName()).title);
    }
    EXPECT_EQ(toString(StorageCategory::macOS), "macOS");
}

TEST(SafetyLevel, RankOrder) {
    // The enumerators are compared by rank, from safe through review to keep, and moreCautious
    // picks the higher of two whatever their order in the call.
    EXPECT_LT(SafetyLevel::safe, SafetyLevel::review);
    EXPECT_LT(SafetyLevel::review, SafetyLevel::keep);
    EXPECT_EQ(moreCautious(SafetyLevel::review, SafetyLevel::safe), SafetyLevel::review);
    EXPECT_EQ(safetyLevelFromString("keep"), SafetyLevel::keep);
    EXPECT_EQ(safetyLevelFromString("Keep"), std::nullopt);
    // An unknown level is nullopt from the plain lookup but an exception from JSON, so a bad
    // record can't slip through with some default level.
    EXPECT_THROW(Json("unsafe").get<SafetyLevel>(), DecodeError);
}

// The display form is for reading. It shortens the program to its last path component, which for
// "/usr/local/bin/" is "bin" despite the trailing slash, and puts double quotes around an argument
// with a space. A quote or a tab inside an argument is left as it is, so this text is not meant
// for a shell.
TEST(CommandSpec, DisplayString) {
    struct Case {
        std::string executable;
        std::vector<std::string> arguments;
        bool admin;
        std::string expected;
    } cases[] = {
        {"/opt/homebrew/bin/brew", {"cleanup", "--prune=all"}, false, "brew cleanup --prune=all"},
        {"/opt/homebrew/bin/brew", {"cleanup", "--prune=all"}, true, "sudo brew cleanup --prune=all"},
        {"/bin/rm",
         {"-rf", "/Users/me/Library/Application Support"},
         false,
         "rm -rf \"/Users/me/Library/Application Support\""},
        {"/usr/bin/say", {"a\"b", "tab\there"}, false, "say a\"b tab\there"},
        {"/usr/bin/true", {}, false, "true"},
        {"/usr/local/bin/", {}, false, "bin"},
    };
    for (const auto& c : cases) {
        // The braces fill the fields by position: title, executable, arguments, environment,
        // needsAdmin and the optional last one.
        CommandSpec command{"t", c.executable, c.arguments, {}, c.admin, std::nullopt};
        EXPECT_EQ(command.displayString(), c.expected);
    }
}

TEST(CommandSpec, ShellQuotedIsSafeToPaste) {
    CommandSpec command{"t", "/bin/rm", {"-rf", "it's here", "$(reboot)"}, {}, true, std::nullopt};
    // Unlike the display form, this one keeps the full path of the program. A single quote can't
    // stand inside single quotes, so the quoting closes, adds an escaped quote and opens again:
    // it's here becomes 'it'\''s here'. The dollar sign stays inside quotes and is not expanded,
    // and -rf needs no quotes.
    EXPECT_EQ(command.shellQuoted(), "sudo /bin/rm -rf 'it'\\''s here' '$(reboot)'");
}

TEST(CommandSpec, JsonDefaultsAndRequiredKeys) {
    // Title and executable are enough to decode a command, and the unknown key "extra" is ignored.
    // Encoding writes the empty containers and the false flag but leaves out the unset optional
    // field.
    auto decoded = Json::parse(R"({"title":"Clean","executable":"/bin/x","extra":1})").get<CommandSpec>();
    EXPECT_TRUE(decoded.arguments.empty());
    EXPECT_TRUE(decoded.environment.empty());
    EXPECT_FALSE(decoded.needsAdmin);
    EXPECT_FALSE(decoded.requiresRunning);
    EXPECT_EQ(
        Json(decoded).dump(),
        R"({"arguments":[],"environment":{},"executable":"/bin/x","needsAdmin":false,"title":"Clean"})");
    // A required key that is missing and one of the wrong type end in the same exception.
    EXPECT_THROW(Json::parse(R"({"title":"Clean"})").get<CommandSpec>(), DecodeError);
    EXPECT_THROW(Json::parse(R"({"title":"Clean","executable":3})").get<CommandSpec>(), DecodeError);

    // The arguments, the environment and the last field hold values other than their defaults, so
    // losing one of them in JSON would make the two commands unequal.
    CommandSpec a{"t", "/bin/x", {"1"}, {{"A", "1"}, {"B", "2"}}, false, "Xcode"};
    CommandSpec b = Json(a).get<CommandSpec>();
    EXPECT_EQ(a, b);
    // Equal commands must hash alike, or unordered containers would treat them as different.
    EXPECT_EQ(std::hash<CommandSpec>{}(a), std::hash<CommandSpec>{}(b));
}

namespace {
// The id doubles as the title and as the last part of the path. Without a path the item has
// nothing to point at on disk, which the cleanability test relies on.
FindingItem item(std::string id, SafetyLevel safety, int64_t size, bool withPath = true) {
    FindingItem i;
    i.id = id;
    i.title = id;
    i.safety = safety;
    i.size = size;
    if (withPath) i.path = "/x/" + id;
    return i;
}
// The finding's own level is set apart from those of its items, so tests can make the two
// disagree. The fixed id "f" is what the split results build on.
Finding finding(SafetyLevel safety, std::vector<FindingItem> items) {
    Finding f;
    f.id = "f";
    f.title = "F";
    f.category = StorageCategory::caches;
    f.safety = safety;
    f.items = std::move(items);
    return f;
}
} // namespace

TEST(FindingItem, Cleanable) {
    auto plain = item("a", SafetyLevel::safe, 1);
    EXPECT_TRUE(plain.isCleanable());
    auto blocked = plain;
    blocked.blockedReason = "In use.";
    // A blocked reason overrides a level and a path that would otherwise allow cleaning.
    EXPECT_FALSE(blocked.isCleanable());
    // With neither a path nor a command there is nothing to act on.
    EXPECT_FALSE(item("b", SafetyLevel::safe, 1, false).isCleanable());
    auto keepWithCommand = item("c", SafetyLevel::keep, 1, false);
    keepWithCommand.command = CommandSpec{"t", "/bin/x", {}, {}, false, std::nullopt};
    // The keep level rules an item out even when it carries a command.
    EXPECT_FALSE(keepWithCommand.isCleanable());
}

TEST(Finding, SizesAndActionability) {
    Finding empty = finding(SafetyLevel::safe, {});
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.cleanableSize(), 0);
    // A finding with no items and no command offers nothing to do.
    EXPECT_FALSE(empty.isActionable());

    Finding withCommand = empty;
    withCommand.command = CommandSpec{"t", "/bin/x", {}, {}, false, std::nullopt};
    // The override stands in for the sum of the items, which is 0 here, so both sizes become 500.
    withCommand.sizeOverride = 500;
    EXPECT_EQ(withCommand.size(), 500);
    EXPECT_EQ(withCommand.cleanableSize(), 500);
    EXPECT_TRUE(withCommand.isActionable());
    // Only the level changes from the checks above, so it alone takes the cleanable size from 500
    // to 0.
    withCommand.safety = SafetyLevel::keep;
    EXPECT_EQ(withCommand.cleanableSize(), 0);
    EXPECT_FALSE(withCommand.isActionable());

    auto b1 = item("a", SafetyLevel::safe, 10), b2 = item("b", SafetyLevel::safe, 20);
    b1.blockedReason = b2.blockedReason = "In use.";
    Finding allBlocked = finding(SafetyLevel::safe, {b1, b2});
    EXPECT_FALSE(allBlocked.isActionable());
    EXPECT_EQ(allBlocked.cleanableSize(), 0);
    // Blocked items still take up space: 10 + 20 = 30 counts in the full size while the cleanable
    // size is 0.
    EXPECT_EQ(allBlocked.size(), 30);

    Finding hinted = finding(SafetyLevel::review, {item("a", SafetyLevel::safe, 1)});
    // The item could be cleaned, but a manual hint leaves the work to the user, so the finding is
    // not actionable.
    hinted.manualHint = "Do it by hand.";
    EXPECT_FALSE(hinted.isActionable());
}

TEST(Finding, BaseID) {
    // The base is the first non-empty piece between # signs. "#a#b" therefore gives "a" and not an
    // empty string, and "##", which has no such piece, comes back whole.
    std::pair<std::string, std::string> cases[] = {
        {"caches#safe", "caches"},
        {"caches#review", "caches"},
        {"caches", "caches"},
        {"#a#b", "a"},
        {"", ""},
        {"##", "##"},
    };
    for (const auto& [id, base] : cases) {
        Finding f;
        f.id = id;
        EXPECT_EQ(f.baseID(), base) << id;
    }
}

TEST(Finding, SplitBySafety) {
    auto s1 = item("s1", SafetyLevel::safe, 1), s2 = item("s2", SafetyLevel::safe, 2);
    auto r1 = item("r1", SafetyLevel::review, 4);
    // The review item sits between the two safe ones to show that items are grouped by level and
    // keep their order within a group. The safe part comes first, and each part takes its level as
    // a suffix, so "f" becomes "f#safe" and "f#review".
    auto parts = finding(SafetyLevel::review, {s1, r1, s2}).splitBySafety();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].id, "f#safe");
    EXPECT_EQ(parts[0].safety, SafetyLevel::safe);
    EXPECT_EQ(parts[0].items, (std::vector<FindingItem>{s1, s2}));
    EXPECT_EQ(parts[1].id, "f#review");
    EXPECT_EQ(parts[1].safety, SafetyLevel::review);
    EXPECT_EQ(parts[1].items, (std::vector<FindingItem>{r1}));

    auto blocked = item("b", SafetyLevel::safe, 8);
    blocked.blockedReason = "In use.";
    // The blocked item goes into no part, so three items become two. What is left is all safe in a
    // finding marked review, and that still gives a part with its own suffix and level.
    parts = finding(SafetyLevel::review, {s1, blocked, s2}).splitBySafety();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].id, "f#safe");
    EXPECT_EQ(parts[0].items.size(), 2u);

    // Findings that come back unchanged.
    Finding allSafe = finding(SafetyLevel::safe, {s1, s2});
    Finding allReview = finding(SafetyLevel::review, {r1});
    Finding withCommand = finding(SafetyLevel::review, {s1, r1});
    withCommand.command = CommandSpec{"t", "/bin/x", {}, {}, false, std::nullopt};
    // Splitting would offer items of a finding that is to be kept as a whole, so this one stays in
    // one piece despite its mixed items.
    Finding kept = finding(SafetyLevel::keep, {s1, r1});
    Finding hinted = finding(SafetyLevel::review, {s1, r1});
    hinted.manualHint = "By hand.";
    // The first two already match the level of all their items. The other three are mixed, but a
    // command for the whole finding, the keep level or a manual hint stops the split. The plain id
    // "f" shows that no suffix was added.
    for (const Finding& f : {allSafe, allReview, withCommand, kept, hinted}) {
        auto same = f.splitBySafety();
        ASSERT_EQ(same.size(), 1u);
        EXPECT_EQ(same[0].id, "f");
        EXPECT_EQ(same[0].items, f.items);
    }
}

TEST(Finding, JsonForm) {
    // These four keys are the least a finding needs, and the other fields take defaults, including
    // the source text.
    auto decoded = Json::parse(R"({"id":"x","title":"X","category":"logs","safety":"safe"})").get<Finding>();
    EXPECT_EQ(decoded.explanation, "");
    EXPECT_TRUE(decoded.items.empty());
    EXPECT_TRUE(decoded.quitApps.empty());
    EXPECT_EQ(decoded.source, "Knowledge base");
    EXPECT_THROW(Json::parse(R"({"id":"x","title":"X","safety":"safe"})").get<Finding>(), DecodeError);
    // An unknown category is refused in the same way as a missing one, with no fallback to
    // "other".
    EXPECT_THROW(Json::parse(R"({"id":"x","title":"X","category":"nope","safety":"safe"})").get<Finding>(),
                 DecodeError);

    auto itemNoSize = Json::parse(R"({"id":"i","title":"I","safety":"review"})").get<FindingItem>();
    // A missing size reads as 0, while a missing safety level is an error, since no level could be
    // assumed for it.
    EXPECT_EQ(itemNoSize.size, 0);
    EXPECT_THROW(Json::parse(R"({"id":"i","title":"I"})").get<FindingItem>(), DecodeError);

    Json encoded = decoded;
    // Unset optional fields are left out altogether, but empty lists are written as [], so a
    // reader finds those keys present.
    EXPECT_FALSE(encoded.contains("command"));
    EXPECT_FALSE(encoded.contains("manualHint"));
    EXPECT_FALSE(encoded.contains("sizeOverride"));
    EXPECT_EQ(encoded["quitApps"], Json::array());
    EXPECT_EQ(encoded["items"], Json::array());

    // A full item survives a round trip, dates included.
    FindingItem full = item("i", SafetyLevel::review, 42);
    full.detail = "d";
    // Dates are written as plain seconds, as the 700000000.0 below shows. The half second in
    // lastUsed checks that the fraction isn't lost on the way.
    full.modified = json::fromReferenceSeconds(700000000);
    full.lastUsed = json::fromReferenceSeconds(700000001.5);
    full.command = CommandSpec{"t", "/bin/x", {"a b"}, {}, true, std::nullopt};
    full.notes = {"n"};
    full.blockedReason = "b";
    full.ownerName = "App";
    full.ownerBundleID = "com.example.app";
    full.worktreeRepos = {"/r"};
    EXPECT_EQ(Json(full)["modified"], 700000000.0);
    EXPECT_EQ(Json(full).get<FindingItem>(), full);
    // The hash of the decoded copy is compared as well, because equality alone would not show a
    // hash that disagrees with it.
    EXPECT_EQ(std::hash<FindingItem>{}(Json(full).get<FindingItem>()), std::hash<FindingItem>{}(full));
}

TEST(Paths, Expand) {
    const std::string home = Paths::home();
    EXPECT_EQ(Paths::expand("~"), home);
    EXPECT_EQ(Paths::expand("~/Library"), home + "/Library");
    // A tilde stands for the home folder only when it is the whole text or is followed by a slash
    // at the start. Another user's "~user", a tilde in the middle and an empty path come back as
    // they were.
    for (const char* unchanged : {"~user/x", "/a/~/b", "", "~x"})
        EXPECT_EQ(Paths::expand(unchanged), unchanged);
}

TEST(Paths, AppSupportIsCreatedAndReturnedEvenWhenItCannotBe) {
    // mkdtemp fills in the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/ostrilan-paths-XXXXXX";
    std::string root = mkdtemp(pattern);
    // The variable is read again on each call of appSupport, which is why the second setenv below
    // changes the answer.
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    std::string folder = Paths::appSupport();
    EXPECT_EQ(folder, root + "/data/Ostrilan");
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // A regular file where a parent folder should be: the location is still returned.
    std::ofstream(root + "/file") << "x";
    setenv("XDG_DATA_HOME", (root + "/file").c_str(), 1);
    EXPECT_EQ(Paths::appSupport(), root + "/file/Ostrilan");
    // Unset before the folder is removed, so later lookups don't lead into a folder that is gone.
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(root);
}

TEST(AppSection, RawValuesTitlesAndTabs) {
    using ostrilan::AppSection;
    namespace S = ostrilan::AppSections;
    // The count and the two ends catch a section that is added, dropped or moved without a change
    // here.
    ASSERT_EQ(S::all().size(), 14u);
    EXPECT_EQ(S::all().front(), AppSection::overview);
    EXPECT_EQ(S::all().back(), AppSection::assistant);
    for (AppSection s : S::all())
        EXPECT_EQ(S::fromRawValue(S::rawValue(s)), s);
    // The lookup takes raw values, not titles, and their case counts.
    EXPECT_EQ(S::fromRawValue("Storage"), std::nullopt);
    EXPECT_EQ(S::fromRawValue("localAI"), AppSection::localAI);
    EXPECT_EQ(S::title(AppSection::devices), "iPhone & iPad");
    // The tabs are those of the whole group a section belongs to, in a fixed order. Asking for
    // developer therefore lists storage first, and the section itself appears among its
    // neighbours.
    EXPECT_EQ(S::tabs(AppSection::developer), (std::vector{AppSection::storage, AppSection::systemData,
                                                           AppSection::developer, AppSection::duplicates}));
    EXPECT_EQ(S::tabs(AppSection::history), (std::vector{AppSection::review, AppSection::history}));
    // A section with no neighbours has an empty list, not a list holding just itself.
    for (AppSection s : {AppSection::overview, AppSection::telemetry, AppSection::memory, AppSection::localAI,
                         AppSection::devices, AppSection::assistant})
        EXPECT_TRUE(S::tabs(s).empty());
}

// A forked process (a helper the program starts) draws its own identifiers, never its parent's next.
TEST(Uuid, AForkedProcessDrawsIdentifiersOfItsOwn) {
    (void)ostrilan::Uuid::random(); // the parent's generator is under way
    // The child's identifier exists only in the child's memory, so it has to come back through a
    // pipe.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    pid_t child = ::fork();
    // The child leaves through _exit, which skips exit handlers and the flushing of copied
    // buffers. Returning instead would make it carry on with the rest of the test run as a second
    // process.
    if (child == 0) {
        const std::string drawn = ostrilan::Uuid::random().toString();
        ::_exit(::write(pipe[1], drawn.data(), drawn.size()) == ssize_t(drawn.size()) ? 0 : 1);
    }
    // Drawn after the fork on purpose. Both processes start from the same generator state, so if
    // the child merely carried on from it, both would get the same next identifier.
    const std::string mine = ostrilan::Uuid::random().toString();
    // The text form is 36 characters: 32 hexadecimal digits and 4 dashes. A write this small goes
    // into a pipe as one piece, so one read can collect it.
    std::string theirs(36, '\0');
    ASSERT_EQ(::read(pipe[0], theirs.data(), theirs.size()), 36);
    int status = 0;
    // Waiting for the child also reaps it, so no zombie stays behind for later tests.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_NE(theirs, mine);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

// An identifier reads back from its text in either case; any other text is no identifier.
TEST(Uuid, ReadsItsOwnTextAndNothingElse) {
    const ostrilan::Uuid id = ostrilan::Uuid::random();
    const std::string text = id.toString();
    EXPECT_EQ(ostrilan::Uuid::fromString(text), id);
    std::string lower = text;
    // The cast keeps tolower within its allowed range, since a plain char may be negative.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ostrilan::Uuid::fromString(lower), id);
    // The bytes follow the digits from left to right, two digits to a byte, with the dashes
    // skipped.
    EXPECT_EQ(ostrilan::Uuid::fromString("00112233-4455-6677-8899-AABBCCDDEEFF")->bytes,
              (std::array<uint8_t, 16>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB,
                                       0xCC, 0xDD, 0xEE, 0xFF}));
    // In order: a character short, one too many, the right length with the first dash moved one
    // place, a last character that is no hexadecimal digit, a dash replaced by a letter, dashes
    // alone and empty text. Length, dash positions and digits therefore all have to be checked.
    for (std::string bad :
         {text.substr(1), text + "0", "0" + text.substr(0, 8) + text.substr(9), text.substr(0, 35) + "g",
          text.substr(0, 8) + "x" + text.substr(9), std::string(36, '-'), std::string()})
        EXPECT_FALSE(ostrilan::Uuid::fromString(bad)) << bad;
}
