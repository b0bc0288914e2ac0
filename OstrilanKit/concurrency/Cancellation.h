#pragma once
// Stops a transfer or a child from any thread. The hook is what stopping does now; set while it
// runs, it is run at once when the cancellation came first.
#include <functional>
#include <mutex>

namespace ostrilan {

class Cancellation {
  public:
    bool cancelled() const;
    void cancel();
    void setHook(std::function<void()> hook);
    void clearHook();

  private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
    std::function<void()> hook_;
};

} // namespace ostrilan
