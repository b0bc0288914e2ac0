#include "cleanup/SnapshotWriter.h"

#include "foundation/AtomicFile.h"
#include "foundation/BlockingWork.h"

#include <cmath>

namespace ostrilan {

namespace {

bool finite(const Json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured())
        for (const auto& child : value)
            if (!finite(child)) return false;
    return true;
}

} // namespace

std::optional<std::string> SnapshotWriter::encode(const Json& value) {
    if (!finite(value)) return std::nullopt;
    return value.dump();
}

void SnapshotWriter::write(std::function<Json()> snapshot, std::string path) {
    auto previous = last_;
    auto task = std::make_shared<std::packaged_task<void()>>(
        [previous, snapshot = std::move(snapshot), path = std::move(path)] {
            if (previous.valid()) previous.wait();
            if (auto text = encode(snapshot())) (void)AtomicFile::write(path, *text);
        });
    last_ = task->get_future().share();
    BlockingWork::submit([task] { (*task)(); });
}

void SnapshotWriter::wait() const {
    if (last_.valid()) last_.wait();
}

} // namespace ostrilan
