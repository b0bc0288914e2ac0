#pragma once
// The duplicate-file search: byte-identical regular files under the chosen folders, narrowed in
// three steps (same size, same sample of start, middle and end, same whole content: a pair compared
// byte for byte, more files by the SHA-256 of each), with copies that already share their storage
// told apart by where their first byte lies on the device.
// No state; every function blocks on the file system and must not run on the main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cleanup/DuplicateGroup.h"
#include "cleanup/DuplicateProgress.h"

namespace ostrilan::DuplicateFinder {

inline constexpr int64_t progressBatch = 500;
inline constexpr int64_t wholeContentLimit = 131'072;
// The sample of a larger file: its start, its middle and its end, 131,072 bytes in all, so a file
// that turns out to have no copy has been read no further than that.
inline constexpr int64_t headSample = 49'152;
inline constexpr int64_t middleSample = 32'768;
inline constexpr int64_t tailSample = 49'152;
static_assert(headSample + middleSample + tailSample == wholeContentLimit);
// What one read takes of a file being sampled, hashed or compared: the one buffer each worker holds.
inline constexpr int64_t readSize = 65'536;

// Folder names the search never enters, wherever they occur. Beside these, the freedesktop Trash
// folders (".Trash-<uid>" and the home Trash) are never entered either.
const std::unordered_set<std::string>& skippedNames();

// The groups, largest reclaimable first; empty when cancelled. Never fails: what can't be read
// drops out.
std::vector<DuplicateGroup> find(const DuplicateOptions& options, DuplicateProgress& progress);

// SHA-256 (64 lower-case hex digits) of the whole file when it is at most 131,072 bytes, else of its
// first 49,152, middle 32,768 and last 49,152 bytes; `size` is the size seen when listing and places
// the blocks.
std::optional<std::string> partialHash(const std::string& path, int64_t size);
// SHA-256 of the whole content; nothing when unreadable or when `progress` is cancelled first.
std::optional<std::string> fullHash(const std::string& path, DuplicateProgress* progress = nullptr);
// The device offset of the file's first byte, when the file system says where it is for sure.
std::optional<int64_t> physicalOffset(const std::string& path);

// True when both files can be read to the end and hold the same bytes (compared side by side).
bool identical(const std::string& a, const std::string& b);
// The full hash without progress; a final link is not followed.
inline std::optional<std::string> digest(const std::string& path) {
    return fullHash(path, nullptr);
}

// For tests: when set, every read of file content reports the path and the bytes it returned. The
// observer is called from the search's worker threads; nothing set means nothing is reported.
using ReadObserver = std::function<void(const std::string& path, int64_t bytes)>;
void setReadObserverForTesting(ReadObserver observer);

} // namespace ostrilan::DuplicateFinder
