// Path patterns, rules and the rule table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <utility>

#include "ScanTestHelpers.h"
#include "TestHome.h"
#include "cleanup/SafetyGuard.h"
#include "platform/Paths.h"
#include "platform/UserFolders.h"
#include "scan/Glob.h"
#include "scan/KnowledgeBase.h"
#include "scan/KnowledgeRule.h"
#include "scan/ScanNode.h"

using namespace ostrilan;
namespace fs = std::filesystem;

namespace {

// Expanded patterns contain the home folder's path, so the test home has to be in place before the
// tests compare against it. Registering the environment from a static initializer gets it to gtest
// before main starts the run.
[[maybe_unused]] auto* const rulesHomeEnvironment =
    ::testing::AddGlobalTestEnvironment(new ostrilan::testing::TestHomeEnvironment);

using scantest::home;

using scantest::at;

// Gives the part after the last slash, so "/Users/a" becomes "a". The root needs its own case, as
// it would otherwise come out empty. A path without a slash is returned whole, because npos + 1
// wraps to 0.
std::string baseName(const std::string& path) {
    if (path == "/") return "/";
    return path.substr(path.rfind('/') + 1);
}

// The name is taken from the expanded path, so "~" gives a node named after the real home folder
// and not after the tilde.
ScanNode::Ptr nodeAt(const std::string& path, bool isDirectory = true) {
    return ScanNode::make(at(path), baseName(at(path)), isDirectory);
}

// Turns "no rule" into an empty string, which lets the tables below state that outcome like any
// other expected id.
std::string ruleID(const std::string& path, bool isDirectory = true) {
    const KnowledgeRule* rule = KnowledgeBase::rule(*nodeAt(path, isDirectory));
    return rule ? rule->id : "";
}

// Searches the full table and not the active rules, so a rule that is switched off on this machine
// is still found. The reference points into the table. An unknown id throws, which gtest reports
// as a failure of the calling test.
const KnowledgeRule& ruleNamed(const std::string& id) {
    for (const KnowledgeRule* rule : KnowledgeBase::rules())
        if (rule->id == id) return *rule;
    throw std::runtime_error("no rule " + id);
}

// Creates the folders above the file too, so callers need no separate step for them. The stream is
// a temporary and is closed at the end of the statement, so the file is complete when this
// returns.
void touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

} // namespace

// MARK: Glob

TEST(Glob, MatchesAsThePatternSays) {
    struct Case {
        std::string pattern, path;
        bool expected;
    };
    const std::vector<Case> cases{
        {"~", "~", true},
        {"~", "~/x", false},
        {"~/.Trash", "~/.Trash", true},
        {"~/.Trash", "~/.Trash/a", false},
        {"~foo", "~foo", true}, // a tilde not followed by "/" is literal
        {"~foo", home() + "foo", false},
        {"/private/tmp/*", "/private/tmp/a", true},
        {"/private/tmp/*", "/private/tmp/a/b", false},
        {"/private/tmp/*", "/private/tmp", false},
        {"/private/tmp/*", "/private/tmpx", false},
        {"/private/var/folders/*/*/T", "/private/var/folders/ab/cd/T", true},
        {"/private/var/folders/*/*/T", "/private/var/folders/ab/T", false},
        {"/private/var/folders/*/*/T", "/private/var/folders/ab/cd/ef/T", false},
        {"/private/var/folders/*/*/T", "/private/var/folders/ab/cd/TT", false},
        {"~/**/node_modules", "~/node_modules", true},
        {"~/**/node_modules", "~/a/node_modules", true},
        {"~/**/node_modules", "~/a/b/c/node_modules", true},
        {"~/**/node_modules", "~/xnode_modules", false},
        {"~/**/node_modules", "~/a/xnode_modules", false},
        {"~/**/node_modules", "~/node_modules2", false},
        {"~/**/node_modules", "~/a/node_modules/b", false},
        {"~/.asdf/installs/*/*", "~/.asdf/installs/nodejs/20.1.0", true},
        {"~/.asdf/installs/*/*", "~/.asdf/installs/nodejs", false},
        {"/Library/Logs", "/Library/Logs", true},
        {"/Library/Logs", "/Library/Logs/x", false},
        {"/Library/Logs", "/Library/Log", false},
        {"/a?c", "/abc", true},
        {"/a?c", "/a/c", false},
        {"/a?c", "/ac", false},
        {"~/Downloads/*.dmg", "~/Downloads/.dmg", true},
        {"~/Downloads/*.dmg", "~/Downloads/x.dmg", true},
        {"~/Downloads/*.dmg", "~/Downloads/a/x.dmg", false},
        {"~/Downloads/*.dmg", "~/Downloads/x.dmgx", false},
        {"/x/**", "/x/", true},
        {"/x/**", "/x/a/b", true},
        {"/x/**", "/x", false},
        {"/a.b/*", "/axb/c", false}, // literal characters are escaped in the expression
        {"/a.b/*", "/a.b/c", true},
        {"/C++ (x) [1]/*", "/C++ (x) [1]/y", true},
        {"/C++ (x) [1]/*", "/C (x) 1/y", false},
        {"/**/", "/a/b/", true},
        {"/**/", "/a/b", false},
        {"~/Library/Application Support/*/Partitions/*/Cache",
         "~/Library/Application Support/A/Partitions/p/Cache", true},
        {"~/Library/Application Support/*/Partitions/*/Cache",
         "~/Library/Application Support/A/Partitions/Cache", false},
    };
    for (const auto& c : cases) {
        Glob glob(c.pattern);
        // The path is prepared once and then given to both routes, so they answer for exactly the
        // same input.
        Glob::Path path(at(c.path));
        EXPECT_EQ(glob.matches(path), c.expected) << c.pattern << " vs " << c.path;
        // matches() chooses a route by itself, and for plain paths that hides the expression.
        // Asking for it directly holds both implementations to the same expected answer.
        EXPECT_EQ(glob.matchesExpression(path), c.expected)
            << "expression route: " << c.pattern << " vs " << c.path;
    }
}

