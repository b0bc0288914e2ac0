/*
 * Reads the text of a Homebrew dry run and builds one finding from it. The total comes from the
 * summary line when that can be read, otherwise from the sum of the "Would remove: " lines, which
 * also become the items. Both kinds of figure go through parseBrewSize, and a total at or below
 * the floor yields no finding.
 */
#include "tools/HomebrewFindings.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "foundation/Fmt.h"
#include "platform/PathDisplay.h"
#include "tools/ProviderText.h"

namespace ostrilan::Providers {

namespace {

constexpr int64_t findingFloor = 10'000'000;

// Optional sign, digits with at most one decimal point, at least one digit: what a plain decimal
// reading accepts (no exponents, no "inf").
std::optional<double> decimalNumber(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false, point = false;
    for (size_t j = i; j < text.size(); ++j) {
        char c = text[j];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (!digits) return std::nullopt;
    // std::from_chars accepts a leading minus but not a plus, so only the plus is cut off. Reading
    // text[0] is valid because a digit was found, so the text is not empty.
    std::string_view number = text.substr(text[0] == '+' ? 1 : 0);
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Also refuses a number outside the range of a double, which from_chars reports as an error.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// The first match of the summary line, or nothing.
std::optional<std::string> summaryMatch(const std::string& output) {
    // Compiled on the first call and reused afterwards; each call makes its own matcher.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UParseError where{};
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(u"free approximately ([0-9.,]+\\s?[KMG]?B)", 0, where, status));
        if (U_FAILURE(status)) std::abort(); // a constant pattern: failing to compile is a programming error
        return compiled;
    }();
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string instead of copying it, so it must be declared first and
    // outlive the matcher.
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(output);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    // This is the whole match, including the words "free approximately", which the caller strips.
    icu::UnicodeString whole = matcher->group(status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string text;
    whole.toUTF8String(text);
    return text;
}

} // namespace

std::optional<int64_t> parseBrewSize(std::string_view raw) {
    // "B" must come last, because the other three suffixes end in it as well.
    static constexpr std::array<std::pair<std::string_view, double>, 4> units{{
        {"GB", 1073741824.0},
        {"MB", 1048576.0},
        {"KB", 1024.0},
        {"B", 1.0},
    }};
    const std::string text = text::trimmedBlanks(raw);
    for (const auto& [suffix, multiplier] : units) {
        if (!text.ends_with(suffix)) continue;
        std::string number = text.substr(0, text.size() - suffix.size());
        std::erase(number, ',');
        auto value = decimalNumber(number);
        if (!value) continue;
        // "1.5GB" gives 1.5 * 1,073,741,824 = 1,610,612,736.
        double bytes = std::trunc(*value * multiplier);
        // 2^63 is the first double past the range; such a figure is unreadable, not huge.
        if (!(bytes < 9.2233720368547758e18 && bytes >= -9.2233720368547758e18)) return std::nullopt;
        return int64_t(bytes);
    }
    return std::nullopt;
}

std::optional<Finding> homebrew(const std::optional<Shell::Result>& dryRun) {
    if (!dryRun) return std::nullopt;
    // A failed run that still printed something is read like a successful one.
    if (dryRun->status != 0 && dryRun->stdoutText.empty()) return std::nullopt;
    const std::string& output = dryRun->stdoutText;

    std::optional<int64_t> total;
    if (auto summary = summaryMatch(output)) {
        std::string figure = text::replacingAll(*summary, "free approximately", "");
        // The pattern allows a blank between number and unit but parseBrewSize does not, so " 1.2
        // GB" has to become "1.2GB" first.
        std::erase_if(figure, [](char c) { return c == ' ' || c == '\t'; });
        total = parseBrewSize(figure);
    }

    static constexpr std::string_view prefix = "Would remove: ";
    std::vector<FindingItem> items;
    for (const auto& line : text::lines(output)) {
        if (!line.starts_with(prefix)) continue;
        const std::string rest = line.substr(prefix.size());
        // The last "(" is taken, so a path that contains parentheses itself stays whole.
        size_t open = rest.rfind('(');
        if (open == std::string::npos) continue;
        const std::string path = text::trimmed(rest.substr(0, open));
        // Between the last "(" and the line's last character, the closing parenthesis.
        std::string inside;
        // When "(" is the last character, the length rest.size() - open - 2 would wrap around; the
        // test leaves `inside` empty instead.
        if (open + 1 < rest.size()) inside = rest.substr(open + 1, rest.size() - open - 2);
        int64_t size = 0;
        std::vector<std::string> pieces;
        size_t start = 0;
        // Runs one step past the end so that the last piece is closed too. "(89 files, 4.2MB)"
        // gives "89 files" and " 4.2MB".
        for (size_t i = 0; i <= inside.size(); ++i) {
            if (i == inside.size() || inside[i] == ',') {
                if (i > start) pieces.push_back(inside.substr(start, i - start));
                start = i + 1;
            }
        }
        // The size is the last piece: " 4.2MB" becomes 4,404,019 bytes. If it cannot be read, the
        // item stays in the list with size 0.
        if (!pieces.empty()) size = parseBrewSize(pieces.back()).value_or(0);

        FindingItem item;
        item.id = "brew-" + path;
        item.title = text::lastPathComponent(path);
        item.detail = Fmt::path(path);
        item.size = size;
        item.safety = SafetyLevel::safe;
        items.push_back(std::move(item));
    }

    // Reached without a summary line or with an unreadable figure in it.
    if (!total) {
        int64_t sum = 0;
        for (const auto& item : items)
            sum = text::addSaturating(sum, item.size);
        total = sum;
    }
    if (*total <= findingFloor) return std::nullopt;
    text::sortBySizeDescending(items);

    Finding finding;
    finding.id = "homebrew-cleanup";
    finding.title = "Old Homebrew versions and downloads";
    finding.explanation = "Homebrew keeps old versions of your packages and the installers it downloaded. "
                          "Cleaning them up doesn't affect the packages you use.";
    finding.category = StorageCategory::caches;
    finding.safety = SafetyLevel::safe;
    finding.items = std::move(items);
    // One command serves the whole finding, and the items carry none. It runs without
    // administrator rights.
    finding.command =
        CommandSpec{"Clean up Homebrew", "brew", {"cleanup", "--prune=all"}, {}, false, std::nullopt};
    finding.source = "Homebrew";
    // The summary's figure wins over the items, whose sizes need not add up to it.
    finding.sizeOverride = *total;
    return finding;
}

} // namespace ostrilan::Providers
