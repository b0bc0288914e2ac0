#pragma once
// A service-manager unit file read as the service manager reads it: "[Section]" headers, "Key=Value"
// lines whose keys may repeat, a trailing backslash that joins the next line (comment lines inside
// are skipped), "#" and ";" comments. An empty assignment ("Key=") clears what the key held before.
// Pure; reading never fails: what cannot be understood is skipped.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrilan::platform {

class UnitFile {
  public:
    static UnitFile parse(std::string_view text);
    // Nothing when the file cannot be read or is larger than `limit` bytes.
    static std::optional<UnitFile> read(const std::string& path, size_t limit = 1'048'576);

    // Every value of the key in the section, in file order, after the last empty assignment.
    std::vector<std::string> values(std::string_view section, std::string_view key) const;
    // The last value of the key in the section.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    bool isEmpty() const { return entries.empty(); }

  private:
    struct Entry {
        std::string section, key, value;
    };
    std::vector<Entry> entries;
};

} // namespace ostrilan::platform