// The expression is compiled on first use: copies made before it share it, and threads that need
// it at the same moment all get the same answers.
TEST(Glob, CopiesShareTheExpressionAcrossThreads) {
    // The accented letter keeps this pattern out of the byte form, so matches() has to use the
    // shared expression whose first use is being tested.
    const Glob original("/data/*/caf\u00e9/**");
    // The copies are made before any match, while the expression is still uncompiled. Copies taken
    // after a first match would not put the threads in competition for the compilation.
    std::vector<Glob> copies(8, original);
    // Each thread writes just its own element, so no lock is needed. The elements are ints because
    // neighbouring values of a vector<bool> share storage, and writing them from several threads
    // would be a data race.
    std::vector<int> matched(copies.size(), 0);
    {
        // The threads live in an inner block because a jthread joins when it is destroyed. All
        // counts are therefore final by the time they are read after the block.
        std::vector<std::jthread> threads;
        // The index is captured by value, since the loop changes it while the threads run. What is
        // captured by reference outlives them.
        for (size_t i = 0; i < copies.size(); ++i)
            threads.emplace_back([&, i] {
                Glob::Path yes("/data/x/caf\u00e9/y"), no("/data/x/cafe/y");
                // A round counts only if the accented path matches and the plain "cafe" does not,
                // so a single wrong answer leaves the count below 50.
                for (int round = 0; round < 50; ++round)
                    matched[i] += copies[i].matches(yes) && !copies[i].matches(no) ? 1 : 0;
            });
    }
    for (int count : matched)
        EXPECT_EQ(count, 50);
    // The original has to work as well, although it was not matched itself until now. "**" takes
    // "b/c", slash included.
    EXPECT_TRUE(original.matchesExpression(Glob::Path("/data/a/caf\u00e9/b/c")));
}

TEST(Glob, ExpansionAndLiteralParts) {
    // A pattern without wildcards is all literal: the prefix is the complete path, and no separate
    // fragment is required.
    Glob tilde("~");
    EXPECT_EQ(tilde.pattern(), home());
    EXPECT_EQ(tilde.literalPrefix(), home());
    EXPECT_FALSE(tilde.requiredFragment());

    Glob modules("~/**/node_modules");
    EXPECT_EQ(modules.pattern(), home() + "/**/node_modules");
    EXPECT_EQ(modules.literalPrefix(), home() + "/");
    EXPECT_EQ(modules.requiredFragment(), "node_modules");
    EXPECT_TRUE(modules.hasByteForm());

    // Nothing follows the star here, so the text in front of it serves as the fragment.
    Glob trailing("/private/tmp/*");
    EXPECT_EQ(trailing.requiredFragment(), "/private/tmp/");

    // A pattern loses its byte form through a non-ASCII letter or a line break, whereas a tab is
    // an ordinary byte.
    EXPECT_FALSE(Glob("/Caf\xC3\xA9/*").hasByteForm());
    EXPECT_FALSE(Glob("/a\nb/*").hasByteForm());
    EXPECT_TRUE(Glob("/a\tb/*").hasByteForm());
}

TEST(Glob, PathsOutsideTheByteFormTakeTheExpressionRoute) {
    EXPECT_TRUE(Glob::Path("/plain/path").bytes());
    EXPECT_FALSE(Glob::Path("/caf\xC3\xA9").bytes());
    // These four count as line breaks and the tab below does not. Paths that hold one must go to
    // the expression, because there "**" refuses to cross a line break.
    for (char breakByte : {'\n', '\v', '\f', '\r'})
        EXPECT_FALSE(Glob::Path(std::string("/a") + breakByte).bytes());
    EXPECT_TRUE(Glob::Path("/a\tb").bytes());
}

TEST(Glob, NonAsciiPathsGetTheAnswerOfTheirAsciiTwin) {
    struct Case {
        std::string pattern, plain, twin;
    };
    // Some literals are split in two because a hex escape swallows every hex digit that follows:
    // in "\xA9" "cts" the "c" would otherwise become part of the escape. Where the next letter is
    // no hex digit, as in "S\xC3\xA9tup", no split is needed.
    const std::vector<Case> cases{
        {"~/**/node_modules", "~/Projects/web/node_modules",
         "~/Proj\xC3\xA9"
         "cts/web/node_modules"},
        {"~/**/node_modules", "~/Projects/xnode_modules",
         "~/Proj\xC3\xA9"
         "cts/xnode_modules"},
        {"~/**/node_modules", "~/Projects/node_modules/x",
         "~/Proj\xC3\xA9"
         "cts/node_modules/x"},
        {"/private/tmp/*", "/private/tmp/cafe", "/private/tmp/caf\xC3\xA9"},
        {"/private/tmp/*", "/private/tmp/cafe/deeper", "/private/tmp/caf\xC3\xA9/deeper"},
        {"/a?c", "/aec",
         "/a\xC3\xA9"
         "c"},
        {"/a?c", "/aeec",
         "/a\xC3\xA9"
         "ec"},
        {"~/Library/Caches/*", "~/Library/Caches/com.example.Editor",
         "~/Library/Caches/com.ex\xC3\xA4mple.Editor"},
        {"~/Library/Caches/*", "~/Library/Caches/com.example.Editor/sub",
         "~/Library/Caches/com.ex\xC3\xA4mple.Editor/sub"},
        {"~/**/.claude/worktrees/*", "~/dev/here/.claude/worktrees/task",
         "~/d\xC3\xA9v/here/.claude/worktrees/task"},
        {"~/**/.claude/worktrees/*", "~/dev/here/.claude/worktrees/task/src",
         "~/d\xC3\xA9v/here/.claude/worktrees/task/src"},
        {"~/Downloads/*.dmg", "~/Downloads/Setup.dmg", "~/Downloads/S\xC3\xA9tup.dmg"},
    };
    for (const auto& c : cases) {
        Glob glob(c.pattern);
        Glob::Path plain(at(c.plain)), twin(at(c.twin));
        // These two checks prove that the comparison spans both routes: the plain path has a byte
        // form and its twin has none. Without them the test could compare one route with itself.
        ASSERT_TRUE(plain.bytes());
        ASSERT_FALSE(twin.bytes());
        // The answer for the plain path is the yardstick, whether it is true or false. In "/a?c"
        // the accented letter is two bytes, so a "?" that took one byte would treat the twin of
        // "/aec" like "/aeec" and reject it.
        EXPECT_EQ(glob.matches(twin), glob.matches(plain)) << c.pattern << " vs " << c.twin;
    }
    // "?" takes one character, however many bytes it has.
    EXPECT_TRUE(Glob("/a?c").matches(Glob::Path("/a\xF0\x9F\x98\x80"
                                                "c")));
}

