#pragma once
// The Storage section's Disk screen: the folder browser over the last scan. Before any scan it
// offers one; while the first scan runs it shows `ScanningPlaceholder`; otherwise the breadcrumbs
// back to the startup volume, one sentence about the folder on show, the read-access banner where
// folders were unreadable, the composition bar with its category legend, and the folder list.
// Everything comes from the application model; the screen keeps only the presentation of the
// folder on show (its children sorted once), rebuilt when the folder or the scan changes.
#include <memory>

#include <QWidget>

#include "ui/components/Coalesced.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/storage/StorageText.h"

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace ostrilan {
class AppModel;
class ScanOutcome;
} // namespace ostrilan

namespace ostrilan::ui {

class FolderListView;
class HButton;
class ProgressLine;
class SegmentedBar;
class FullDiskAccessBanner;

// The disk scan's progress while no outcome exists yet: the stage, the running totals and path,
// the progress line and "Stop" (Escape is the window's one shortcut for it).
class ScanningPlaceholder : public ThemedWidget {
    Q_OBJECT
  public:
    explicit ScanningPlaceholder(AppModel& model, QWidget* parent = nullptr);
    const StorageText::Scanning& shown() const { return shown_; }
    HButton* stopButton() const { return stop_; }

  private:
    void refresh();
    AppModel& model_;
    StorageText::Scanning shown_;
    ThemedLabel* title_;
    ThemedLabel* numbers_;
    ThemedLabel* path_;
    ProgressLine* line_;
    HButton* stop_;
    Coalesced refresh_{this, [this] { refresh(); }};
};

// The category legend under the composition bar: as many columns of at least 170 as fit.
class CompositionLegend : public ThemedWidget {
    Q_OBJECT
  public:
    explicit CompositionLegend(QWidget* parent = nullptr);
    void setEntries(std::vector<StorageText::LegendEntry> entries);
    // As many columns as fit at `minimum` (170, or the widest entry's whole title and size).
    static int columns(double width, size_t entries, double minimum = minColumn);
    double columnMinimum() const;
    static constexpr double minColumn = 170, columnGap = 24, rowGap = 6, rowHeight = 16;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QRectF entryRect(size_t i) const;
    std::vector<StorageText::LegendEntry> entries_;
};

class StorageView : public ThemedWidget {
    Q_OBJECT
  public:
    explicit StorageView(AppModel& model, QWidget* parent = nullptr);

    StorageText::Face face() const { return face_; }
    const StorageText::Folder* folder() const { return folder_.get(); }
    const StorageText::Breadcrumbs& crumbs() const { return crumbs_; }
    FolderListView* list() const { return list_; }
    ScanningPlaceholder* placeholder() const { return placeholder_; }
    ThemedLabel* takeawayLabel() const { return takeaway_; }
    ThemedLabel* detailLabel() const { return detail_; }
    QWidget* accessBanner() const;

    // Lays the screen out anew for the model's state (done on every change, coalesced).
    void refresh();

  private:
    QWidget* buildBrowser();
    void showFolder();
    void rebuildCrumbs();
    AppModel& model_;
    StorageText::Face face_ = StorageText::Face::empty;
    std::shared_ptr<const StorageText::Folder> folder_;
    const ScanOutcome* shownOutcome_ = nullptr; // the scan `folder_` was made from
    bool outcomeDirty_ = false;                 // the scan changed since
    StorageText::Breadcrumbs crumbs_;
    QStackedLayout* faces_;
    QWidget* empty_;
    ScanningPlaceholder* placeholder_;
    QWidget* browser_;
    QWidget* crumbBar_ = nullptr;
    QVBoxLayout* crumbHolder_ = nullptr;
    ThemedLabel* takeaway_ = nullptr;
    ThemedLabel* detail_ = nullptr;
    QVBoxLayout* bannerHolder_ = nullptr;
    FullDiskAccessBanner* banner_ = nullptr;
    SegmentedBar* bar_ = nullptr;
    QVBoxLayout* barHolder_ = nullptr;
    CompositionLegend* legend_ = nullptr;
    QWidget* listTitleHolder_ = nullptr;
    QVBoxLayout* listTitleLayout_ = nullptr;
    FolderListView* list_ = nullptr;
    Coalesced refresh_{this, [this] { refresh(); }};
};

} // namespace ostrilan::ui
