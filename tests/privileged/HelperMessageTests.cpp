/*
 * Checks the messages exchanged with the helper, and the rules for the path of the program it
 * accepts. Frames travel through a connected socket pair and consist of a four-byte length,
 * highest byte first, followed by the payload; malformed ones are sent as raw bytes. The request
 * and reply tests need no socket: they mostly feed the output of the builders to the matching
 * parsers, so both ends are held to one format.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "OstrilanPrivileged/HelperMessage.h"
#include "OstrilanPrivileged/TrustedProgram.h"

using namespace ostrilan;
using namespace std::chrono_literals;

namespace {

// Owns both ends of a connected stream. An end stays -1 if socketpair fails, and the destructor
// then skips it.
struct Pair {
    int a = -1, b = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            a = fds[0];
            b = fds[1];
        }
    }
    ~Pair() {
        if (a >= 0) ::close(a);
        if (b >= 0) ::close(b);
    }
};

// The deadline is a point in time, not a duration, so it is computed anew for each call. The
// steady clock keeps it unaffected by changes to the system time.
HelperMessage::Deadline soon() {
    return std::chrono::steady_clock::now() + 2s;
}

void sendRaw(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
}

// The braces build a string of exactly four bytes, zeros included: 10 becomes 00 00 00 0a.
std::string header(uint32_t length) {
    return {char(length >> 24), char((length >> 16) & 0xff), char((length >> 8) & 0xff), char(length & 0xff)};
}

} // namespace

TEST(HelperMessageFrames, RoundTrip) {
    Pair pair;
    ASSERT_TRUE(HelperMessage::writeFrame(pair.a, HelperMessage::versionRequest(), soon()));
    auto read = HelperMessage::readFrame(pair.b, soon());
    ASSERT_EQ(read.status, HelperMessage::ReadStatus::ok);
    EXPECT_EQ(read.payload, R"({"request":"version"})");
    ASSERT_TRUE(HelperMessage::writeFrame(pair.a, "", soon()));
    EXPECT_EQ(HelperMessage::readFrame(pair.b, soon()).payload, "");
}

TEST(HelperMessageFrames, BadFrames) {
    {
        Pair pair;
        // Only the header is sent, so tooLarge shows that the length is judged before the reader
        // waits for a payload.
        sendRaw(pair.a, header(HelperMessage::maxFrame + 1));
        EXPECT_EQ(HelperMessage::readFrame(pair.b, soon()).status, HelperMessage::ReadStatus::tooLarge);
    }
    {
        Pair pair;
        // The first four bytes, "garb", are read as the length 0x67617262, about 1.7 billion,
        // which is over the limit.
        sendRaw(pair.a, "garbage that is no frame");
        EXPECT_EQ(HelperMessage::readFrame(pair.b, soon()).status, HelperMessage::ReadStatus::tooLarge);
    }
    {
        Pair pair;
        // The header promises ten bytes and three arrive. The shutdown then ends the stream, so
        // the reader reports closed and not a timeout.
        sendRaw(pair.a, header(10) + "abc");
        ::shutdown(pair.a, SHUT_WR);
        EXPECT_EQ(HelperMessage::readFrame(pair.b, soon()).status, HelperMessage::ReadStatus::closed);
    }
    {
        Pair pair;
        // Half a header with the writer still open: nothing but the deadline can end this read, so
        // it is kept short.
        sendRaw(pair.a, header(10).substr(0, 2));
        auto read = HelperMessage::readFrame(pair.b, std::chrono::steady_clock::now() + 100ms);
        EXPECT_EQ(read.status, HelperMessage::ReadStatus::timedOut);
    }
    {
        Pair pair;
        EXPECT_FALSE(
            HelperMessage::writeFrame(pair.a, std::string(HelperMessage::maxFrame + 1, 'x'), soon()));
    }
}

TEST(HelperMessageRequests, Parse) {
    auto version = HelperMessage::parseRequest(HelperMessage::versionRequest());
    ASSERT_TRUE(version);
    EXPECT_EQ(version->kind, HelperMessage::Request::Kind::version);
    auto perform =
        HelperMessage::parseRequest(HelperMessage::performRequest(PrivilegedOperation::bootout("a.b")));
    ASSERT_TRUE(perform);
    EXPECT_EQ(perform->kind, HelperMessage::Request::Kind::perform);
    // The request carries the operation as JSON, and it is converted only here. That is why a
    // request with a null operation can still parse below.
    EXPECT_EQ(perform->operation.get<PrivilegedOperation>(), PrivilegedOperation::bootout("a.b"));
    // An operation that can't be written travels as null, which the daemon doesn't understand.
    auto unwritable =
        HelperMessage::parseRequest(HelperMessage::performRequest(PrivilegedOperation::trash("/\xfe")));
    ASSERT_TRUE(unwritable);
    EXPECT_TRUE(unwritable->operation.is_null());
    for (const char* bad : {"", "x", "[]", R"({"request":3})", R"({"request":"delete"})", R"({"version":1})"})
        EXPECT_EQ(HelperMessage::parseRequest(bad), std::nullopt) << bad;
}

TEST(HelperMessageRequests, NestingIsCountedOutsideStrings) {
    struct Case {
        std::string text;
        int limit;
        bool within;
    };
    const Case cases[] = {
        {"{}", 1, true},
        {"[[]]", 1, false},
        {std::string(64, '[') + std::string(64, ']'), 64, true},
        {std::string(65, '[') + std::string(65, ']'), 64, false},
        // Brackets inside strings, escaped quotes included, don't count.
        {R"({"a":"[[[[\"[[[["})", 1, true},
        {R"({"a":"\\",[[)", 2, false},
        // Unbalanced closers never make room for more.
        {"]]]][[", 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelperMessage::nestsWithin(c.text, c.limit), c.within) << c.text;

    // The daemon reads none of it, however deep.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(HelperMessage::parseRequest(R"({"request":"perform","operation":)" + deep + "}"));
    // The same request with a shallow operation parses, so the refusal above comes from the depth
    // and not from the shape.
    EXPECT_TRUE(HelperMessage::parseRequest(R"({"request":"perform","operation":{"trash":{"path":"/a"}}})"));
}

TEST(HelperMessageAnswers, Version) {
    auto one = HelperMessage::parseVersionAnswer(HelperMessage::versionReply(1));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->version, 1);
    auto refused = HelperMessage::parseVersionAnswer(HelperMessage::refusedReply("No."));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->refused, "No.");
    EXPECT_EQ(HelperMessage::parseVersionAnswer(R"({"ok":false,"message":"m"})"), std::nullopt);
    EXPECT_EQ(HelperMessage::parseVersionAnswer(R"({"version":"1"})"), std::nullopt);
    // This is the largest unsigned 64-bit number. It must be refused and not wrap round to some
    // other version.
    EXPECT_EQ(HelperMessage::parseVersionAnswer(R"({"version":18446744073709551615})"), std::nullopt);
    // Text that isn't JSON throws, while JSON of the wrong shape gives nullopt, so a caller has to
    // handle both.
    EXPECT_THROW(HelperMessage::parseVersionAnswer("not json"), CodingError);
}

// Only the first line counts, without its line ending, be it "\n" or "\r\n".
TEST(TrustedProgramText, FirstLineMustBeAbsolute) {
    EXPECT_EQ(TrustedProgram::pathFromTrustText("/usr/bin/ostrilan-cli\n"), "/usr/bin/ostrilan-cli");
    EXPECT_EQ(TrustedProgram::pathFromTrustText("/usr/bin/ostrilan-cli\r\nmore"), "/usr/bin/ostrilan-cli");
    EXPECT_EQ(TrustedProgram::pathFromTrustText("relative/cli\n"), std::nullopt);
    EXPECT_EQ(TrustedProgram::pathFromTrustText(""), std::nullopt);
}

// problem returns a description when the path is refused, so a true value here means refusal.
// Paths with "..", a doubled slash or a closing slash are refused for their spelling, even where
// they name an existing program. The last case relies on /bin or /bin/sh being a link, as it is
// where /bin points into /usr.
TEST(TrustedProgramCheck, RefusesWhatOthersCanChange) {
    // /tmp can be changed by everyone, so nothing in it is trusted; nor is a relative or odd path.
    EXPECT_TRUE(TrustedProgram::problem("/tmp/anything"));
    EXPECT_TRUE(TrustedProgram::problem("relative"));
    EXPECT_TRUE(TrustedProgram::problem("/usr/bin/../bin/sh"));
    EXPECT_TRUE(TrustedProgram::problem("/usr//bin/sh"));
    EXPECT_TRUE(TrustedProgram::problem("/usr/bin/"));
    EXPECT_TRUE(TrustedProgram::problem("/bin/sh")) << "a link on the way";
}
