#pragma once
// The home screen's header: the machine line, a one-sentence verdict and a detail sentence.
#include <optional>
#include <string>
#include <vector>

#include "briefings/SystemBriefing.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan {
struct MachineInfo;
class ScanOutcome;
class CleanupQueue;
} // namespace ostrilan

namespace ostrilan::ui {

struct HomeHeaderText {
    std::string machineLine; // upper-cased
    std::string verdict;
    std::optional<std::string> detail; // none: no detail line at all
    bool operator==(const HomeHeaderText&) const = default;
};

// What of the cleanup the home screen may promise: the scan's safe bytes less those of the items
// Review holds blocked (an item the safety check refuses cannot go), and the bytes of every
// blocked item in Review, which the screen names apart.
struct HomeCleanup {
    int64_t canGo = 0;
    int64_t blocked = 0;
    bool operator==(const HomeCleanup&) const = default;
};
HomeCleanup homeCleanup(const ScanOutcome* outcome, const CleanupQueue& queue);

// "NAME · CHIP · 64 GB": the chip without "Apple ", the memory in whole GiB (truncated).
std::string homeMachineLine(const MachineInfo& machine);
// Without `cleanup`, every safe byte of the scan counts as able to go.
HomeHeaderText homeHeaderText(const MachineInfo& machine, const ScanOutcome* outcome,
                              const std::vector<SystemBriefing>& problems, bool ready,
                              const std::optional<HomeCleanup>& cleanup = std::nullopt);

class HomeHeader : public ThemedWidget {
    Q_OBJECT
  public:
    explicit HomeHeader(QWidget* parent = nullptr);
    void setText(const HomeHeaderText& text);
    const HomeHeaderText& text() const { return text_; }

  private:
    HomeHeaderText text_;
    ThemedLabel* machine_;
    ThemedLabel* verdict_;
    ThemedLabel* detail_;
};

} // namespace ostrilan::ui
