/*
 * These tests pin down how a list of kept folders hides scan results. The first checks path
 * matching alone, the second runs whole findings through the filter, and the third drives the
 * saved list. That last test works on process-wide state, because it redirects XDG_CONFIG_HOME to
 * a temporary folder before touching the list and puts the variable back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/UserDefaults.h"
#include "scan/Exclusions.h"

using namespace ostrilan;

TEST(Exclusions, CoversByWholeComponents) {
    std::vector<std::string> kept{"/Users/me/Projects"};
    for (const char* covered : {"/Users/me/Projects", "/Users/me/Projects/app/build"})
        EXPECT_TRUE(Exclusions::covers(covered, kept)) << covered;
    for (const char* notCovered : {"/Users/me/ProjectsOld", "/Users/me", "/Users/me/Project"})
        EXPECT_FALSE(Exclusions::covers(notCovered, kept)) << notCovered;
    // A kept entry is compared as written. With a trailing slash it matches itself but nothing
    // below it, and "/" likewise does not cover "/tmp".
    EXPECT_TRUE(Exclusions::covers("/Users/me/Projects/", {"/Users/me/Projects/"}));
    EXPECT_FALSE(Exclusions::covers("/Users/me/Projects/app", {"/Users/me/Projects/"}));
    EXPECT_TRUE(Exclusions::covers("/", {"/"}));
    EXPECT_FALSE(Exclusions::covers("/tmp", {"/"}));
    EXPECT_FALSE(Exclusions::covers("/tmp", {}));
}

namespace {
FindingItem pathItem(const std::string& path) {
    FindingItem i;
    i.id = path;
    i.title = path;
    i.path = path;
    return i;
}
Finding findingWith(std::string id, std::vector<FindingItem> items) {
    Finding f;
    f.id = std::move(id);
    f.title = "t";
    f.items = std::move(items);
    return f;
}
} // namespace

TEST(Exclusions, Apply) {
    // This item has a command but no path, so no kept folder can cover it.
    FindingItem commandItem;
    commandItem.id = "cmd";
    commandItem.title = "cmd";
    commandItem.command = CommandSpec{"t", "/bin/x", {}, {}, false, std::nullopt};

    Finding below = findingWith("below", {pathItem("/k/a"), pathItem("/k/b")});
    Finding belowWithCommand = below;
    belowWithCommand.id = "withCommand";
    belowWithCommand.command = CommandSpec{"t", "/bin/x", {}, {}, false, std::nullopt};
    Finding mixed = findingWith("mixed", {pathItem("/k"), pathItem("/other"), commandItem});
    Finding emptyBefore = findingWith("empty", {});

    std::vector<Finding> untouched{below, emptyBefore};
    Exclusions::apply(untouched, {});
    EXPECT_EQ(untouched.size(), 2u);

    // With "/k" kept, "below" loses both items and is dropped, while its copy survives on its
    // command alone. The finding that was empty from the start goes too, though an empty kept list
    // left it in place above.
    std::vector<Finding> findings{below, belowWithCommand, mixed, emptyBefore};
    Exclusions::apply(findings, {"/k"});
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].id, "withCommand");
    EXPECT_TRUE(findings[0].items.empty());
    EXPECT_EQ(findings[1].id, "mixed");
    ASSERT_EQ(findings[1].items.size(), 2u);
    EXPECT_EQ(findings[1].items[0].path, "/other");
    EXPECT_EQ(findings[1].items[1].id, "cmd");
}

TEST(Exclusions, StoredListAddAndRemove) {
    // mkdtemp writes the chosen name into its argument, so this must be a writable array.
    char pattern[] = "/tmp/ostrilan-keep-XXXXXX";
    std::string root = mkdtemp(pattern);
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // Copied because the pointer from getenv may not survive the setenv below.
    std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    EXPECT_TRUE(Exclusions::stored().empty());
    Exclusions::remove("/never/stored");
    EXPECT_EQ(platform::UserDefaults::stringArray(Exclusions::defaultsKey), std::vector<std::string>{});
    Exclusions::add("/a");
    Exclusions::add("/b");
    // Adding "/a" again neither duplicates it nor moves it behind "/b".
    Exclusions::add("/a");
    EXPECT_EQ(Exclusions::stored(), (std::vector<std::string>{"/a", "/b"}));
    Exclusions::remove("/a");
    EXPECT_EQ(Exclusions::stored(), std::vector<std::string>{"/b"});
    platform::UserDefaults::setString(Exclusions::defaultsKey, "/not-a-list");
    EXPECT_TRUE(Exclusions::stored().empty());
    if (saved)
        setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root);
}
