/*
 * Checks the binary format of a saved scan from three sides: the exact bytes the codec writes,
 * what it reads back, and what it refuses. An independent byte writer assembles well-formed and
 * damaged files by hand, so an error shared by the codec's writer and reader still shows.
 * Hand-built files go through a decode wrapper that watches memory use with the replaced global
 * operator new. Test trees are built as linked nodes, wrapped in an outcome, then encoded or saved
 * and compared node by node. Damage of any kind has to give an empty result, while an unknown rule
 * or category is tolerated.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/AtomicFile.h"
#include "scan/KnowledgeRule.h"
#include "scan/ScanCache.h"
#include "scan/ScanOutcome.h"

using namespace ostrilan;
namespace fs = std::filesystem;

// Allocation watch: the decoder must never trust a length field beyond the bytes that remain, so the
// largest single allocation while it reads a hostile file stays in proportion to the file.
namespace {
// Per thread, so allocations on another thread neither raise the figures nor race with them. The
// operator below reads these on each allocation in the test binary, and they count nothing until
// watching is set.
thread_local bool watching = false;
thread_local size_t largestAllocation = 0;
thread_local size_t allocatedInAll = 0;
} // namespace

// Replaces the global operator for the whole binary, so memory taken inside the standard library
// and the JSON code is seen too. The default array form forwards here, so ordinary arrays count as
// well. Nothing in here may allocate through new, or it would call itself.
void* operator new(size_t size) {
    if (watching && size > largestAllocation) largestAllocation = size;
    if (watching) allocatedInAll += size;
    // A request for 0 bytes must still give a distinct non-null pointer, which malloc(0) does not
    // promise, hence the 1.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both deletes have to be replaced along with new: the memory comes from malloc and must go back
// through free. The sized form below has no use for its size.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

// A tiny rule set stands in for the built-in table.
KnowledgeRule makeRule(std::string id) {
    // Only the id varies, because the saved file identifies a rule by position and id. The texts
    // are fixed filler.
    return KnowledgeRule(std::move(id), {}, "{name}", "Rebuilt when needed.", StorageCategory::caches,
                         SafetyLevel::safe, RuleAction::trash());
}
// Nodes and catalogues point at these objects and the tests compare rules by address, so they live
// as long as the program and are never copied into a list.
const KnowledgeRule alpha = makeRule("alpha"), beta = makeRule("beta"), gamma_ = makeRule("gamma"),
                    delta = makeRule("delta");
// Positions matter here: alpha is 0, beta 1 and gamma 2, the numbers expected in front of the
// colon in rule entries. The delta rule is left out on purpose and plays the rule the catalogue
// doesn't know.
const ScanCache::RuleList& standardCatalog() {
    static const ScanCache::RuleList rules{&alpha, &beta, &gamma_};
    return rules;
}

// Decodes with the allocation watch on and checks the bound.
std::shared_ptr<ScanOutcome> watchedDecode(std::string_view bytes,
                                           const ScanCache::RuleList& catalog = standardCatalog()) {
    // Only the largest single allocation starts afresh here. The running total keeps growing over
    // calls, so a test that checks it must set it to 0 itself.
    largestAllocation = 0;
    watching = true;
    auto outcome = ScanCache::decode(bytes, catalog);
    // Watching ends before the check, so the memory the test framework uses for its messages isn't
    // charged to the decoder.
    watching = false;
    // Eight bytes of memory per byte of file, plus 4096 so that tiny files have room for fixed
    // costs: a file of 100 bytes allows 4896. The check doesn't stop the test, so the outcome is
    // still returned.
    EXPECT_LE(largestAllocation, 8 * bytes.size() + 4096) << "for a file of " << bytes.size() << " bytes";
    return outcome;
}

// An independent writer of the format, for files the codec itself would never write.
struct Bytes {
    // Each writer appends here and returns the object itself, so the fields of a record can be
    // chained in file order.
    std::string data;
    Bytes& raw(std::string_view s) {
        data.append(s);
        return *this;
    }
    Bytes& byte(uint8_t b) {
        data.push_back(char(b));
        return *this;
    }
    // Seven bits per byte, lowest first, with the top bit set while more follow. 150 is 1 * 128 +
    // 22, so it becomes 96 01, and a full 64-bit value takes ten bytes. Zero still writes one
    // byte.
    Bytes& varint(uint64_t v) {
        while (v >= 0x80) {
            byte(uint8_t(v) | 0x80);
            v >>= 7;
        }
        return byte(uint8_t(v));
    }
    // Folds the sign into the lowest bit so that small negatives stay short: 0, -1, 1, -2 become
    // 0, 1, 2, 3. The right shift gives all ones for a negative value, which flips the doubled
    // bits. Shifting the unsigned form avoids overflow at INT64_MIN.
    Bytes& zigzag(int64_t v) { return varint((uint64_t(v) << 1) ^ uint64_t(v >> 63)); }
    Bytes& dbl(double d) {
        // Takes the bit pattern and writes it lowest byte first by shifting, so the result doesn't
        // depend on the byte order of the machine.
        uint64_t bits = std::bit_cast<uint64_t>(d);
        for (int i = 0; i < 8; ++i)
            byte(uint8_t(bits >> (8 * i)));
        return *this;
    }
    Bytes& str(std::string_view s) {
        // The length counts bytes, not characters, and no terminator follows, so a string may hold
        // zero bytes or broken UTF-8.
        varint(s.size());
        return raw(s);
    }
};

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a plain char of 0x80 or more may be negative and would then index outside
    // the digits.
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Category names in the order of allCases, after their count. A node record stores an index into
// this table, so the order here decides what the index means.
std::string categoryTable() {
    Bytes b;
    b.varint(15);
    for (auto c : StorageCategories::allCases)
        b.str(toString(c));
    return b.data;
}

ScanCache::Summary minimalSummary() {
    ScanCache::Summary s;
    // The quarter second has an exact binary form, so the value isn't rounded before it is
    // written.
    s.date = json::fromReferenceSeconds(760'000'000.25);
    s.duration = 12.5;
    return s;
}

std::string header(const std::string& summaryJSON = Json(minimalSummary()).dump()) {
    Bytes b;
    // Eight magic bytes and four version bytes, then the summary as a length and its JSON. The
    // version needs its explicit length of 4, since a view made from the bare literal would end at
    // the first zero byte.
    b.raw("OSTRSCAN").raw(std::string_view("\x01\x00\x00\x00", 4)).str(summaryJSON);
    return b.data;
}

// A node record; `path` is written when given (flag bit 6 must say so).
struct Record {
    uint8_t flags = 0x01;
    std::string name = "d";
    std::optional<std::string> path;
    int64_t size = 0, fileCount = 0, looseSize = 0, looseCount = 0;
    double newest = 0;
    int64_t unreadableCount = 0;
    // The index the encoder writes for a node whose category was left alone, as RootRecordBytes
    // confirms.
    uint64_t category = 13;
    std::optional<uint64_t> rule;
    std::optional<std::string> owner;
    // Only a count. The child records follow right after this one, each with its own descendants
    // before the next sibling, and nothing marks where a folder ends.
    uint64_t children = 0;

    // The order is the format: optional fields sit at fixed places between the others, so moving
    // one line shifts everything a reader finds after it.
    std::string bytes() const {
        Bytes b;
        b.byte(flags).str(name);
        if (path) b.str(*path);
        b.zigzag(size)
            .zigzag(fileCount)
            .zigzag(looseSize)
            .zigzag(looseCount)
            .dbl(newest)
            .zigzag(unreadableCount);
        b.varint(category);
        if (rule) b.varint(*rule);
        if (owner) b.str(*owner);
        b.varint(children);
        return b.data;
    }
};

Record rootRecord(uint64_t children = 0) {
    Record r;
    // 0x41 is bit 0 for a folder plus bit 6 for a stored path. The root needs its path because it
    // has no parent to derive one from.
    r.flags = 0x41;
    r.name = "Data";
    r.path = "/";
    r.children = children;
    return r;
}

// The count, then one string per rule in the form "position:id". A node refers to an entry by its
// place in this list, not by the position inside the text.
std::string ruleTable(const std::vector<std::string>& entries) {
    Bytes b;
    b.varint(entries.size());
    for (const auto& e : entries)
        b.str(e);
    return b.data;
}

// A chain of `levels` folders, root at level 0.
std::string chainTree(int levels) {
    // Built in a loop so that even 200,000 levels cost no stack here. Every level but the last
    // claims one child: with 3 levels the counts are 1, 1, 0, and with 1 level the root claims
    // none.
    std::string tree = categoryTable() + ruleTable({});
    tree += rootRecord(levels > 1 ? 1 : 0).bytes();
    for (int level = 1; level < levels; ++level) {
        Record r;
        r.children = level + 1 < levels ? 1 : 0;
        tree += r.bytes();
    }
    return tree;
}

ScanNode::Ptr childNamed(const ScanNode::Ptr& parent, const std::string& name, bool isDirectory = true) {
    // A parent at "/" already ends in the slash, so it is handled apart to avoid "//name". The
    // path comes from the parent's path at this moment: a parent moved earlier passes its new path
    // on, one moved later doesn't.
    auto node =
        ScanNode::make(parent->path == "/" ? "/" + name : parent->path + "/" + name, name, isDirectory);
    parent->addChild(node);
    return node;
}

// Only the root is returned. The rest of the chain is kept alive through the children lists.
ScanNode::Ptr chainNodes(int levels) {
    auto root = ScanNode::make("/", "Data", true);
    auto node = root;
    for (int level = 1; level < levels; ++level)
        node = childNamed(node, "d");
    return root;
}

class TempFolder {
  public:
    TempFolder() {
        // mkdtemp replaces the six X in place and makes the folder, so it needs a writable string.
        // On failure the path stays empty, which a test can check.
        std::string pattern = (fs::temp_directory_path() / "ostrilan-savedscan-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code form is used because a destructor must not throw while a failed test
        // unwinds.
        fs::remove_all(path, ignored);
    }
    std::string path;
};

// One finding with one item whose texts are all plain UTF-8. The tests rely on that: its path has
// to be written as an ordinary JSON string, and its category is swapped for an unknown name to
// make a damaged summary.
Finding sampleFinding() {
    Finding f;
    f.id = "xcode-deriveddata";
    f.title = "Xcode build data";
    f.explanation = "Rebuilt on the next build.";
    f.category = StorageCategory::developer;
    f.safety = SafetyLevel::safe;
    FindingItem item;
    item.id = "item-1";
    item.title = "MyApp-abc";
    item.path = "/Users/me/Library/Developer/Xcode/DerivedData/MyApp-abc";
    item.size = 123'456'789;
    item.safety = SafetyLevel::safe;
    f.items.push_back(item);
    return f;
}

// A tree with every kind of field and awkward names, built from a seed.
ScanNode::Ptr generatedTree(uint32_t seed, int nodes, const ScanCache::RuleList& rules) {
    // The standard fixes the sequence of this generator, and the remainder below is used instead
    // of a library distribution, whose results may differ between implementations. A failing seed
    // can therefore be repeated.
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    const std::vector<std::string> names{
        "Library", "Caches", "with space", "new\nline", "-leading-dash", std::string("bad\xff\xfe utf8"),
        "ünïcødé", "a:b",    "",           "x.app"};
    auto root = ScanNode::make("/", "Macintosh HD", true);
    std::vector<ScanNode::Ptr> folders{root};
    for (int i = 0; i < nodes; ++i) {
        // The parent is drawn from the folders made so far, so no node lands under a file and each
        // folder sits in the list after its parent. The roll-up at the end depends on that order.
        auto parent = folders[size_t(pick(int(folders.size())))];
        bool isDirectory = pick(4) != 0;
        // The running number keeps names unique, so no two siblings share a path. It also means
        // the empty name becomes just digits.
        std::string name = names[size_t(pick(int(names.size())))] + std::to_string(i);
        auto node = childNamed(parent, name, isDirectory);
        if (pick(10) == 0) node->path = "/elsewhere/" + name; // not derivable from its parent
        // A file's size wide in range; a folder's is its loose part and its children's (rolled up below).
        node->size = isDirectory ? 0 : int64_t(rng()) * int64_t(rng() % 4096 + 1);
        // File counts may be anything, even the largest value, since the reader holds only sizes
        // to their sums. File sizes stay below 2^44, so 2000 of them add up to less than 2^55 and
        // the roll-up can't overflow.
        node->fileCount = pick(5) == 0 ? INT64_MAX : pick(100000);
        node->looseSize = isDirectory && pick(3) != 0 ? int64_t(rng()) : 0;
        // Runs from -10 to 989, so negative values pass through the signed encoding as well.
        node->looseCount = pick(1000) - 10;
        // Zero or a whole number with or without a half: each is exact in a double, so the
        // comparison can be made bit by bit.
        node->newestModified = pick(4) == 0 ? 0.0 : double(rng()) + (pick(2) ? 0.5 : 0.0);
        node->unreadable = pick(8) == 0;
        node->unreadableCount = pick(5);
        node->category = StorageCategories::allCases[size_t(pick(15))];
        // The test for an empty list comes first because pick(0) would divide by zero.
        if (!rules.empty() && pick(2) == 0) node->rule = rules[size_t(pick(int(rules.size())))];
        if (pick(3) == 0) node->ownerName = names[size_t(pick(int(names.size())))];
        // Three states are covered: installed, not installed, and unset when the default case
        // leaves the field alone.
        switch (pick(3)) {
        case 0:
            node->ownerInstalled = true;
            break;
        case 1:
            node->ownerInstalled = false;
            break;
        default:
            break;
        }
        if (isDirectory) folders.push_back(node);
    }
    // Children come after their parents in `folders`, so from the back every folder's children are done.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        ScanNode& folder = **it;
        // Begins with the loose part and adds the finished children, so a folder with 10 loose and
        // children of 5 and 2 gets 17. The reader refuses a folder smaller than these parts.
        folder.size = folder.looseSize;
        for (const auto& c : folder.children)
            folder.size += c->size;
    }
    return root;
}

// Every field of the volume gets a value of its own, so a round trip that drops or swaps one is
// noticed. The unreadable nodes must belong to the tree under root, because the file stores only
// their paths and finds them again by lookup.
std::shared_ptr<ScanOutcome> outcomeOf(ScanNode::Ptr root, std::vector<ScanNode::Ptr> unreadable = {}) {
    VolumeInfo volume;
    volume.containerTotal = 994'662'584'320;
    volume.containerFree = 400'000'000'000;
    volume.dataUsed = 500'000'000'000;
    volume.volumes = {{"Macintosh HD", {"System"}, 11'000'000'000, "disk3s1"},
                      {"Data", {"Data"}, 500'000'000'000, "disk3s5"}};
    volume.availableForImportantUse = 420'000'000'000;
    ScanOutcome::Totals totals{{StorageCategory::developer, 123'456'789},
                               {StorageCategory::macOS, 11'000'000'000}};
    return std::make_shared<ScanOutcome>(std::move(root), std::vector<Finding>{sampleFinding()}, totals,
                                         volume, json::fromReferenceSeconds(760'000'000.25), 42.75,
                                         std::move(unreadable), 77'000);
}

void expectSameTree(const ScanNode::Ptr& original, const ScanNode::Ptr& loaded) {
    // Pairs wait in an explicit list instead of a recursion, so a deep tree can't exhaust the
    // stack. The raw pointers are good only while the caller holds both roots.
    std::vector<std::pair<ScanNode*, ScanNode*>> pending{{original.get(), loaded.get()}};
    while (!pending.empty()) {
        auto [a, b] = pending.back();
        pending.pop_back();
        SCOPED_TRACE(a->path);
        EXPECT_EQ(a->path, b->path);
        EXPECT_EQ(a->name, b->name);
        EXPECT_EQ(a->isDirectory, b->isDirectory);
        EXPECT_EQ(a->size, b->size);
        EXPECT_EQ(a->fileCount, b->fileCount);
        EXPECT_EQ(a->looseSize, b->looseSize);
        EXPECT_EQ(a->looseCount, b->looseCount);
        // Compares the bits, so that 0.0 and -0.0 would count as different and a NaN would equal
        // itself.
        EXPECT_EQ(std::bit_cast<uint64_t>(a->newestModified), std::bit_cast<uint64_t>(b->newestModified));
        EXPECT_EQ(a->unreadable, b->unreadable);
        EXPECT_EQ(a->unreadableCount, b->unreadableCount);
        EXPECT_EQ(a->category, b->category);
        // Compares addresses: the loaded node must point at the very rule object in the catalogue,
        // not at an equal one.
        EXPECT_EQ(a->rule, b->rule);
        EXPECT_EQ(a->ownerName, b->ownerName);
        EXPECT_EQ(a->ownerInstalled, b->ownerInstalled);
        // A loaded node has an identity of its own and must not repeat that of the node it was
        // saved from.
        EXPECT_NE(a->id, b->id);
        // Must end the function on a mismatch, or the loop would index past the shorter list.
        ASSERT_EQ(a->children.size(), b->children.size());
        for (size_t i = 0; i < a->children.size(); ++i) {
            EXPECT_EQ(b->children[i]->parentNode().get(), b);
            pending.push_back({a->children[i].get(), b->children[i].get()});
        }
    }
}

std::string encodeOutcome(const ScanOutcome& outcome,
                          const ScanCache::RuleList& catalog = standardCatalog()) {
    // The tree is passed beside the summary because the summary becomes the JSON part and the
    // nodes the binary part.
    return ScanCache::encode(ScanCache::summary(outcome), *outcome.root, catalog);
}

// A small valid file that uses every optional field.
std::string sampleFile() {
    auto root = ScanNode::make("/", "Data", true);
    root->size = 2'000'000;
    auto users = childNamed(root, "Users");
    users->rule = &beta;
    users->ownerName = "Finder";
    users->ownerInstalled = true;
    auto movie = childNamed(users, "movie.mov", false);
    movie->size = 30'000'000;
    movie->newestModified = 1'700'000'000;
    movie->rule = &alpha;
    auto odd = childNamed(root, "odd");
    // This path can't be built from the parent's path and the name, so the record has to store it
    // and set bit 6.
    odd->path = "/somewhere/else";
    odd->unreadable = true;
    odd->unreadableCount = 1;
    odd->ownerInstalled = false;
    // A folder's size is its loose part and its children's, as the reader requires.
    users->size = movie->size;
    // The loose part has to be taken before the next line adds to the size: root ends with
    // 2,000,000 loose and 32,000,000 in all, the rest being the movie under Users.
    root->looseSize = root->size;
    root->size += users->size;
    return encodeOutcome(*outcomeOf(root, {odd}));
}

} // namespace

TEST(SavedScanFormat, RootRecordBytes) {
    auto root = ScanNode::make("/", "Data", true);
    root->size = 2'000'000;
    root->fileCount = 10;
    root->looseSize = 2'000'000;
    root->looseCount = 10;
    auto outcome =
        std::make_shared<ScanOutcome>(root, std::vector<Finding>{}, ScanOutcome::Totals{}, VolumeInfo{},
                                      json::fromReferenceSeconds(0), 0.0, std::vector<ScanNode::Ptr>{}, 0);
    std::string file = encodeOutcome(*outcome);

    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(hex(file.substr(0, 12)), "4F 53 54 52 53 43 41 4E 01 00 00 00");
    // The summary: a varint length, then that much JSON.
    size_t offset = 12, length = 0;
    // Reads the length by hand instead of using the codec. Each byte adds seven bits at the next
    // higher place, and at() throws if the length runs past the end of the file.
    for (int shift = 0;; shift += 7) {
        uint8_t b = uint8_t(file.at(offset++));
        length |= size_t(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
    }
    Json summary = Json::parse(file.substr(offset, length));
    EXPECT_EQ(summary, Json(ScanCache::summary(*outcome)));
    // The seven keys are those that SummaryThatDoesNotDecode removes one at a time.
    EXPECT_EQ(summary.size(), 7u);

    std::string tree = file.substr(offset + length);
    // Flags 41, then "Data" and "/" with their lengths. 2,000,000 doubles to 4,000,000, which is
    // 80 92 F4 01, and 10 doubles to 20, which is 14. Nine zero bytes hold the eight of the date
    // and the unreadable count, 0D is the category and the last 00 says no children.
    std::string expectedRecord =
        "41 04 44 61 74 61 01 2F 80 92 F4 01 14 80 92 F4 01 14 00 00 00 00 00 00 00 00 00 0D 00";
    // The lone zero byte is the count of an empty rule table. The comparison covers everything
    // after the summary, so a stray byte at the end fails too.
    EXPECT_EQ(hex(tree), hex(categoryTable() + std::string(1, '\0')) + " " + expectedRecord);
    EXPECT_EQ(hex(categoryTable().substr(0, 7)), "0F 04 61 70 70 73 09"); // 15, "apps", then "userFiles"
}

TEST(SavedScanFormat, VarintsAndZigzag) {
    struct Case {
        int64_t value;
        const char* bytes;
    };
    for (Case c : {Case{0, "00"}, Case{-1, "01"}, Case{1, "02"}, Case{-2, "03"}, Case{63, "7E"},
                   Case{64, "80 01"}, Case{150, "AC 02"}, Case{INT64_MAX, "FE FF FF FF FF FF FF FF FF 01"},
                   Case{INT64_MIN, "FF FF FF FF FF FF FF FF FF 01"}}) {
        SCOPED_TRACE(c.value);
        auto root = ScanNode::make("/", "R", true);
        root->size = c.value;
        // Kept equal to the size so that the sums hold and only the sign decides whether the file
        // loads.
        root->looseSize = c.value; // a folder of its loose part alone
        std::string file = encodeOutcome(*outcomeOf(root));
        std::string prefix = categoryTable() + ruleTable({}) + "\x41\x01R\x01/";
        // Searches from the end because the tree comes last. The prefix stops right before the
        // size field, so the bytes after it are the value under test.
        size_t at = file.rfind(prefix);
        ASSERT_NE(at, std::string::npos);
        std::string expected = c.bytes;
        // Two digits and a space per byte, less the last space: "80 01" has 5 characters, and (5 +
        // 1) / 3 gives 2 bytes.
        size_t width = (expected.size() + 1) / 3;
        EXPECT_EQ(hex(file.substr(at + prefix.size(), width)), expected);
        auto loaded = watchedDecode(file);
        // A size below 0 is written as it is but read as damage.
        ASSERT_EQ(bool(loaded), c.value >= 0);
        if (loaded) {
            EXPECT_EQ(loaded->root->size, c.value);
        }
    }
}

TEST(SavedScanFormat, VarintReadingLimits) {
    // A root whose file count is given raw (its size and loose size 0).
    auto fileWithSize = [](std::string sizeBytes) {
        std::string tree = categoryTable() + ruleTable({});
        // The explicit length 9 keeps the final zero byte, which is the size. The literal is split
        // after \x04 because the D of "Data" is a hex digit and would be read as part of the
        // escape.
        tree += std::string("\x41\x04"
                            "Data\x01/\x00",
                            9) +
                sizeBytes;
        tree += std::string("\x00\x00", 2) + std::string(8, '\0') + std::string("\x00\x0D\x00", 3);
        return header() + tree;
    };
    // Of a tenth byte only the lowest bit counts (as bit 63).
    auto tenth = watchedDecode(fileWithSize(std::string(9, '\xFF') + "\x7F"));
    ASSERT_TRUE(tenth);
    // Nine bytes of FF give 63 one bits and the tenth adds bit 63. The value is then 2^64 - 1,
    // which unfolds to INT64_MIN.
    EXPECT_EQ(tenth->root->fileCount, INT64_MIN);
    // A longer encoding than needed still reads.
    auto padded = watchedDecode(fileWithSize(std::string("\x84\x80\x00", 3)));
    ASSERT_TRUE(padded);
    // 84 80 00 carries the bits of 4 and two empty groups, and 4 unfolds to 2.
    EXPECT_EQ(padded->root->fileCount, 2);
    // A tenth byte that says more follow is refused.
    EXPECT_FALSE(watchedDecode(fileWithSize(std::string(9, '\xFF') + "\x81\x00")));
    EXPECT_FALSE(watchedDecode(fileWithSize(std::string(12, '\x80') + "\x01")));
}

TEST(SavedScanFormat, RuleTableListsRulesInFirstUse) {
    auto root = ScanNode::make("/", "Data", true);
    auto a = childNamed(root, "a");
    a->rule = &gamma_;
    auto aa = childNamed(a, "aa");
    aa->rule = &alpha;
    auto b = childNamed(root, "b");
    b->rule = &gamma_;
    auto c = childNamed(root, "c");
    c->rule = &delta; // not in the table
    // Has the same id as the shared rule but another address, and has to outlive the encoding
    // since a node points at it.
    KnowledgeRule alphaTwin = makeRule("alpha");
    auto d = childNamed(root, "d");
    d->rule = &alphaTwin; // another rule object with a listed id shares its entry
    std::string file = encodeOutcome(*outcomeOf(root));
    // The order gamma, alpha, delta shows that a folder's descendants are visited before its next
    // sibling: level by level, delta would come before alpha. The second use of gamma adds no
    // entry, and a rule outside the catalogue gets position -1.
    std::string expected = categoryTable() + ruleTable({"2:gamma", "0:alpha", "-1:delta"});
    EXPECT_NE(file.find(expected), std::string::npos);

    auto loaded = watchedDecode(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->root->find("/a")->rule, &gamma_);
    EXPECT_EQ(loaded->root->find("/a/aa")->rule, &alpha);
    // The entry still takes its place in the table, so other indices don't shift, but with no such
    // id in the catalogue the node ends up without a rule.
    EXPECT_EQ(loaded->root->find("/c")->rule, nullptr);
    EXPECT_EQ(loaded->root->find("/d")->rule, &alpha);
}

// The position is only a hint: if it is out of range, not a number or names a rule with another
// id, the id decides. An id that isn't in the catalogue costs the node its rule, while an entry
// without an id part makes the whole file unreadable. Extra colons in front are passed over, as
// "::1:beta" shows.
TEST(SavedScanFormat, RuleEntriesReadByPositionThenID) {
    struct Case {
        const char* entry;
        const KnowledgeRule* rule; // expected; nullptr for none
        bool loads = true;
    };
    std::vector<Case> cases{
        {"1:beta", &beta},        {"0:beta", &beta}, // the rule moved: the id finds it
        {"17:beta", &beta},       {"-1:beta", &beta},       {"+1:beta", &beta},
        {"::1:beta", &beta},      {"one:beta", &beta},      {"99999999999999999999:beta", &beta},
        {"1:gone", nullptr},      {"1:beta:more", nullptr}, // the id is everything after the first colon
        {"beta", nullptr, false}, {"1:", nullptr, false},   {":", nullptr, false},
        {"", nullptr, false},     {":::", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Record root = rootRecord();
        // Bit 5 announces the rule index in the record. Without it the reader would take that byte
        // for the child count.
        root.flags |= 0x20;
        root.rule = 0;
        auto loaded = watchedDecode(header() + categoryTable() + ruleTable({c.entry}) + root.bytes());
        ASSERT_EQ(bool(loaded), c.loads);
        if (loaded) {
            EXPECT_EQ(loaded->root->rule, c.rule);
        }
    }
    // A rule index outside the table.
    Record root = rootRecord();
    root.flags |= 0x20;
    root.rule = 1;
    // With one entry only index 0 exists, so index 1 is damage rather than an unknown rule.
    EXPECT_FALSE(watchedDecode(header() + categoryTable() + ruleTable({"1:beta"}) + root.bytes()));
}

TEST(SavedScanFormat, MovedAndRemovedRules) {
    // Saved when "beta" was at position 17; it has since moved to 20 and another rule took 17.
    std::deque<KnowledgeRule> filler;
    ScanCache::RuleList before, after;
    for (int i = 0; i < 25; ++i)
        filler.push_back(makeRule("filler-" + std::to_string(i)));
    // In this list position 17 is beta, in the later one it is filler-17. A reader that went by
    // position alone would silently give the node the wrong rule.
    for (int i = 0; i < 25; ++i)
        before.push_back(i == 17 ? &beta : &filler[size_t(i)]);
    for (int i = 0; i < 25; ++i)
        after.push_back(i == 20 ? &beta : &filler[size_t(i)]);
    // Saved with a valid position, but absent from the later list, as a rule removed since would
    // be.
    before.push_back(&delta);

    auto root = ScanNode::make("/", "Data", true);
    childNamed(root, "kept")->rule = &beta;
    childNamed(root, "dropped")->rule = &delta;
    std::string file = encodeOutcome(*outcomeOf(root), before);
    EXPECT_NE(file.find("17:beta"), std::string::npos);

    auto loaded = watchedDecode(file, after);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->root->find("/kept")->rule, &beta);
    EXPECT_EQ(loaded->root->find("/dropped")->rule, nullptr);
}

TEST(SavedScanFormat, UnknownCategoriesReadAsOther) {
    std::string table;
    {
        Bytes b;
        b.varint(15);
        // Keeps the count at 15 and changes only the name at index 3, so the other indices still
        // lead to their own categories.
        for (size_t i = 0; i < 15; ++i)
            b.str(i == 3 ? "archives" : toString(StorageCategories::allCases[i]));
        table = b.data;
    }
    Record root = rootRecord(3);
    Record archived, beyond, caches;
    archived.name = "archived";
    archived.category = 3;
    beyond.name = "beyond";
    // Points outside the table of 15 names. Unlike a rule index out of range, this doesn't refuse
    // the file.
    beyond.category = 200;
    caches.name = "caches";
    caches.category = 6;
    Json summary = Json(minimalSummary());
    // Totals under unknown names are added to the other category: 5 + 7 + 1 gives the 13 expected
    // below, and caches keeps its 9.
    summary["totals"] = {{"other", 5}, {"archives", 7}, {"bogus", 1}, {"caches", 9}};
    auto loaded = watchedDecode(header(summary.dump()) + table + ruleTable({}) + root.bytes() +
                                archived.bytes() + beyond.bytes() + caches.bytes());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->root->find("/archived")->category, StorageCategory::other);
    EXPECT_EQ(loaded->root->find("/beyond")->category, StorageCategory::other);
    EXPECT_EQ(loaded->root->find("/caches")->category, StorageCategory::caches);
    EXPECT_EQ(loaded->totals,
              (ScanOutcome::Totals{{StorageCategory::other, 13}, {StorageCategory::caches, 9}}));
}

TEST(SavedScanFormat, FlagsForOwnerAndPath) {
    auto root = ScanNode::make("/Users/me", "me", true); // the root always stores its path
    auto owned = childNamed(root, "owned");
    owned->ownerInstalled = false;
    auto moved = childNamed(root, "Renamed");
    moved->path = "/Users/me/Other";
    moved->ownerInstalled = true;
    moved->ownerName = "Mail";
    std::string file = encodeOutcome(*outcomeOf(root));
    EXPECT_NE(file.find("\x41\x02me\x09/Users/me"), std::string::npos);
    // 0x09 is bit 0 and bit 3 without bit 4: a folder whose owner is known not to be installed.
    EXPECT_NE(file.find("\x09\x05owned"), std::string::npos);
    // 0x5D is 40 + 10 + 08 + 04 + 01: own path, installed, state known, owner name, folder. The
    // path's length 0F is 15 bytes.
    EXPECT_NE(file.find("\x5D\x07Renamed\x0F/Users/me/Other"), std::string::npos);

    auto loaded = watchedDecode(file);
    ASSERT_TRUE(loaded);
    auto readOwned = loaded->root->find("/Users/me/owned");
    ASSERT_TRUE(readOwned);
    // Compared with a filled optional on purpose: a plain truth test asks only whether a value is
    // there and would not tell false from unset.
    EXPECT_EQ(readOwned->ownerInstalled, std::optional<bool>(false));
    EXPECT_FALSE(readOwned->ownerName);
    // Lookup goes by the stored path, so the node is found under Other although its name is
    // Renamed.
    auto readMoved = loaded->root->find("/Users/me/Other");
    ASSERT_TRUE(readMoved);
    EXPECT_EQ(readMoved->name, "Renamed");
    EXPECT_EQ(readMoved->ownerName, "Mail");

    // Bit 4 without bit 3 and bit 7 are ignored; a child without a path of its own needs a parent.
    Record lone = rootRecord();
    lone.flags = 0x41 | 0x10 | 0x80;
    auto ignored = watchedDecode(header() + categoryTable() + ruleTable({}) + lone.bytes());
    ASSERT_TRUE(ignored);
    EXPECT_FALSE(ignored->root->ownerInstalled);
    Record pathless = rootRecord();
    // Clears bit 6 as well as the field, so the record is well formed and fails only because a
    // root has nothing to derive its path from.
    pathless.flags = 0x01;
    pathless.path.reset();
    EXPECT_FALSE(watchedDecode(header() + categoryTable() + ruleTable({}) + pathless.bytes()));
}

TEST(SavedScanRoundTrip, GeneratedTreeComesBackFieldByField) {
    TempFolder temp;
    ASSERT_FALSE(temp.path.empty());
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        auto root = generatedTree(seed, 2000, {&alpha, &beta, &gamma_});
        std::vector<ScanNode::Ptr> unreadable;
        // Collects up to five unreadable nodes in visiting order. The loaded list is compared by
        // index further down, so the order has to survive the round trip.
        root->forEach([&](ScanNode& n) {
            // Only nodes a path lookup reaches (one under a moved folder is skipped on reading) and
            // whose path JSON can hold: the summary is UTF-8 text, while the tree keeps names as bytes.
            if (n.unreadable && unreadable.size() < 5 && root->find(n.path).get() == &n &&
                n.path.find('\xff') == std::string::npos)
                unreadable.push_back(n.shared_from_this());
        });
        auto outcome = outcomeOf(root, unreadable);
        std::string path = temp.path + "/last-scan.bin";
        ScanCache::save(ScanCache::summary(*outcome), *root, path, standardCatalog());

        auto loaded = ScanCache::loadUnfiltered(path, standardCatalog());
        ASSERT_TRUE(loaded);
        expectSameTree(root, loaded->root);
        EXPECT_EQ(loaded->root->parentNode(), nullptr);
        EXPECT_EQ(Json(loaded->findings), Json(outcome->findings));
        EXPECT_EQ(loaded->totals, outcome->totals);
        EXPECT_EQ(loaded->volume, outcome->volume);
        // The date is converted to a time point and back, which may round, so a microsecond of
        // difference is allowed. The duration passes no such conversion and has to match exactly.
        EXPECT_NEAR(json::toReferenceSeconds(loaded->date), 760'000'000.25, 1e-6);
        EXPECT_EQ(loaded->duration, 42.75);
        EXPECT_EQ(loaded->unmeasured, 77'000);
        ASSERT_EQ(loaded->unreadable.size(), unreadable.size());
        for (size_t i = 0; i < unreadable.size(); ++i) {
            EXPECT_EQ(loaded->unreadable[i]->path, unreadable[i]->path);
            // The loaded list must hold the same node objects as the loaded tree, not copies with
            // equal paths.
            EXPECT_EQ(loaded->root->find(unreadable[i]->path), loaded->unreadable[i]);
        }
    }
}

TEST(SavedScanRoundTrip, UnreadablePathsMissingFromTheTreeAreSkipped) {
    Json summary = Json(minimalSummary());
    // A well-formed path that leads to no node is dropped without harm to its neighbours, so only
    // "/" remains.
    summary["unreadable"] = {"/nowhere", "/", "/nowhere/else"};
    auto loaded =
        watchedDecode(header(summary.dump()) + categoryTable() + ruleTable({}) + rootRecord().bytes());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->unreadable.size(), 1u);
    EXPECT_EQ(loaded->unreadable[0], loaded->root);
}

// Paths are bytes: a name that is not UTF-8 comes back as itself, never as its look-alike with
// U+FFFD in that place, while names that are UTF-8 are written as plain JSON strings, as before.
TEST(SavedScanRoundTrip, NamesThatAreNotUtf8KeepEveryByteBesideTheirLookAlikes) {
    // E9 alone is not valid UTF-8, and EF BF BD is the encoding of U+FFFD. A writer that replaced
    // the bad byte would make both names equal, and the two nodes could no longer be told apart.
    const std::string bad = "/caf\xe9", lookAlike = "/caf\xef\xbf\xbd";
    auto root = ScanNode::make("/", "/", true);
    auto badNode = childNamed(root, bad.substr(1));
    auto lookAlikeNode = childNamed(root, lookAlike.substr(1));
    auto finding = sampleFinding();
    for (const std::string& folder : {bad, lookAlike}) {
        FindingItem item;
        item.id = folder + "/x\xff\xfe";
        item.path = item.id;
        item.title = "x\xff\xfe";
        item.detail = folder + "/x\xff\xfe";
        item.safety = SafetyLevel::safe;
        item.worktreeRepos = {folder + "/repo\x80"};
        finding.items.push_back(item);
    }
    auto outcome = std::make_shared<ScanOutcome>(root, std::vector<Finding>{finding}, ScanOutcome::Totals{},
                                                 VolumeInfo{}, json::fromReferenceSeconds(1), 1.0,
                                                 std::vector<ScanNode::Ptr>{badNode}, 0);
    const std::string bytes = ScanCache::encode(ScanCache::summary(*outcome), *root);
    // A path that isn't UTF-8 becomes an array that mixes stretches of text with single bytes as
    // numbers: E9 is 233, FF is 255 and FE is 254.
    EXPECT_NE(bytes.find(R"("path":["/caf",233,"/x",255,254])"), std::string::npos);
    EXPECT_NE(bytes.find(R"("unreadable":[["/caf",233]])"), std::string::npos);
    EXPECT_NE(bytes.find("\"path\":\"/Users/me/Library/Developer/Xcode/DerivedData/MyApp-abc\""),
              std::string::npos);

    auto loaded = ScanCache::decode(bytes);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->findings.size(), 1u);
    const auto& items = loaded->findings[0].items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].path, sampleFinding().items[0].path);
    // Starts at 1 because item 0 is the plain one from the sample finding.
    for (size_t i = 1; i < 3; ++i) {
        const std::string folder = i == 1 ? bad : lookAlike;
        EXPECT_EQ(items[i].path, folder + "/x\xff\xfe");
        EXPECT_EQ(items[i].id, folder + "/x\xff\xfe");
        EXPECT_EQ(items[i].detail, folder + "/x\xff\xfe");
        EXPECT_EQ(items[i].title, "x\xff\xfe");
        EXPECT_EQ(items[i].worktreeRepos, std::vector<std::string>{folder + "/repo\x80"});
    }
    ASSERT_EQ(loaded->unreadable.size(), 1u);
    // The stored path must lead back to the node with the broken byte and not to its look-alike
    // beside it.
    EXPECT_EQ(loaded->unreadable[0]->path, bad);
    EXPECT_EQ(loaded->unreadable[0]->name, "caf\xe9");
}

TEST(SavedScanDamage, PathsThatAreNeitherTextNorBytesAreRefused) {
    // Numbers have to be whole and from 0 to 255, and an array may hold only text and such
    // numbers. One bad path refuses the whole file, unlike a good path that merely isn't in the
    // tree.
    for (const Json& path : {Json::array({"/a", 256}), Json::array({"/a", -1}), Json::array({"/a", 1.5}),
                             Json::array({Json::array({"/a"})}), Json(7)}) {
        Json summary = Json(minimalSummary());
        summary["unreadable"] = {path};
        EXPECT_FALSE(
            watchedDecode(header(summary.dump()) + categoryTable() + ruleTable({}) + rootRecord().bytes()))
            << path.dump();
    }
}

TEST(SavedScanDamage, FileCutAnywhereReadsAsNothing) {
    std::string file = sampleFile();
    // Proves that the full file loads, or every refusal below would say nothing.
    ASSERT_TRUE(watchedDecode(file));
    for (size_t length = 0; length < file.size(); ++length)
        EXPECT_FALSE(watchedDecode(std::string_view(file).substr(0, length))) << "cut at " << length;

    TempFolder temp;
    std::string path = temp.path + "/last-scan.bin";
    // Cuts at nothing, inside the magic, inside the version, in the middle and one byte before the
    // end.
    for (size_t length : {size_t(0), size_t(7), size_t(11), file.size() / 2, file.size() - 1}) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << file.substr(0, length);
        EXPECT_FALSE(ScanCache::loadUnfiltered(path, standardCatalog())) << "cut at " << length;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
    EXPECT_TRUE(ScanCache::loadUnfiltered(path, standardCatalog()));
}

TEST(SavedScanDamage, TrailingByteMagicAndVersion) {
    std::string file = sampleFile();
    // The reader has to use up the file exactly: even one extra zero byte after the last record is
    // damage.
    for (char extra : {'\0', '\x01', 'x'})
        EXPECT_FALSE(watchedDecode(file + extra));
    for (size_t i = 0; i < 8; ++i) {
        std::string wrong = file;
        // Flipping 0x20 turns a capital into its small letter, so the comparison has to respect
        // case.
        wrong[i] = char(wrong[i] ^ 0x20);
        EXPECT_FALSE(watchedDecode(wrong)) << "magic byte " << i;
    }
    for (std::string_view version : {"\x02\x00\x00\x00", "\x00\x00\x00\x00", "\x01\x00\x00\x01"}) {
        std::string wrong = file;
        // The views end at the first zero byte of their literals, so the length 4 is given
        // outright to copy all four version bytes. The last version differs only in its highest
        // byte, which shows that all four count.
        wrong.replace(8, 4, version.data(), 4);
        EXPECT_FALSE(watchedDecode(wrong)) << hex(version);
    }
}

TEST(SavedScanDamage, SummaryThatDoesNotDecode) {
    std::string tree = categoryTable() + ruleTable({}) + rootRecord().bytes();
    Json good = Json(minimalSummary());
    ASSERT_TRUE(watchedDecode(header(good.dump()) + tree));
    // In turn: text that isn't complete JSON, two valid values of the wrong type, and a byte that
    // isn't UTF-8.
    std::vector<std::string> bad{"{", "[]", "null", std::string("{\"date\":\xff}")};
    // No key is optional: a summary without one of them is refused rather than filled with a
    // default.
    for (const char* key : {"date", "duration", "unmeasured", "totals", "volume", "findings", "unreadable"}) {
        Json missing = good;
        missing.erase(key);
        bad.push_back(missing.dump());
    }
    Json badFinding = good;
    Json f = sampleFinding();
    // An unknown category is forgiven in the totals and in the category table, but not in a
    // finding.
    f["category"] = "archives";
    badFinding["findings"] = Json::array({f});
    bad.push_back(badFinding.dump());
    Json badTotal = good;
    badTotal["totals"] = {{"caches", "many"}};
    bad.push_back(badTotal.dump());
    Json overflow = good;
    // Both amounts land in the other category, and INT64_MAX + 1 doesn't fit, so the reader has to
    // notice the overflow while adding.
    overflow["totals"] = {{"bogus", INT64_MAX}, {"other", 1}};
    bad.push_back(overflow.dump());
    for (const auto& summary : bad)
        EXPECT_FALSE(watchedDecode(header(summary) + tree)) << summary;
}

TEST(SavedScanDamage, LengthFieldsLargerThanWhatRemains) {
    const std::string cats = categoryTable(), rules = ruleTable({});
    const std::string json = Json(minimalSummary()).dump();
    const std::string start = std::string("OSTRSCAN\x01\x00\x00\x00", 12);
    // Writes a bare varint, so a case can state a length or count with no matching data behind it.
    auto v = [](uint64_t value) { return Bytes().varint(value).data; };
    Record hugeName = rootRecord();
    Record childless = rootRecord(1);
    struct Case {
        const char* what;
        std::string file;
    };
    // A length has to be compared with the bytes that remain. Added to the current position, 2^64
    // - 1 would wrap round to a small number and seem to fit.
    std::vector<Case> cases{
        {"summary length 2^62", start + v(uint64_t(1) << 62) + json},
        {"summary length 2^64-1", start + v(UINT64_MAX) + json},
        {"summary length one too many", start + v(json.size() + 1) + json},
        {"category count 1000", header() + v(1000) + std::string(1000, '\0')},
        {"category count 999, few bytes", header() + v(999) + std::string(10, '\0')},
        {"category name 2^40", header() + v(1) + v(uint64_t(1) << 40) + "apps"},
        {"rule count 100000", header() + cats + v(100000) + std::string(100, '\x03')},
        {"rule count 99999, few bytes", header() + cats + v(99999) + Bytes().str("0:alpha").data},
        {"rule entry 2^50", header() + cats + v(1) + v(uint64_t(1) << 50) + "0:alpha"},
        {"name 2^40", header() + cats + rules + "\x41" + v(uint64_t(1) << 40) + "Data"},
        {"path 2^33", header() + cats + rules +
                          "\x41\x04"
                          "Data" +
                          v(uint64_t(1) << 33) + "/"},
        {"owner name 2^45",
         [&] {
             Record r = rootRecord();
             r.flags |= 0x04;
             r.owner = "x";
             std::string bytes = r.bytes();
             // The record ends in the length 01, the letter x and the child count 00, so the third
             // byte from the end is the length to replace.
             bytes.replace(bytes.size() - 3, 1, v(uint64_t(1) << 45)); // the owner name's length
             return header() + cats + rules + bytes;
         }()},
        {"child count 2^40",
         [&] {
             Record r = rootRecord(uint64_t(1) << 40);
             return header() + cats + rules + r.bytes() + std::string(64, '\0');
         }()},
        {"child count one more than the bytes left",
         [&] {
             // A record takes at least one byte, so 30 children can't fit in 29 bytes and the
             // claim can be refused before any child is read.
             Record r = rootRecord(30);
             return header() + cats + rules + r.bytes() + std::string(29, '\0');
         }()},
        {"child count above the children present",
         header() + cats + rules + rootRecord(3).bytes() + Record().bytes() + Record().bytes()},
        {"child count but no bytes", header() + cats + rules + childless.bytes()},
    };
    (void)hugeName;
    for (const auto& c : cases)
        EXPECT_FALSE(watchedDecode(c.file)) << c.what;
}

// A file where a folder's children add up to more than the folder, where a loose part is larger than
// its folder, where a size is below 0 or where the children's sum is past the largest size is damaged
// and reads as nothing.
TEST(SavedScanDamage, SizesThatDoNotAddUpReadAsNothing) {
    const std::string start = header() + categoryTable() + ruleTable({});
    // Writes a root folder with files as its only children, so each case is just three numbers or
    // lists: size, loose part and child sizes.
    auto tree = [&](int64_t rootSize, int64_t loose, std::vector<int64_t> children) {
        Record root = rootRecord(children.size());
        root.size = rootSize;
        root.looseSize = loose;
        std::string bytes = start + root.bytes();
        for (int64_t size : children) {
            Record file;
            // Bit 0 clear makes it a file, and with no bit 6 its path is derived from the root's.
            file.flags = 0x00;
            file.size = size;
            bytes += file.bytes();
        }
        return bytes;
    };
    struct Case {
        const char* what;
        std::string file;
        bool reads;
    };
    // In the first case 10 loose plus 5 and 2 is exactly 17. A child of -1 beside 5 loose would
    // also add up, to 4, yet is refused. The last case reaches INT64_MAX exactly, so the overflow
    // check must not reject the limit itself.
    const Case cases[] = {
        {"loose part and children", tree(17, 10, {5, 2}), true},
        {"a folder of its loose part alone", tree(10, 10, {}), true},
        {"a folder smaller than its children", tree(5, 0, {5, 2}), false},
        {"a loose part larger than its folder", tree(3, 4, {}), false},
        {"a size below 0", tree(-1, -1, {}), false},
        {"a child's size below 0", tree(4, 5, {-1}), false},
        {"children past the largest size", tree(INT64_MAX, 0, {INT64_MAX, INT64_MAX}), false},
        {"the largest size itself", tree(INT64_MAX, INT64_MAX - 7, {7}), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bool(watchedDecode(c.file)), c.reads) << c.what;
    // A folder deeper down is held to the same sums.
    Record root = rootRecord(1), inner;
    // Three steps change one number at a time: a loose part of 4 in a folder of 3 fails, 3 in 3
    // loads, and a root of 2 around a folder of 3 fails again.
    root.size = 3;
    inner.size = 3;
    inner.looseSize = 4;
    EXPECT_FALSE(watchedDecode(start + root.bytes() + inner.bytes()));
    inner.looseSize = 3;
    EXPECT_TRUE(watchedDecode(start + root.bytes() + inner.bytes()));
    root.size = 2;
    EXPECT_FALSE(watchedDecode(start + root.bytes() + inner.bytes()));
}

// A file never has children: a file record that claims any, whether they outgrow it or not, is damage
// (else Storage would open a file as a folder with a share of its size past 100 %).
TEST(SavedScanDamage, AFileWithChildrenReadsAsNothing) {
    const std::string start = header() + categoryTable() + ruleTable({});
    Record root = rootRecord(1), file, inside;
    root.size = 10;
    file.flags = 0x00;
    file.name = "movie.mp4";
    file.size = 10;
    file.children = 1;
    inside.flags = 0x00;
    inside.name = "x";
    // A child larger than the file, one of the same size and one of size 0: the last two would
    // pass the sum checks, so the refusal must come from the file having a child at all.
    for (int64_t size : {int64_t(1) << 40, int64_t(10), int64_t(0)}) {
        inside.size = size;
        EXPECT_FALSE(watchedDecode(start + root.bytes() + file.bytes() + inside.bytes())) << size;
    }
    // The root itself as a file with a child.
    Record fileRoot = rootRecord(1);
    // 0x40 keeps the stored path but drops the folder bit, so only the kind of node is at fault.
    fileRoot.flags = 0x40;
    fileRoot.size = 10;
    EXPECT_FALSE(watchedDecode(start + fileRoot.bytes() + inside.bytes()));
    // The same bytes with the file's child count at 0 read.
    file.children = 0;
    EXPECT_TRUE(watchedDecode(start + root.bytes() + file.bytes()));
}

TEST(SavedScanDepth, FiveHundredTwelveLevelsReadOneMoreDoesNot) {
    auto deepest = watchedDecode(header() + chainTree(512));
    ASSERT_TRUE(deepest);
    int levels = 0;
    // Walks down the first child and counts the root as level 1, the same way chainTree counts its
    // levels.
    for (ScanNode* n = deepest->root.get(); n; n = n->children.empty() ? nullptr : n->children[0].get())
        ++levels;
    EXPECT_EQ(levels, 512);
    EXPECT_FALSE(watchedDecode(header() + chainTree(513)));
    // A hostile depth far beyond the limit is refused without recursing.
    EXPECT_FALSE(watchedDecode(header() + chainTree(200'000)));
}

// Each folder of a chain claims as many children as there are bytes after it: room made for the
// claims ahead of the records stays within what the file could hold, over the whole tree (the
// chain's own paths grow with its depth; room for every claim would take some 40 MB).
TEST(SavedScanDamage, ChildCountsAheadOfTheirRecordsReserveWithinTheFile) {
    // Below the limit of 512, so the depth isn't what gets the file refused.
    const int levels = 500;
    std::vector<std::string> records;
    size_t after = 0;
    // Goes from the deepest folder up, because a record's claim is the number of bytes after it
    // and those must be known first. The records are then written in reverse, root side first.
    for (int level = levels - 1; level >= 1; --level) {
        Record r;
        r.children = after;
        records.push_back(r.bytes());
        after += records.back().size();
    }
    std::string tree = categoryTable() + ruleTable({}) + rootRecord(after).bytes();
    for (auto record = records.rbegin(); record != records.rend(); ++record)
        tree += *record;
    const std::string file = header() + tree;
    // watchedDecode doesn't reset this total, so it would still hold what earlier tests allocated.
    allocatedInAll = 0;
    // Refused because each folder above the last but one claims far more children than the single
    // one it has.
    EXPECT_FALSE(watchedDecode(file));
    // The total is bounded here, not the largest piece: each reservation could look modest by
    // itself while 500 of them together did not.
    EXPECT_LE(allocatedInAll, 64 * file.size() + 65'536) << "for a file of " << file.size() << " bytes";
}

TEST(SavedScanDepth, TooDeepToReadIsRefusedAtSave) {
    TempFolder temp;
    std::string path = temp.path + "/last-scan.bin";
    // Exactly the depth the reader accepts, which shows that the writer's limit isn't stricter
    // than the reader's.
    auto fits = chainNodes(512);
    ScanCache::save(ScanCache::summary(*outcomeOf(fits)), *fits, path, standardCatalog());
    ASSERT_TRUE(ScanCache::loadUnfiltered(path, standardCatalog()));
    auto before = AtomicFile::read(path);

    auto tooDeep = chainNodes(513);
    // The encoder itself refuses, so no bytes exist that could reach the disk.
    EXPECT_THROW(ScanCache::encode(ScanCache::summary(*outcomeOf(tooDeep)), *tooDeep, standardCatalog()),
                 ScanCache::SaveError);
    try {
        ScanCache::save(ScanCache::summary(*outcomeOf(tooDeep)), *tooDeep, path, standardCatalog());
        ADD_FAILURE() << "a tree the reader refuses was saved";
    } catch (const ScanCache::SaveError& error) {
        EXPECT_NE(std::string(error.what()).find("Ostrilan"), std::string::npos);
    }
    // The previous file stays as it was, and nothing else was left in the folder.
    EXPECT_EQ(AtomicFile::read(path), before);
    // One entry means that only the earlier file is there and no temporary file was left beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path), fs::directory_iterator()), 1);

    std::string fresh = temp.path + "/never-written.bin";
    EXPECT_THROW(ScanCache::save(ScanCache::summary(*outcomeOf(tooDeep)), *tooDeep, fresh, standardCatalog()),
                 ScanCache::SaveError);
    EXPECT_FALSE(fs::exists(fresh));
}

TEST(SavedScanFiles, UnusableFilesLoadNothing) {
    TempFolder temp;
    EXPECT_FALSE(ScanCache::loadUnfiltered(temp.path + "/missing.bin", standardCatalog()));
    // A folder can be opened like a file on some systems but has no contents to read, so it too
    // must give nothing rather than an error.
    EXPECT_FALSE(ScanCache::loadUnfiltered(temp.path, standardCatalog()));
    // Over the 256 MiB cap: refused from its size alone (a sparse file costs no space).
    std::string big = temp.path + "/big.bin";
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    std::string file = sampleFile();
    // A valid file comes first, so the beginning alone gives no reason to refuse it.
    ASSERT_EQ(::write(fd, file.data(), file.size()), ssize_t(file.size()));
    ASSERT_EQ(::ftruncate(fd, off_t(ScanCache::maxFileSize) + 1), 0);
    ::close(fd);
    EXPECT_FALSE(ScanCache::loadUnfiltered(big, standardCatalog()));
    // A folder that cannot take the file: the write error reaches the caller.
    EXPECT_THROW(ScanCache::save(ScanCache::summary(*outcomeOf(ScanNode::make("/", "Data", true))),
                                 *ScanNode::make("/", "Data", true), temp.path + "/no/such/folder/scan.bin",
                                 standardCatalog()),
                 ScanCache::SaveError);
}

TEST(SavedScanFuzz, MutatedFilesNeverCrashOrOverallocate) {
    // Three kinds of starting point: each optional field, a deep chain and a broad random tree.
    // Mutating valid files gets past the early checks far more often than random bytes would.
    std::vector<std::string> seeds{sampleFile(), header() + chainTree(40)};
    {
        auto root = generatedTree(7, 60, {&alpha, &beta, &gamma_});
        seeds.push_back(encodeOutcome(*outcomeOf(root)));
    }
    // A fixed seed makes every run try the same files, so a failing iteration can be repeated.
    std::mt19937_64 rng(20240611);
    // Gives 0 for an empty range, since a remainder by zero is undefined.
    auto below = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    // Values likely to hit an edge when they land in a length or count: the largest varint, a byte
    // that promises another, and the encodings of 1000 and 100,000, the counts tried in the damage
    // cases. Flag bytes and colons aim at records and rule entries.
    const std::vector<std::string> tokens{"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01",
                                          "\x80",
                                          "\x7F",
                                          "\x00",
                                          "\xE8\x07",
                                          "\xA0\x8D\x06",
                                          "\x41",
                                          "\x20",
                                          "::"};
    int loaded = 0;
    for (int iteration = 0; iteration < 50'000; ++iteration) {
        std::string file = seeds[below(seeds.size())];
        // Most mutations land in the tree: a damaged summary is refused by the JSON reader at once.
        size_t treeStart = std::min(file.size(), size_t(12 + 2 + 300));
        int mutations = 1 + int(below(4));
        for (int m = 0; m < mutations && !file.empty(); ++m) {
            size_t at = below(5) == 0 ? below(file.size()) : treeStart + below(file.size() - treeStart);
            // An earlier round may have left the file shorter than treeStart, so the position is
            // pulled back to the last byte. The loop stops on an empty file, which has no last
            // byte.
            at = std::min(at, file.size() - 1);
            switch (below(6)) {
            case 0:
                file[at] = char(file[at] ^ (1 << below(8)));
                break;
            case 1:
                file[at] = char(rng());
                break;
            case 2:
                file.insert(at, tokens[below(tokens.size())]);
                break;
            case 3:
                file.erase(at, 1 + below(8));
                break;
            case 4:
                file.resize(at);
                break;
            default:
                // Repeats up to 32 bytes in place, which can double whole records or table
                // entries. substr makes a copy first, so the insertion doesn't read from the
                // string it is changing.
                file.insert(at, file.substr(at, 1 + below(32)));
                break;
            }
        }
        auto outcome = watchedDecode(file);
        // A refusal is a fine result here. The wrapper has already checked the memory bound for
        // this file.
        if (!outcome) continue;
        ++loaded;
        // Whatever loads is a well-formed tree.
        int nodes = 0;
        outcome->root->forEach([&](ScanNode& n) {
            ++nodes;
            for (const auto& c : n.children)
                ASSERT_EQ(c->parentNode().get(), &n);
        });
        // Each node takes at least one byte of the file, so more nodes than bytes would mean that
        // some were invented.
        EXPECT_LE(nodes, int(file.size()));
    }
    // The mutator must also produce files that still load, or it only tests the first checks.
    EXPECT_GT(loaded, 100);
}

TEST(SavedScanFormat, BuiltInTableByPositionAndID) {
    const auto& table = KnowledgeBase::rules();
    // Stops the test before position 20 is read from a shorter table.
    ASSERT_GT(table.size(), 20u);
    // Pins the place of one rule, since positions are part of saved files. Older files would still
    // resolve through the id if it moved, but this test would have to follow.
    ASSERT_EQ(table[20]->id, "xcode-deriveddata");
    auto root = ScanNode::make("/", "Data", true);
    childNamed(root, "DerivedData")->rule = table[20];
    // With no catalogue given, encode and decode both use the built-in table, the path taken
    // outside the tests with small catalogues.
    std::string file = ScanCache::encode(ScanCache::summary(*outcomeOf(root)), *root);
    EXPECT_NE(file.find(ruleTable({"20:xcode-deriveddata"})), std::string::npos);
    auto loaded = ScanCache::decode(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->root->find("/DerivedData")->rule, table[20]);
}
