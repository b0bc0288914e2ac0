#pragma once
// The three small views of the top bar: the tabs of the current section's group with their
// figures, the review button with what waits in Review, and the scan's stage and running totals.
// Their texts come from static functions that need no display; `refresh` shows the model's
// current state in place.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ScanEngine.h"
#include "foundation/AppSection.h"
#include "scan/ScanProgress.h"
#include "ui/components/Buttons.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class Spinner;

class SectionTabs : public ThemedWidget {
    Q_OBJECT
  public:
    explicit SectionTabs(AppModel& model, QWidget* parent = nullptr);
    // The selection and figures of the model's section; the tabs of its group when it changed.
    void refresh();
    // The tabs, in order.
    std::vector<QAbstractButton*> tabs() const { return tabs_; }
    // Compact tabs leave out their figures (kept as each tab's description), for a narrow bar.
    void setCompact(bool compact);
    bool compact() const { return compact_; }
    // The width the tabs take with their figures.
    int fullWidth() const;

    // "Disk" for storage, else the section's title.
    static std::string title(AppSection tab);
    // The figure on a tab; nothing when it has none.
    static std::optional<std::string> badge(const AppModel& model, AppSection tab);
    // Where a click on `tab` goes from `current`; nothing on the selected tab.
    static std::optional<AppSection> target(AppSection current, AppSection tab);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AppModel& model_;
    std::vector<AppSection> sections_;
    std::vector<QAbstractButton*> tabs_;
    bool compact_ = false;
};

class ReviewButton : public HButton {
    Q_OBJECT
  public:
    explicit ReviewButton(AppModel& model, QWidget* parent = nullptr);

    struct Look {
        bool active = false; // primary: on the review or history section
        int count = 0;
        int64_t total = 0;
        std::string label; // "Review" when empty, else the count and the short size
        std::string help;
    };
    static Look look(const AppModel& model);
    static std::optional<AppSection> target(AppSection current);
    // Shows the model's queue and section.
    void refresh();

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AppModel& model_;
    Look look_;
};

class ScanStatus : public ThemedWidget {
    Q_OBJECT
  public:
    explicit ScanStatus(AppModel& model, QWidget* parent = nullptr);

    static std::string stageText(ScanEngine::Stage stage);
    // "<bytes> · <files> files"; nothing before the first snapshot.
    static std::optional<std::string> totals(const std::optional<ScanProgress::Snapshot>& snapshot);

    QSize sizeHint() const override;
    Spinner* spinner() const { return spinner_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    AppModel& model_;
    Spinner* spinner_;
};

} // namespace ostrilan::ui
