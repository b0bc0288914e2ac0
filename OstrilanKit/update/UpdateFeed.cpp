#include "update/UpdateFeed.h"

#include <QUrl>

#include <cctype>
#include <ctime>

namespace ostrilan {

namespace {

bool digits(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) return false;
    for (size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

int number(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// ISO 8601 in internet form with whole seconds: 2026-01-02T03:04:05Z or …+01:00.
std::optional<Date> parseInternetDate(std::string_view text) {
    if (text.size() < 20 || !digits(text, 0, 4) || text[4] != '-' || !digits(text, 5, 2) || text[7] != '-' ||
        !digits(text, 8, 2) || text[10] != 'T' || !digits(text, 11, 2) || text[13] != ':' ||
        !digits(text, 14, 2) || text[16] != ':' || !digits(text, 17, 2))
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = number(text, 0, 4) - 1900;
    tm.tm_mon = number(text, 5, 2) - 1;
    tm.tm_mday = number(text, 8, 2);
    tm.tm_hour = number(text, 11, 2);
    tm.tm_min = number(text, 14, 2);
    tm.tm_sec = number(text, 17, 2);
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return std::nullopt;
    long offset = 0;
    std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2) &&
               zone[3] == ':' && digits(zone, 4, 2)) {
        offset = (number(zone, 1, 2) * 3600L + number(zone, 4, 2) * 60L) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    std::time_t seconds = timegm(&tm);
    return std::chrono::system_clock::from_time_t(seconds - offset);
}

std::string formatInternetDate(Date date) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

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
    return parsed.isValid() && parsed.scheme().compare("https", Qt::CaseInsensitive) == 0 &&
           !parsed.host().isEmpty();
}

std::optional<std::string> UpdateFeed::downloadURL(const std::string& feedURL) const {
    QUrl relative(QString::fromStdString(url), QUrl::StrictMode);
    if (url.empty() || !relative.isValid()) return std::nullopt;
    QUrl base(QString::fromStdString(feedURL), QUrl::StrictMode);
    QUrl resolved = base.isValid() ? base.resolved(relative) : relative;
    if (!resolved.isValid() || resolved.isRelative()) return std::nullopt;
    return resolved.toString(QUrl::FullyEncoded).toStdString();
}

std::optional<std::string> UpdateFeed::secureDownloadURL(const std::string& feedURL) const {
    auto address = downloadURL(feedURL);
    if (!address || !isHttpsURL(*address)) return std::nullopt;
    return address;
}

std::expected<UpdateFeed, UpdateError> UpdateFeed::decode(std::string_view body) {
    const auto bad = std::unexpected(UpdateError::of(UpdateError::Kind::badFeed));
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
    for (auto [key, target] : {std::pair{"minimumSystemVersion", &feed.minimumSystemVersion},
                               std::pair{"notes", &feed.notes}, std::pair{"signature", &feed.signature}}) {
        if (const Json* v = field(key)) {
            if (!v->is_string()) return bad;
            *target = v->get<std::string>();
        }
    }
    if (feed.version.empty() || feed.sha256.empty()) return bad;
    return feed;
}

Json UpdateFeed::toJson() const {
    Json j = Json::object();
    j["version"] = version;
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
