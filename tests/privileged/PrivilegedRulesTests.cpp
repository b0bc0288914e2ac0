/*
 * Pins down, row by row, what the privileged helper may move, put back, unload or delete, and the
 * exact sentence it gives when it refuses. Paths are normalized first; the protected tables and
 * the list of movable places are then asked about the result, and trashablePath and
 * restorablePaths wrap the answer in a Verdict that holds either a path or a reason. refusal sits
 * on top and picks the check that fits the kind of operation. The expected values are for a system
 * where /etc, /var and /tmp are real folders, apart from the one table that turns the macOS
 * aliases on.
 */
#include <gtest/gtest.h>

#include <string>

#include "OstrilanPrivileged/PrivilegedRules.h"

using namespace ostrilan;
using Verdict = PrivilegedRules::Verdict;

namespace {

// These sentences are compared character by character with what the rules return, so new wording
// has to go into both places. This one answers a path that no protected area claims but that isn't
// movable either, such as /Library/Caches/a/b, which is one level too deep.
const std::string elsewhere =
    "It isn't in one of the places the helper may touch: a plist in /Library/LaunchAgents or "
    "/Library/LaunchDaemons, a folder in /Library/Caches, or the shared simulator caches.";
// Answers a name with a leading dot directly inside an allowed folder, as in
// /Library/Caches/.hidden. The bare folder /Library/Caches gets the sentence above instead.
const std::string unnamed = "The helper only moves named items out of /Library/LaunchAgents, "
                            "/Library/LaunchDaemons and /Library/Caches.";
// Given for whole-path matches in the exact list, so /Library gets it while /Library/Caches/x
// doesn't.
const std::string topLevel = "This is a system or top-level folder. Ostrilan never removes it.";
// Covers a path outside the given Trash, one nested deeper than its first level, and the Trash
// folder itself.
const std::string notInTrash = "It isn't in your Trash, so the helper won't move it.";

// The label has to be spelled as in the matching row of the protected prefixes, because the rules
// build the same sentence around it.
std::string inside(const std::string& label) {
    return "It's inside " + label + ". Ostrilan never touches that.";
}

} // namespace

