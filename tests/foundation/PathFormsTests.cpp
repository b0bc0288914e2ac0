// The two forms of a path outside the program: its JSON form, which keeps every byte, and the
// form a terminal line shows.
#include <gtest/gtest.h>

#include "foundation/JsonPath.h"
#include "foundation/Text.h"

using namespace ostrilan;

TEST(JsonPath, EveryByteComesBackAndUtf8StaysAPlainString) {
    struct Case {
        std::string path;
        std::string json;
    };
    // Valid UTF-8 becomes one JSON string. Otherwise the path becomes an array in which runs of
    // text alternate with the numbers of the bytes that are not text, so the byte e9 stands as 233
    // between "/a/caf" and ".txt".
    const Case cases[] = {
        {"/home/u/caf\xc3\xa9", "\"/home/u/caf\xc3\xa9\""},
        {"/a/caf\xef\xbf\xbd", "\"/a/caf\xef\xbf\xbd\""}, // a real U+FFFD is text
        {"", "\"\""},
        {"/a/caf\xe9.txt", R"(["/a/caf",233,".txt"])"},
        {"\xff", "[255]"},
        {"/x\xff\xfe", R"(["/x",255,254])"},
        {"/x\xe2\x82/y", R"(["/x",226,130,"/y"])"},  // a cut sequence
        {"/x\xed\xa0\x80", R"(["/x",237,160,128])"}, // an encoded surrogate
        {"/x\xc0\xaf", R"(["/x",192,175])"},         // an overlong "/"
        {"/new\nline", R"("/new\nline")"},
    };
    for (const auto& c : cases) {
        const Json value = json::pathValue(c.path);
        EXPECT_EQ(value.dump(), c.json) << c.json;
        // Going through dumped text and back proves that the written form, not just the value in
        // memory, restores the path.
        Json record = {{"path", Json::parse(value.dump())}};
        EXPECT_EQ(json::requirePath(record, "path"), c.path) << c.json;
    }
    // A path with stray bytes nests as an array of its own, so the list still has one element per
    // path.
    Json record = {{"paths", json::pathArray({"/a\xff", "/b"})}};
    EXPECT_EQ(record.dump(), R"({"paths":[["/a",255],"/b"]})");
    EXPECT_EQ(json::requirePathArray(record, "paths"), (std::vector<std::string>{"/a\xff", "/b"}));
    EXPECT_EQ(json::optionalPath(record, "missing"), std::nullopt);
    EXPECT_TRUE(json::pathArrayOrEmpty(record, "missing").empty());
    // A byte must be a whole number from 0 to 255: 256, -1 and even 1.0 are refused, as are a
    // nested array and a bare number or boolean.
    for (const char* bad : {R"(["/a",256])", R"(["/a",-1])", R"(["/a",1.0])", R"([["/a"]])", "7", "true"})
        EXPECT_THROW(json::pathFrom(Json::parse(bad), "path"), DecodeError) << bad;
}

TEST(LineSafe, ControlCharactersAndStrayBytesAreEscaped) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"~/Library/Caches/app", "~/Library/Caches/app"},
        {"caf\xc3\xa9 \xe2\x80\x94 \xef\xbf\xbd", "caf\xc3\xa9 \xe2\x80\x94 \xef\xbf\xbd"},
        {"new\nline", "new\\nline"},
        {"a\tb\rc", "a\\tb\\rc"},
        {"back\\slash", "back\\\\slash"},
        {"\x1b[2Kgone", "\\x1b[2Kgone"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"c1\xc2\x85", "c1\\u0085"},
        {"rtl\xe2\x80\xae"
         "txt.exe",
         "rtl\\u202etxt.exe"},
        {"sep\xe2\x80\xa8", "sep\\u2028"},
        {"iso\xe2\x81\xa6", "iso\\u2066"},
        // Invisible formatting characters and explicit directional marks.
        {"rlm\xe2\x80\x8f", "rlm\\u200f"},
        {"alm\xd8\x9c", "alm\\u061c"},
        {"zero\xe2\x80\x8bwidth", "zero\\u200bwidth"},
        {"\xef\xbb\xbf"
         "bom",
         "\\ufeffbom"},
        {"tag\xf3\xa0\x80\x81", "tag\\U000e0001"},
        {"caf\xe9 \xff", "caf\\xe9 \\xff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::lineSafe(c.text), c.shown) << c.shown;
}
