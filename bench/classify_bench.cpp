// Rule lookup and classification over a few hundred thousand generated paths.
//
// Prints the time per lookup, the share of paths that take the expression route (non-ASCII names),
// and checks every answer against a reference that tests each active rule in order through the
// expression route alone. Exits 1 when any answer differs.
//
//   classify_bench [path count]   (default 300000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "appindex/AppIndex.h"
#include "platform/Paths.h"
#include "scan/Classifier.h"
#include "scan/Glob.h"
#include "scan/KnowledgeBase.h"
#include "scan/ScanNode.h"

using namespace ostrilan;
using Clock = std::chrono::steady_clock;

namespace {

// A home folder that does not exist, so the file tests of the rules read nothing real.
constexpr const char* benchHome = "/nonexistent/ostrilan-bench/home";

// The seed is fixed, so repeated runs of one build draw the same paths. Set home before the first
// call of next(), which puts it in front of most paths.
struct Generator {
    std::mt19937_64 random{20240611};
    std::string home;

    // Gives 0 to n - 1. n must be at least 1, because n - 1 on zero wraps round to the largest
    // size_t.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }

    // A name, now and then with an accented letter (the expression route) or an awkward character.
    std::string name(const char* base, size_t n) {
        // name("project", 400) gives "project0" to "project399", so the same name turns up many
        // times and paths share folders or repeat whole. An empty base leaves just the number.
        std::string result = std::string(base) + std::to_string(pick(n));
        // The two escaped bytes are one UTF-8 letter. The chance applies per name, so a path built
        // from three names has one in about 1 - 0.97^3, or 8.7%, of cases.
        if (chance(0.03)) result += "-caf\xC3\xA9";
        if (chance(0.002)) result += " (copy)";
        return result;
    }

