#pragma once
// Whole-file reads and atomic writes (temporary file in the same folder, fsync, rename).
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrilan::AtomicFile {

// Writes `contents` to `path` atomically; on failure the old file is untouched and the error says why.
std::expected<void, std::string> write(const std::string& path, std::string_view contents, unsigned mode = 0644);
// The same with the contents `next` gives piece by piece, until it gives an empty piece; so a large
// file is never whole in memory. An exception from `next` leaves the old file untouched and goes on.
// With `written`, a saved file is opened again for reading there (the caller closes it); -1 when it
// can't be, or when `path` no longer names the file just written.
std::expected<void, std::string> write(const std::string& path, const std::function<std::string_view()>& next,
                                       unsigned mode = 0644, int* written = nullptr);

// Reads a whole file, at most `limit` bytes; nothing when it cannot be read or is larger than the limit.
std::optional<std::string> read(const std::string& path, size_t limit = size_t(1) << 31);

} // namespace ostrilan::AtomicFile
