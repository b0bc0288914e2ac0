/*
 * Checks that settings stored through UserDefaults come back with the same type and exact value,
 * and that a key which is missing, of another type or unreadable comes back as nullopt. The
 * fixture points HOME and XDG_CONFIG_HOME at a new temporary folder, which decides where the
 * settings file lives, so this has to happen before a test's first UserDefaults call. The tests
 * then write and read through the same functions, except for one that plants a damaged file by
 * hand.
 */
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace ostrilan::platform;

namespace {

// Gives each test its own empty settings location and puts the environment back afterwards. The
// environment belongs to the whole process, so two of these tests must not run at once in one
// process.
class UserDefaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array,
        // and root_ is copied from it only after the call.
        char pattern[] = "/tmp/ostrilan-defaults-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The old values are recorded before the setenv calls below. In the other order TearDown
        // would restore the temporary paths.
        save("HOME");
        save("XDG_CONFIG_HOME");
        setenv("HOME", (root_ + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            // A variable that was unset at the start is removed again, because an empty value is
            // not the same as none.
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        EXPECT_EQ(std::system(("rm -rf '" + root_ + "'").c_str()), 0) << "can't remove " << root_;
    }

    void save(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        // The text is copied, since the pointer from getenv may not survive a later setenv of the
        // same variable.
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    std::string root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(UserDefaultsTest, FileLivesInTheConfigFolder) {
    EXPECT_EQ(UserDefaults::filePath(), root_ + "/config/Ostrilan/Ostrilan.conf");
    // A relative XDG_CONFIG_HOME counts as unset, so this case and the next give the same path
    // below HOME.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ(UserDefaults::filePath(), root_ + "/home/.config/Ostrilan/Ostrilan.conf");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(UserDefaults::filePath(), root_ + "/home/.config/Ostrilan/Ostrilan.conf");
}

TEST_F(UserDefaultsTest, MissingKeysAreAbsent) {
    EXPECT_EQ(UserDefaults::string("nothing"), std::nullopt);
    EXPECT_EQ(UserDefaults::boolean("nothing"), std::nullopt);
    EXPECT_EQ(UserDefaults::number("nothing"), std::nullopt);
    EXPECT_EQ(UserDefaults::stringArray("nothing"), std::nullopt);
}

TEST_F(UserDefaultsTest, StringsRoundTrip) {
    // The values resemble other types or the syntax of the file: "true" must stay a string and not
    // turn into a boolean, and quotes, line breaks, outer spaces and "=;#" must survive storage.
    const Strings values = {"",
                            "plain",
                            "true",
                            "1.5",
                            "a, b",
                            "[\"x\"]",
                            "quote \" and \\ back",
                            "line\nbreak",
                            "caf\u00e9 \u2014 \U0001F600",
                            " padded ",
                            "@Invalid()",
                            "=;#"};
    for (const auto& value : values) {
        UserDefaults::setString("text", value);
        EXPECT_EQ(UserDefaults::string("text"), value);
    }
}

TEST_F(UserDefaultsTest, BooleansAndNumbersRoundTripExactly) {
    UserDefaults::setBoolean("flag", true);
    EXPECT_EQ(UserDefaults::boolean("flag"), true);
    UserDefaults::setBoolean("flag", false);
    EXPECT_EQ(UserDefaults::boolean("flag"), false);

    // The comparison below is exact, so the stored text must carry enough digits. 0.1 and 1.0 / 3
    // have no finite binary form, 123456789012345678.0 is already rounded to 123456789012345680 as
    // a double, and the last two are the ends of the positive range.
    const double numbers[] = {0,
                              5,
                              -3,
                              0.1,
                              1.0 / 3,
                              1e300,
                              -2.5e-300,
                              123456789012345678.0,
                              6.0e23,
                              0.3e-5,
                              65535.5,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::denorm_min()};
    for (double value : numbers) {
        UserDefaults::setNumber("number", value);
        auto back = UserDefaults::number("number");
        // Stops the test here on a missing value, before the optional is dereferenced.
        ASSERT_TRUE(back.has_value()) << value;
        EXPECT_EQ(*back, value);
    }
}

TEST_F(UserDefaultsTest, StringArraysRoundTripWhateverTheirLength) {
    // An empty list must come back as present but empty, {""} must differ from {}, and "a, b" must
    // stay one element although it holds a comma.
    const std::vector<Strings> lists = {{}, {"one"}, {"one", "two"}, {""}, {"a, b", "c"}, {"x", "", "y,z"}};
    for (const auto& list : lists) {
        UserDefaults::setStringArray("excludedPaths", list);
        auto back = UserDefaults::stringArray("excludedPaths");
        ASSERT_TRUE(back.has_value()) << list.size();
        EXPECT_EQ(*back, list);
    }
}

// Reading does not convert: the string "12" is no number, the number 1 is no boolean, and an array
// with one element is not its element.
TEST_F(UserDefaultsTest, AnotherTypeReadsAsAbsent) {
    UserDefaults::setString("text", "one");
    UserDefaults::setString("looksTrue", "true");
    UserDefaults::setString("looksNumeric", "12");
    UserDefaults::setBoolean("flag", true);
    UserDefaults::setNumber("number", 1);
    UserDefaults::setStringArray("single", {"one"});

    EXPECT_EQ(UserDefaults::stringArray("text"), std::nullopt);
    EXPECT_EQ(UserDefaults::boolean("looksTrue"), std::nullopt);
    EXPECT_EQ(UserDefaults::number("looksNumeric"), std::nullopt);
    EXPECT_EQ(UserDefaults::string("flag"), std::nullopt);
    EXPECT_EQ(UserDefaults::number("flag"), std::nullopt);
    EXPECT_EQ(UserDefaults::boolean("number"), std::nullopt);
    EXPECT_EQ(UserDefaults::string("number"), std::nullopt);
    EXPECT_EQ(UserDefaults::string("single"), std::nullopt);
}

TEST_F(UserDefaultsTest, RemoveAndOverwrite) {
    UserDefaults::setString("key", "value");
    UserDefaults::setBoolean("other", true);
    UserDefaults::remove("key");
    EXPECT_EQ(UserDefaults::string("key"), std::nullopt);
    EXPECT_EQ(UserDefaults::boolean("other"), true);
    // A write replaces the type along with the value, so the earlier true is gone and the key now
    // reads as a number only.
    UserDefaults::setNumber("other", 2);
    EXPECT_EQ(UserDefaults::boolean("other"), std::nullopt);
    EXPECT_EQ(UserDefaults::number("other"), 2);
}

TEST_F(UserDefaultsTest, NonFiniteNumberClearsTheKey) {
    // The 4 is stored first so that nullopt afterwards proves the old value was cleared, not just
    // that the new one was ignored.
    UserDefaults::setNumber("number", 4);
    UserDefaults::setNumber("number", std::nan(""));
    EXPECT_EQ(UserDefaults::number("number"), std::nullopt);
    UserDefaults::setNumber("number", std::numeric_limits<double>::infinity());
    EXPECT_EQ(UserDefaults::number("number"), std::nullopt);
}

// Hand-edited values count when they are JSON text; anything else reads as absent.
TEST_F(UserDefaultsTest, HandEditedOrBrokenFileContents) {
    // The folder is made by hand because no setter has run yet and ofstream doesn't create
    // folders.
    ASSERT_EQ(std::system(("mkdir -p '" + root_ + "/config/Ostrilan'").c_str()), 0);
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // first read. The control byte, the stray quote and the unclosed section must not hide the
    // readable flag line above them.
    std::ofstream(UserDefaults::filePath())
        << "[General]\nraw=hello\nlist=a, b\nflag=true\n\x01\xff=\"\n[broken";
    EXPECT_EQ(UserDefaults::string("raw"), std::nullopt);
    EXPECT_EQ(UserDefaults::stringArray("list"), std::nullopt);
    EXPECT_EQ(UserDefaults::boolean("flag"), true);
    UserDefaults::setString("fresh", "ok");
    EXPECT_EQ(UserDefaults::string("fresh"), "ok");
}

TEST_F(UserDefaultsTest, WritesFromManyThreadsAllLand) {
    // Each thread writes keys of its own, for example "t3-7" with the value 307. A write that put
    // back an outdated copy of the file would drop another thread's key and show up below as
    // nullopt.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 10; ++i)
                UserDefaults::setNumber("t" + std::to_string(t) + "-" + std::to_string(i), t * 100 + i);
        });
    }
    // After the joins every write has returned, so the checks don't race with them.
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(UserDefaults::number("t" + std::to_string(t) + "-" + std::to_string(i)), t * 100 + i);
}
