#pragma once
// The folder list of the Storage screen: every child of the folder on show, biggest first, then
// the row of its loose files. The rows are not widgets: a list model over the sorted children and
// a delegate that paints only the rows on screen, so a folder of 100,000 children costs what the
// visible rows cost. A row's texts are worked out when it is first painted and kept until the
// folder changes (`rowsBuilt` counts them).
//
// Pointer: a click selects the child for the details column, a double click (or "Open", or
// Return) goes inside a folder, the arrow keys move the selection, the magnifier shows it in the file
// manager, and the context menu (also the Menu key) offers Open, reveal, copy path and the keep entry.
// Backspace goes up one folder. The current row carries the focus ring while the list has the keyboard focus.
// After a folder opens its first row is current; after going up, the folder one came from is current
// and selected again, so the keyboard keeps its place. Each row is exposed to assistive technologies
// as a button named by its name, size and share, whose press selects it and whose "Open" goes inside.
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include "ui/screens/storage/StorageText.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class FolderListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit FolderListModel(QObject* parent = nullptr);

    // Shows `folder` (kept by the caller while shown); null empties the list.
    void setFolder(std::shared_ptr<const StorageText::Folder> folder);
    const StorageText::Folder* folder() const { return folder_.get(); }
    // Drops the kept row texts (the ages move on), and repaints.
    void refreshTexts();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The child of a row; null for the loose row.
    ScanNode::Ptr node(int row) const;
    bool isLoose(int row) const;
    // The row's texts, worked out on first use.
    const StorageText::Row& text(int row) const;
    size_t rowsBuilt() const { return built_; }

  private:
    std::shared_ptr<const StorageText::Folder> folder_;
    mutable std::unordered_map<int, StorageText::Row> texts_;
    mutable size_t built_ = 0;
};

// Where the parts of a row lie, for painting and for hit tests.
struct StorageRowGeometry {
    QRectF icon, text, reveal, open, bar, share, size, chevron;
    // While the hover controls are hidden the texts take their place too, up to the size bar.
    static StorageRowGeometry of(const QRectF& row, bool hasChildren, bool actionsShown = true);
    static constexpr int height = 50;
    static constexpr double openWidth = 54;
};

class FolderListView;

class StorageRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    StorageRowDelegate(const AppModel& model, FolderListView& view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    const AppModel& model_;
    FolderListView& view_;
};

class FolderListView : public QListView {
    Q_OBJECT
  public:
    FolderListView(AppModel& model, QWidget* parent = nullptr);
    FolderListModel& rows() { return rows_; }

    // What a press at a point of a row does.
    enum class Hit { none, row, reveal, open };
    Hit hitAt(const QPoint& viewportPoint, int* row = nullptr) const;
    int hoveredRow() const { return hovered_; }
    void setHoveredRow(int row);
    // The hover controls of a row are drawn while the pointer is over it or it is selected.
    bool showsActions(int row) const;
    bool isSelected(const ScanNode::Ptr& node) const; // the details column shows it

    // The actions, as the pointer, the keys and the menu run them.
    void select(int row);
    void open(int row); // on the next turn of the loop: the list is rebuilt for the folder
    void reveal(int row);
    // After the rows changed to another folder: the row to carry on from (see above).
    void placeCurrent(const ScanNode::Ptr& cameFrom);
    void runMenuEntry(StorageText::MenuEntry entry, const ScanNode::Ptr& node);
    // The menu shown at a row, as built from its entries (for tests; `popup` shows it).
    std::vector<StorageText::MenuEntry> menuEntries(int row) const;

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    void popup(int row, const QPoint& global);
    AppModel& model_;
    FolderListModel rows_;
    StorageRowDelegate delegate_;
    int hovered_ = -1;
    Hit pressed_ = Hit::none;
    int pressedRow_ = -1;
};

} // namespace ostrilan::ui
