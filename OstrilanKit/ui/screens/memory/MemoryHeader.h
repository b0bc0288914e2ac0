#pragma once
// The memory screen's header: a dot in the diagnosis's colour with the status line ("Memory ·
// 16 GB · pressure High"), a one-sentence verdict, and the plain explanation, which names how much
// to free when the apps ask for more than fits comfortably.
#include <string>

#include "memory/MemoryDiagnosis.h"
#include "memory/ReliefPlan.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/memory/MemoryState.h"

namespace ostrilan::ui {

class CapsSlot;
class WrappedText;

class MemoryHeader : public ThemedWidget {
    Q_OBJECT
  public:
    explicit MemoryHeader(QWidget* parent = nullptr);

    struct Look {
        Color ThemeColors::*dot = &ThemeColors::success;
        std::string status, verdict, detail;
        bool operator==(const Look&) const = default;
    };
    static Look look(const MemoryState& state);
    static std::string verdict(MemoryDiagnosis::Level level);
    // "Apps hold …" when memory is tight and the apps ask for at least 512 MiB more than fits
    // comfortably; the diagnosis's own detail otherwise.
    static std::string detail(const MemoryDiagnosis& diagnosis, const MemorySnapshot& snapshot,
                              const ReliefPlan& plan);
    static constexpr int64_t excessWorthSaying = 536'870'912;

    void setState(const MemoryState& state);
    const Look& shown() const { return look_; }

  private:
    Look look_;
    CapsSlot* status_;
    WrappedText* verdict_;
    WrappedText* detail_;
    QWidget* dot_;
};

} // namespace ostrilan::ui
