#pragma once
// Hands the allocator's free memory back to the system after a spike of processes has ended: the
// memory monitor notes each sample's process count, and once it has fallen well below the peak
// since the last hand-back, the heap the sampler and the screens used for them is trimmed on a
// worker. Owned by the monitor as a child object.
#include <cstddef>
#include <functional>

#include <QObject>

namespace ostrilan {

class HeapHandBack final : public QObject {
    Q_OBJECT
  public:
    // Processes fewer than the peak after which the memory is handed back.
    static constexpr size_t afterDrop = 500;

    // `handBack` runs the trim (the default trims glibc's heap on a worker).
    explicit HeapHandBack(QObject* parent = nullptr, std::function<void()> handBack = {});

    // One sample's process count; true when it handed the memory back.
    bool note(size_t processes);
    size_t peak() const { return peak_; }
    int handBacks() const { return handBacks_; }

  private:
    std::function<void()> handBack_;
    size_t peak_ = 0;
    int handBacks_ = 0;
};

} // namespace ostrilan