    // Several random draws stand in one expression, and C++ leaves the order of operands of +
    // open, so another compiler may produce different paths from the same seed.
    std::string next() {
        static const char* appFolders[] = {"Code",   "Slack",  "Google", "com.example.editor",
                                           "Helper", "Discord"};
        static const char* webCaches[] = {"Cache", "Code Cache", "GPUCache", "Service Worker/CacheStorage",
                                          "logs"};
        static const char* build[] = {"node_modules", "target", ".build", "build",
                                      ".next",        "Pods",   ".venv",  "src"};
        static const char* dots[] = {
            ".cache/pip",      ".cache/huggingface",        ".npm/_cacache",  ".ssh",   ".bitcoin",
            ".cargo/registry", ".rustup/toolchains/stable", ".gradle/caches", ".config"};
        // Twelve equally likely values: three lead to project trees (25%), each of the other nine
        // to its own shape (about 8.3%).
        switch (pick(12)) {
        case 0:
        case 1:
        case 2: // project trees, the bulk of a developer's home
            // The optional pkg level and the optional file put the build folder at different
            // depths, both as the last component and as a parent, for example
            // dev/project12/pkg3/target/file77 or dev/project12/src.
            return home + "/dev/" + name("project", 400) + "/" + (chance(0.5) ? name("pkg", 30) + "/" : "") +
                   build[pick(std::size(build))] + (chance(0.4) ? "/" + name("file", 1000) : "");
        case 3:
            return home + "/Library/Caches/" + (chance(0.3) ? "com.apple." : "com.vendor.") +
                   name("app", 200);
        case 4:
            return home + "/Library/Application Support/" + appFolders[pick(std::size(appFolders))] + "/" +
                   (chance(0.5) ? webCaches[pick(std::size(webCaches))] : name("data", 50));
        case 5:
            return home + "/Library/Containers/" +
                   (chance(0.5) ? "com.vendor." + name("app", 100) : name("x", 20)) + "/Data/Library/Caches";
        case 6:
            return home + "/" + dots[pick(std::size(dots))] + (chance(0.5) ? "/" + name("entry", 100) : "");
        case 7:
            return home + "/Documents/" + name("folder", 300) + "/" + name("doc", 2000);
        case 8:
            return "/private/tmp/" + (chance(0.2) ? "claude-" + name("", 600) : name("tmp", 5000));
        case 9:
            return "/System/Library/AssetsV2/com_apple_MobileAsset_" + name("Asset", 40);
        case 10:
            return "/Applications/" + name("App", 300) + ".app" + (chance(0.3) ? "/Contents/Resources" : "");
        default:
            return "/usr/local/" + name("lib", 100) + "/" + name("share", 40);
        }
    }
};

// Every active rule in table order, patterns through the expression route only.
const KnowledgeRule* referenceRule(const ScanNode& node, const std::vector<const KnowledgeRule*>& active) {
    // Built once per node and shared by all the globs below, so the reference doesn't prepare the
    // path again for each pattern.
    Glob::Path path(node.path);
    for (const KnowledgeRule* rule : active) {
        bool matched = false;
        for (const Glob& glob : rule->globs) {
            if (glob.matchesExpression(path)) {
                matched = true;
                break;
            }
        }
        // A rule whose pattern matches but whose file tests fail doesn't end the search; a later
        // rule can still win. The file tests run after a pattern match only.
        if (matched && rule->passesFileTests(node)) return rule;
    }
    return nullptr;
}

// The tree of all generated paths below "/", with sizes so that list containers report.
ScanNode::Ptr buildTree(const std::vector<std::string>& paths) {
    // Each folder is indexed by its full path, so a parent is found without searching the children
    // of a node.
    auto root = ScanNode::make("/", "/", true);
    std::map<std::string, ScanNode::Ptr> folders{{"/", root}};
    std::mt19937_64 random(7);
    for (const auto& path : paths) {
        ScanNode::Ptr parent = root;
        // Starts behind the leading slash. "/usr/local/lib3" yields the prefixes "/usr",
        // "/usr/local" and "/usr/local/lib3", each the parent of the next.
        size_t from = 1;
        while (from <= path.size()) {
            size_t slash = path.find('/', from);
            // The last component ends at the end of the string; from then becomes size + 1 and the
            // loop stops.
            if (slash == std::string::npos) slash = path.size();
            std::string prefix = path.substr(0, slash);
            auto found = folders.find(prefix);
            // A prefix seen before is reused, so repeated paths and common ancestors get one node.
            // A new one is attached to its parent exactly once.
            if (found == folders.end()) {
                auto node = ScanNode::make(prefix, path.substr(from, slash - from), true);
                // Loose sizes run from 0 to 399,999,999, drawn from a generator of their own with
                // a fixed seed, so they don't disturb the path sequence.
                node->looseSize = int64_t(random() % 400'000'000);
                node->newestModified = 1.7e9;
                parent->addChild(node);
                found = folders.emplace(prefix, node).first;
            }
            parent = found->second;
            from = slash + 1;
        }
    }
    // Sizes bottom-up, children largest first, as the disk walk leaves them.
    std::vector<std::pair<ScanNode*, bool>> stack{{root.get(), false}};
    while (!stack.empty()) {
        // The pair is copied out before pop_back destroys the element it came from.
        auto [node, visited] = stack.back();
        stack.pop_back();
        if (!visited) {
            // The node goes back below its children on the stack, so its second turn comes after
            // all its descendants are done. The explicit stack replaces recursion.
            stack.push_back({node, true});
            for (auto& child : node->children)
                stack.push_back({child.get(), false});
            continue;
        }
        // The children's sizes are final here: a loose size of 10 with children of 30 and 50 gives
        // 90.
        node->size = node->looseSize;
        for (auto& child : node->children)
            node->size += child->size;
        // The stable sort keeps children of equal size in the order they were added, which keeps
        // the tree repeatable.
        std::stable_sort(node->children.begin(), node->children.end(),
                         [](const ScanNode::Ptr& a, const ScanNode::Ptr& b) { return a->size > b->size; });
    }
    return root;
}

double nanosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("HOME", benchHome, 1);
    size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300'000;
    // Text that isn't a number parses as 0 and falls back to the default too. This also keeps the
    // divisions by count below from dividing by zero.
    if (count == 0) count = 300'000;

    Generator generator;
    generator.home = Paths::home();
    std::vector<std::string> paths;
    paths.reserve(count);
    for (size_t i = 0; i < count; ++i)
        paths.push_back(generator.next());

    std::vector<ScanNode::Ptr> nodes;
    nodes.reserve(count);
    size_t expressionRoute = 0;
    for (const auto& path : paths) {
        // The node's name is what follows the last slash. Every generated path has one, so rfind
        // always succeeds.
        nodes.push_back(ScanNode::make(path, path.substr(path.rfind('/') + 1), true));
        if (!Glob::Path(path).bytes()) ++expressionRoute;
    }

    // The refresh comes before the list is taken and before the first lookup, so the reference and
    // the timed lookups start from the same active rules.
    KnowledgeBase::refreshActiveRules();
    auto active = KnowledgeBase::activeRules();

    // Warm up once, then time the lookups.
    for (size_t i = 0; i < std::min<size_t>(count, 2000); ++i)
        KnowledgeBase::rule(*nodes[i]);
    // Sized in advance, so storing the answers costs the timed loop no allocation.
    std::vector<const KnowledgeRule*> answers(count);
    auto start = Clock::now();
    for (size_t i = 0; i < count; ++i)
        answers[i] = KnowledgeBase::rule(*nodes[i]);
    double lookupNs = nanosecondsSince(start);

