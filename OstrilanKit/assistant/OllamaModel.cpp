/*
 * Turns the local model server's JSON replies into typed records, and derives from them when a
 * loaded model expires and how large its key/value cache grows. Both list replies pass through one
 * template, whose get<Record>() calls the from_json overload for the record; an entry that fails
 * there throws, so the caller gets the whole list or none of it. The shape reply is read more
 * leniently: a missing key gives an empty result or a fallback value. Nothing here keeps state
 * between calls.
 */
#include "assistant/OllamaModel.h"

#include "foundation/Checked.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrilan {
namespace {

using Clock = std::chrono::system_clock;

// Reads exactly `count` decimal digits, with no sign or space allowed. After a false return
// `value` may be untouched or half built, so callers use it only after true.
bool digits(std::string_view text, size_t from, size_t count, int& value) {
    if (from + count > text.size()) return false;
    value = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// An internet date-time: YYYY-MM-DDTHH:MM:SS, an optional fraction, then "Z" or ±HH:MM. The
// fraction counts to the millisecond: past its first three places it is not read.
std::optional<Clock::time_point> parseInternetDate(std::string_view text) {
    int year, month, day, hour, minute, second;
    // The first digits call tolerates any length, but the size check must come before text[4]: it
    // makes every fixed index up to 18 valid. The short circuit also keeps unset numbers from
    // being read.
    if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    size_t at = 19;
    int milliseconds = 0;
    if (at < text.size() && text[at] == '.') {
        // `at` steps past the dot before the search. A fraction with no zone after it, or a dot
        // directly followed by the zone, is refused.
        const size_t zone = text.find_first_of("+-Z", ++at);
        if (zone == std::string_view::npos || zone == at) return std::nullopt;
        int scale = 100;
        // Each digit is worth a tenth of the one before: ".5" gives 500 and ".1234567" gives 100 +
        // 20 + 3 = 123. The jump to `zone` afterwards skips the remaining places.
        for (size_t end = std::min(zone, at + 3); at < end; ++at, scale /= 10) {
            if (text[at] < '0' || text[at] > '9') return std::nullopt;
            milliseconds += (text[at] - '0') * scale;
        }
        at = zone;
    }
    int offsetMinutes = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int zoneHours, zoneMinutes;
        // Two digits read at `at + 1` only prove that the text reaches `at + 2`, so the colon's
        // index needs its own bounds check.
        if (!digits(text, at + 1, 2, zoneHours) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, zoneMinutes) || zoneHours > 23 || zoneMinutes > 59)
            return std::nullopt;
        // The offset is how far local time runs ahead of UTC, so it is subtracted at the end:
        // 14:00 with "+02:00" gives 120 minutes and becomes 12:00 UTC.
        offsetMinutes = (zoneHours * 60 + zoneMinutes) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    // Text left over after the zone makes the whole date unreadable.
    if (at != text.size()) return std::nullopt;
    using namespace std::chrono;
    year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                        std::chrono::day(unsigned(day))};
    // ok() refuses days the calendar lacks, such as 30 February. Second 60 is let through for leap
    // seconds and rolls over: 23:59:60 becomes midnight of the next day.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // The sum is held in whole milliseconds, which have room for every four-digit year; only
    // Checked::date brings it to the clock's own range.
    auto local = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) +
                 std::chrono::milliseconds(milliseconds);
    // The server writes a date past what the clock holds (2318) for a model kept loaded without a
    // time limit; read one on either side of the clock's range as the latest date it holds.
    return Checked::date((local - minutes(offsetMinutes)).time_since_epoch())
        .value_or(Clock::time_point::max());
}

// A model_info number: a number, or the mean of a non-empty list of numbers.
std::optional<double> number(const Json& info, const std::string& key) {
    auto it = info.find(key);
    if (it == info.end()) return std::nullopt;
    if (it->is_number()) return it->get<double>();
    // A list gives its mean, so [8, 8, 0, 8] reads as 6. One element that is not a number discards
    // the whole list, and an empty list gives nothing, which also avoids dividing by zero.
    if (it->is_array() && !it->empty()) {
        double sum = 0;
        for (const auto& element : *it) {
            if (!element.is_number()) return std::nullopt;
            sum += element.get<double>();
        }
        return sum / double(it->size());
    }
    return std::nullopt;
}

template <typename Record> std::vector<Record> decodeModels(const std::string& body) {
    Json reply = Json::parse(body);
    json::requireObjectValue(reply, "model list");
    const Json& list = json::requireArray(reply, "models");
    std::vector<Record> models;
    models.reserve(list.size());
    for (const auto& entry : list)
        models.push_back(entry.get<Record>());
    return models;
}

} // namespace

