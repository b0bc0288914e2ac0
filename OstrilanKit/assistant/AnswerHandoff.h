#pragma once
// The streamed answer handed from the producer's thread to the main thread as one pending update:
// each new element adds to it while it waits, and it holds only what changed since the main
// thread last took it, so neither the copies nor the waiting updates grow with the answer's
// length times its pieces. Thread-safe.
#include <mutex>
#include <string>

namespace ostrilan {

class AnswerHandoff {
  public:
    // What changed: the answer is now its first `keep` bytes as last taken, then `more`.
    struct Update {
        size_t keep = 0;
        std::string more;
    };

    // The producer: the answer is now `soFar`, whose first `kept` bytes are those of the element
    // before. True when no update was waiting, so the consumer is to be woken.
    bool offer(const std::string& soFar, size_t kept);
    // The consumer: what changed since the last take (nothing changed: `keep` is the whole size).
    Update take();

  private:
    std::mutex lock_;
    size_t keep_ = 0; // of the answer as last taken
    std::string more_;
    size_t size_ = 0; // of the answer as last offered
    bool waiting_ = false;
};

} // namespace ostrilan
