/*
 * Reads and writes the JSON description of a release and works out where its archive is. `decode`
 * accepts a body only as a whole: one missing required field or one field of the wrong type fails
 * it with a single error, and no half-filled feed comes out. The address stays as the feed wrote
 * it until `downloadURL` resolves it against the feed's own address, and `secureDownloadURL` then
 * tests that result for https.
 */
#include "update/UpdateFeed.h"

#include "foundation/DateParser.h"

#include <QUrl>

#include <cctype>
#include <ctime>

namespace ostrilan {

namespace {

// ISO 8601 in internet form with whole seconds: 2026-01-02T03:04:05Z or …+01:00.
std::optional<Date> parseInternetDate(std::string_view text) {
    // Built on the first call and shared by later ones.
    static const DateParser parser("yyyy-MM-dd'T'HH:mm:ssXXX", DateParser::Zone::gmt);
    return parser.parse(text);
}

std::string formatInternetDate(Date date) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    // Fills the local `tm`; plain gmtime would return storage shared with other threads.
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

// Accepts JSON integers only, so 12.0 is refused. An unsigned value above INT64_MAX is refused
// before the conversion, which would otherwise turn it into a negative number.
std::optional<int64_t> integerValue(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
        return value.get<int64_t>();
    }
    return std::nullopt;
}

} // namespace

bool isHttpsURL(const std::string& url) {
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    // The host is required as well: "https:update.json" has the right scheme but names no server.
    return parsed.isValid() && parsed.scheme().compare("https", Qt::CaseInsensitive) == 0 &&
           !parsed.host().isEmpty();
}

bool isURL(const std::string& url) {
    QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    return parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty();
}

std::optional<std::string> UpdateFeed::downloadURL(const std::string& feedURL) const {
    QUrl relative(QString::fromStdString(url), QUrl::StrictMode);
    if (url.empty() || !relative.isValid()) return std::nullopt;
    QUrl base(QString::fromStdString(feedURL), QUrl::StrictMode);
    QUrl resolved = base.isValid() ? base.resolved(relative) : relative;
    // Still relative here means that the feed address gave no scheme to complete it with.
    if (!resolved.isValid() || resolved.isRelative()) return std::nullopt;
    return resolved.toString(QUrl::FullyEncoded).toStdString();
}

std::optional<std::string> UpdateFeed::secureDownloadURL(const std::string& feedURL) const {
    auto address = downloadURL(feedURL);
    // The resolved address is tested, not `url` itself, because a relative `url` has no scheme and
    // takes the feed's.
    if (!address || !isHttpsURL(*address)) return std::nullopt;
    return address;
}

std::expected<UpdateFeed, UpdateError> UpdateFeed::decode(std::string_view body) {
    const auto bad = std::unexpected(UpdateError::of(UpdateError::Kind::badFeed));
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next line catches.
    Json object = Json::parse(body.begin(), body.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object()) return bad;
    auto field = [&](const char* key) -> const Json* {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) return nullptr;
        return &*it;
    };
    UpdateFeed feed;
    const Json* version = field("version");
    const Json* url = field("url");
    const Json* sha = field("sha256");
    if (!version || !version->is_string() || !url || !url->is_string() || !sha || !sha->is_string())
        return bad;
    feed.version = version->get<std::string>();
    feed.url = url->get<std::string>();
    feed.sha256 = sha->get<std::string>();
    if (const Json* v = field("build")) {
        // Present but not an integer fails the whole feed. Zero and negative numbers pass; for
        // `size`, `sizeLimit` treats them as not given.
        auto n = integerValue(*v);
        if (!n) return bad;
        feed.build = n;
    }
    if (const Json* v = field("size")) {
        auto n = integerValue(*v);
        if (!n) return bad;
        feed.size = n;
    }
    if (const Json* v = field("date")) {
        if (!v->is_string()) return bad;
        auto date = parseInternetDate(v->get<std::string>());
        if (!date) return bad;
        feed.date = date;
    }
    // The three optional texts share one rule, so each key is paired with the member it fills.
    for (auto [key, target] : {std::pair{"minimumSystemVersion", &feed.minimumSystemVersion},
                               std::pair{"notes", &feed.notes}, std::pair{"signature", &feed.signature}}) {
        if (const Json* v = field(key)) {
            if (!v->is_string()) return bad;
            *target = v->get<std::string>();
        }
    }
    // An empty `url` isn't refused here; `downloadURL` turns it down when the address is needed.
    if (feed.version.empty() || feed.sha256.empty()) return bad;
    return feed;
}

Json UpdateFeed::toJson() const {
    Json j = Json::object();
    j["version"] = version;
    // Absent fields are left out rather than written as null; `decode` reads both the same way.
    if (build) j["build"] = *build;
    j["url"] = url;
    j["sha256"] = sha256;
    if (size) j["size"] = *size;
    if (date) j["date"] = formatInternetDate(*date);
    if (minimumSystemVersion) j["minimumSystemVersion"] = *minimumSystemVersion;
    if (notes) j["notes"] = *notes;
    if (signature) j["signature"] = *signature;
    return j;
}

} // namespace ostrilan
