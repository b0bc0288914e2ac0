/*
 * Each save becomes a closure in a mutex-guarded queue, and the call that finds no worker running
 * hands one to BlockingWork. write only wraps its snapshot in encode and goes on through
 * writeText, so both share one queue. The draining flag, touched only under the lock, ties the
 * parts together: writeText sets it, drain clears it and wait sleeps until it is false. Reading
 * bypasses the queue, so a caller that needs its own latest save must wait first.
 */
#include "cleanup/SnapshotWriter.h"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "concurrency/BlockingWork.h"
#include "platform/AtomicFile.h"

namespace ostrilan {

// The writer's queue. One worker at a time drains it, so no thread sits blocked waiting for the
// write before it; the worker holds the chain, so writes outlive the writer.
struct SnapshotWriter::Chain {
    std::mutex lock;
    std::condition_variable idle;
    std::deque<std::function<void()>> pending;
    bool draining = false;

    static void drain(const std::shared_ptr<Chain>& chain) {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard hold(chain->lock);
                if (chain->pending.empty()) {
                    // Cleared under the same lock that saw the queue empty; otherwise a job pushed
                    // in between would find the flag still set, start no worker and be stranded.
                    chain->draining = false;
                    chain->idle.notify_all();
                    return;
                }
                job = std::move(chain->pending.front());
                chain->pending.pop_front();
            }
            // Runs without the lock, so callers can queue more during a slow write.
            job();
        }
    }
};

namespace {

// Looks at every depth, because dump would turn a NaN into null: {"a":[1,NaN]} is rejected, not
// saved as {"a":[1,null]}.
bool finite(const Json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured())
        for (const auto& child : value)
            if (!finite(child)) return false;
    return true;
}

} // namespace

SnapshotWriter::SnapshotWriter() : chain_(std::make_shared<Chain>()) {}

SnapshotWriter::~SnapshotWriter() = default;

std::optional<std::string> SnapshotWriter::encode(const Json& value) {
    if (!finite(value)) return std::nullopt;
    try {
        return value.dump();
    } catch (const Json::exception&) {
        return std::nullopt; // text that is not UTF-8
    }
}

void SnapshotWriter::write(std::function<Json()> snapshot, std::string path, unsigned mode) {
    writeText([snapshot = std::move(snapshot)]() -> std::optional<std::string> { return encode(snapshot()); },
              std::move(path), mode);
}

void SnapshotWriter::writeText(std::function<std::optional<std::string>()> text, std::string path,
                               unsigned mode) {
    auto job = [text = std::move(text), path = std::move(path), mode] {
        try {
            if (auto bytes = text()) (void)AtomicFile::write(path, *bytes, mode);
        } catch (const std::exception&) {
            // An encoding that fails writes nothing; the old file stays.
        }
    };
    bool start = false;
    {
        std::lock_guard hold(chain_->lock);
        chain_->pending.push_back(std::move(job));
        // Of three quick calls, the first finds the flag false and submits a worker; the others
        // only append.
        start = !chain_->draining;
        chain_->draining = true;
    }
    if (start) BlockingWork::submit([chain = chain_] { Chain::drain(chain); });
}

void SnapshotWriter::wait() const {
    std::unique_lock hold(chain_->lock);
    // Jobs queued meanwhile by other threads prolong the wait, as the flag falls only on an empty
    // queue.
    chain_->idle.wait(hold, [this] { return !chain_->draining; });
}

std::optional<Json> SnapshotWriter::readJson(const std::string& path) {
    auto bytes = AtomicFile::read(path);
    if (!bytes) return std::nullopt;
    Json value = Json::parse(*bytes, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

} // namespace ostrilan
