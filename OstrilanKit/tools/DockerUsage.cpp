/*
 * Turns the text of Docker's accounting into whole numbers and folds them into a finding that
 * already exists. parseDockerUsage cuts the output into JSON objects, reads each field as optional
 * text and converts counts and sizes; enrichDocker then adds up the rows and writes a total, notes
 * and a sentence into the caller's Finding. A number that cannot be read becomes 0 and its row
 * stays, while a field of the wrong type drops the row. No state is kept between calls.
 */
#include "tools/DockerUsage.h"

#include <array>
#include <cctype>
#include <limits>
#include <utility>

#include "foundation/Fmt.h"
#include "foundation/Json.h"

namespace ostrilan::Providers {

namespace {

// Suffixes are compared with text that parseDockerSize has already put in upper case, so an entry
// with a lower-case letter would never match.
struct Unit {
    std::string_view suffix; // upper case
    int64_t multiplier;
};

// Longest suffixes first, so that "KIB" is not read as a number ending in "B".
constexpr std::array<Unit, 11> units{{
    {"KIB", 1LL << 10},
    {"MIB", 1LL << 20},
    {"GIB", 1LL << 30},
    {"TIB", 1LL << 40},
    {"PIB", 1LL << 50},
    {"KB", 1'000LL},
    {"MB", 1'000'000LL},
    {"GB", 1'000'000'000LL},
    {"TB", 1'000'000'000'000LL},
    {"PB", 1'000'000'000'000'000LL},
    {"B", 1LL},
}};

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A plain decimal number ("12", "1.5", ".5"), commas ignored, times the multiplier, truncated.
std::optional<int64_t> scaled(std::string_view number, int64_t multiplier) {
    // 128 bits leave room for the products below: whole stays under 2^63 and the largest
    // multiplier is 2^50, so their product stays under 2^113.
    __int128 whole = 0;
    __int128 fraction = 0;
    __int128 fractionScale = 1;
    bool seenPoint = false;
    bool seenDigit = false;
    for (char c : number) {
        if (c == ',') continue;
        if (c == '.') {
            if (seenPoint) return std::nullopt;
            seenPoint = true;
            continue;
        }
        // Signs and inner blanks end up here too, so "-1GB" and "1.5 GB" both give nothing.
        if (c < '0' || c > '9') return std::nullopt;
        seenDigit = true;
        if (!seenPoint) {
            whole = whole * 10 + (c - '0');
            // Checked after each digit, so a very long run of digits stops here before it could
            // overflow even the 128-bit value.
            if (whole > std::numeric_limits<int64_t>::max()) return std::nullopt;
        } else if (fractionScale < 1'000'000'000'000'000'000LL) {
            // Digits past the 18th cannot add a whole byte with any multiplier we know.
            fraction = fraction * 10 + (c - '0');
            fractionScale *= 10;
        }
    }
    // Rejects a bare unit such as "B", and also "." or "," without digits.
    if (!seenDigit) return std::nullopt;
    // For "1.5GB" whole is 1, fraction 5 and fractionScale 10: 1,000,000,000 + 5,000,000,000 / 10
    // = 1,500,000,000. Multiplying before dividing keeps the fraction's bytes.
    __int128 bytes = whole * multiplier + fraction * multiplier / fractionScale;
    if (bytes > std::numeric_limits<int64_t>::max()) return std::nullopt;
    return static_cast<int64_t>(bytes);
}

// "1.2GB (48%)" gives "1.2GB". A text of nothing but spaces comes back unchanged, and
// parseDockerSize then finds no unit in it.
std::string_view firstWord(std::string_view text) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return text;
    size_t end = text.find(' ', start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// "+12", "-3" and "7"; anything else is 0.
int64_t integerOrZero(const std::optional<std::string>& text) {
    if (!text || text->empty()) return 0;
    std::string_view digits = *text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return 0;
    __int128 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        // Lets the value reach 2^63, one past the positive maximum, because "-9223372036854775808"
        // is valid once negated. The range check after the sign is applied turns the unsigned form
        // into 0.
        if (value > static_cast<__int128>(std::numeric_limits<int64_t>::max()) + 1) return 0;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int64_t>::max() || value < std::numeric_limits<int64_t>::min()) return 0;
    return static_cast<int64_t>(value);
}

// Two numbers can only overflow when they have the same sign, so the sign of b alone tells which
// limit to return.
int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// For display only; comparisons elsewhere use Docker's own wording in row.type.
std::string label(const std::string& type) {
    if (type == "Local Volumes") return "Volumes";
    if (type == "Build Cache") return "Build cache";
    return type; // "Images", "Containers" and kinds we don't know keep Docker's own word
}

} // namespace

std::optional<int64_t> parseDockerSize(std::string_view text) {
    std::string upper(trimBlanks(text));
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string_view word = upper;
    for (const Unit& unit : units) {
        // The first suffix that matches decides, with no second try: "512kB" becomes "512KB",
        // matches "KB" and gives 512,000.
        if (!word.ends_with(unit.suffix)) continue;
        return scaled(word.substr(0, word.size() - unit.suffix.size()), unit.multiplier);
    }
    return std::nullopt;
}

int64_t dockerSizeWord(std::string_view text) {
    return parseDockerSize(firstWord(text)).value_or(0);
}

std::vector<Json> dockerJsonLines(std::string_view output) {
    std::vector<Json> rows;
    size_t start = 0;
    // Each pass moves start past the newline it found, or past the end of the output, which ends
    // the loop. The last line therefore needs no newline of its own.
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // With exceptions off, malformed text gives a discarded value, which is not an object and
        // so fails the test below.
        Json row = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
        if (row.is_object()) rows.push_back(std::move(row));
    }
    return rows;
}

// `out` is left untouched when the field is missing or null, so callers must pass in an empty
// optional to be able to tell.
bool readDockerText(const Json& row, const char* key, std::optional<std::string>& out) {
    auto it = row.find(key);
    if (it == row.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

std::vector<DockerUsage> parseDockerUsage(std::string_view output) {
    std::vector<DockerUsage> rows;
    for (const Json& row : dockerJsonLines(output)) {
        std::optional<std::string> type, count, active, size, reclaimable;
        if (!readDockerText(row, "Type", type) || !readDockerText(row, "TotalCount", count) ||
            !readDockerText(row, "Active", active) || !readDockerText(row, "Size", size) ||
            !readDockerText(row, "Reclaimable", reclaimable))
            continue;
        if (!type) continue;
        rows.push_back(DockerUsage{
            .type = *type,
            .count = integerOrZero(count),
            .active = integerOrZero(active),
            .size = size ? dockerSizeWord(*size) : 0,
            .reclaimable = reclaimable ? dockerSizeWord(*reclaimable) : 0,
        });
    }
    return rows;
}

void enrichDocker(Finding& finding, const std::vector<DockerUsage>& usage) {
    // Without this return an empty list would set the finding's size to 0 and announce that a
    // prune frees nothing.
    if (usage.empty()) return;
    std::vector<std::string> lines;
    int64_t total = 0;
    for (const DockerUsage& row : usage) {
        if (row.type == "Local Volumes") {
            lines.push_back(label(row.type) + ": " + Fmt::bytes(row.size) + ", kept by the prune");
            continue;
        }
        // Images with 2 GB reclaimable and a build cache with 1 GB give 3 GB, however much the
        // volumes hold.
        total = saturatingAdd(total, row.reclaimable);
        lines.push_back(label(row.type) + ": " + Fmt::bytes(row.size) + ", " + Fmt::bytes(row.reclaimable) +
                        " unused");
    }
    finding.sizeOverride = total;
    // With no item to carry them the lines are dropped, but the size and the explanation still
    // change.
    if (!finding.items.empty()) {
        auto& notes = finding.items.front().notes;
        notes.insert(notes.end(), std::make_move_iterator(lines.begin()),
                     std::make_move_iterator(lines.end()));
    }
    // The sentence and the notes are appended, so a finding should pass through here once; a
    // second call would repeat them.
    finding.explanation += " Right now a prune would free about " + Fmt::bytes(total) + ".";
}

} // namespace ostrilan::Providers
