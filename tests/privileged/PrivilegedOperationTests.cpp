/*
 * Checks the values exchanged with the helper: its fixed names, the JSON forms of operations and
 * outcomes, the titles, and the translation of administrator commands into operations. An
 * operation is a JSON object with one known key, its kind, whose value holds the fields.
 * PrivilegedCoding turns failures into an empty string or nullopt, whereas converting parsed JSON
 * directly throws CodingError. The two tables at the end fix which text or operation each input
 * gives.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "OstrilanPrivileged/HelperIdentity.h"
#include "OstrilanPrivileged/PrivilegedCoding.h"
#include "OstrilanPrivileged/PrivilegedOperation.h"
#include "OstrilanPrivileged/PrivilegedOutcome.h"

using namespace ostrilan;
using Json = nlohmann::json;

namespace {

// Returns the error text, or "decoded" when nothing was thrown, so a test can demand either an
// exact message or just some failure. Only CodingError is caught: the text must be valid JSON, as
// a parse error from the library would escape and fail the test.
std::string decodeError(const std::string& text) {
    try {
        Json::parse(text).get<PrivilegedOperation>();
    } catch (const CodingError& e) {
        return e.what();
    }
    return "decoded";
}

} // namespace

TEST(HelperIdentity, NamesDeriveFromTheService) {
    // STREQ compares the characters; EXPECT_EQ on C strings would compare pointers.
    EXPECT_STREQ(HelperIdentity::label, HelperIdentity::machService);
    EXPECT_EQ(std::string(HelperIdentity::plistName), std::string(HelperIdentity::machService) + ".plist");
    EXPECT_EQ(std::string(HelperIdentity::machService), std::string(OSTRILAN_BUNDLE_PREFIX) + ".helper");
    EXPECT_EQ(std::string(HelperIdentity::appBundleID), std::string(OSTRILAN_BUNDLE_PREFIX) + ".Ostrilan");
    EXPECT_EQ(std::string(HelperIdentity::socketPath),
              "/run/" + std::string(HelperIdentity::machService) + ".sock");
    EXPECT_EQ(std::string(HelperIdentity::socketUnit), std::string(HelperIdentity::machService) + ".socket");
    EXPECT_EQ(std::string(HelperIdentity::serviceUnit),
              std::string(HelperIdentity::machService) + ".service");
    // Written as plain numbers so that a change to either constant fails here and has to be made
    // on purpose.
    EXPECT_EQ(HelperIdentity::protocolVersion, 1);
    EXPECT_EQ(HelperIdentity::idleExitSeconds, 60);
}

TEST(PrivilegedOperationJson, CaseCount) {
    const std::string wrongCount = "Invalid number of keys found, expected one.";
    EXPECT_EQ(decodeError("{}"), wrongCount);
    EXPECT_EQ(decodeError(R"({"trash":{"path":"/a"},"bootout":{"label":"x"}})"), wrongCount);
    // Unknown keys aren't counted, so this object has zero cases and gives the same message as
    // "{}".
    EXPECT_EQ(decodeError(R"({"other":{"path":"/a"}})"), wrongCount);
    // For values that aren't objects only the failure is required, not its wording.
    EXPECT_NE(decodeError("[]"), "decoded");
    EXPECT_NE(decodeError("null"), "decoded");
}

TEST(PrivilegedOperationJson, ReadsOneCaseAmongOtherMembers) {
    // "note" beside the case and "extra" inside it are both skipped, so additional members don't
    // make a message unreadable.
    auto op = Json::parse(R"({"trash":{"path":"/Library/Caches/x","extra":1},"note":"hi"})")
                  .get<PrivilegedOperation>();
    EXPECT_EQ(op, PrivilegedOperation::trash("/Library/Caches/x"));
    EXPECT_NE(decodeError(R"({"trash":{}})"), "decoded");
    EXPECT_NE(decodeError(R"({"trash":{"path":5}})"), "decoded");
    EXPECT_NE(decodeError(R"({"trash":"/a"})"), "decoded");
    // A restore needs both of its paths; the one in the Trash alone is not enough.
    EXPECT_NE(decodeError(R"({"restore":{"trashedPath":"/a"}})"), "decoded");
}

TEST(PrivilegedOperationJson, RoundTripsAndWritesOnlyItsMembers) {
    const PrivilegedOperation ops[] = {
        PrivilegedOperation::trash("/Library/Caches/x"),
        PrivilegedOperation::restore("/root/.local/share/Trash/files/x", "/Library/Caches/x"),
        PrivilegedOperation::bootout("com.example.agent"),
        PrivilegedOperation::deleteSnapshot("com.apple.TimeMachine.2024-05-01-101112.local"),
    };
    for (const auto& op : ops) {
        std::string bytes = PrivilegedCoding::encode(op);
        // encode reports failure as an empty string, so this is checked before the bytes are
        // parsed.
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(PrivilegedCoding::decode<PrivilegedOperation>(bytes), op) << bytes;
        Json j = Json::parse(bytes);
        EXPECT_EQ(j.size(), 1u);
        // The only key in the object must be the name of the operation's kind, which is what
        // decoding selects the case by.
        EXPECT_EQ(j.begin().key(), toString(op.kind()));
    }
    // Slashes are written as "\/", which JSON reads back as "/". A round trip would pass with
    // either spelling, so the exact bytes are compared here.
    EXPECT_EQ(PrivilegedCoding::encode(PrivilegedOperation::trash("/Library/Caches/x")),
              R"({"trash":{"path":"\/Library\/Caches\/x"}})");
    // Needs the hash and equality of operations to work together: four different operations must
    // stay four entries.
    std::unordered_set<PrivilegedOperation> set(std::begin(ops), std::end(ops));
    EXPECT_EQ(set.size(), 4u);
    // Equality includes the kind, so the same text in two kinds of operation doesn't match.
    EXPECT_NE(PrivilegedOperation::bootout("x"), PrivilegedOperation::deleteSnapshot("x"));
}

TEST(PrivilegedCoding, FailuresGiveEmptyOrNothing) {
    // The byte 0xff can't occur in UTF-8, so the path can't be written as JSON. The result is an
    // empty string, not an exception.
    EXPECT_EQ(PrivilegedCoding::encode(PrivilegedOperation::trash("/Library/Caches/\xff")), "");
    EXPECT_EQ(PrivilegedCoding::decode<PrivilegedOperation>(""), std::nullopt);
    EXPECT_EQ(PrivilegedCoding::decode<PrivilegedOperation>("{not json"), std::nullopt);
    // The message is required, even for a success.
    EXPECT_EQ(PrivilegedCoding::decode<PrivilegedOutcome>(R"({"ok":true})"), std::nullopt);
}

TEST(PrivilegedOutcomeJson, Members) {
    Json plain = Json::parse(PrivilegedCoding::encode(PrivilegedOutcome::failure("No.")));
    // Two members only: a missing trashedPath is left out and not written as null.
    EXPECT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain["ok"], false);
    EXPECT_EQ(plain["message"], "No.");
    Json trashed =
        Json::parse(PrivilegedCoding::encode(PrivilegedOutcome{true, "Moved to the Trash.", "/t/x"}));
    EXPECT_EQ(trashed["trashedPath"], "/t/x");

    // When reading, a null trashedPath means the same as none, and the unknown "x" is ignored.
    auto read =
        PrivilegedCoding::decode<PrivilegedOutcome>(R"({"ok":true,"message":"m","trashedPath":null,"x":1})");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (PrivilegedOutcome{true, "m", std::nullopt}));
    EXPECT_EQ(PrivilegedCoding::decode<PrivilegedOutcome>(R"({"ok":"yes","message":"m"})"), std::nullopt);
    // A wrong type in the optional member makes the whole outcome unreadable; it isn't treated as
    // absent.
    EXPECT_EQ(PrivilegedCoding::decode<PrivilegedOutcome>(R"({"ok":true,"message":"m","trashedPath":3})"),
              std::nullopt);
    EXPECT_EQ(PrivilegedCoding::decode<PrivilegedOutcome>(R"({"message":"m"})"), std::nullopt);
}

TEST(PrivilegedOperationTitle, Table) {
    struct Case {
        PrivilegedOperation op;
        std::string title;
    };
    // Titles use the last path component. A closing slash is dropped first, but "/" alone stays as
    // it is. A restore is named after the place it returns to, so "x 2" in the Trash reads as
    // x.plist. A snapshot name loses "com.apple.TimeMachine." and ".local", leaving
    // 2024-05-01-101112, and a name without them is shown whole.
    const Case cases[] = {
        {PrivilegedOperation::trash("/Library/Caches/com.example.cache/"),
         "Move com.example.cache to the Trash"},
        {PrivilegedOperation::trash("/"), "Move / to the Trash"},
        {PrivilegedOperation::trash("plain"), "Move plain to the Trash"},
        {PrivilegedOperation::restore("/t/x 2", "/Library/LaunchDaemons/x.plist"), "Put back x.plist"},
        {PrivilegedOperation::bootout("example-sync.service"),
         "systemctl disable --now example-sync.service"},
        {PrivilegedOperation::deleteSnapshot("com.apple.TimeMachine.2024-05-01-101112.local"),
         "tmutil deletelocalsnapshots 2024-05-01-101112"},
        {PrivilegedOperation::deleteSnapshot("something else"), "tmutil deletelocalsnapshots something else"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.op.title(), c.title);
}

// A command becomes an operation only if the executable, the arguments, an empty environment and
// the admin flag all fit; one mismatch gives nullopt.
TEST(PrivilegedOperationAdminCommand, Table) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        std::string executable;
        std::vector<std::string> arguments;
        Env environment;
        bool admin;
        std::optional<PrivilegedOperation> expected;
    };
    // "system/com.example.agent" gives the label after the slash. Refused are com.apple labels,
    // the gui domain, a label with a space and a surplus argument. The tool may be given by its
    // bare name or its system path, but not from /usr/local/bin. A snapshot date is completed to
    // the full name, 2024-05-01-101112 becoming com.apple.TimeMachine.2024-05-01-101112.local, and
    // a date without its time part is refused.
    const Case cases[] = {
        {"/bin/launchctl",
         {"bootout", "system/com.example.agent"},
         {},
         true,
         PrivilegedOperation::bootout("com.example.agent")},
        {"launchctl",
         {"bootout", "system/com.example.agent"},
         {},
         true,
         PrivilegedOperation::bootout("com.example.agent")},
        {"/bin/launchctl", {"bootout", "system/com.apple.something"}, {}, true, std::nullopt},
        {"/bin/launchctl", {"bootout", "gui/501/com.example.agent"}, {}, true, std::nullopt},
        {"/bin/launchctl", {"bootout", "system/com.example.agent"}, {}, false, std::nullopt},
        {"/bin/launchctl", {"bootout", "system/com.example.agent"}, {{"A", "1"}}, true, std::nullopt},
        {"/bin/launchctl", {"bootout", "system/a b"}, {}, true, std::nullopt},
        {"/bin/launchctl", {"bootout", "system/com.example.agent", "x"}, {}, true, std::nullopt},
        {"/usr/local/bin/launchctl", {"bootout", "system/com.example.agent"}, {}, true, std::nullopt},
        {"/usr/bin/tmutil",
         {"deletelocalsnapshots", "2024-05-01-101112"},
         {},
         true,
         PrivilegedOperation::deleteSnapshot("com.apple.TimeMachine.2024-05-01-101112.local")},
        {"tmutil",
         {"deletelocalsnapshots", "2024-05-01-101112"},
         {},
         true,
         PrivilegedOperation::deleteSnapshot("com.apple.TimeMachine.2024-05-01-101112.local")},
        {"/usr/bin/tmutil", {"deletelocalsnapshots", "2024-05-01"}, {}, true, std::nullopt},
        {"/usr/bin/tmutil", {"thinlocalsnapshots", "2024-05-01-101112"}, {}, true, std::nullopt},
        {"/bin/rm", {"-rf", "/"}, {}, true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrivilegedOperation::fromAdminCommand(c.executable, c.arguments, c.environment, c.admin),
                  c.expected)
            << c.executable;
}
