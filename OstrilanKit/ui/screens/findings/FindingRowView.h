#pragma once
// The shared finding row: everything needed to decide about one finding. Its header shows the
// title (with the item count from two items on), the explanation, the command quoted for a shell
// with a copy button, the manual hint, the apps to quit first, the safety badge when asked for, the
// size and the button that puts the finding into Review. A click (or Space) on the header opens the
// row and lists the first 60 items. Whether a row is open is the model's `expandedFindings`, so
// every row of one finding opens and closes together.
//
// Self-contained: the row follows the model (the open rows, the review queue, the selected node)
// on its own. It keeps a copy of the finding and a share of the outcome whose tree it looks into.
// `FindingCard` is the same row, with the badge, on a card of its own.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "scan/Finding.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/Coalesced.h"
#include "ui/screens/findings/FindingLook.h"

class QVBoxLayout;

namespace ostrilan {
class AppModel;
class MemoryMonitor;
class ScanOutcome;
} // namespace ostrilan

namespace ostrilan::ui {

class ElidedLabel;
class FindingItemRow;
class SymbolLabel;
class ThemedLabel;

// The names of the apps running now; asked each time a row is refreshed.
using RunningAppNames = std::function<std::set<std::string>()>;
// The apps the memory monitor found running at its last sample, by name: listed off the main thread
// with each sample (every 2 s), none before the first. What a row asks when given no other source.
RunningAppNames sampledRunningAppNames(const MemoryMonitor& memory);

// The clickable header of a finding row.
class FindingRowHeader : public ButtonBase {
    Q_OBJECT
  public:
    explicit FindingRowHeader(QWidget* parent = nullptr);
    void setExpanded(bool expanded);
    bool expanded() const { return expanded_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool expanded_ = false;
};

class FindingRowView : public QWidget {
    Q_OBJECT
  public:
    FindingRowView(AppModel& model, Finding finding, std::shared_ptr<const ScanOutcome> outcome,
                   bool showsSafety, RunningAppNames running = {}, QWidget* parent = nullptr);

    // Reads the model again: open or closed, queued or not, the running apps, the selection.
    void refresh();
    // Opens the row when closed, closes it when open (through the model).
    void toggle();

    const Finding& finding() const { return finding_; }
    const FindingRowLook& look() const { return look_; }
    FindingRowHeader* header() const { return header_; }
    HButton* actionButton() const { return action_; } // null while the finding offers no action
    IconButton* copyButton() const { return copy_; }
    std::vector<FindingItemRow*> itemRows() const { return items_; }
    ThemedLabel* moreLabel() const { return more_; }
    QString quitFirstText() const;

  private:
    FindingRowLook currentLook() const;
    void apply(); // the look onto the header's widgets
    void showItems();

    AppModel& model_;
    const Finding finding_;
    const std::shared_ptr<const ScanOutcome> outcome_;
    const bool showsSafety_;
    RunningAppNames running_;
    FindingRowLook look_;
    bool applied_ = false;
    FindingRowHeader* header_;
    HButton* action_ = nullptr;
    IconButton* copy_ = nullptr;
    SymbolLabel* quit_ = nullptr;
    QWidget* list_;
    QVBoxLayout* listLayout_;
    std::vector<FindingItemRow*> items_;
    ThemedLabel* more_ = nullptr;
    Coalesced refresh_{this, [this] { refresh(); }};
};

// The row with its safety badge, on a `card` surface with a hairline border (radius 12, or 3
// under square corners); the row's own padding spaces it.
class FindingCard : public Card {
    Q_OBJECT
  public:
    FindingCard(AppModel& model, Finding finding, std::shared_ptr<const ScanOutcome> outcome,
                RunningAppNames running = {}, QWidget* parent = nullptr);
    FindingRowView* row() const { return row_; }

  private:
    FindingRowView* row_;
};

} // namespace ostrilan::ui