TEST(Glob, BothRoutesAgreeForEveryRuleOfTheTable) {
    // Paths chosen to come close to many patterns: each one is tried against every glob of the table.
    const std::vector<std::string> paths{
        "~",
        "~/node_modules",
        "~/a/b/node_modules",
        "~/xnode_modules",
        "~/.cache",
        "~/.cache/pip",
        "~/.cache/tool/models",
        "~/.ssh",
        "~/.bitcoin",
        "~/Library",
        "~/Library/Caches",
        "~/Library/Caches/com.apple.Safari",
        "~/Library/Caches/Homebrew",
        "~/Library/Application Support/Code/User/workspaceStorage",
        "~/Library/Application Support/Slack/Service Worker/CacheStorage",
        "~/Library/Application Support/Slack/Partitions/x/Code Cache",
        "~/Library/Developer/Xcode/iOS DeviceSupport",
        "~/Library/Developer/Xcode/iOS Device Logs",
        "~/Downloads/setup.dmg",
        "~/Desktop/archive.zip",
        "~/dev/proj/target",
        "~/dev/proj/.claude/worktrees/fix",
        "/",
        "/private/tmp",
        "/private/tmp/claude-501",
        "/private/var/folders/ab/cd/T",
        "/System/Library/AssetsV2/com_apple_MobileAsset_UAF_FM_GenerativeModels",
        "/System/Library/AssetsV2/com_apple_MobileAsset_iOSSimulatorRuntime",
        "/Applications/Install macOS Sequoia.app",
        "/Applications/Tools/Thing.app",
        "/opt/homebrew/var/postgres@16",
        "/Users/someone",
    };
    // Counts the comparisons so that the test cannot pass on an empty table, where the loops would
    // do nothing.
    size_t compared = 0;
    // Goes through the full table, so the patterns of rules that are inactive on this machine are
    // compared too.
    for (const KnowledgeRule* rule : KnowledgeBase::rules()) {
        for (const Glob& glob : rule->globs) {
            for (const auto& raw : paths) {
                Glob::Path path(at(raw));
                // The paths include the expanded home folder, so this also requires that the test
                // home's own path is plain ASCII.
                ASSERT_TRUE(path.bytes());
                // Only agreement is required here. Which answer is right for which path is settled
                // by the lookup tests further down.
                EXPECT_EQ(glob.matches(path), glob.matchesExpression(path))
                    << glob.pattern() << " vs " << raw;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 0u);
}

TEST(Glob, LineBreaksAreNeverCrossedByDoubleStars) {
    // The expression's "." takes no line break, and such paths never reach the byte route.
    EXPECT_FALSE(Glob("~/**/node_modules").matches(Glob::Path(at("~/a\nb/node_modules"))));
    // The same path with an underscore in place of the line break does match, which shows that the
    // break alone caused the refusal above.
    EXPECT_TRUE(Glob("~/**/node_modules").matches(Glob::Path(at("~/a_b/node_modules"))));
    // "*" and "?" are "not a slash" and so take one.
    EXPECT_TRUE(Glob("/private/tmp/*").matches(Glob::Path("/private/tmp/a\nb")));
    // The carriage return stands where "?" takes one character. It is a line break to "." but
    // still not a slash.
    EXPECT_TRUE(Glob("/a?c").matches(Glob::Path("/a\rc")));
}

// MARK: Rendering and commands

TEST(KnowledgeRule, RenderFillsEveryPlaceholder) {
    // The three nodes cover a nested folder, a folder directly below the root and a system asset.
    // They are declared before the cases because the cases refer to them.
    auto modules = ScanNode::make("/Users/a/proj/node_modules", "node_modules", true);
    auto top = ScanNode::make("/Applications", "Applications", true);
    auto asset = ScanNode::make("/System/Library/AssetsV2/com_apple_MobileAsset_UAF_FM_GenerativeModels",
                                "com_apple_MobileAsset_UAF_FM_GenerativeModels", true);
    struct Case {
        std::string text;
        // A reference and not a copy, so the nodes above must outlive the table.
        const ScanNode& node;
        // Without an app, {app} falls back to the node's own name, as the first two rows show:
        // "node_modules cache" against "Safari cache".
        std::optional<std::string> app;
        std::string expected;
    };
    // {parent} is the name of the enclosing folder, "proj" for the nested node and "/" for one at
    // the top. A placeholder is filled wherever it occurs, so "{name}/{name}" gives the name
    // twice. One that is not known stays in the text as written.
    const std::vector<Case> cases{
        {"{app} cache", *modules, std::nullopt, "node_modules cache"},
        {"{app} cache", *modules, "Safari", "Safari cache"},
        {"node_modules ({parent})", *modules, std::nullopt, "node_modules (proj)"},
        {"{parent}", *top, std::nullopt, "/"},
        {"{name} in {path}", *modules, std::nullopt, "node_modules in /Users/a/proj/node_modules"},
        {"{name}/{name}", *top, std::nullopt, "Applications/Applications"},
        {"{asset}", *asset, std::nullopt, "FM Generative Models"},
        {"no placeholders", *top, "X", "no placeholders"},
        {"{unknown}", *top, std::nullopt, "{unknown}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KnowledgeRule::render(c.text, c.node, c.app), c.expected) << c.text;
}

TEST(KnowledgeRule, PrettyAssetNames) {
    // For the first name the "com_apple_MobileAsset_" and "UAF_" prefixes go, the underscore turns
    // into a space, and a space is put between a small letter and a capital: "FM Generative
    // Models". "UAF_" is dropped even when doubled. A name that is nothing but the prefix stays
    // whole, since it would otherwise be empty. "ABCWord" has no small letter before a capital and
    // is left alone.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"com_apple_MobileAsset_UAF_FM_GenerativeModels", "FM Generative Models"},
        {"com_apple_MobileAsset_MacSoftwareUpdate", "Mac Software Update"},
        {"com_apple_MobileAsset_", "com_apple_MobileAsset_"},
        {"UAF_UAF_Siri", "Siri"},
        {"com_apple_MobileAsset_UAF_UAF_SiriVoices", "Siri Voices"},
        {"", ""},
        {"plainname", "plainname"},
        {"ABCWord", "ABCWord"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(KnowledgeRule::prettyAssetName(name), expected) << name;
}

TEST(KnowledgeRule, CommandsAreRenderedForTheNode) {
    const KnowledgeRule& rustup = ruleNamed("rustup-toolchain");
    // The last part of this path is the toolchain's name, which has to appear both in the title
    // and as the final argument.
    auto toolchain = nodeAt("~/.rustup/toolchains/stable-aarch64-apple-darwin");
    auto command = rustup.command(*toolchain);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->title, "Uninstall Rust stable-aarch64-apple-darwin");
    EXPECT_EQ(command->executable, "rustup");
    // The arguments are kept as a list, with the name as one element of its own, so a name with a
    // space in it remains a single argument.
    EXPECT_EQ(command->arguments,
              (std::vector<std::string>{"toolchain", "uninstall", "stable-aarch64-apple-darwin"}));
    EXPECT_TRUE(command->environment.empty());
    EXPECT_FALSE(command->needsAdmin);
    EXPECT_FALSE(command->requiresRunning);

    // Fixed arguments stay as written, even one that begins with "-".
    auto goCache = ruleNamed("go-modcache").command(*nodeAt("~/go/pkg/mod"));
    ASSERT_TRUE(goCache);
    EXPECT_EQ(goCache->arguments, (std::vector<std::string>{"clean", "-modcache"}));

    // Rules without a command give an empty optional for any use of their places, and callers have
    // to test for it before reading a title or arguments.
    EXPECT_FALSE(ruleNamed("npm-cache").command(*nodeAt("~/.npm/_cacache")));
    EXPECT_FALSE(ruleNamed("trash").command(*nodeAt("~/.Trash")));
}

TEST(KnowledgeRule, ANameThatWouldReadAsAnOptionGivesNoCommand) {
    const KnowledgeRule& rustup = ruleNamed("rustup-toolchain");
    // The folder name is passed on as an argument, and a leading dash would make the tool read it
    // as an option instead of a toolchain. No command is given at all in that case; the name is
    // not altered.
    for (std::string name : {"-rf", "--help", "-", "--"})
        EXPECT_FALSE(rustup.command(*nodeAt("~/.rustup/toolchains/" + name))) << name;
    // Only the first character decides. Dashes further in, doubled or after a space, do no harm,
    // because the name stays one argument.
    for (std::string name : {"stable", "1.80-x", "a -b", "nightly--2024"})
        EXPECT_TRUE(rustup.command(*nodeAt("~/.rustup/toolchains/" + name))) << name;
    // A name of a fixed-argument command plays no part.
    EXPECT_TRUE(ruleNamed("pnpm-store").command(*ScanNode::make(at("~/.pnpm-store"), "-store", true)));
}

TEST(KnowledgeRule, ContainersTakeTheirCategorysExplanation) {
    // These rows stand for folders that merely hold other places. They are marked keep and have no
    // action, so the folder as a whole is not offered for removal, and their text comes from the
    // category instead of being written per rule.
    for (std::string id : {"developer", "opt", "caches-root", "logs-root", "library-app-data", "library",
                           "applications-root", "home", "root"}) {
        const KnowledgeRule& rule = ruleNamed(id);
        EXPECT_EQ(rule.explanation, explanation(rule.category)) << id;
        EXPECT_TRUE(rule.isContainer) << id;
        EXPECT_FALSE(rule.listContainer) << id;
        EXPECT_EQ(rule.safety, SafetyLevel::keep) << id;
        EXPECT_EQ(rule.action.kind, RuleAction::Kind::none) << id;
    }
    // "system" stands outside the loop because only its explanation is compared here; the
    // container settings are not claimed for it.
    EXPECT_EQ(ruleNamed("system").explanation, explanation(StorageCategory::systemManaged));
}

TEST(KnowledgeRule, DefaultsWhenTheTableSaysNothing) {
    // Passes just the required arguments, so every value checked below is a default. Changing one
    // of them alters all rows of the table that do not set it themselves.
    KnowledgeRule rule("x", {"/x"}, "X", "An x.", StorageCategory::other, SafetyLevel::safe,
                       RuleAction::trash());
    EXPECT_FALSE(rule.isContainer);
    EXPECT_FALSE(rule.listContainer);
    EXPECT_FALSE(rule.provider);
    // Rows that give no size of their own use this threshold.
    EXPECT_EQ(rule.minSize, 50'000'000);
    EXPECT_TRUE(rule.quitApps.empty());
    EXPECT_FALSE(rule.quitOwner);
    EXPECT_FALSE(rule.gitAware);
    EXPECT_TRUE(rule.enabled());
    ASSERT_EQ(rule.globs.size(), 1u);
}

// MARK: The table

TEST(KnowledgeBase, TableShape) {
    // The macOS rows as written; this machine's table has one row more, the system's own folders.
    const std::vector<KnowledgeRule> macRules = KnowledgeBase::buildTable(std::nullopt);
    // The built table holds rules by value, while rules() gives pointers. This list of pointers
    // lets one loop check both; it stays valid because macRules is const and lives to the end of
    // the test.
    std::vector<const KnowledgeRule*> rules;
    for (const auto& rule : macRules)
        rules.push_back(&rule);
    // An ASSERT, because the fixed positions checked at the end index into this list. Adding or
    // removing a row means updating this count and the positions after it.
    ASSERT_EQ(rules.size(), 149u);
    std::set<std::string> ids;
    // as_const makes both list elements pointers to a const vector. With two different types the
    // braced list could not be deduced.
    for (const std::vector<const KnowledgeRule*>* table : {&std::as_const(rules), &KnowledgeBase::rules()}) {
        // The two tables share many ids, so the set is emptied for each; an id has to be unique
        // within one table, not across both.
        ids.clear();
        for (const KnowledgeRule* rule : *table) {
            // insert() reports in its second value whether the id was new, so a repeated id is
            // caught at its second row.
            EXPECT_TRUE(ids.insert(rule->id).second) << "duplicate id " << rule->id;
            EXPECT_FALSE(rule->globs.empty()) << rule->id;
            EXPECT_FALSE(rule->explanation.empty()) << rule->id;
            EXPECT_FALSE(rule->title.empty()) << rule->id;
        }
    }
    // The Linux rows: apt's downloads and ccache before the system's folders, the journal and rotated
    // logs before the log folder, browser caches and the XDG logs before the other caches.
    ASSERT_EQ(KnowledgeBase::rules().size(), 160u);
    // Three rows stand directly before "opt" here, which moves it from 72 in the macOS table to
    // 75. Their order matters because the first match wins: "os-folders" has to see /usr before
    // "opt" does.
    EXPECT_EQ(KnowledgeBase::rules()[72]->id, "apt-archives");
    EXPECT_EQ(KnowledgeBase::rules()[73]->id, "ccache");
    EXPECT_EQ(KnowledgeBase::rules()[74]->id, "os-folders");
    EXPECT_EQ(KnowledgeBase::rules()[75]->id, "opt");
    // These are positions in the macOS table, not in this machine's longer one. Samples spread
    // over the table catch a row that was moved or inserted. The broad rows "home" and "root" come
    // last, at 147 and 148, so that every more specific row is tried before them.
    const std::vector<std::pair<size_t, std::string>> positions{
        {0, "spotlight"},
        {11, "tmp-claude"},
        {18, "system"},
        {20, "xcode-deriveddata"},
        {49, "rustup-toolchain"},
        {72, "opt"},
        {73, "zephyr-sdk"},
        {104, "wallets"},
        {119, "caches-apple"},
        {130, "node-modules"},
        {138, "app-support"},
        {146, "dotfolders"},
        {147, "home"},
        {148, "root"},
    };
    for (const auto& [position, id] : positions)
        EXPECT_EQ(rules[position]->id, id) << position;
}

TEST(KnowledgeBase, GeneratedPatternLists) {
    const auto& wallets = ruleNamed("wallets").globs;
    // The equal sizes make it valid to use one index for both lists in the loop below.
    ASSERT_EQ(wallets.size(), SafetyGuard::walletFolders.size());
    for (size_t i = 0; i < wallets.size(); ++i)
        EXPECT_EQ(wallets[i].pattern(), home() + "/" + std::string(SafetyGuard::walletFolders[i]));
    // The loop above compares the rule with the list it is generated from, so a change to that
    // list would go unnoticed there. Naming the first and last entries pins the list itself at
    // both ends.
    EXPECT_EQ(wallets.front().pattern(), home() + "/.bitcoin");
    EXPECT_EQ(wallets.back().pattern(), home() + "/.bisq");

    const auto& installers = ruleNamed("downloaded-installers").globs;
    // The ten of the table, then this system's six kinds in Downloads and on the Desktop.
    ASSERT_EQ(installers.size(), 22u);
    // The patterns go kind by kind, Downloads before Desktop. Five kinds give indexes 0 to 9 and
    // six more give 10 to 21, so ".deb" starts at 10 and the Desktop form of the last kind sits at
    // 21.
    EXPECT_EQ(installers[0].pattern(), home() + "/Downloads/*.dmg");
    EXPECT_EQ(installers[1].pattern(), home() + "/Desktop/*.dmg");
    EXPECT_EQ(installers[9].pattern(), home() + "/Desktop/*.zip");
    EXPECT_EQ(installers[10].pattern(), home() + "/Downloads/*.deb");
    EXPECT_EQ(installers[11].pattern(), home() + "/Desktop/*.deb");
    EXPECT_EQ(installers[21].pattern(), home() + "/Desktop/*.appimage");

    // One pattern is generated per editor, with the editor's folder name in the middle. A name
    // with spaces and a dash, as at index 1, has to arrive unchanged.
    const auto& editors = ruleNamed("editor-vsix").globs;
    ASSERT_EQ(editors.size(), 7u);
    EXPECT_EQ(editors[1].pattern(),
              home() + "/Library/Application Support/Code - Insiders/CachedExtensionVSIXs");
    EXPECT_EQ(editors[6].pattern(), home() + "/Library/Application Support/Kiro/CachedExtensionVSIXs");
    EXPECT_EQ(ruleNamed("editor-workspaces").globs[0].pattern(),
              home() + "/Library/Application Support/Code/User/workspaceStorage");

    // The last pattern has two single stars, so it reaches the caches of named partitions one
    // level down and not those at other depths.
    const auto& web = ruleNamed("electron-cache").globs;
    ASSERT_EQ(web.size(), 12u);
    EXPECT_EQ(web.back().pattern(), home() + "/Library/Application Support/*/Partitions/*/Code Cache");
}

TEST(KnowledgeBase, LookupPicksTheFirstMatchingRule) {
    struct Case {
        std::string path;
        std::string expected; // "" for no rule
        bool isDirectory = true;
    };
    // Many paths fit several rows, and the order of the table decides. "com.apple.Safari" goes to
    // "caches-apple" and "com.example.Tool" to the general "caches", while Xcode's cache has a row
    // of its own that must come before "caches-apple". Other rows show where patterns end: a disk
    // image one folder deeper in Downloads has no rule, and neither has an app two folders below
    // /Applications.
    const std::vector<Case> cases{
        {"/private/tmp/claude-501", "tmp-claude"},
        {"/private/tmp/notes.txt", "tmp", false},
        {"/private/tmp", "tmp-root"},
        {"/private/var/vm", "sleepimage"},
        {"/private/var/vm/sleepimage", "sleepimage", false},
        {"/private/var/log", "private-var"}, // before "system-logs", whose second pattern never wins
        {"/private/var/db/diagnostics", "unified-logs"},
        {"/private/var/folders/ab/cd/T", "var-folders-temp"},
        {"/private/var/folders/ab/cd", "var-folders"},
        {"/Library/Logs", "system-logs"},
        {"/usr/local", "opt"},
        {"~/Library/Caches/com.apple.Safari", "caches-apple"},
        {"~/Library/Caches/com.apple.dt.Xcode", "xcode-cache"},
        {"~/Library/Caches/com.example.Tool", "caches"},
        {"~/Library/Caches", "caches-root"},
        {"~/Library/Application Support/Foo/Cache", "electron-cache"},
        {"~/Library/Application Support/Foo/models", "app-models"},
        {"~/Library/Application Support/Foo", "app-support"},
        {"~/Library/Application Support", "library-app-data"},
        {"~/Library/Containers/com.docker.docker", "docker"},
        {"~/Library/Containers/com.example.App", "app-containers"},
        {"~/Library/Preferences", "library"},
        {"~/Library", "library"},
        {"~/Library/Developer", "developer"},
        {"~/Library/Developer/Xcode/DerivedData", "xcode-deriveddata"},
        {"~/Library/Developer/Toolchains/x.xctoolchain", "swift-toolchain"},
        {"/Library/Developer/Toolchains/x.xctoolchain", "swift-toolchain-system"},
        {"~/.ssh", "ssh-keys"},
        {"~/.bitcoin", "wallets"},
        {"~/.bisq", "wallets"},
        {"~/.cache/huggingface", "huggingface"},
        {"~/.cache/pip", "pip-cache"},
        {"~/.cache/sometool", "dot-cache"},
        {"~/.cache", "caches-root"},
        {"~/.somethingelse", "dotfolders"},
        {"~/.Trash", "trash"},
        {"~/.rustup/toolchains/stable", "rustup-toolchain"},
        {"~/.asdf/installs/nodejs/20.0.0", "asdf"},
        {"~/.vscode/extensions", "editor-extensions"},
        {"~/Downloads/setup.dmg", "downloaded-installers", false},
        {"~/Downloads/deep/setup.dmg", "", false},
        {"~/dev/web/node_modules", "node-modules"},
        {"~/node_modules", "node-modules"},
        {"~/xnode_modules", ""},
        {"/Applications/Install macOS Sequoia.app", "macos-installer"},
        {"/Applications/Utilities/Terminal.app", "applications"},
        {"/Applications/Tools/Sub/Thing.app", ""},
        {"/Applications/Editor.app", "applications"},
        {"/Applications", "applications-root"},
        {"/System/Library/AssetsV2/com_apple_MobileAsset_UAF_FM_GenerativeModels", "ai-assets"},
        {"/System/Library/AssetsV2/com_apple_MobileAsset_iOSSimulatorRuntime", "sim-assets"},
        {"/System/Library/AssetsV2/com_apple_MobileAsset_Font7", "assets"},
        {"/System/Library", "system"},
        {"~", "home"},
        {"/Users", "home"},
        {"/Users/someone", "home"},
        {"/", "root"},
        {"/srv/data", ""},
    };
    // The loop uses EXPECT, so one run lists all the paths that an edit of the table has sent to
    // another rule.
    for (const auto& c : cases)
        EXPECT_EQ(ruleID(c.path, c.isDirectory), c.expected) << c.path;
}

TEST(KnowledgeBase, IntelHomebrewOnlyBesideAppleSiliconHomebrew) {
    // The active set is kept between calls, so it is refreshed here to reflect the files that the
    // next line looks at.
    KnowledgeBase::refreshActiveRules();
    // The expectation follows the machine: the test passes with or without Homebrew in /opt and
    // checks a different answer in each case.
    bool armBrew = fs::exists("/opt/homebrew/bin/brew");
    EXPECT_EQ(ruleID("/usr/local/Homebrew"), armBrew ? "intel-homebrew" : "");
    // This rule is the one that may be switched off here. With the 160 rows of the table, 159 are
    // active when that Homebrew is absent and 160 when it is present.
    EXPECT_EQ(KnowledgeBase::activeRules().size(), KnowledgeBase::rules().size() - (armBrew ? 0 : 1));
}

TEST(KnowledgeBase, ContentsAndNeighbourConditions) {
    // Unlike the pattern tests, this one needs real folders, since the rules concerned look at
    // files on disk. They are created below the test home.
    const std::string root = home() + "/conditions";
    // Rust output needs a Cargo.toml beside it.
    fs::create_directories(root + "/rusty/target");
    // This file is the whole difference between "rusty" and "plain"; both have a folder named
    // "target".
    touch(root + "/rusty/Cargo.toml");
    fs::create_directories(root + "/plain/target");
    // A Python environment holds pyvenv.cfg.
    touch(root + "/py/.venv/pyvenv.cfg");
    fs::create_directories(root + "/notpy/.venv");
    // A West workspace directly in the home folder holds .west.
    fs::create_directories(home() + "/zephyrproject/.west");
    // The counterpart to the workspace above: a folder directly in the home folder, with no .west
    // inside, must not be taken for one.
    fs::create_directories(home() + "/justafolder");
    // Gradle output beside a settings file; CocoaPods beside a Podfile.
    fs::create_directories(root + "/android/build");
    touch(root + "/android/settings.gradle.kts");
    fs::create_directories(root + "/ios/Pods");
    touch(root + "/ios/Podfile");
    // Awkward folder names beside Cargo.toml.
    fs::create_directories(root + "/-dash project/target");
    touch(root + "/-dash project/Cargo.toml");
    // Here the neighbour file is present as well, so an empty result can only come from the
    // pattern and not from the file test.
    fs::create_directories(root + "/line\nbreak/target");
    touch(root + "/line\nbreak/Cargo.toml");

    struct Case {
        std::string path;
        std::string expected;
        bool isDirectory = true;
    };
    const std::vector<Case> cases{
        {root + "/rusty/target", "rust-target"},
        {root + "/plain/target", ""},
        {root + "/py/.venv", "python-venv"},
        {root + "/py/.venv", "", false}, // the contents test needs a folder
        {root + "/notpy/.venv", ""},
        {home() + "/zephyrproject", "west-workspace"},
        {home() + "/justafolder", ""},
        {root + "/android/build", "gradle-build"},
        {root + "/ios/Pods", "pods"},
        {root + "/-dash project/target", "rust-target"},
        // "**" never crosses a line break, so such a folder is left to the later rows.
        {root + "/line\nbreak/target", ""},
    };
    for (const auto& c : cases) {
        // The paths are absolute already, so the node is made directly, without the expansion that
        // nodeAt() does.
        auto node = ScanNode::make(c.path, baseName(c.path), c.isDirectory);
        const KnowledgeRule* rule = KnowledgeBase::rule(*node);
        EXPECT_EQ(rule ? rule->id : "", c.expected) << c.path;
    }
}

TEST(KnowledgeBase, NonAsciiPathsGetTheRuleOfTheirAsciiTwin) {
    // Each twin spells one name, where a wildcard reads it, with an accented letter.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"~/Projects/web/node_modules", "~/Proj\xC3\xA9"
                                        "cts/web/node_modules"},
        {"~/Library/Caches/com.example.Editor", "~/Library/Caches/com.ex\xC3\xA4mple.Editor"},
        {"~/Library/Caches/com.apple.Notes", "~/Library/Caches/com.apple.Not\xC3\xA9s"},
        {"~/Library/Application Support/Helper", "~/Library/Application Support/H\xC3\xA9lper"},
        {"~/Library/Application Support/Helper/Cache", "~/Library/Application Support/H\xC3\xA9lper/Cache"},
        {"~/Library/Application Support/Helper/models", "~/Library/Application Support/H\xC3\xA9lper/models"},
        {"~/Library/Application Support/Helper/Partitions/one/Code Cache",
         "~/Library/Application Support/Helper/Partitions/\xC3\xB6ne/Code Cache"},
        {"~/Library/Containers/com.example.Editor", "~/Library/Containers/com.ex\xC3\xA4mple.Editor"},
        {"~/Library/Logs/Helper", "~/Library/Logs/H\xC3\xA9lper"},
        {"~/.cache/tree", "~/.cache/tr\xC3\xA9"
                          "e"},
        {"~/Downloads/setup.dmg", "~/Downloads/s\xC3\xA9tup.dmg"},
        {"~/dev/here/.claude/worktrees/feature", "~/d\xC3\xA9v/here/.claude/worktrees/feature"},
        {"~/.rustup/toolchains/beta", "~/.rustup/toolchains/b\xC3\xA9ta"},
        {"~/.secret", "~/.s\xC3\xA9"
                      "cret"},
        {"/private/tmp/claude-test", "/private/tmp/claude-t\xC3\xA9st"},
        {"/private/tmp/scratch-file", "/private/tmp/scratch-fil\xC3\xA9"},
        {"/Applications/Install macOS Sequoia.app", "/Applications/Install macOS S\xC3\xA9quoia.app"},
        {"/Applications/Utilities/Keychain Access.app", "/Applications/Utilities/K\xC3\xA9ychain Access.app"},
        {"/Users/someone", "/Users/som\xC3\xA9one"},
    };
    for (const auto& [plain, twin] : cases) {
        // Proves that the twin cannot take the byte route, so the lookup below depends on the
        // expression.
        ASSERT_FALSE(Glob::Path(at(twin)).bytes()) << twin;
        EXPECT_EQ(ruleID(twin), ruleID(plain)) << twin;
        // Without this, two paths that both have no rule would agree with their empty ids and the
        // row would test nothing.
        EXPECT_NE(ruleID(plain), "") << plain;
    }
}

TEST(KnowledgeBase, GitAwareRules) {
    std::set<std::string> ids;
    // The ids are collected from the full table and compared as a set, so their order is
    // irrelevant, but a rule that gains or loses the flag fails the test until the list is changed
    // too.
    for (const KnowledgeRule* rule : KnowledgeBase::rules())
        if (rule->gitAware) ids.insert(rule->id);
    EXPECT_EQ(ids, (std::set<std::string>{"tmp", "codex-worktrees", "claude-worktrees"}));
}

// MARK: Many wildcards

TEST(Glob, ManyWildcardsAgainstLongPathsGiveTheRightAnswer) {
    const std::string as(199, 'a');
    // Builds "/", then "*a" nineteen times, then "*b". Against a long run of "a" a matcher that
    // tries every way to share the letters among the stars would have an enormous number of
    // combinations to go through before it could say no.
    std::string twenty = "/";
    for (int n = 0; n < 19; ++n)
        twenty += "*a";
    twenty += "*b"; // 20 wildcards
    struct Case {
        std::string pattern, path;
        bool expected;
    };
    // In the second row the "b" is present but behind a slash, which a single star cannot cross,
    // so a search for the literal does not settle it. The long true row for "**b**c" has 100
    // letters, "/b/", 95 letters and "c", and matches because double stars do cross slashes.
    // "/abc" fails as its three characters are fewer than the question marks.
    const std::vector<Case> cases{
        {twenty, "/" + as, false},
        {twenty, "/" + as + "/b", false}, // the last literal is there, so only matching can tell
        {"/**a**a**a**a**b**c", "/" + as + "c", false},
        {"/***************e*", "/" + as + "/e/", false},
        {twenty, "/" + as.substr(1) + "b", true},
        {"/**a**a**a**a**b**c", "/" + as, false},
        {"/**a**a**a**a**b**c", "/" + as.substr(0, 100) + "/b/" + as.substr(0, 95) + "c", true},
        {"/***************e*", "/" + as, false},
        {"/***************e*", "/" + as.substr(1) + "e", true},
        {"/**/**/**/**/**/**/**/**/**/**/z", "/" + std::string(99, 'a') + "/" + std::string(99, 'b'), false},
        {"/**/**/**/**/**/**/**/**/**/**/z", "/a/b/c/z", true},
        {"/?*?*?*?*?*?*?*?*?*?*", "/" + as, true},
        {"/?*?*?*?*?*?*?*?*?*?*", "/abc", false},
    };
    for (const auto& c : cases) {
        Glob glob(c.pattern);
        // Checked first, so that the expectation below really is about the byte route, which must
        // give the exact answer for these patterns.
        ASSERT_TRUE(glob.hasByteForm()) << c.pattern;
        EXPECT_EQ(glob.matches(Glob::Path(c.path)), c.expected) << c.pattern << " vs " << c.path;
        // The expression route gives up past its step limit: it may miss, never match wrongly.
        if (glob.matchesExpression(Glob::Path(c.path))) {
            // Tested in one direction only: a match must be right, while a miss proves nothing
            // once the step limit may have been reached.
            EXPECT_TRUE(c.expected) << "expression route: " << c.pattern;
        }
        // A path outside the byte form goes to the expression route through `matches`.
        Glob::Path accented(c.path + "\xC3\xA9");
        // The added letter changes the path, so the expected value of the row no longer applies.
        // What remains to check is that a match from matches() is confirmed by the expression
        // itself.
        if (glob.matches(accented)) {
            EXPECT_TRUE(glob.matchesExpression(accented));
        }
    }
}

// MARK: This system's places beside the macOS rows

namespace {
// The first rule of `table` that matches, as the lookup picks it.
std::string firstMatch(const std::vector<KnowledgeRule>& table, const std::string& path) {
    // The node is always made as a folder, which is also what the lookups compared with this
    // function use by default.
    auto node = nodeAt(path);
    // The path is prepared once for the whole table instead of once per rule.
    Glob::Path prepared(node->path);
    for (const auto& rule : table)
        if (rule.matchesPatterns(prepared) && rule.passesFileTests(*node)) return rule.id;
    // An empty id for "no rule", the same convention as ruleID(), so the two results can be
    // compared directly.
    return "";
}
} // namespace

TEST(KnowledgeBase, LinuxPlacesGetTheRowsOfTheirMacOSCounterparts) {
    // The data folder is asked of the platform because it need not be ~/.local/share. Rows for the
    // Trash and the device backups exist in both spellings, and both must get the same rule.
    const std::string data = platform::applicationSupportDirectory();
    struct Case {
        std::string path, rule;
        StorageCategory category;
    };
    // Neighbouring rows show the order at work: /var/log is "system-logs", but the journal and the
    // rotated files inside it have their own rules. /usr is the system's, whereas /usr/local
    // belongs to "opt". Installer kinds are listed in both ".AppImage" and ".appimage" form.
    const std::vector<Case> cases{
        {"/usr", "os-folders", StorageCategory::macOS},
        {"/usr/lib", "os-folders", StorageCategory::macOS},
        {"/usr/share", "os-folders", StorageCategory::macOS},
        {"/usr/local", "opt", StorageCategory::developer}, // installed by hand, not the system's
        {"/bin", "os-folders", StorageCategory::macOS},
        {"/lib64", "os-folders", StorageCategory::macOS},
        {"/boot", "os-folders", StorageCategory::macOS},
        {"/etc", "os-folders", StorageCategory::macOS},
        {"/var/lib/dpkg", "os-folders", StorageCategory::macOS},
        {"/var/lib/apt", "os-folders", StorageCategory::macOS},
        {"/var", "private-var", StorageCategory::systemManaged},
        {"/tmp", "tmp-root", StorageCategory::temporary},
        {"/var/tmp", "tmp-root", StorageCategory::temporary},
        {"/tmp/build-output", "tmp", StorageCategory::temporary},
        {"/tmp/claude-0", "tmp-claude", StorageCategory::temporary},
        {"/var/log", "system-logs", StorageCategory::logs},
        {"/var/log/journal", "journal", StorageCategory::logs},
        {"/var/log/syslog.1", "rotated-logs", StorageCategory::logs},
        {"/var/log/nginx/access.log.3.gz", "rotated-logs", StorageCategory::logs},
        {"/var/cache/apt/archives", "apt-archives", StorageCategory::caches},
        {"~/.var", "library", StorageCategory::appData},
        {"~/.var/app", "library", StorageCategory::appData},
        {"~/.var/app/org.gimp.GIMP", "app-support", StorageCategory::appData},
        {"~/.local/share/MobileSync/Backup", "ios-backups", StorageCategory::backups},
        {data + "/MobileSync/Backup", "ios-backups", StorageCategory::backups},
        {"~/.local/state/drawing/log", "xdg-logs", StorageCategory::logs},
        {"~/.local/state/drawing/old/run.log", "xdg-logs", StorageCategory::logs},
        {"/var/cache", "caches-root", StorageCategory::caches},
        {"~/.cache", "caches-root", StorageCategory::caches},
        {"~/.local/share/Trash", "trash", StorageCategory::trash},
        {data + "/Trash", "trash", StorageCategory::trash},
        {"/.Trash-1000", "trash", StorageCategory::trash},
        {"/home/.Trash-1000", "trash", StorageCategory::trash},
        {"~/.local/share/keyrings", "keychains", StorageCategory::userFiles},
        {"~/.local", "library", StorageCategory::appData},
        {"~/.local/share", "library", StorageCategory::appData},
        {"~/.local/state", "library", StorageCategory::appData},
        {"~/.local/share/SomeGame", "app-support", StorageCategory::appData},
        {"/home", "home", StorageCategory::userFiles},
        {"/home/alice", "home", StorageCategory::userFiles},
        // this system's installers where downloads land
        {"~/Downloads/tool_1.2_amd64.deb", "downloaded-installers", StorageCategory::userFiles},
        {"~/Downloads/tool-1.2.x86_64.rpm", "downloaded-installers", StorageCategory::userFiles},
        {"~/Downloads/org.gimp.GIMP.flatpakref", "downloaded-installers", StorageCategory::userFiles},
        {"~/Desktop/NVIDIA-Linux-x86_64.run", "downloaded-installers", StorageCategory::userFiles},
        {"~/Downloads/Krita-5.2.AppImage", "downloaded-installers", StorageCategory::userFiles},
        {"~/Desktop/tool.appimage", "downloaded-installers", StorageCategory::userFiles},
    };
    const std::vector<KnowledgeRule> macRules = KnowledgeBase::buildTable(std::nullopt);
    for (const auto& c : cases) {
        const KnowledgeRule* rule = KnowledgeBase::rule(*nodeAt(c.path));
        // The rule is dereferenced in the lines below, so a place without one has to stop the test
        // here.
        ASSERT_NE(rule, nullptr) << c.path;
        EXPECT_EQ(rule->id, c.rule) << c.path;
        EXPECT_EQ(rule->category, c.category) << c.path;
        // The texts shown for this system's places name no macOS part.
        for (const std::string* text : {&rule->title, &rule->explanation, &rule->action.hint})
            for (const char* word : {"macOS", "Finder", "Dock"})
                EXPECT_EQ(text->find(word), std::string::npos) << c.rule << ": " << *text;
        // The macOS table has none of these places, except what "opt" and the root always took.
        const std::string mac = firstMatch(macRules, c.path);
        // A place listed above may fall to one of these broad macOS rows or to none. Any other id
        // would mean that a pattern meant for this system had found its way into the macOS table.
        EXPECT_TRUE(mac == "" || mac == "root" || mac == "opt" || mac == "dotfolders" ||
                    mac == "west-workspace")
            << c.path << " took " << mac << " on macOS";
    }
}

TEST(KnowledgeBase, MacOSRowsKeepTheirPlacesAndTexts) {
    const std::vector<KnowledgeRule> macRules = KnowledgeBase::buildTable(std::nullopt);
    // The lambda returns a reference into macRules. It cannot use ruleNamed(), which searches this
    // machine's table, where the texts may differ.
    auto named = [&](const std::string& id) -> const KnowledgeRule& {
        for (const auto& rule : macRules)
            if (rule.id == id) return rule;
        throw std::runtime_error("no rule " + id);
    };
    // Both tables take the macOS places the same way.
    for (const char* path :
         {"/private/tmp/x", "/private/tmp", "/private/var", "/private/var/log", "/Library/Logs", "~/.Trash",
          "~/Library/Keychains", "~/Library/Caches", "/Users/someone", "/usr/local"})
        EXPECT_EQ(firstMatch(macRules, path), ruleID(path)) << path;
    // In the macOS table "opt" takes /usr itself, while this machine's table gives it to
    // "os-folders". /usr/local is in the loop above because it must be "opt" in both.
    EXPECT_EQ(firstMatch(macRules, "/usr"), "opt");
    EXPECT_EQ(firstMatch(macRules, "/tmp/x"), "");
    // The texts are compared in full, so a change meant for this system's wording that reaches the
    // macOS rows is noticed here.
    EXPECT_EQ(named("tmp").explanation, "Left in /tmp by a program. macOS deletes everything here when you "
                                        "restart, so anything important in it should be saved elsewhere.");
    EXPECT_EQ(named("trash").action.hint,
              "Empty the Trash from Finder: right-click the Trash in the Dock and choose Empty Trash.");
    EXPECT_EQ(named("system-logs").explanation,
              "Logs written by macOS and system services. macOS trims them on its own.");
    // The macOS row keeps its three patterns, although this system's table also gives "home" for
    // /home and the folders in it.
    ASSERT_EQ(named("home").globs.size(), 3u);
}

TEST(KnowledgeBase, NoRuleThatNamesAWholeSubtreeTakesInTheHomeFolder) {
    // The test home lies in the temporary folder, as a home may: it stays the home folder.
    if (!home().starts_with("/tmp/")) GTEST_SKIP() << "the test home is not in /tmp: " << home();
    EXPECT_EQ(ruleID(home()), "home");
    // The exception must hold for the home folder alone; its neighbours in /tmp remain temporary
    // files.
    EXPECT_EQ(ruleID("/tmp/unrelated"), "tmp");
}