    // The two routes apart: ASCII paths, then the others.
    std::vector<const ScanNode*> ascii, other;
    // Both vectors have the same type, so the conditional yields the chosen vector itself and
    // push_back fills it. The pointers don't own; nodes keeps the objects alive.
    for (const auto& node : nodes)
        (Glob::Path(node->path).bytes() ? ascii : other).push_back(node.get());
    // These passes repeat lookups already made above and drop the answers; only their times are
    // used.
    start = Clock::now();
    for (const ScanNode* node : ascii)
        KnowledgeBase::rule(*node);
    double asciiNs = nanosecondsSince(start);
    start = Clock::now();
    for (const ScanNode* node : other)
        KnowledgeBase::rule(*node);
    double otherNs = nanosecondsSince(start);

    start = Clock::now();
    size_t differing = 0, matched = 0;
    for (size_t i = 0; i < count; ++i) {
        const KnowledgeRule* expected = referenceRule(*nodes[i], active);
        // Counts the answers of the timed lookup, not those of the reference.
        if (answers[i]) ++matched;
        // Rules are compared by address, which works because both sides should point at the same
        // rule objects; two nulls mean that both found no rule.
        if (expected != answers[i]) {
            // The first ten differences are printed, but all are counted.
            if (differing < 10)
                std::fprintf(stderr, "differs: %s: %s, reference %s\n", paths[i].c_str(),
                             answers[i] ? answers[i]->id.c_str() : "(none)",
                             expected ? expected->id.c_str() : "(none)");
            ++differing;
        }
    }
    double referenceNs = nanosecondsSince(start);

    std::printf("rule lookup: %zu paths, %.0f ns per lookup (regex-only reference: %.0f ns)\n", count,
                lookupNs / double(count), referenceNs / double(count));
    // A small count may leave one route without paths; its time is then printed as 0 instead of
    // dividing zero by zero.
    std::printf(
        "byte route: %zu paths, %.0f ns per lookup; expression route: %.2f%% of paths (%zu), %.0f ns per "
        "lookup\n",
        ascii.size(), ascii.empty() ? 0.0 : asciiNs / double(ascii.size()),
        100.0 * double(expressionRoute) / double(count), expressionRoute,
        other.empty() ? 0.0 : otherNs / double(other.size()));
    std::printf("a rule matched %.1f%% of paths\n", 100.0 * double(matched) / double(count));
    std::printf("results equal the regex-only reference: %s (%zu of %zu differ)\n",
                differing == 0 ? "yes" : "NO", differing, count);

    // The classifier's three steps on the tree of the same paths.
    ScanNode::Ptr root = buildTree(paths);
    // Includes the root and the intermediate folders, while repeated paths count once, so it
    // differs from the path count.
    size_t treeNodes = 0;
    root->forEach([&](ScanNode&) { ++treeNodes; });
    // A fixed list stands in for installed apps. "Code", "Slack" and "com.example.editor" also
    // occur among the generator's Application Support folders; "Google", "Helper" and "Discord"
    // have no entry.
    AppIndex index(std::vector<AppIndex::Entry>{
        {"Visual Studio Code", "com.microsoft.VSCode", "/Applications/Visual Studio Code.app", "Electron",
         "Code"},
        {"Slack", "com.tinyspeck.slackmacgap", "/Applications/Slack.app", "Slack", std::nullopt},
        {"Editor", "com.example.editor", "/Applications/Editor.app", "Editor", std::nullopt},
    });
    Classifier classifier(index);
    start = Clock::now();
    classifier.walk(*root, StorageCategory::other);
    double walkNs = nanosecondsSince(start);
    start = Clock::now();
    auto totals = Classifier::categoryTotals(*root);
    double totalsNs = nanosecondsSince(start);
    start = Clock::now();
    auto findings = classifier.findings(*root);
    double findingsNs = nanosecondsSince(start);
    // Items are added up after the clock has been read, so the count isn't part of the findings
    // time.
    size_t items = 0;
    for (const auto& finding : findings)
        items += finding.items.size();
    std::printf(
        "classifier: %zu nodes; walk %.1f ms, totals %.1f ms, findings %.1f ms (%zu findings, %zu items, "
        "%zu categories)\n",
        treeNodes, walkNs / 1e6, totalsNs / 1e6, findingsNs / 1e6, findings.size(), items, totals.size());
    return differing == 0 ? 0 : 1;
}
