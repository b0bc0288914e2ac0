/*
 * Guards the table that maps a tool's name to what it is and which kind of job it makes. One test
 * counts the rows, one checks keys and aliases, and one checks the subcommands that replace a
 * tool's usual text and kind. The tests read the same tools() map, so an edit to the table usually
 * needs a matching edit here.
 */
#include "memory/DeveloperToolTable.h"

#include <gtest/gtest.h>

#include <map>

using namespace ostrilan;
using CommandDescriber::tools;

TEST(DeveloperToolTable, HoldsEveryToolOnceWithItsKindAndSubcommands) {
    std::map<JobKind, int> perKind;
    size_t withCommands = 0, commandEntries = 0;
    for (const auto& [key, tool] : tools()) {
        // Only the tool's own kind is counted; the kinds of its subcommands are left out, so these
        // counts add up to the 131 rows.
        ++perKind[tool.kind];
        if (!tool.commands.empty()) ++withCommands;
        commandEntries += tool.commands.size();
    }
    EXPECT_EQ(tools().size(), 131u);
    EXPECT_EQ(withCommands, 26u);
    EXPECT_EQ(commandEntries, 39u);
    // Comparing whole maps also catches a kind that appears in the table but is not listed here. A
    // new tool changes both its kind's number and the total above.
    const std::map<JobKind, int> expected{
        {JobKind::devServer, 37}, {JobKind::watcher, 1},        {JobKind::buildDaemon, 7},
        {JobKind::buildTool, 32}, {JobKind::languageServer, 9}, {JobKind::database, 17},
        {JobKind::localAI, 5},    {JobKind::agent, 11},         {JobKind::virtualMachine, 5},
        {JobKind::script, 3},     {JobKind::program, 4},
    };
    EXPECT_EQ(perKind, expected);
}

TEST(DeveloperToolTable, KeysAreCaseSensitiveAndAliasesShareTheirRow) {
    // Lookups don't fold case, which is why a program called "Vite" is described as an unknown
    // program.
    EXPECT_FALSE(tools().contains("Vite"));
    // A key may contain a space: the flag is part of the name, since it is "-S" that makes php a
    // web server.
    EXPECT_TRUE(tools().contains("php -S"));
    EXPECT_TRUE(tools().contains("mlx_lm.server"));
    const std::vector<std::vector<const char*>> alike = {
        {"nuxt", "nuxi"},
        {"postgres", "postmaster"},
        {"GradleWrapperMain", "GradleMain"},
        {"tsserver", "typescript-language-server", "vtsls"},
        {"clickhouse", "clickhouse-server"},
        {"serve", "http-server"},
        {"vfkit", "krunkit"},
    };
    // Each alias is compared with the first name of its group, so editing one row without the
    // others fails and names the odd key.
    for (const auto& group : alike)
        for (const char* key : group)
            EXPECT_EQ(tools().at(key), tools().at(group.front())) << key;
    EXPECT_EQ(tools().at("tsserver").what, "TypeScript language server");
    EXPECT_EQ(tools().at("serve").what, "Static web server");
    EXPECT_EQ(tools().at("vfkit").what, "Virtual machine");
}

TEST(DeveloperToolTable, SubcommandWordsChangeWhatAToolIsDoing) {
    struct Case {
        const char* key;
        const char* word;
        const char* what;
        JobKind kind;
    };
    // A subcommand can change the kind as well as the text: vitest becomes a build tool with
    // "run", and "turbo daemon" a build daemon. Short forms such as "s" for "server" need entries
    // of their own.
    const Case cases[] = {
        {"rails", "server", "Rails server", JobKind::devServer},
        {"rails", "s", "Rails server", JobKind::devServer},
        {"hugo", "server", "Hugo dev server", JobKind::devServer},
        {"hugo", "serve", "Hugo dev server", JobKind::devServer},
        {"vitest", "run", "Vitest run", JobKind::buildTool},
        {"react-scripts", "test", "React tests", JobKind::watcher},
        {"cargo", "run", "Rust program (cargo run)", JobKind::script},
        {"turbo", "daemon", "Turborepo daemon", JobKind::buildDaemon},
        {"manage.py", "runserver", "Django dev server", JobKind::devServer},
    };
    for (const auto& c : cases) {
        // at() throws on a missing key, so a removed tool or subcommand fails the test instead of
        // comparing against an empty entry.
        const auto& command = tools().at(c.key).commands.at(c.word);
        EXPECT_EQ(command.what, c.what) << c.key << " " << c.word;
        EXPECT_EQ(command.kind, c.kind) << c.key << " " << c.word;
    }
}
