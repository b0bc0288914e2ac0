#pragma once
// The apps screen: a toolbar (the "Not opened in" picker, the search field, the scan button), a
// rule, and the content: the scan's progress, the empty state that starts the first scan, or one
// scrolling column of the header, the apps not opened lately biggest first (each row selects its
// app for the details column, where the uninstall is chosen) and the disk scan's finding of data
// that deleted apps left behind. Only the rows in view are widgets. Control+F focuses the search.
#include <string>
#include <vector>

#include <QWidget>

#include "ui/components/Buttons.h"
#include "ui/components/Coalesced.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/apps/AppsText.h"

class QHBoxLayout;
class QLineEdit;
class QSpacerItem;
class QVBoxLayout;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class ElidedLabel;
class LazyColumn;
class SizeBar;

// The segmented choice of how long an app has not been opened.
class ThresholdPicker : public ThemedWidget {
    Q_OBJECT
  public:
    ThresholdPicker(int days, std::function<void(int)> choose, QWidget* parent = nullptr);
    void setDays(int days);
    int days() const { return days_; }
    std::vector<QAbstractButton*> segments() const { return segments_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int days_;
    std::vector<QAbstractButton*> segments_;
};

// One app of the list.
class AppRowView : public ThemedWidget {
    Q_OBJECT
  public:
    // `width`: the width the row will have, so its columns fit before its first resize.
    AppRowView(const AppsText::Row& row, std::function<void()> select, int width, QWidget* parent = nullptr);
    const AppsText::Row& shown() const { return row_; }
    HButton* button() const { return button_; }
    QWidget* usage() const { return usage_; }
    bool hovering() const { return hovering_; }
    void setHovering(bool hovering);
    // Below this width the figures take their compact widths, so the name keeps some room.
    static constexpr int narrowWidth = 720, tightWidth = 560;
    static constexpr int usageWidth = 130; // the last use's slot, at every width

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void fitColumns(int width);
    AppsText::Row row_;
    std::function<void()> select_;
    QWidget* names_;
    QSpacerItem* gap_; // the least of the flexible space after the names
    QWidget* usage_;
    QWidget* bar_;
    QWidget* size_;
    HButton* button_;
    bool hovering_ = false;
};

class AppsView : public QWidget {
    Q_OBJECT
  public:
    explicit AppsView(AppModel& model, QWidget* parent = nullptr);

    AppsText::Face shownFace() const { return face_; }
    LazyColumn* column() const { return column_; }
    QLineEdit* searchField() const { return search_; }
    HButton* scanButton() const { return scan_; }
    ThresholdPicker* picker() const { return picker_; }
    QWidget* faceWidget() const { return faceWidget_; }
    // The app rows that are widgets now, in order.
    std::vector<AppRowView*> appRows() const;
    // Selects the app and shows the details column, as a row's click does.
    static void select(AppModel& model, const std::string& path);
    // Starts the apps scan with the app index, when there is one; not awaited.
    static void startScan(AppModel& model);

    // The row kinds of the scanned column, top to bottom.
    struct Row {
        enum class Kind { header, listCaps, nothing, app, leftoversCaps, leftovers } kind;
        size_t app = 0;
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> rows(size_t apps, bool leftovers);

    void refresh();
    // Below this width the toolbar takes two lines.
    static constexpr int twoLineWidth = 680;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showFace(AppsText::Face face);
    void followToolbar();
    void reloadRows();
    QWidget* makeRow(size_t index);

    AppModel& model_;
    QVBoxLayout* layout_;
    QWidget* pickerLabel_;
    QHBoxLayout* firstLine_;
    QHBoxLayout* secondLine_;
    ThresholdPicker* picker_;
    QLineEdit* search_;
    HButton* scan_;
    AppsText::Face face_ = AppsText::Face::empty;
    bool built_ = false;
    bool hadIndex_ = false;
    QWidget* faceWidget_ = nullptr;
    LazyColumn* column_ = nullptr;
    // What the column shows, worked out once per reload; a row's texts only when it is made.
    std::vector<Row> rows_;
    std::vector<InstalledApp> sorted_;
    std::vector<std::pair<bool, bool>> marks_; // selected, in Review
    double largest_ = 1;
    std::string caps_, takeaway_;
    Coalesced refresh_{this, [this] { refresh(); }};
};

} // namespace ostrilan::ui
