// Property lists from outside: text holding U+0000 is unreadable, never an abort.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "BinaryPlist.h"
#include "platform/Plist.h"
#include "tools/PropertyList.h"

using namespace ostrilan;
namespace tp = ostrilan::testplist;

namespace {
// "k\u00e9\0y" and "v\0x" in UTF-16, as a binary list can hold them.
const std::u16string nulKey = std::u16string(u"k\u00e9") + u'\0' + u"y";
// Joined from pieces because a string built from a plain literal pointer would stop at the first
// zero.
const std::u16string nulText = std::u16string(u"v") + u'\0' + u"x";

// One entry has the zero in its key and another in its value, so the two failures can be told
// apart.
std::string listWithNuls() {
    return tp::encode(tp::dictionary({
        {u"Before", tp::text(u"first")},
        {nulKey, tp::text(u"hidden")},
        {u"Name", tp::text(nulText)},
        {u"Caf\u00e9", tp::text(u"cr\u00e8me")},
        {u"Count", tp::integer(3)},
    }));
}
} // namespace

TEST(Plist, TextHoldingNulIsUnreadableAndTheRestReads) {
    const std::string bytes = listWithNuls();
    EXPECT_LT(bytes.size(), 200u);
    Plist::Handle root = Plist::parseDictionary(bytes);
    ASSERT_TRUE(root);

    std::vector<std::string> keys;
    // The entry with the unreadable key is passed over, while "Name" is still visited because its
    // key is fine. The rest keep the order in which they were written.
    Plist::forEachEntry(root.get(), [&keys](const std::string& key, plist_t) { keys.push_back(key); });
    EXPECT_EQ(keys, (std::vector<std::string>{"Before", "Name", "Caf\xC3\xA9", "Count"}));

    EXPECT_EQ(Plist::string(root.get(), "Before"), "first");
    EXPECT_EQ(Plist::string(root.get(), "Name"), std::nullopt);
    EXPECT_EQ(Plist::string(root.get(), "Caf\xC3\xA9"), "cr\xC3\xA8me");
    // A number is not turned into text.
    EXPECT_EQ(Plist::string(root.get(), "Count"), std::nullopt);
    EXPECT_EQ(Plist::text(nullptr), std::nullopt);
    Plist::forEachEntry(nullptr, [](const std::string&, plist_t) { ADD_FAILURE(); });
}

TEST(Plist, ReadingTheStringsOfSuchAFileKeepsTheReadableOnes) {
    namespace fs = std::filesystem;
    // mkdtemp writes the final name over the X characters, so it needs this string's own buffer.
    std::string pattern = (fs::temp_directory_path() / "ostrilan-plist-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The destructor removes the folder even when a failed ASSERT leaves the test early.
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{pattern};
    const std::string file = pattern + "/Info.plist";
    // The unnamed stream closes at the end of this statement, so the file is complete before it is
    // read.
    std::ofstream(file, std::ios::binary) << listWithNuls();

    auto strings = Providers::readPlistStrings(file);
    ASSERT_TRUE(strings);
    // Two of the five entries remain: the NUL key, the NUL value and the integer drop out without
    // failing the whole read.
    EXPECT_EQ(*strings,
              (std::map<std::string, std::string>{{"Before", "first"}, {"Caf\xC3\xA9", "cr\xC3\xA8me"}}));
}
