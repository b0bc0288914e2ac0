#pragma once
// One release as the update feed describes it, and the feed's JSON form.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Json.h"
#include "update/UpdateError.h"

namespace ostrilan {

struct UpdateFeed {
    std::string version;
    std::optional<int64_t> build;
    std::string url;    // absolute, or relative to the feed's own address
    std::string sha256; // 64 hexadecimal digits, either case
    std::optional<int64_t> size;
    std::optional<Date> date; // whole seconds
    std::optional<std::string> minimumSystemVersion;
    std::optional<std::string> notes;
    // Base64 of the publisher's Ed25519 signature over the archive's bytes.
    std::optional<std::string> signature;

    bool operator==(const UpdateFeed&) const = default;

    // The absolute download address, or nothing when `url` is not a usable address.
    std::optional<std::string> downloadURL(const std::string& feedURL) const;
    // The same, but only when its scheme is https (any case).
    std::optional<std::string> secureDownloadURL(const std::string& feedURL) const;

    // Decodes a feed body; unknown keys are ignored, null equals absent. Fails with badFeed.
    static std::expected<UpdateFeed, UpdateError> decode(std::string_view body);
    Json toJson() const;
};

// Whether an address has the https scheme (any case).
bool isHttpsURL(const std::string& url);
// Whether the text is an absolute address with a scheme and a host, of any scheme.
bool isURL(const std::string& url);

} // namespace ostrilan