// The macOS form, with /tmp, /var and /etc as the links to /private they are there.
TEST(PrivilegedRulesNormalize, TableWithTheMacAliases) {
    struct Case {
        std::string path, expected;
    };
    // A relative path comes back untouched, with even its ".." left in. For absolute ones "." and
    // ".." are resolved as text, and going up from "/" stays at "/". An alias needs a whole first
    // component: /var becomes /private/var, but /variable stays. "/System/Volumes/Data/tmp/x"
    // loses its prefix, becomes "/tmp/x", and only then meets the alias that makes it
    // "/private/tmp/x".
    const Case cases[] = {
        {"relative/../path", "relative/../path"},
        {"", ""},
        {"/System/Volumes/Data", "/"},
        {"/System/Volumes/Data/Users", "/Users"},
        {"/System/Volumes/Data/", "/"},
        {"/tmp/../etc/hosts", "/private/etc/hosts"},
        {"/var", "/private/var"},
        {"/tmp", "/private/tmp"},
        {"/etc/", "/private/etc"},
        {"/variable", "/variable"},
        {"/tmpfiles/x", "/tmpfiles/x"},
        {"/Library/Caches/", "/Library/Caches"},
        {"//Library///Caches//x", "/Library/Caches/x"},
        {"/./Library/./Caches", "/Library/Caches"},
        {"/..", "/"},
        {"/../../Library", "/Library"},
        {"/a/b/../../..", "/"},
        // The data volume's root is a plain text prefix: what follows need not start a component.
        {"/System/Volumes/DataLibrary/Caches/x", "Library/Caches/x"},
        // Only the front is replaced, and each alias row is tried on the result of the rows before.
        {"/private/var", "/private/var"},
        {"/System/Volumes/Data/tmp/x", "/private/tmp/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivilegedRules::normalize(c.path, true), c.expected) << c.path;
}

// Here /tmp, /var and /etc are folders of their own: a path keeps them, and /private names nothing.
TEST(PrivilegedRulesNormalize, TableHere) {
    struct Case {
        std::string path, expected;
    };
    // Switching the aliases off changes nothing else: doubled slashes, dots, a trailing slash and
    // the data volume's prefix are still handled, so "/System/Volumes/Data/tmp/x" gives "/tmp/x".
    const Case cases[] = {
        {"/tmp/../etc/hosts", "/etc/hosts"},
        {"/var", "/var"},
        {"/tmp", "/tmp"},
        {"/etc/", "/etc"},
        {"/var/tmp/h//Documents/", "/var/tmp/h/Documents"},
        {"/home/u//.ssh/id_ed25519", "/home/u/.ssh/id_ed25519"},
        {"/private/var/x", "/private/var/x"},
        {"/System/Volumes/Data/tmp/x", "/tmp/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrivilegedRules::normalize(c.path, false), c.expected) << c.path;
        // The call without a second argument must agree with an explicit false, since the rules
        // and the tests below rely on that default.
        EXPECT_EQ(PrivilegedRules::normalize(c.path), c.expected) << c.path;
    }
}

// The rows written for /private keep protecting the same folders under their names here.
TEST(PrivilegedRulesProtection, TheMacRowsOfPrivateFoldersStandUnderTheirNamesHere) {
    struct Case {
        std::string path;
        std::optional<std::string> expected;
    };
    // Each path is normalized before the question is put, as the rules do it themselves.
    // "/etc/hosts" stays as it is and so needs a row under the plain name, while
    // "/private/etc/hosts" still meets the original row. "/etcetera/x" shows that a row matches at
    // a component's end and not in the middle of a name.
    const Case cases[] = {
        {"/etc/hosts", inside("the system's settings")},
        {"/etc/ssh/sshd_config", inside("the system's settings")},
        {"/var/db/x", inside("the system's databases")},
        {"/var/vm/swapfile0", inside("virtual memory")},
        {"/var/protected/x", inside("protected system data")},
        {"/private/etc/hosts", inside("the system's settings")},
        {"/var/tmp/h/Documents", std::nullopt},
        {"/etcetera/x", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivilegedRules::systemProtectionReason(PrivilegedRules::normalize(c.path)), c.expected)
            << c.path;
}

// A row added to or dropped from a rule table fails here first, so a change to what the helper
// protects or moves can't slip in unnoticed.
TEST(PrivilegedRulesTables, SizesAndOrder) {
    EXPECT_EQ(PrivilegedRules::systemProtectedExact().size(), 19u);
    // The 17 rows, and here the 4 under /private/etc and /private/var again under their plain names.
    ASSERT_EQ(PrivilegedRules::systemProtectedPrefixes().size(), 21u);
    EXPECT_EQ(PrivilegedRules::systemProtectedPrefixes().front().prefix, "/System/");
    // The last row is still the keychains one, so the copies under plain names stand before it and
    // aren't appended at the end.
    EXPECT_EQ(PrivilegedRules::systemProtectedPrefixes().back().label, "keychains");
    // The size is asserted, not just expected, because the next lines index the table and would
    // read past its end if it were shorter.
    ASSERT_EQ(PrivilegedRules::trashableParents().size(), 3u);
    EXPECT_TRUE(PrivilegedRules::trashableParents()[1].plistOnly);
    // The folder without the .plist rule is the caches one: any visible name may leave it, while
    // the two launchd folders give up nothing but .plist files.
    EXPECT_FALSE(PrivilegedRules::trashableParents()[2].plistOnly);
    // The one path that may be moved as a whole, without being a child of a listed parent, is the
    // simulator caches folder.
    EXPECT_EQ(PrivilegedRules::trashableExact().size(), 1u);
    // normalize cuts this many characters off the front. The constant has no trailing slash; with
    // one it would be 21 long, and "/System/Volumes/Data" alone would no longer become "/".
    EXPECT_EQ(std::string(PrivilegedRules::dataVolumeRoot).size(), 20u);
}

// An empty answer means only that no protected area claims the path, not that the helper may move
// it; trashablePath still checks its own list of places afterwards.
TEST(PrivilegedRulesProtection, Sentences) {
    struct Case {
        std::string path;
        std::optional<std::string> expected;
    };
    // The exact list wins over the prefixes: "/System" is also the own folder of the "/System/"
    // row, yet it gets the top-level sentence. Being on the exact list doesn't protect what lies
    // below, so /usr/local is refused here and /usr/local/bin isn't. "/Systemic" passes because
    // the prefix ends in a slash.
    const Case cases[] = {
        {"/", topLevel},
        {"/Library", topLevel},
        {"/usr/local", topLevel},
        {"/private/tmp", topLevel},
        {"/System", topLevel},
        {"/System/Library/x", inside("the system's own files")},
        {"/usr/share", inside("the system's own files")}, // the area's own folder
        {"/private/etc/hosts", inside("the system's settings")},
        {"/private/var/db/x", inside("the system's databases")},
        {"/.fseventsd", inside("the file-change log")},
        {"/Library/Apple/x", inside("Apple system files")},
        {"/Library/Keychains/System.keychain", inside("keychains")},
        {"/usr/local/bin", std::nullopt},
        {"/Library/Caches/x", std::nullopt},
        {"/Systemic", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivilegedRules::systemProtectionReason(c.path), c.expected) << c.path;
}

TEST(PrivilegedRulesTrashable, Table) {
    struct Case {
        std::string path;
        Verdict expected;
    };
    // An accepted path comes back normalized, so "/Library/Caches/a/../b" yields
    // "/Library/Caches/b" and the caller acts on the path that was really checked. Validity is
    // judged on the raw input: a relative path, an empty one, an embedded NUL or more than 4,095
    // bytes fails at once. The NUL row passes its length, 19, because a plain literal would end at
    // the NUL and leave the acceptable "/Library/Caches/x". The prefix "/Library/Caches/" is 16
    // bytes, so 4,079 more reach the limit exactly.
    const Case cases[] = {
        {"/Library/LaunchDaemons/com.example.d.plist",
         Verdict::ok("/Library/LaunchDaemons/com.example.d.plist")},
        {"/Library/LaunchAgents/com.example.a.plist",
         Verdict::ok("/Library/LaunchAgents/com.example.a.plist")},
        {"/Library/LaunchDaemons/com.example.d",
         Verdict::refused("Only .plist files are moved out of /Library/LaunchDaemons.")},
        {"/Library/LaunchAgents/x.plist.bak",
         Verdict::refused("Only .plist files are moved out of /Library/LaunchAgents.")},
        {"/Library/Caches/com.example.cache", Verdict::ok("/Library/Caches/com.example.cache")},
        {"/Library/Caches/com.example.cache/", Verdict::ok("/Library/Caches/com.example.cache")},
        {"/System/Volumes/Data/Library/Caches/x", Verdict::ok("/Library/Caches/x")},
        {"/Library/Caches/a/b", Verdict::refused(elsewhere)},
        {"/Library/Caches/a/../b", Verdict::ok("/Library/Caches/b")},
        {"/Library/Caches/.hidden", Verdict::refused(unnamed)},
        {"/Library/Caches", Verdict::refused(elsewhere)},
        {"/Library/caches/x", Verdict::refused(elsewhere)}, // case-sensitive
        {"/Library/Keychains/login.keychain", Verdict::refused(inside("keychains"))},
        {"/Library", Verdict::refused(topLevel)},
        {"/Library/Caches/../../Library", Verdict::refused(topLevel)},
        {"/var/db/x", Verdict::refused(inside("the system's databases"))},
        {"/Library/Developer/CoreSimulator/Caches", Verdict::ok("/Library/Developer/CoreSimulator/Caches")},
        {"/Library/Developer/CoreSimulator/Caches/dyld", Verdict::refused(elsewhere)},
        {"Library/Caches/x", Verdict::refused("Not a valid path.")},
        {"", Verdict::refused("Not a valid path.")},
        {std::string("/Library/Caches/x\0y", 19), Verdict::refused("Not a valid path.")},
        // The kernel takes paths of up to 4,095 bytes; a longer one can name nothing.
        {"/Library/Caches/" + std::string(4095 - 16, 'x'),
         Verdict::ok("/Library/Caches/" + std::string(4079, 'x'))},
        {"/Library/Caches/" + std::string(4096 - 16, 'x'), Verdict::refused("Not a valid path.")},
        {"/Library/Caches/" + std::string(262000, 'x'), Verdict::refused("Not a valid path.")},
        // The first 20 characters go even when the 21st is no "/", leaving a relative path.
        {"/System/Volumes/DataLibrary/Caches/x", Verdict::refused(elsewhere)},
        {"/Users/me/Library/Caches/x", Verdict::refused(elsewhere)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivilegedRules::trashablePath(c.path), c.expected) << c.path;
}

TEST(PrivilegedRulesTrashable, ServiceManagerFolders) {
    // Shared by a wrong ending and by a name that isn't a plain unit name, such as one with a
    // space or a leading dash.
    const std::string units =
        "Only .service, .timer, .socket and .path files are moved out of /etc/systemd/system.";
    const std::string entries = "Only .desktop files are moved out of /etc/xdg/autostart.";
    // Used when nothing but the ending is left, as with ".service" or ".desktop".
    const std::string unnamedJob =
        "The helper only moves named items out of /etc/systemd/system and /etc/xdg/autostart.";
    // Takes precedence over the general sentence about the system's own files, which
    // /usr/lib/systemdx still gets because its name only begins like the vendor folder.
    const std::string vendor = "The helper never touches the system's own services.";
    struct Case {
        std::string path;
        Verdict expected;
    };
    // These folders lie below the protected /etc, so the job rules have to answer before the
    // general protection does; the other way round, every unit would be refused as a system
    // setting. The ".." rows show that the location is judged after normalizing:
    // "/etc/systemd/system/../../shadow" is "/etc/shadow" and stays protected.
    const Case cases[] = {
        // /etc keeps its own name here: the macOS alias would point at a /private that isn't there.
        {"/etc/systemd/system/acme-sync.service", Verdict::ok("/etc/systemd/system/acme-sync.service")},
        {"/etc/systemd/system/acme-sync.timer", Verdict::ok("/etc/systemd/system/acme-sync.timer")},
        {"/etc/systemd/system/acme.socket", Verdict::ok("/etc/systemd/system/acme.socket")},
        {"/etc/systemd/system/acme.path", Verdict::ok("/etc/systemd/system/acme.path")},
        {"/etc/systemd/system/acme@.service", Verdict::ok("/etc/systemd/system/acme@.service")},
        {"//etc/./systemd/system/x/../acme.service", Verdict::ok("/etc/systemd/system/acme.service")},
        {"/etc/xdg/autostart/acme-tray.desktop", Verdict::ok("/etc/xdg/autostart/acme-tray.desktop")},
        {"/etc/systemd/system/multi-user.target", Verdict::refused(units)},
        {"/etc/systemd/system/-acme.service", Verdict::refused(units)},
        {"/etc/systemd/system/.service", Verdict::refused(unnamedJob)},
        {"/etc/systemd/system/acme service.service", Verdict::refused(units)},
        {"/etc/systemd/system/acme.service.d", Verdict::refused(units)},
        {"/etc/xdg/autostart/acme.desktop.bak", Verdict::refused(entries)},
        {"/etc/xdg/autostart/.desktop", Verdict::refused(unnamedJob)},
        {"/etc/xdg/autostart/x.desktop", Verdict::ok("/etc/xdg/autostart/x.desktop")},
        // Only directly inside; the rest of /etc stays protected.
        {"/etc/systemd/system/multi-user.target.wants/acme.service",
         Verdict::refused(inside("the system's settings"))},
        {"/etc/systemd/system", Verdict::refused(inside("the system's settings"))},
        {"/etc/systemd/system/../../shadow", Verdict::refused(inside("the system's settings"))},
        {"/private/etc/systemd/system/acme.service", Verdict::refused(inside("the system's settings"))},
        {"/etc/systemd/user/acme.service", Verdict::refused(inside("the system's settings"))},
        // The distribution's own units, wherever below its trees.
        {"/usr/lib/systemd/system/ssh.service", Verdict::refused(vendor)},
        {"/lib/systemd/system/ssh.service", Verdict::refused(vendor)},
        {"/usr/lib/systemd/user/pipewire.service", Verdict::refused(vendor)},
        {"/usr/lib/systemd", Verdict::refused(vendor)},
        {"/etc/systemd/system/../../../usr/lib/systemd/system/ssh.service", Verdict::refused(vendor)},
        {"/usr/lib/systemdx/a.service", Verdict::refused(inside("the system's own files"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivilegedRules::trashablePath(c.path), c.expected) << c.path;
    // No verdict here means that the job rules don't apply and the general ones decide. It is
    // neither a yes nor a no, which is why /Library/Caches/x gets it although trashablePath
    // accepts that path.
    EXPECT_EQ(PrivilegedRules::jobFileVerdict("/Library/Caches/x"), std::nullopt);
    EXPECT_EQ(PrivilegedRules::jobFileVerdict("etc/systemd/system/a.service"), std::nullopt);

    // Putting back goes to the same places.
    const std::string trash = "/home/alice/.local/share/Trash/files";
    // The accepted path is the one in the Trash, the source of the move, and not the place it
    // returns to.
    EXPECT_EQ(
        PrivilegedRules::restorablePaths(trash + "/acme.service", "/etc/systemd/system/acme.service", trash),
        Verdict::ok(trash + "/acme.service"));
    // The destination passes the same rules as a path to be trashed, so a file can't be put back
    // into the distribution's own units.
    EXPECT_EQ(
        PrivilegedRules::restorablePaths(trash + "/ssh.service", "/lib/systemd/system/ssh.service", trash),
        Verdict::refused(vendor));
}

TEST(PrivilegedRulesRestorable, Table) {
    const std::string trash = "/home/alice/.local/share/Trash/files";
    // trashed is where the item lies now, original is where it should return, and folder is the
    // Trash it has to lie in.
    struct Case {
        std::string trashed, original, folder;
        Verdict expected;
    };
    // Both ends are checked. The source must be a direct child of the given Trash after both paths
    // are normalized, so the doubled and trailing slashes in the second row do no harm, while
    // another user's Trash is refused. The last row loses its 20-character prefix, turns into the
    // relative "home/alice/..." and so matches no Trash.
    const Case cases[] = {
        {trash + "/x.plist", "/Library/LaunchDaemons/x.plist", trash, Verdict::ok(trash + "/x.plist")},
        {trash + "//x.plist", "/Library/LaunchDaemons/x.plist", trash + "/", Verdict::ok(trash + "/x.plist")},
        {trash + "/sub/x.plist", "/Library/LaunchDaemons/x.plist", trash, Verdict::refused(notInTrash)},
        {"/home/bob/.local/share/Trash/files/x.plist", "/Library/LaunchDaemons/x.plist", trash,
         Verdict::refused(notInTrash)},
        {trash, "/Library/LaunchDaemons/x.plist", trash, Verdict::refused(notInTrash)},
        {trash + "/x.plist", "/Library/LaunchDaemons/x", trash,
         Verdict::refused("Only .plist files are moved out of /Library/LaunchDaemons.")},
        {trash + "/x.plist", "/etc/x.plist", trash, Verdict::refused(inside("the system's settings"))},
        {"x.plist", "/Library/LaunchDaemons/x.plist", trash, Verdict::refused("Not a valid path.")},
        {trash + "/" + std::string(262000, 'x'), "/Library/LaunchDaemons/x.plist", trash,
         Verdict::refused("Not a valid path.")},
        {trash + "/x.plist", "/Library/LaunchDaemons/" + std::string(262000, 'x') + ".plist", trash,
         Verdict::refused("Not a valid path.")},
        {"/System/Volumes/Datahome/alice/.local/share/Trash/files/x", "/Library/Caches/x", trash,
         Verdict::refused(notInTrash)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivilegedRules::restorablePaths(c.trashed, c.original, c.folder), c.expected) << c.trashed;
}

TEST(PrivilegedRulesLabels, PlainAndApple) {
    struct Case {
        std::string label;
        bool plain;
    };
    // The limit is 200 characters, inclusive. A slash is refused because launchctl writes its
    // targets as domain/label, so "system/com.example" could name something else. The whole text
    // has to match, which is why a trailing newline fails.
    const Case cases[] = {
        {std::string(200, 'a'), true}, {std::string(201, 'a'), false}, {"com.example.agent-2_x@host", true},
        {"com.example agent", false},  {"system/com.example", false},  {"", false},
        {"com.exämple", false},        {"com.example\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivilegedRules::isPlainLabel(c.label), c.plain) << c.label;

    // The comparison ignores case, and the prefix includes the dot after "apple": "com.apple" by
    // itself is let through, "com.apple.x" isn't.
    EXPECT_EQ(PrivilegedRules::bootoutReason("COM.APPLE.something"),
              "The helper never touches Apple's own services.");
    EXPECT_EQ(PrivilegedRules::bootoutReason("com.apple.x"),
              "The helper never touches Apple's own services.");
    EXPECT_EQ(PrivilegedRules::bootoutReason("com.apple"), std::nullopt);
    EXPECT_EQ(PrivilegedRules::bootoutReason("com.example.agent"), std::nullopt);
    EXPECT_EQ(PrivilegedRules::bootoutReason("a b"),
              "That isn't a plain launchd label, so the helper won't pass it to launchctl.");
}

// The date is returned only when the entire name fits: prefix, four, two, two and six digits, then
// ".local". A missing ending, extra text in front, a short time or another character in place of a
// dot gives no date.
TEST(PrivilegedRulesSnapshots, Names) {
    EXPECT_EQ(PrivilegedRules::snapshotDate("com.apple.TimeMachine.2024-05-01-101112.local"),
              "2024-05-01-101112");
    EXPECT_EQ(PrivilegedRules::snapshotDate("com.apple.TimeMachine.2024-05-01-101112"), std::nullopt);
    EXPECT_EQ(PrivilegedRules::snapshotDate("xcom.apple.TimeMachine.2024-05-01-101112.local"), std::nullopt);
    EXPECT_EQ(PrivilegedRules::snapshotDate("com.apple.TimeMachine.2024-05-01-1011.local"), std::nullopt);
    EXPECT_EQ(PrivilegedRules::snapshotDate("com.apple.TimeMachineX2024-05-01-101112.local"), std::nullopt);
    // Tests the date alone, with the same strictness: a trailing space or a one-digit month fails.
    EXPECT_TRUE(PrivilegedRules::isSnapshotDate("2024-05-01-101112"));
    EXPECT_FALSE(PrivilegedRules::isSnapshotDate("2024-05-01-101112 "));
    EXPECT_FALSE(PrivilegedRules::isSnapshotDate("2024-5-01-101112"));
    EXPECT_FALSE(PrivilegedRules::isSnapshotDate(""));
}

// An empty result means the operation may go ahead; otherwise the text is the sentence to show.
// The second argument is the user's Trash folder.
TEST(PrivilegedRulesRefusal, ByOperation) {
    const std::string trash = "/root/.local/share/Trash/files";
    // Trashing doesn't need to know the Trash folder to be judged, but a restore without it is
    // refused, because its source couldn't be checked.
    EXPECT_EQ(PrivilegedRules::refusal(PrivilegedOperation::trash("/Library/Caches/x"), std::nullopt),
              std::nullopt);
    EXPECT_EQ(PrivilegedRules::refusal(PrivilegedOperation::trash("/etc/passwd"), trash),
              inside("the system's settings"));
    EXPECT_EQ(PrivilegedRules::refusal(PrivilegedOperation::restore(trash + "/x", "/Library/Caches/x"),
                                       std::nullopt),
              "The helper doesn't know whose Trash to look in.");
    EXPECT_EQ(
        PrivilegedRules::refusal(PrivilegedOperation::restore(trash + "/x", "/Library/Caches/x"), trash),
        std::nullopt);
    EXPECT_EQ(PrivilegedRules::refusal(PrivilegedOperation::restore("/tmp/x", "/Library/Caches/x"), trash),
              notInTrash);
    // The job to forget is a unit here: a launchd label is no longer passed on.
    const std::string notAUnit = "That isn't a plain unit name, so the helper won't pass it to systemctl.";
    EXPECT_EQ(PrivilegedRules::refusal(PrivilegedOperation::bootout("com.example.x"), trash), notAUnit);
    EXPECT_EQ(PrivilegedRules::refusal(PrivilegedOperation::bootout("acme-sync.service"), trash),
              std::nullopt);
    // "--root=/tmp.service" has a valid ending, so the ending alone can't decide: systemctl would
    // read a name with a leading dash as an option. The other names lack a supported ending or a
    // name before it, or hold a space, slash or newline.
    for (const std::string unit : {"-acme.service", "--root=/tmp.service", "acme.target", "acme", ".service",
                                   "a b.service", "acme.service/x", "acme.service\n"})
        EXPECT_EQ(PrivilegedRules::refusal(PrivilegedOperation::bootout(unit), trash), notAUnit) << unit;
    // An instance of a template, with its "@", is a plain unit name too.
    for (const std::string unit : {"acme.timer", "acme.socket", "acme.path", "getty@tty1.service"})
        EXPECT_EQ(PrivilegedRules::unitReason(unit), std::nullopt) << unit;
    // The operation takes the snapshot's full name. A bare date is refused here even though
    // isSnapshotDate accepts the same text.
    EXPECT_EQ(PrivilegedRules::refusal(PrivilegedOperation::deleteSnapshot("2024-05-01-101112"), trash),
              "That isn't one of Time Machine's local snapshots.");
    EXPECT_EQ(
        PrivilegedRules::refusal(
            PrivilegedOperation::deleteSnapshot("com.apple.TimeMachine.2024-05-01-101112.local"), trash),
        std::nullopt);
}

// Exactly one of path and reason is set, so a caller can test either to learn the outcome. The
// kind is part of the comparison: the same text as a path and as a reason makes two different
// verdicts.
TEST(PrivilegedRulesVerdict, Accessors) {
    EXPECT_EQ(Verdict::ok("/x").path(), "/x");
    EXPECT_EQ(Verdict::ok("/x").reason(), std::nullopt);
    EXPECT_EQ(Verdict::refused("no").reason(), "no");
    EXPECT_EQ(Verdict::refused("no").path(), std::nullopt);
    EXPECT_NE(Verdict::ok("no"), Verdict::refused("no"));
}
