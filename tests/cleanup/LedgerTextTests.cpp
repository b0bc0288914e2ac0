/*
 * Holds a fast, hand-written encoder and reader of history records to the answers of the general
 * JSON library. Sample records are encoded both ways and compared, then read back by both readers;
 * a second test feeds hand-written texts and states which ones the fast reader takes. Refusal by
 * the fast reader is a normal outcome that hands the text to the slower route, so the two must
 * agree only on what it accepts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/LedgerText.h"

namespace ostrilan::testing {
namespace {

// Records of every shape the history holds, the odd ones among them.
std::vector<LedgerEntry> varied() {
    // The order matters: the first test erases the records at positions 2 and 4 by index, so new
    // ones belong at the end.
    std::vector<LedgerEntry> records;
    LedgerEntry plain;
    plain.id = Uuid::random();
    plain.date = json::fromUnixSeconds(1'765'000'000.123456);
    plain.title = "cache";
    plain.originalPath = "/home/u/.cache/thing";
    plain.trashedPath = "/home/u/.local/share/Trash/files/thing";
    plain.size = 4096;
    records.push_back(plain);

    // Copying the first record keeps the fields not set below valid; only the id has to be
    // replaced to stay distinct.
    LedgerEntry full = plain;
    full.id = Uuid::random();
    full.kind = LedgerEntry::Kind::command;
    // Characters of two, three and four UTF-8 bytes, then the two characters JSON must escape with
    // a backslash.
    full.title = "Caf\u00e9 \u2014 \U0001F600 \"quoted\" back\\slash";
    full.command = "tool --clean\t/tmp";
    full.output = "line\nnext\r\t\b\f\x7f end";
    full.restored = true;
    full.source = "Storage";
    full.runID = Uuid::random();
    // The nanosecond value lies above 2^53, so passing it through a double would change its last
    // digits.
    full.identity = ItemIdentity{64769, 1234567, 512, 1'765'000'000'123'456'789, 17, -5};
    full.size = INT64_MAX; // the widest size; one below 0 is damage (HistoryLedgerTest)
    full.date = json::fromUnixSeconds(0);
    records.push_back(full);

    LedgerEntry bytes = plain; // a name that isn't UTF-8, and text beside it
    bytes.id = Uuid::random();
    bytes.kind = LedgerEntry::Kind::clone;
    bytes.originalPath = "/home/u/caf\xE9.txt";
    bytes.title = "caf\xE9.txt";
    bytes.output = "bad \xFF byte";
    bytes.identity = ItemIdentity{1, 2, 3, 4, 0, 0};
    records.push_back(bytes);

    LedgerEntry empty = plain;
    empty.id = Uuid::random();
    empty.title = "";
    empty.originalPath = "";
    empty.trashedPath.reset();
    empty.date = json::fromUnixSeconds(-12.5);
    records.push_back(empty);

    LedgerEntry control = plain; // written with \u escapes
    control.id = Uuid::random();
    // The length of 5 is needed: without it the string would end at the zero byte, after three
    // characters.
    control.output = std::string("a\x01\x1f\0z", 5);
    records.push_back(control);
    return records;
}

// The reference answer. Broken JSON and a record the conversion rejects both throw, and both
// become nullopt.
std::optional<LedgerEntry> fullRead(const std::string& text) {
    try {
        return Json::parse(text).get<LedgerEntry>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

TEST(LedgerTextTest, TheQuickWriterAndReaderAgreeWithTheFullOnes) {
    for (const auto& entry : varied()) {
        // One record isn't UTF-8; a strict dump would throw on it, so bad bytes are replaced.
        SCOPED_TRACE(Json(entry).dump(-1, ' ', false, Json::error_handler_t::replace));
        std::string quick;
        ledgertext::encodeRecord(entry, quick);
        const std::string whole = encodeHistory({entry});
        EXPECT_EQ(whole, "[" + quick + "]");
        // Every "/" is written as "\/", as before.
        for (size_t at = quick.find('/'); at != std::string::npos; at = quick.find('/', at + 1))
            EXPECT_EQ(quick[at - 1], '\\');
        const std::string tree = Json(entry).dump(-1, ' ', false, Json::error_handler_t::replace);
        // Parsed values are compared, since the texts differ: the library leaves "/" bare where
        // the quick writer escapes it.
        EXPECT_EQ(Json::parse(quick), Json::parse(tree));
        auto expected = fullRead(quick);
        ASSERT_TRUE(expected);
        LedgerEntry read;
        ledgertext::Reader reader(quick);
        if (reader.record(read)) {
            EXPECT_EQ(read, *expected);
        }
    }
    // The whole file: the plain records are taken by the quick reader, the rest fall to the full one.
    auto records = varied();
    // One declined record makes the whole history declined, and the records before it must not be
    // left in the result.
    std::vector<LedgerEntry> read;
    EXPECT_FALSE(ledgertext::readHistory(encodeHistory(records), read));
    EXPECT_TRUE(read.empty());
    // The later one goes first; erasing position 2 first would move the other from 4 to 3.
    records.erase(records.begin() + 4);
    records.erase(records.begin() + 2);
    ASSERT_TRUE(ledgertext::readHistory(encodeHistory(records), read));
    EXPECT_EQ(read, Json::parse(encodeHistory(records)).get<std::vector<LedgerEntry>>());
    // The vector still holds three records here, so this also shows that a read replaces old
    // contents.
    EXPECT_TRUE(ledgertext::readHistory(" [ ] ", read));
    EXPECT_TRUE(read.empty());
}

// Whatever the quick reader takes reads as the full reader reads it; what it declines is left to
// the full reader, which may take it or drop it.
TEST(LedgerTextTest, TheQuickReaderTakesOnlyWhatItReadsAsTheFullReaderDoes) {
    const std::string id = "\"id\":\"5B1C3D0E-8F7A-4C2B-9D6E-1A2B3C4D5E6F\"";
    const std::string rest =
        "\"date\":787000000.25,\"kind\":\"trash\",\"restored\":false,\"size\":5,\"title\":\"t\"";
    struct Case {
        std::string text;
        bool quick; // taken by the quick reader
    };
    const std::vector<Case> cases = {
        {"{" + id + "," + rest + "}", true},
        {" { " + id + " , " + rest + " } ", true},
        {"{" + id + "," + rest + ",\"originalPath\":\"\\/a\\/b\"}", true},
        {"{" + id + "," + rest + ",\"identity\":{\"device\":1,\"inode\":2,\"size\":3,\"modified\":-4}}",
         true},
        {"{" + id + "," + rest + ",\"unknown\":1}", false},
        {"{" + id + "," + rest + ",\"source\":\"\\u0041\"}", false},
        {"{" + id + "," + rest + ",\"source\":null}", false},
        {"{" + id + "," + rest + ",\"title\":\"again\"}", false},
        {"{" + id + ",\"date\":787000000,\"kind\":\"trash\",\"restored\":false,\"size\":5.0,\"title\":\"t\"}",
         false},
        {"{" + id + "," + rest + ",\"identity\":{\"device\":1,\"size\":3,\"modified\":4}}", false},
        {"{" + id + "," + rest + ",\"identity\":{\"device\":-1,\"inode\":2,\"size\":3,\"modified\":4}}",
         false},
        {"{" + id + "," + rest + ",\"originalPath\":[\"\\/a\",233]}", false},
        {"{" + id +
             ",\"date\":787000000.25,\"kind\":\"other\",\"restored\":false,\"size\":5,\"title\":\"t\"}",
         false},
        {"{" + id + ",\"date\":01,\"kind\":\"trash\",\"restored\":false,\"size\":5,\"title\":\"t\"}", false},
        {"{" + id + ",\"date\":1e400,\"kind\":\"trash\",\"restored\":false,\"size\":5,\"title\":\"t\"}",
         false},
        {"{" + id + "," + rest + ",\"size\":99999999999999999999}", false},
        {"{" + rest + "}", false},
        {"{" + id + "," + rest + ",\"source\":\"\xC3\x28\"}", false},
        {"{" + id + "," + rest + ",\"source\":\"a\tb\"}", false},
        {"{\"id\":\"not an id\"," + rest + "}", false},
    };
    for (const auto& [text, quick] : cases) {
        SCOPED_TRACE(text);
        LedgerEntry read;
        ledgertext::Reader reader(text);
        // A record ends at its closing brace, so atEnd is asked too; the blank after the brace in
        // the second case is allowed.
        const bool took = reader.record(read) && reader.atEnd();
        EXPECT_EQ(took, quick);
        if (took) {
            auto full = fullRead(text);
            ASSERT_TRUE(full);
            EXPECT_EQ(read, *full);
        }
    }
}

} // namespace
} // namespace ostrilan::testing
