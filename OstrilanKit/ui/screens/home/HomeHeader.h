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
} // namespace ostrilan

namespace ostrilan::ui {

struct HomeHeaderText {
    std::string machineLine; // upper-cased
    std::string verdict;
    std::optional<std::string> detail; // none: no detail line at all
    bool operator==(const HomeHeaderText&) const = default;
};

// "NAME · CHIP · 64 GB": the chip without "Apple ", the memory in whole GiB (truncated).
std::string homeMachineLine(const MachineInfo& machine);
HomeHeaderText homeHeaderText(const MachineInfo& machine, const ScanOutcome* outcome,
                              const std::vector<SystemBriefing>& problems, bool ready);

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
