#pragma once
// The progress and cancel flag of one duplicate search, shared by its worker threads and the main
// thread. Every field is read and written under its own lock, held only for the read or update.
#include <cstdint>
#include <mutex>
#include <string_view>

namespace ostrilan {

class DuplicateProgress {
  public:
    enum class Phase { listing, sampling, hashing, done };

    struct Snapshot {
        Phase phase = Phase::listing;
        int64_t filesSeen = 0;
        int64_t bytesHashed = 0;
        int64_t bytesToHash = 0;
        bool operator==(const Snapshot&) const = default;
    };

    Snapshot snapshot() const;
    void cancel();
    bool isCancelled() const;
    Phase phase() const;
    void setPhase(Phase phase);
    void addFilesSeen(int64_t count);
    void addBytesHashed(int64_t count);
    void addBytesToHash(int64_t count);

    // "Listing files", "Comparing the start and end of same-size files", …
    static std::string_view text(Phase phase);
    // "listing", "sampling", "hashing", "done"
    static std::string_view name(Phase phase);

  private:
    mutable std::mutex lock_;
    Phase phase_ = Phase::listing;
    int64_t filesSeen_ = 0;
    int64_t bytesHashed_ = 0;
    int64_t bytesToHash_ = 0;
    bool cancelled_ = false;
};

} // namespace ostrilan