int64_t truncatedToInt64(double value) {
    // Must come first: not-a-number fails both comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(value)) return 0;
    // A double cannot hold 2^63 - 1, so this literal rounds up to 2^63. Hence `>=`: 2^63 itself no
    // longer fits an int64_t, and casting it would be undefined.
    constexpr double top = 9223372036854775807.0;
    if (value >= top) return std::numeric_limits<int64_t>::max();
    if (value <= -top) return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

std::optional<Clock::time_point> OllamaLoadedModel::expiresDate() const {
    if (!expiresAt) return std::nullopt;
    return parseInternetDate(*expiresAt);
}

// Multiplies in double, so large factors cannot overflow an integer on the way. With 8 heads, 32
// blocks and key and value lengths of 128, a token takes 8 * 32 * 256 = 65,536 elements; at two
// bytes each and a context of 4096 that is 536,870,912 bytes.
int64_t OllamaModelShape::kvCacheBytes(int64_t context, const std::string& cacheType) const {
    double perElement = 2.0;
    if (cacheType == "q8_0") perElement = 1.0625;
    if (cacheType == "q4_0") perElement = 0.5625;
    double lengths = double(keyLength) + double(valueLength);
    return truncatedToInt64(kvHeads * double(blockCount) * lengths * perElement * double(context));
}

std::optional<OllamaModelShape> OllamaModelShape::fromShowReply(const std::string& body) {
    Json reply = Json::parse(body);
    if (!reply.is_object()) return std::nullopt;
    auto infoIt = reply.find("model_info");
    if (infoIt == reply.end() || !infoIt->is_object()) return std::nullopt;
    const Json& info = *infoIt;
    auto architecture = info.find("general.architecture");
    if (architecture == info.end() || !architecture->is_string()) return std::nullopt;
    // The geometry keys carry the architecture's name in front: for "abc" the block count is
    // looked up as "abc.block_count". Without the name no key can be found, hence the early return
    // above.
    const std::string prefix = architecture->get<std::string>() + ".";
    auto lookup = [&](const char* key) { return number(info, prefix + key); };

    auto blocks = lookup("block_count");
    // The block count is the one number without a fallback.
    if (!blocks) return std::nullopt;
    double heads = lookup("attention.head_count").value_or(1.0);
    // Without a separate key/value head count, every attention head counts as one.
    double kvHeads = lookup("attention.head_count_kv").value_or(heads);
    double embedding = lookup("embedding_length").value_or(4096.0);
    // The fallback for both lengths: an embedding of 4096 over 32 heads gives 128. The lower bound
    // of 1 keeps a head count of zero from dividing by zero.
    double headLength = embedding / std::max(heads, 1.0);
    OllamaModelShape shape;
    shape.blockCount = truncatedToInt64(*blocks);
    shape.kvHeads = kvHeads;
    shape.keyLength = truncatedToInt64(lookup("attention.key_length").value_or(headLength));
    shape.valueLength = truncatedToInt64(lookup("attention.value_length").value_or(headLength));
    if (auto context = lookup("context_length")) shape.maxContext = truncatedToInt64(*context);
    return shape;
}

void from_json(const Json& json, OllamaDetails& details) {
    json::requireObjectValue(json, "model details");
    details.family = json::optionalString(json, "family");
    details.parameterSize = json::optionalString(json, "parameter_size");
    details.quantizationLevel = json::optionalString(json, "quantization_level");
    details.contextLength = json::optionalInt64(json, "context_length");
}

void from_json(const Json& json, OllamaModel& model) {
    json::requireObjectValue(json, "installed model");
    model.name = json::requireString(json, "name");
    model.size = json::requireInt64(json, "size");
    model.modifiedAt = json::optionalString(json, "modified_at");
    model.details = json::optionalValue<OllamaDetails>(json, "details");
    // A null counts as absent. The reset in the other branch matters when a record is decoded into
    // again, as it would otherwise keep its earlier capabilities.
    if (json.contains("capabilities") && !json.at("capabilities").is_null())
        model.capabilities = json::requireStringArray(json, "capabilities");
    else
        model.capabilities.reset();
}

void from_json(const Json& json, OllamaLoadedModel& model) {
    json::requireObjectValue(json, "loaded model");
    model.name = json::requireString(json, "name");
    model.size = json::requireInt64(json, "size");
    model.sizeVRAM = json::optionalInt64(json, "size_vram");
    model.expiresAt = json::optionalString(json, "expires_at");
    model.contextLength = json::optionalInt64(json, "context_length");
    model.details = json::optionalValue<OllamaDetails>(json, "details");
}

std::vector<OllamaModel> decodeInstalledModels(const std::string& body) {
    return decodeModels<OllamaModel>(body);
}

std::vector<OllamaLoadedModel> decodeLoadedModels(const std::string& body) {
    return decodeModels<OllamaLoadedModel>(body);
}

} // namespace ostrilan
