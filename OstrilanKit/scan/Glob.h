#pragma once
// One compiled path pattern of the rule table.
//
// Wildcards: "*" one path segment or part of one, "?" one character other than "/", "**" anything,
// "**/" any number of whole folders (also none). A leading "~" stands for the home folder. Matching
// is exact and case-sensitive against a node's full absolute path.
//
// Two matchers give the same answers: a byte matcher for paths and patterns that are plain ASCII
// without line breaks (the hot path, no regex engine involved), and an anchored ICU regular
// expression for everything else. A Glob is immutable and may be read from any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace ostrilan {

class Glob {
  public:
    // A path prepared once for testing against many globs. Not shared between threads.
    class Path {
      public:
        explicit Path(std::string path);
        // A path that reads the caller's string, which must outlive it and stay unchanged.
        static Path borrowing(std::string_view path) { return Path(path, Borrow{}); }
        Path(const Path&) = delete;
        Path& operator=(const Path&) = delete;

        std::string_view string() const { return string_; }
        // The path's bytes, absent when one is 128 or more or a line break (10 to 13): such a path
        // takes the expression route.
        std::optional<std::string_view> bytes() const {
            if (!byteForm_) return std::nullopt;
            return string_;
        }
        // The UTF-16 form the expression route reads, made on first use.
        const icu::UnicodeString& unicode() const;

      private:
        struct Borrow {};
        Path(std::string_view path, Borrow);

        std::string owned_;
        std::string_view string_;
        bool byteForm_ = false;
        mutable std::optional<icu::UnicodeString> unicode_;
    };

    explicit Glob(const std::string& pattern);

    // The pattern after "~" expansion.
    const std::string& pattern() const { return pattern_; }
    // The literal text before the first wildcard (the whole pattern when it has none).
    const std::string& literalPrefix() const { return literalPrefix_; }
    // The last run of literal text, when the pattern has a wildcard.
    const std::optional<std::string>& requiredFragment() const { return requiredFragment_; }
    // True when the pattern has a byte form, so ASCII paths never reach the expression.
    bool hasByteForm() const { return bytePattern_.has_value(); }

    bool matches(const Path& path) const;
    // The expression route's budget in the engine's own steps (each on the order of a millisecond);
    // a match that needs more counts as no match.
    static constexpr int32_t expressionStepLimit = 200;
    // The expression route alone, whatever the path: the reference the byte route must agree with.
    bool matchesExpression(const Path& path) const;

  private:
    struct BytePattern {
        // A piece is a byte value 0...255 or one of the wildcards below.
        enum : int16_t { one = -1, segment = -2, anything = -3, folders = -4 };
        std::string prefix;
        std::string suffix;
        std::vector<int16_t> pieces;       // from the first wildcard to the end, the suffix included
        std::vector<uint16_t> starOrdinal; // per piece: which "*", "**" or "**/" it is, in order
        size_t stars = 0;

        static std::optional<BytePattern> make(std::string_view pattern);
        // Whether pieces[p...] match bytes[b...]. `failed` remembers the (wildcard, position) pairs
        // already known not to match, so a pattern of many wildcards stays polynomial in the path's
        // length; null when at most one wildcard can backtrack.
        bool match(size_t p, const uint8_t* bytes, size_t byteCount, size_t b,
                   std::vector<bool>* failed) const;
    };

    // The expression, compiled on first use: most globs never need it (an ASCII path takes the
    // byte route), and compiling them all would cost every scan several milliseconds at its start.
    // Copies of a glob share it.
    struct Expression {
        std::string text;
        std::once_flag compiled;
        std::unique_ptr<const icu::RegexPattern> regex; // null when it failed to compile
        const icu::RegexPattern* get();
    };
    std::string pattern_;
    std::shared_ptr<Expression> expression_;
    std::string literalPrefix_;
    std::optional<std::string> requiredFragment_;
    std::optional<BytePattern> bytePattern_;
    bool hasWildcard_ = false;
};

} // namespace ostrilan
