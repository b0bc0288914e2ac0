#pragma once
// The background items screen: a toolbar with the scan button, a rule, and the content: the empty
// state that starts the first scan, "Asking systemd…" while it runs, or one scrolling column of the
// header (with "Add all"), the user's leftovers, the leftovers that belong to root (queued through
// the helper, or their commands copied), the services that restart all day, and the footer. Only
// the rows in view are widgets. Each time the screen is shown it refreshes the helper's state and
// scans once when there is no report yet.
#include <string>
#include <vector>

#include <QWidget>

#include "ui/components/Buttons.h"
#include "ui/components/Coalesced.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/background/BackgroundText.h"

class QVBoxLayout;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class LazyColumn;

// One leftover of either list.
class LeftoverRowView : public ThemedWidget {
    Q_OBJECT
  public:
    LeftoverRowView(AppModel& model, const LaunchdLeftover& leftover, const BackgroundText::LeftoverRow& row,
                    bool admin, QWidget* parent = nullptr);
    const BackgroundText::LeftoverRow& shown() const { return row_; }
    HButton* button() const { return button_; }
    // The row's main button: queue the leftover, or copy its commands.
    static void act(AppModel& model, const LaunchdLeftover& leftover, const BackgroundText::LeftoverRow& row);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    AppModel& model_;
    LaunchdLeftover leftover_;
    BackgroundText::LeftoverRow row_;
    bool admin_;
    HButton* button_;
    bool hovering_ = false;
};

// One service that restarts all day.
class CrashLoopRowView : public ThemedWidget {
    Q_OBJECT
  public:
    CrashLoopRowView(AppModel& model, const BackgroundText::CrashRow& row, QWidget* parent = nullptr);
    const BackgroundText::CrashRow& shown() const { return row_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    BackgroundText::CrashRow row_;
    bool hovering_ = false;
};

class BackgroundView : public QWidget {
    Q_OBJECT
  public:
    explicit BackgroundView(AppModel& model, QWidget* parent = nullptr);

    BackgroundText::Face shownFace() const { return face_; }
    LazyColumn* column() const { return column_; }
    HButton* scanButton() const { return scan_; }
    QWidget* faceWidget() const { return faceWidget_; }
    std::vector<LeftoverRowView*> leftoverRows() const;
    std::vector<CrashLoopRowView*> crashRows() const;

    // Copies text for a terminal and confirms with `toast`.
    static void copy(AppModel& model, const std::string& text, const std::string& toast);
    // The administrator list's button: every root-owned leftover into Review through the helper, or
    // every command on the clipboard.
    static void adminAll(AppModel& model);

    struct Row {
        enum class Kind {
            header,
            leftoverCaps,
            leftoverIntro,
            leftover,
            adminCaps,
            adminIntro,
            admin,
            crashCaps,
            crashStatus,
            crash,
            footer
        } kind;
        size_t index = 0;
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> rows(size_t leftovers, size_t admin, size_t loops, bool footer);

    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showFace(BackgroundText::Face face);
    void followToolbar();
    void reloadRows();
    QWidget* makeRow(size_t index);
    std::string keyOf(size_t index) const;
    std::string nameOf(size_t index) const; // a leftover's or crash loop's name as an item of the list

    AppModel& model_;
    QVBoxLayout* layout_;
    HButton* scan_;
    BackgroundText::Face face_ = BackgroundText::Face::empty;
    bool built_ = false;
    QWidget* faceWidget_ = nullptr;
    LazyColumn* column_ = nullptr;
    std::vector<Row> rows_;
    struct BuiltFor {
        Date date;
        size_t leftovers = 0;
        bool helper = false;
        bool operator==(const BuiltFor&) const = default;
    };
    std::optional<BuiltFor> builtFor_;
    std::vector<LaunchdLeftover> removable_, admin_;
    std::vector<BackgroundText::LeftoverRow> removableRows_, adminRows_;
    std::vector<BackgroundText::CrashRow> crashRows_;
    // Worked out once per reload.
    std::optional<BackgroundText::Button> addAll_;
    BackgroundText::AdminHead adminHead_;
    BackgroundText::LogStatus logStatus_;
    std::string takeaway_, leftoverIntro_;
    bool footerShown_ = false;
    std::vector<CrashLoop> loopsShown_;
    // The rows' keys the column was last given; the same keys again leave it as it is.
    std::vector<std::string> keys_;
    Coalesced refresh_{this, [this] { refresh(); }};
};

} // namespace ostrilan::ui
