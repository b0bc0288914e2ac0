#pragma once
// Saves a model's JSON snapshot off the main thread, each write of one writer after the previous one
// has finished, atomically. A failed encoding or write leaves the old file and is not reported.
#include <functional>
#include <future>
#include <string>

#include "foundation/Json.h"

namespace ostrilan {

class SnapshotWriter {
  public:
    // `snapshot` makes the JSON form from the caller's copy; it runs on a background thread.
    void write(std::function<Json()> snapshot, std::string path);
    // Blocks until every write started so far has finished (for the command line and tests).
    void wait() const;

    // Compact text of a snapshot; nothing when it holds a number that is not finite.
    static std::optional<std::string> encode(const Json& value);

  private:
    std::shared_future<void> last_;
};

} // namespace ostrilan
