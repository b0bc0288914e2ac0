/*
 * Checks how a Hugging Face cache folder is located and turned into a finding. HubTree builds by
 * hand the scan nodes for the "hf-hub" fixture: sizes and times come from those nodes, while the
 * revision counts have to come from the fixture's folders on disk, as the nodes have no children
 * of their own. The tests pass the root and a hub path to huggingFaceHub and compare the items,
 * their order and their notes. Tests that rely on the environment override both variables, so the
 * machine's own settings can't decide the result.
 */
#include <gtest/gtest.h>

#include "foundation/Fmt.h"
#include "foundation/Json.h"
#include "platform/PathDisplay.h"
#include "tools/HuggingFaceHub.h"

#include "ModelStoreTestSupport.h"

using namespace ostrilan;
using namespace ostrilan::Providers;
using namespace ostrilan::modelstoretest;

namespace {

// The scan tree the walk would build over the recorded cache, inside a root at "/".
struct HubTree {
    std::string hub = fixture("hf-hub");
    ScanNode::Ptr root = ScanNode::make("/", "/", true);
    ScanNode::Ptr hubNode;

    HubTree() {
        // Intermediate folders between "/" and the fixture are left out: find() descends by path prefix.
        hubNode = ScanNode::make(hub, "hf-hub", true);
        root->addChild(hubNode);
        // The sizes here decide the order of the finding's items, and the list test reads them by
        // index. Changing a size or the order of equal ones moves items there.
        add("models--gpt2", true, 548'000'000, 1'700'000'000);
        add(".locks", true, 4'096, 0);
        add("models--meta-llama--Llama-3.2-1B", true, 7'400'000'000, 1'720'000'000);
        // A time of 0, like the negative one on the space below, has to come out as no date: the
        // list test expects nullopt for both.
        add("datasets--squad", true, 90'000'000, 0);
        // This entry and the next must be skipped. They carry the largest size, so if either
        // slipped through it would sort to the top and shift the indexes the list test uses.
        add("models--", true, 999'999'999'999, 1);
        add("models--plain-file", false, 999'999'999'999, 1);
        add("spaces--team--demo app", true, 548'000'000, -5);
        add("version.txt", false, 4'096, 1);
    }
    void add(const std::string& name, bool isDirectory, int64_t size, double modified) {
        auto node = ScanNode::make(hub + "/" + name, name, isDirectory);
        node->size = size;
        node->newestModified = modified;
        hubNode->addChild(node);
    }
};

} // namespace

// HUGGINGFACE_HUB_CACHE wins and is used as it stands, HF_HOME comes next with "/hub" added, and
// the given home folder is the last resort. An empty variable counts as unset: "" with "/data/hf"
// gives "/data/hf/hub".
TEST(HuggingFaceHubDirectory, VariablesInOrder) {
    struct Case {
        std::optional<std::string> hubCache;
        std::optional<std::string> hfHome;
        std::string expected;
    } cases[] = {
        {std::nullopt, std::nullopt, "/home/ada/.cache/huggingface/hub"},
        {"/cache/hub", "/data/hf", "/cache/hub"},
        {"", "/data/hf", "/data/hf/hub"},
        {std::nullopt, "/data/hf", "/data/hf/hub"},
        {"", "", "/home/ada/.cache/huggingface/hub"},
    };
    for (const auto& c : cases) {
        ScopedVariable cache("HUGGINGFACE_HUB_CACHE", c.hubCache);
        ScopedVariable home("HF_HOME", c.hfHome);
        EXPECT_EQ(huggingFaceHubDirectory("/home/ada"), c.expected);
    }
}

// Items come out largest first: 7.4 GB, the two of 548 MB, then 90 MB. A title is the folder name
// without its kind prefix and with "--" turned into "/", so "models--meta-llama--Llama-3.2-1B"
// becomes "meta-llama/Llama-3.2-1B" and its single dashes stay.
TEST(HuggingFaceHub, ListsRepositoriesOfTheRecordedCache) {
    HubTree tree;
    auto finding = huggingFaceHub(tree.root, tree.hub);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->id, "huggingface-hub");
    EXPECT_EQ(finding->title, "Hugging Face models");
    EXPECT_EQ(finding->category, StorageCategory::aiModels);
    EXPECT_EQ(finding->safety, SafetyLevel::review);
    EXPECT_EQ(finding->source, "Hugging Face");
    EXPECT_FALSE(finding->command);
    EXPECT_EQ(finding->sizeOverride, std::nullopt);

    // "models--" alone, the plain file "models--plain-file", ".locks" and "version.txt" give no item.
    std::vector<std::string> titles;
    for (const auto& item : finding->items)
        titles.push_back(item.title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"meta-llama/Llama-3.2-1B", "gpt2", "team/demo app", "squad"}));

    const FindingItem& llama = finding->items[0];
    const std::string llamaPath = tree.hub + "/models--meta-llama--Llama-3.2-1B";
    EXPECT_EQ(llama.id, llamaPath);
    EXPECT_EQ(llama.path, llamaPath);
    EXPECT_EQ(llama.detail, Fmt::path(llamaPath));
    EXPECT_EQ(llama.size, 7'400'000'000);
    EXPECT_EQ(llama.modified, json::fromUnixSeconds(1'720'000'000));
    EXPECT_EQ(llama.safety, SafetyLevel::review);
    EXPECT_FALSE(llama.command);
    // Three revisions; the hidden ".DS_Store" in "snapshots" does not count.
    EXPECT_EQ(llama.notes,
              std::vector<std::string>{"3 revisions kept; the older ones are usually no longer needed."});
    EXPECT_TRUE(llama.isCleanable());

    EXPECT_TRUE(finding->items[1].notes.empty()) << "one revision: no note";
    // Equal sizes keep the tree's order: gpt2 before the space. A space has no "snapshots" folder.
    EXPECT_EQ(finding->items[2].notes, std::vector<std::string>{"Space"});
    EXPECT_EQ(finding->items[2].modified, std::nullopt);
    // When both notes apply, the one about revisions comes before the one about the kind of
    // repository.
    EXPECT_EQ(finding->items[3].notes,
              (std::vector<std::string>{"2 revisions kept; the older ones are usually no longer needed.",
                                        "Dataset"}));
    EXPECT_EQ(finding->items[3].modified, std::nullopt);
}

// There is no finding without a tree, for a path no node has, or for a hub that holds no
// repository.
TEST(HuggingFaceHub, NoTreeNoNodeNoRepositories) {
    HubTree tree;
    EXPECT_FALSE(huggingFaceHub(nullptr, tree.hub));
    EXPECT_FALSE(huggingFaceHub(tree.root, tree.hub + "/")) << "the path must match the node's exactly";
    EXPECT_FALSE(huggingFaceHub(tree.root, tree.hub + "-elsewhere"));

    // The hub node can be found in this tree, so the empty result has to come from both children
    // being turned down.
    auto bare = ScanNode::make("/", "/", true);
    auto hub = ScanNode::make(tree.hub, "hf-hub", true);
    bare->addChild(hub);
    hub->addChild(ScanNode::make(tree.hub + "/models--", "models--", true));
    hub->addChild(ScanNode::make(tree.hub + "/models--plain-file", "models--plain-file", false));
    EXPECT_FALSE(huggingFaceHub(bare, tree.hub));
}

TEST(HuggingFaceHub, DefaultFolderComesFromTheEnvironment) {
    HubTree tree;
    ScopedVariable cache("HUGGINGFACE_HUB_CACHE", std::nullopt);
    ScopedVariable home("HF_HOME", fixture(""));
    // HF_HOME + "/hub" is not the fixture's folder name, so nothing is found there.
    EXPECT_FALSE(huggingFaceHub(tree.root));
    // This is a second override of a variable that `cache` already holds. Locals are destroyed in
    // reverse order, so `direct` puts back the unset state before `cache` restores the value from
    // before the test.
    ScopedVariable direct("HUGGINGFACE_HUB_CACHE", tree.hub);
    EXPECT_TRUE(huggingFaceHub(tree.root));
}
