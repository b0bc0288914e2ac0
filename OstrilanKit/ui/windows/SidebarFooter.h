#pragma once
// The card at the bottom of the sidebar. Full form: the startup volume's free space with a meter
// and the "freed" flash, memory pressure with swap and a chart, what the cleanups recovered (a way
// into History), the update row and the "Settings" link. Rail form: a disk ring and the memory
// dot, with tooltips, the update row and the gear. Texts and colours come from the static
// functions, which need no display. The entries are built once (the disk and memory ones with the
// first reading) and updated in place as the readings change.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/TrashLedger.h"
#include "readings/MemorySnapshot.h"
#include "readings/VolumeInfo.h"
#include "ui/components/Coalesced.h"
#include "ui/components/ThemedWidget.h"

class QTimer;
class QVBoxLayout;
class QAbstractButton;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class MeterBar;
class PulseDot;
class Sparkline;
class UpdateFooterRow;

class SidebarFooter : public ThemedWidget {
    Q_OBJECT
  public:
    SidebarFooter(AppModel& model, bool compact, QWidget* parent = nullptr);
    bool compact() const { return compact_; }

    // (total − free, never below 0) ÷ total; 0 when the total is below 1.
    static double usedFraction(const VolumeInfo& volume);
    // `danger` above 0.9, else `secondary`.
    static Color ThemeColors::*diskColour(double usedFraction);
    static Color ThemeColors::*pressureColour(MemoryPressure pressure);
    // "normal", "high", "critical".
    static std::string pressureWord(MemoryPressure pressure);
    // "<short free> free".
    static std::string freeText(const VolumeInfo& volume);
    // "<volume>: <short free> free".
    static std::string ringTooltip(const VolumeInfo& volume);
    // "Memory <word> · swap <short swap>".
    static std::string memoryTooltip(const MemorySnapshot& snapshot);
    // The use fractions of the last 40 samples, oldest first.
    static std::vector<double> memoryFractions(const std::vector<MemorySnapshot>& history,
                                               const MemorySnapshot& current);
    // The "Recovered" button's lines; nothing when freed + in the Trash is below 1.
    struct Recovered {
        std::string total;
        std::optional<std::string> inTrash;
    };
    static std::optional<Recovered> recovered(const LedgerTotals& totals);

    UpdateFooterRow* updateRow() const { return update_; }
    // The "Settings" link (the gear in the rail).
    QAbstractButton* settingsLink() const { return settings_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();
    void refreshDisk();
    void refreshMemory();
    AppModel& model_;
    bool compact_;
    QVBoxLayout* layout_;
    // The entries, each absent until its first reading (full form: the disk and memory blocks; rail:
    // the ring and the dot).
    QWidget* disk_ = nullptr;
    QWidget* memory_ = nullptr;
    ThemedLabel* free_ = nullptr;
    MeterBar* meter_ = nullptr;
    PulseDot* dot_ = nullptr;
    ThemedLabel* pressure_ = nullptr;
    ThemedLabel* swap_ = nullptr;
    Sparkline* chart_ = nullptr;
    QAbstractButton* recovered_ = nullptr;
    UpdateFooterRow* update_;
    QAbstractButton* settings_;
    Coalesced refresh_{this, [this] { refresh(); }};
};

// "+<bytes> freed" for 6 s after each growth of free space the model notes.
class GainFlash : public ThemedWidget {
    Q_OBJECT
  public:
    explicit GainFlash(AppModel& model, QWidget* parent = nullptr);
    bool visibleFlash() const { return visible_; }
    static std::string text(int64_t gain); // "+<bytes> freed"
    static constexpr int showMilliseconds = 6000;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void restart();
    AppModel& model_;
    QTimer* timer_;
    bool visible_ = false;
};

// A 7-point dot with a glow of its colour, in a 12-point frame.
class PulseDot : public ThemedWidget {
    Q_OBJECT
  public:
    explicit PulseDot(Tint colour, QWidget* parent = nullptr);
    void setColour(Tint colour);
    QSize sizeHint() const override { return QSize(12, 12); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Tint colour_;
};

} // namespace ostrilan::ui
