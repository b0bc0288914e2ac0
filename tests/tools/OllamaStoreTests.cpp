/*
 * Checks how an Ollama model store is read from disk, listed as models to remove, and searched for
 * blobs that no manifest names. Tests use a recorded fixture store directly, or a StoreCopy in a
 * temporary folder when they add or break something. The two readers differ in how much they
 * tolerate: the model list passes over a manifest it can't decode, while the orphan search then
 * reports nothing at all. Ages are counted from the fixed `now`, and added blobs get their
 * modification times relative to it.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "foundation/Fmt.h"
#include "tools/OllamaStore.h"

#include "ModelStoreTestSupport.h"

using namespace ostrilan;
using namespace ostrilan::Providers;
using namespace ostrilan::modelstoretest;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

namespace {

// A blob's file name has a dash after "sha256" where the digest in a manifest has a colon. A
// SHA-256 digest is 64 hex digits, so callers pass one hex digit and get a name of the right shape
// that is easy to tell from the others.
std::string digestName(char c) {
    return "sha256-" + std::string(64, c);
}

// A copy of a recorded store that a test may change.
struct StoreCopy {
    // `dir` must stay declared before `models`: members are initialised in declaration order, and
    // the path is built from the folder. Its destructor removes the whole copy when the test ends.
    TempDir dir;
    std::string models = dir / "models";
    // `models` doesn't exist yet at this point, so the copy creates it and puts the fixture's
    // contents straight inside, with no extra folder level.
    explicit StoreCopy(const std::string& fixtureName) {
        fs::copy(fixture(fixtureName), models, fs::copy_options::recursive);
    }
    std::string manifest(const std::string& relative) const { return models + "/manifests/" + relative; }
    std::string blob(const std::string& name) const { return models + "/blobs/" + name; }
    // The write has to come before setModified, since writing sets the modification time afresh.
    // The file gets real bytes because the orphan finding reports allocated disk space.
    void addBlob(const std::string& name, Date modified, size_t bytes = 8192) const {
        writeFile(blob(name), std::string(bytes, 'b'));
        setModified(blob(name), modified);
    }
};

// Passed wherever the current time is wanted, so an age such as 23 hours is exact however long a
// test takes.
const Date now = std::chrono::system_clock::from_time_t(1'750'000'000);

} // namespace

// An empty variable is not treated as unset here: it is returned as it is, and the home folder
// isn't used in its place. The Hugging Face lookup differs, as it treats the two alike.
TEST(OllamaModelsDirectory, EnvironmentThenHome) {
    {
        ScopedVariable unset("OLLAMA_MODELS", std::nullopt);
        EXPECT_EQ(ollamaModelsDirectory("/home/ada"), "/home/ada/.ollama/models");
    }
    {
        ScopedVariable set("OLLAMA_MODELS", "/data/ollama");
        EXPECT_EQ(ollamaModelsDirectory("/home/ada"), "/data/ollama");
        EXPECT_EQ(ollamaModelsDirectory(), "/data/ollama");
    }
    {
        ScopedVariable empty("OLLAMA_MODELS", "");
        EXPECT_EQ(ollamaModelsDirectory("/home/ada"), "");
    }
}

// Names drop the default registry and the owner "library" but keep others, as in
// "hf.co/bartowski/Qwen-GGUF:Q4_K_M". The list is sorted by `size`, largest first, and `size`
// leaves out what is counted as shared: llama3:latest has 1'885 bytes of its own and 4'000'000'120
// shared.
TEST(OllamaInstalledModels, NamesSizesAndSharedBytesFromRecordedStore) {
    auto models = installedOllamaModels(fixture("ollama-store"));
    std::vector<std::tuple<std::string, int64_t, int64_t>> got;
    for (const auto& m : models)
        got.emplace_back(m.name, m.size, m.sharedBytes);
    // llama3:8b sorts before llama3:latest, so it is the one that counts the shared 4 GB blob; the
    // three-piece manifest "tiny/latest" is not a model.
    std::vector<std::tuple<std::string, int64_t, int64_t>> expected{
        {"jmorgan/coder:q4", 7'365'961'347, 0}, {"hf.co/bartowski/Qwen-GGUF:Q4_K_M", 4'683'073'684, 0},
        {"llama3:8b", 4'000'000'610, 0},        {"example.com:5000/sub/model:tag", 1'000'100, 0},
        {"dup:latest", 2'300, 2'000},           {"llama3:latest", 1'885, 4'000'000'120},
    };
    EXPECT_EQ(got, expected);
    for (const auto& m : models)
        EXPECT_TRUE(m.modified) << m.name;
}

// The three bad manifests are cut-off JSON, one without "layers" and one whose size is text. None
// adds a model, and the six recorded ones are still found.
TEST(OllamaInstalledModels, UnreadableManifestsArePassedOver) {
    StoreCopy store("ollama-store");
    writeFile(store.manifest("registry.ollama.ai/library/broken/latest"), "{\"layers\": [");
    writeFile(store.manifest("registry.ollama.ai/library/nolayers/latest"),
              R"({"config":{"digest":"x","size":1}})");
    writeFile(store.manifest("registry.ollama.ai/library/badsize/latest"),
              R"({"layers":[{"digest":"sha256:1","size":"12"}]})");
    EXPECT_EQ(installedOllamaModels(store.models).size(), 6u);
}

// TempDir creates the parent but not "absent", so the path is sure to be missing whatever the
// machine has installed.
TEST(OllamaInstalledModels, MissingStoreGivesNothing) {
    TempDir dir;
    EXPECT_TRUE(installedOllamaModels(dir / "absent").empty());
    EXPECT_FALSE(ollamaModels(dir / "absent"));
    EXPECT_FALSE(ollamaOrphanBlobs(now, dir / "absent"));
}

// Neither call passes a folder, so the variable is the one thing that leads to the fixture.
TEST(OllamaInstalledModels, DefaultReadsOllamaModelsVariable) {
    ScopedVariable set("OLLAMA_MODELS", fixture("ollama-store"));
    EXPECT_EQ(installedOllamaModels().size(), 6u);
    ASSERT_TRUE(ollamaModels());
}

TEST(OllamaModelsFinding, ItemsOfferOllamasOwnRemove) {
    auto finding = ollamaModels(fixture("ollama-store"));
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->id, "ollama-models");
    EXPECT_EQ(finding->title, "Ollama models");
    EXPECT_EQ(finding->category, StorageCategory::aiModels);
    EXPECT_EQ(finding->safety, SafetyLevel::review);
    EXPECT_EQ(finding->source, "Ollama");
    EXPECT_FALSE(finding->command);
    EXPECT_EQ(finding->sizeOverride, std::nullopt);
    ASSERT_EQ(finding->items.size(), 6u);

    const FindingItem& coder = finding->items[0];
    EXPECT_EQ(coder.id, "ollama-jmorgan/coder:q4");
    EXPECT_EQ(coder.title, "jmorgan/coder:q4");
    EXPECT_EQ(coder.size, 7'365'961'347);
    // No path is given because a model is not a folder of its own: its blobs may belong to another
    // model too. Removal is left to "ollama rm".
    EXPECT_EQ(coder.path, std::nullopt);
    EXPECT_EQ(coder.safety, SafetyLevel::review);
    EXPECT_TRUE(coder.notes.empty());
    ASSERT_TRUE(coder.modified);
    EXPECT_EQ(coder.detail, "Downloaded " + Fmt::ago(coder.modified));
    ASSERT_TRUE(coder.command);
    EXPECT_EQ(coder.command->title, "Remove jmorgan/coder:q4 from Ollama");
    EXPECT_EQ(coder.command->executable, "ollama");
    EXPECT_EQ(coder.command->arguments, (std::vector<std::string>{"rm", "jmorgan/coder:q4"}));
    EXPECT_TRUE(coder.command->environment.empty());
    EXPECT_FALSE(coder.command->needsAdmin);
    // "ollama rm" talks to the Ollama server, so the command names what has to be running first.
    EXPECT_EQ(coder.command->requiresRunning, "Ollama");
    EXPECT_TRUE(coder.isCleanable());

    // This model comes last although it uses 4 GB of blobs, because sorting goes by its own 1'885
    // bytes. Both llama3 tags name the large blob, and the note appears on the one that doesn't
    // count it.
    const FindingItem& latest = finding->items[5];
    EXPECT_EQ(latest.title, "llama3:latest");
    EXPECT_EQ(latest.notes,
              std::vector<std::string>{"Shares " + Fmt::bytes(4'000'000'120) + " with another model"});
}

// The dash stands at the start of the model, the owner and the registry in turn. Whichever part
// comes first in the shortened name decides whether "ollama rm" would take it for an option, so
// all three need testing.
TEST(OllamaModelsFinding, NameBeginningWithDashIsNeverACommandArgument) {
    struct Case {
        const char* relative;
        const char* name;
    } cases[] = {
        {"registry.ollama.ai/library/-rf/latest", "-rf:latest"},
        {"registry.ollama.ai/--insecure/model/tag", "--insecure/model:tag"},
        {"-h/library/model/tag", "-h/model:tag"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string models = dir / "models";
        // At 700 bytes against 600, the refused model sorts first and is found at index 0.
        writeFile(models + "/manifests/" + c.relative, R"({"layers":[{"digest":"sha256:99","size":700}]})");
        writeFile(models + "/manifests/registry.ollama.ai/library/safe/latest",
                  R"({"layers":[{"digest":"sha256:98","size":600}]})");
        auto finding = ollamaModels(models);
        ASSERT_TRUE(finding);
        ASSERT_EQ(finding->items.size(), 2u);
        const FindingItem& refused = finding->items[0];
        EXPECT_EQ(refused.title, c.name);
        EXPECT_EQ(refused.command, std::nullopt) << c.name;
        ASSERT_TRUE(refused.blockedReason);
        EXPECT_FALSE(refused.isCleanable());
        EXPECT_TRUE(finding->items[1].command);
        // One blocked item doesn't stop the finding from being acted on while another item has a
        // command.
        EXPECT_TRUE(finding->isActionable());
    }
}

// The manifest folders exist but hold no file. That must give no finding, not a finding with an
// empty list.
TEST(OllamaModelsFinding, NoModelsNoFinding) {
    TempDir dir;
    fs::create_directories(dir / "models/manifests/registry.ollama.ai/library");
    EXPECT_FALSE(ollamaModels(dir / "models"));
}

// The limit is 24 hours inclusive: an age of 86'399 seconds is too young, 86'400 counts. A blob
// without a time is taken as old enough, while one dated ahead has a negative age and is left
// alone. A referenced blob is left out at a week old, and so is a name that lacks the "sha256-"
// form, such as one with a colon.
TEST(OllamaOrphans, AgeNameAndReferenceRules) {
    const std::set<std::string> referenced{digestName('a')};
    struct Case {
        const char* what;
        OllamaBlob blob;
        bool orphan;
    } cases[] = {
        {"23 hours old", {digestName('1'), 10, now - 23h}, false},
        {"one second short of a day", {digestName('2'), 10, now - 86'399s}, false},
        {"exactly a day old", {digestName('3'), 10, now - 24h}, true},
        {"a week old", {digestName('4'), 10, now - 168h}, true},
        {"no modification time", {digestName('5'), 10, std::nullopt}, true},
        {"dated in the future", {digestName('6'), 10, now + 1h}, false},
        {"referenced", {digestName('a'), 10, now - 168h}, false},
        {"not a sha256 blob", {"notablob", 10, now - 168h}, false},
        {"partial download", {"sha256:" + std::string(64, '7'), 10, now - 168h}, false},
    };
    // Each case runs alone first, so a failure points at the rule that broke.
    for (const auto& c : cases) {
        auto orphans = ollamaOrphans({c.blob}, referenced, now);
        EXPECT_EQ(orphans.size(), c.orphan ? 1u : 0u) << c.what;
    }
    std::vector<OllamaBlob> all;
    for (const auto& c : cases)
        all.push_back(c.blob);
    // With all nine together, cases 2, 3 and 4 come back in the order they went in. This function
    // doesn't sort; the finding built from it puts the largest first.
    auto orphans = ollamaOrphans(all, referenced, now);
    ASSERT_EQ(orphans.size(), 3u);
    EXPECT_EQ(orphans[0], cases[2].blob); // input order
    EXPECT_EQ(orphans[2], cases[4].blob);
}

// Of the eight entries added, just f and 0 are reported. Each of the others breaks one condition:
// in use, too new, wrongly named, or not a regular file.
TEST(OllamaOrphanBlobs, BlobsTwentyThreeAndTwentyFourHoursOld) {
    StoreCopy store("ollama-store");
    store.addBlob(digestName('a'), now - 720h);        // used by llama3
    store.addBlob(digestName('8'), now - 720h);        // used by the three-piece manifest
    store.addBlob(digestName('e'), now - 23h, 4096);   // a download still being written
    store.addBlob(digestName('f'), now - 24h, 16384);  // left behind
    store.addBlob(digestName('0'), now - 300h, 65536); // left behind, larger
    store.addBlob("notablob", now - 720h);
    fs::create_directories(store.blob(digestName('9'))); // a folder, not a blob
    // The link leads to a real orphan. If it were followed and listed, the same bytes would be
    // counted twice and there would be three items.
    fs::create_symlink(store.blob(digestName('f')), store.blob(digestName('7')));

    auto finding = ollamaOrphanBlobs(now, store.models);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->id, "ollama-orphans");
    EXPECT_EQ(finding->title, "Unused Ollama downloads");
    EXPECT_EQ(finding->category, StorageCategory::aiModels);
    EXPECT_EQ(finding->safety, SafetyLevel::safe);
    EXPECT_EQ(finding->source, "Ollama");
    EXPECT_FALSE(finding->command);
    ASSERT_EQ(finding->items.size(), 2u);

    const FindingItem& larger = finding->items[0];
    const std::string largerPath = store.blob(digestName('0'));
    EXPECT_EQ(larger.id, largerPath);
    EXPECT_EQ(larger.path, largerPath);
    // The title shows the first 12 digits after "sha256-", which keeps it short; `id` and `path`
    // hold the full name.
    EXPECT_EQ(larger.title, "Unused blob 000000000000…");
    // The size is the space allocated on disk, which depends on the file system, so it is read
    // back instead of being compared with the 65536 bytes written.
    EXPECT_EQ(larger.size, allocatedBytes(largerPath));
    EXPECT_EQ(larger.modified, now - 300h);
    EXPECT_EQ(larger.detail, "Written " + Fmt::ago(now - 300h, now));
    EXPECT_EQ(larger.safety, SafetyLevel::safe);
    EXPECT_FALSE(larger.command);
    EXPECT_TRUE(larger.isCleanable());

    EXPECT_EQ(finding->items[1].title, "Unused blob ffffffffffff…");
    EXPECT_GE(finding->items[0].size, finding->items[1].size);
}

// Blob a is old enough but named by a manifest, so it isn't listed. Once "blobs" is removed, the
// manifests still read and there is nothing to compare them with.
TEST(OllamaOrphanBlobs, NothingUnusedNoFinding) {
    StoreCopy store("ollama-store");
    store.addBlob(digestName('a'), now - 720h);
    EXPECT_FALSE(ollamaOrphanBlobs(now, store.models));
    fs::remove_all(store.models + "/blobs");
    EXPECT_FALSE(ollamaOrphanBlobs(now, store.models));
}

// With no manifest to go by, each blob would look unused. referencedOllamaBlobs therefore returns
// no value, which is different from an empty set: that would mean manifests were read and named
// nothing, and blob f would be offered for removal.
TEST(OllamaOrphanBlobs, NoManifestAtAllReportsNothing) {
    TempDir dir;
    const std::string models = dir / "models";
    writeFile(models + "/blobs/" + digestName('f'), "x");
    setModified(models + "/blobs/" + digestName('f'), now - 720h);
    EXPECT_FALSE(referencedOllamaBlobs(models));
    EXPECT_FALSE(ollamaOrphanBlobs(now, models));
    // An empty registry folder changes nothing: it takes a manifest, not just its folder, before
    // blobs can be judged.
    fs::create_directories(models + "/manifests/registry.ollama.ai");
    EXPECT_FALSE(ollamaOrphanBlobs(now, models));
}

// This store's manifests name f and 0, so the roles are the reverse of the main fixture's: there
// those two are left over and a is in use, here a is the one orphan. A reader that missed these
// manifests would list the wrong blobs or none.
TEST(OllamaOrphanBlobs, OnlyManifestsV2Readable) {
    StoreCopy store("ollama-store-v2only");
    store.addBlob(digestName('f'), now - 720h);
    store.addBlob(digestName('0'), now - 720h);
    store.addBlob(digestName('a'), now - 720h);
    auto referenced = referencedOllamaBlobs(store.models);
    ASSERT_TRUE(referenced);
    EXPECT_EQ(*referenced, (std::set<std::string>{digestName('f'), digestName('0')}));
    auto finding = ollamaOrphanBlobs(now, store.models);
    ASSERT_TRUE(finding);
    ASSERT_EQ(finding->items.size(), 1u);
    EXPECT_EQ(finding->items[0].title, "Unused blob aaaaaaaaaaaa…");
}

TEST(OllamaOrphanBlobs, FailsClosedWhenAnyManifestCannotBeDecoded) {
    // One manifest that cannot be decoded may name blobs of an installed model: none may look unused.
    const char* broken[] = {
        "{\"layers\": [",                                    // cut short
        R"({"config":{"digest":"sha256:1","size":1}})",      // no layers
        R"({"layers":[{"digest":"sha256:1","size":"12"}]})", // size of the wrong type
        R"({"layers":[{"size":12}]})",                       // digest missing
        R"({"layers":[],"config":{"digest":7,"size":1}})",   // bad config
        "[]",                                                // not an object
        "",                                                  // empty file
    };
    // Each text gets a fresh copy of the store, so a result can't come from the broken manifest of
    // an earlier round.
    for (const char* text : broken) {
        StoreCopy store("ollama-store");
        store.addBlob(digestName('f'), now - 720h);
        ASSERT_TRUE(ollamaOrphanBlobs(now, store.models))
            << "the store reports the blob while every manifest reads";
        // The broken file is added under a new model name, which leaves the six recorded manifests
        // whole. It is then the sole cause of the orphan disappearing.
        writeFile(store.manifest("registry.ollama.ai/library/other/latest"), text);
        EXPECT_FALSE(referencedOllamaBlobs(store.models)) << text;
        EXPECT_FALSE(ollamaOrphanBlobs(now, store.models)) << text;
        EXPECT_EQ(installedOllamaModels(store.models).size(), 6u) << "the readable models are still listed";
    }
}

// The recorded manifests all read here. One bad file in the second manifest folder is enough to
// withhold the whole orphan list.
TEST(OllamaOrphanBlobs, FailsClosedWhenABrokenManifestIsInManifestsV2) {
    StoreCopy store("ollama-store");
    store.addBlob(digestName('f'), now - 720h);
    writeFile(store.models + "/manifests-v2/registry.ollama.ai/library/x/latest", "not json");
    EXPECT_FALSE(ollamaOrphanBlobs(now, store.models));
}

TEST(OllamaOrphanBlobs, FailsClosedWhenManifestsCannotBeReadByTheUser) {
    // Root can read files whatever their permission bits say, so the checks run in a child that
    // has given up root. Only root can switch to that user, hence the skip.
    if (::geteuid() != 0) GTEST_SKIP() << "needs to drop to another user";
    StoreCopy store("ollama-store");
    store.addBlob(digestName('f'), now - 720h);
    // The child owns none of these files, so it depends on the "others" bits of the store and all
    // it holds. Without them the first check would fail for the wrong reason.
    fs::permissions(store.models, fs::perms::all, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(store.models))
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const std::string models = store.models;

    // Readable by everyone: the other user sees the orphan.
    EXPECT_EQ(asNobody([&] { return ollamaOrphanBlobs(now, models) ? 0 : 1; }), 0);

    // A manifest the user cannot read.
    const std::string manifest = store.manifest("registry.ollama.ai/library/llama3/latest");
    // With no permission bits the child can't open this manifest. The orphan search then gives up,
    // seen as exit code 1, while the model list merely loses one of its six entries.
    fs::permissions(manifest, fs::perms::none);
    EXPECT_EQ(asNobody([&] { return ollamaOrphanBlobs(now, models) ? 0 : 1; }), 1);
    // The count comes back as the child's exit code, which works because it stays far below the
    // 126 and 127 that asNobody uses for its own failures.
    EXPECT_EQ(asNobody([&] { return int(installedOllamaModels(models).size()); }), 5);
    // The file is made readable again before the next step. Otherwise the orphan search would
    // still fail because of it, and the folder check would prove nothing.
    fs::permissions(manifest, fs::perms::owner_read | fs::perms::others_read);

    // A folder of manifests the user cannot enter.
    const std::string folder = store.manifest("registry.ollama.ai/jmorgan");
    // A folder that can't be entered hides which manifests it holds, so it must count as a failure
    // to read and not as a folder without manifests.
    fs::permissions(folder, fs::perms::none);
    EXPECT_EQ(asNobody([&] { return ollamaOrphanBlobs(now, models) ? 0 : 1; }), 1);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
}
