#pragma once
// Saves a model's JSON snapshot off the main thread, atomically, each write of one writer after the
// previous one has finished and in call order. A failed encoding or write leaves the old file and is
// not reported. Writes of different writers are independent.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Json.h"

namespace ostrilan {

class SnapshotWriter {
  public:
    SnapshotWriter();
    ~SnapshotWriter(); // pending writes still run to their end
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;

    // `snapshot` makes the JSON form from the caller's copy; it runs on a background thread.
    void write(std::function<Json()> snapshot, std::string path, unsigned mode = 0644);
    // The same for a snapshot that makes its own text; nothing from it means "don't write".
    void writeText(std::function<std::optional<std::string>()> text, std::string path, unsigned mode = 0644);
    // Blocks until every write started so far has finished (for the command line and tests).
    void wait() const;

    // Compact text of a snapshot; nothing when it holds a number that is not finite.
    static std::optional<std::string> encode(const Json& value);

    // The snapshot saved at `path`, decoded by `decode` (which throws on a form it rejects); nothing
    // when the file is missing, unreadable, not JSON or not decodable. Blocks on the file.
    template <typename Decode>
    static auto read(const std::string& path, Decode decode) -> std::optional<decltype(decode(Json{}))> {
        auto json = readJson(path);
        if (!json) return std::nullopt;
        try {
            return decode(*json);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    static std::optional<Json> readJson(const std::string& path);

  private:
    struct Chain;
    std::shared_ptr<Chain> chain_;
};

} // namespace ostrilan
