/*
 * Shows a folder's children as rows painted by hand, with hover controls, keyboard use and a
 * context menu. `FolderListModel` holds the shared folder and caches each row's texts; the
 * delegate paints them at the places `StorageRowGeometry` computes, and the view tests clicks
 * against the same geometry. The selected child lives in `AppModel`, not in Qt's selection model,
 * while Qt's current index carries the keyboard position. Moving to another folder is put off to
 * the event loop. Since rows are not widgets, the accessibility classes present them to assistive
 * technologies.
 */
#include "ui/screens/storage/FolderList.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include "app/AppModel.h"
#include "ui/components/Bars.h"
#include "ui/components/Buttons.h"
#include "ui/components/FileIcon.h"
#include "ui/components/IconTile.h"
#include "ui/components/Painting.h"
#include "ui/components/StdText.h"
#include "ui/screens/storage/StorageActions.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// The opacity scales the colour's own alpha instead of replacing it: a colour of alpha 0.8 drawn
// at 0.5 ends at 0.4.
QColor token(Color ThemeColors::*t, double opacity = 1) {
    const Color c = ThemeRuntime::colors().*t;
    return ThemeRuntime::resolve(c.opacity(c.alpha() * opacity));
}

// The category tile of a rule, drawn once per symbol, colour and scheme.
QPixmap tilePixmap(const std::string& symbol, StorageCategory category, double ratio) {
    // Lives as long as the process and has no eviction, so its size is bounded by the distinct
    // keys. The pixel ratio is part of the key, so a screen of another density gets its own sharp
    // pixmap.
    static QHash<QString, QPixmap> cache;
    const QString key = q(symbol) + '|' + QString::number(int(category)) + '|' +
                        QString::number(int(ThemeRuntime::appearance())) + '|' + QString::number(ratio);
    if (auto found = cache.constFind(key); found != cache.constEnd()) return *found;
    IconTile tile(symbol, Tint(categoryColor(category)), 24);
    tile.resize(tile.sizeHint());
    QPixmap pixmap(tile.size() * ratio);
    // Set before rendering, so the tile draws in logical points while the pixmap holds `ratio`
    // times as many pixels each way.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    // `DrawChildren` alone leaves out the window background, which would otherwise fill the
    // transparent area around the tile.
    tile.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    cache.insert(key, pixmap);
    return pixmap;
}

// One row as assistive technologies see it: a button named by the row's texts; its press selects
// the child, its "Open" goes inside a folder that has children.
class FolderRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    // Remembers the folder's address just to compare it later; it is not followed through this
    // pointer, so it may outlive the folder.
    FolderRowAccessible(FolderListView* view, int row)
        : view_(view), row_(row), folder_(view->rows().folder()) {}
    // A row stops being valid when the view is gone, when another folder is on show or when the
    // list is shorter. The other methods check this before they read the row's texts.
    bool isValid() const override {
        return view_ && view_->rows().folder() == folder_ && row_ < view_->rows().rowCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        const FolderListModel& rows = view_->rows();
        // The row for loose files has no node and no `Row` of texts, so it is answered from the
        // folder and has a name alone.
        if (rows.isLoose(row_)) {
            if (kind == QAccessible::Name)
                return q(rows.folder()->loose->label + ", " + rows.folder()->loose->size);
            return {};
        }
        const StorageText::Row& t = rows.text(row_);
        if (kind == QAccessible::Name) return q(t.accessibleName());
        if (kind == QAccessible::Description) return q(t.subtitle);
        if (kind == QAccessible::Help) return q(t.help);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = view_->visualRect(view_->rows().index(row_));
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override {
        return view_ && view_->rows().isLoose(row_) ? QAccessible::StaticText : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.selectable = true;
        s.focused = view_->hasFocus() && view_->currentIndex().row() == row_;
        // Null for the loose row, which therefore is not reported as selected.
        const ScanNode::Ptr node = view_->rows().node(row_);
        s.selected = node && view_->isSelected(node);
        // A row scrolled out of the viewport still exists for assistive technologies but is marked
        // invisible.
        s.invisible = !view_->viewport()->rect().intersects(view_->visualRect(view_->rows().index(row_)));
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override {
        if (!isValid() || view_->rows().isLoose(row_)) return {};
        QStringList names{pressAction()};
        if (view_->rows().text(row_).hasChildren) names << QString::fromUtf8(StorageText::openAction);
        return names;
    }
    void doAction(const QString& action) override {
        // Checking against the offered names also turns away stale rows, the loose row, and "Open"
        // on a folder without children.
        if (!actionNames().contains(action)) return;
        if (action == pressAction()) {
            // Both calls are needed: moving the current index places the keyboard position but
            // does not change the selected node.
            view_->setCurrentIndex(view_->rows().index(row_));
            view_->select(row_);
        } else {
            view_->open(row_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QPointer<FolderListView> view_;
    int row_;
    const StorageText::Folder* folder_;
};

// The list: its rows as children, made on first use and dropped when the folder changes.
class FolderListAccessible : public QAccessibleWidget {
  public:
    explicit FolderListAccessible(FolderListView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~FolderListAccessible() override { forget(); }
    int childCount() const override { return view()->rows().rowCount(); }
    // Makes a row's interface the first time it is asked for and hands out the same one
    // afterwards. A change of folder is noticed here, by comparing addresses, and drops the
    // interfaces of the previous folder before a new one is made.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        if (view()->rows().folder() != folder_) {
            forget();
            folder_ = view()->rows().folder();
        }
        if (auto found = rows_.find(index); found != rows_.end())
            return QAccessible::accessibleInterface(found->second);
        auto* row = new FolderRowAccessible(view(), index);
        // Registering passes the interface to Qt's accessibility cache, so the map keeps ids
        // rather than owning pointers, and `forget` has to delete through the cache.
        rows_.emplace(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    // Searches just the rows already handed out; an interface that is not among them gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : rows_)
            if (QAccessible::accessibleInterface(id) == child) return index;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex at = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return at.isValid() ? child(at.row()) : nullptr;
    }

  private:
    FolderListView* view() const { return static_cast<FolderListView*>(widget()); }
    void forget() const {
        for (const auto& [index, id] : rows_)
            QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }
    mutable std::unordered_map<int, QAccessible::Id> rows_;
    mutable const StorageText::Folder* folder_ = nullptr;
};

// Qt offers this factory objects of other classes as well; returning null lets it try its other
// factories.
QAccessibleInterface* folderListAccessible(const QString&, QObject* object) {
    auto* view = qobject_cast<FolderListView*>(object);
    return view ? new FolderListAccessible(view) : nullptr;
}

} // namespace

// The model.

FolderListModel::FolderListModel(QObject* parent) : QAbstractListModel(parent) {}

// The texts are keyed by row number, so they must go together with the old folder. Clearing inside
// the reset means no view can pair an old text with a new row.
void FolderListModel::setFolder(std::shared_ptr<const StorageText::Folder> folder) {
    beginResetModel();
    folder_ = std::move(folder);
    texts_.clear();
    endResetModel();
}

// Drops the cached texts and reports the rows as changed, without a reset, so the current row and
// the scroll position stay. The check avoids building indexes for an empty list.
void FolderListModel::refreshTexts() {
    texts_.clear();
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

// The loose row comes after the sorted children: five children and loose files make 6 rows, with
// the loose one at row 5. A valid parent has no rows, as the list is flat.
int FolderListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !folder_) return 0;
    return int(folder_->sorted.size()) + (folder_->loose ? 1 : 0);
}

bool FolderListModel::isLoose(int row) const {
    return folder_ && folder_->loose && row == int(folder_->sorted.size());
}

// Null for the loose row, for a row out of range and when no folder is set; callers use that to
// leave such rows alone.
ScanNode::Ptr FolderListModel::node(int row) const {
    if (!folder_ || row < 0 || row >= int(folder_->sorted.size())) return nullptr;
    return folder_->sorted[size_t(row)];
}

// Builds a row's texts on first use and counts each build in `built_`. The reference points into
// the cache, so it must not be kept across `setFolder` or `refreshTexts`, which clear it. A row
// without a node gets an empty `Row`.
const StorageText::Row& FolderListModel::text(int row) const {
    if (auto found = texts_.find(row); found != texts_.end()) return found->second;
    ++built_;
    const ScanNode::Ptr child = node(row);
    StorageText::Row r;
    if (child)
        r = StorageText::row(*child, folder_->node ? folder_->node->size : 0, folder_->largest,
                             std::chrono::system_clock::now(), folder_->isOffered(*child));
    return texts_.emplace(row, std::move(r)).first->second;
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    // Handled before the switch, because the loose row has no node from which `text` could build
    // anything.
    if (isLoose(row)) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return q(folder_->loose->label);
        if (role == Qt::AccessibleDescriptionRole) return q(folder_->loose->size);
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return q(text(row).name);
    case Qt::AccessibleTextRole:
        return q(text(row).accessibleName());
    case Qt::AccessibleDescriptionRole: {
        return q(text(row).subtitle);
    }
    case Qt::ToolTipRole:
        return q(text(row).help);
    default:
        return {};
    }
}

// The geometry: from the trailing edge, chevron, size, share, bar, then the hover controls.

StorageRowGeometry StorageRowGeometry::of(const QRectF& r, bool hasChildren, bool actionsShown) {
    StorageRowGeometry g;
    const double cy = r.center().y();
    const double pad = 14, gap = 12;
    // The right edge still free, moved left after each column. In a row from 0 to 800 the chevron
    // takes 776 to 786, the size 680 to 764, the share 634 to 668 and the bar 522 to 622. The bar
    // is 15% of the row within its limits: 100 at 800 wide, 75 at 500, 40 at 200.
    double right = r.right() - pad;
    g.chevron = QRectF(right - 10, cy - 6, 10, 12);
    right = g.chevron.left() - gap;
    g.size = QRectF(right - 84, r.top(), 84, r.height());
    right = g.size.left() - gap;
    g.share = QRectF(right - 34, r.top(), 34, r.height());
    right = g.share.left() - gap;
    // The size bar gives up width first in a narrow window, down to 40, so names keep room.
    const double barWidth = std::clamp(r.width() * 0.15, 40.0, 100.0);
    g.bar = QRectF(right - barWidth, cy - 2, barWidth, 4);
    right = g.bar.left() - gap;
    // Without children there is no "Open", and the magnifier moves into its place beside the bar.
    if (hasChildren) {
        g.open = QRectF(right - openWidth, cy - 12, openWidth, 24);
        right = g.open.left() - 4;
    }
    g.reveal = QRectF(right - 28, cy - 14, 28, 28);
    // `actionsShown` changes the room for the text and nothing else; the controls' rectangles are
    // computed either way. The text reaches up to the bar while they are hidden and stops before
    // the magnifier when they show.
    right = actionsShown ? g.reveal.left() - 10 : g.bar.left() - gap;
    g.icon = QRectF(r.left() + pad, cy - 12, 24, 24);
    const double textLeft = g.icon.right() + gap;
    g.text = QRectF(textLeft, r.top() + 8, std::max(0.0, right - textLeft), r.height() - 16);
    return g;
}

// The delegate.

StorageRowDelegate::StorageRowDelegate(const AppModel& model, FolderListView& view)
    : QStyledItemDelegate(&view), model_(model), view_(view) {}

// The same height for every row, which `setUniformItemSizes` in the view relies on.
QSize StorageRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(200, StorageRowGeometry::height);
}

void StorageRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const FolderListModel& rows = view_.rows();
    const int row = index.row();
    const QRectF r = QRectF(option.rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The dividing line is the top point of every row but the first, so the list has none at its
    // upper edge.
    if (row > 0) p->fillRect(QRectF(r.left(), r.top(), r.width(), 1), token(&ThemeColors::line));

    if (rows.isLoose(row)) {
        const auto& loose = *rows.folder()->loose;
        const double cy = r.center().y();
        const QRectF icon(r.left() + 14, cy - 12, 24, 24);
        Symbols::paint(*p, icon, "ellipsis.circle", token(&ThemeColors::inkFaint), 16);
        p->setFont(UiFont::font(12));
        p->setPen(token(&ThemeColors::inkDull));
        // Leaves out the margin, the chevron's width and a gap (14, 10 and 12), so the loose
        // files' size lines up with the size column of the rows above.
        const double right = r.right() - 14 - 10 - 12;
        p->drawText(QRectF(icon.right() + 12, r.top(), right - 84 - icon.right() - 24, r.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, q(loose.label));
        p->setFont(UiFont::font(15, QFont::Light));
        p->drawText(QRectF(right - 84, r.top(), 84, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                    q(loose.size));
        // This early return needs its own `restore` to match the `save` at the top.
        p->restore();
        return;
    }

    const ScanNode::Ptr node = rows.node(row);
    const StorageText::Row& t = rows.text(row);
    const bool selected = node && model_.selectedNode() == node;
    const bool hovering = view_.hoveredRow() == row;
    // Starts below the dividing line, so the selection and hover fills do not cover it.
    const QRectF body = r.adjusted(0, row > 0 ? 1 : 0, 0, 0);
    // The selection wins over hovering; a selected row looks the same with the pointer on it.
    if (selected)
        p->fillRect(body, token(&ThemeColors::selected));
    else if (hovering)
        p->fillRect(body, token(&ThemeColors::hover, 0.5));
    if (view_.hasFocus() && view_.currentIndex().row() == row)
        Painting::strokeInside(*p, body.adjusted(2, 2, -2, -2), 6, token(&ThemeColors::accent), 2);

    const StorageRowGeometry g = StorageRowGeometry::of(r, t.hasChildren, view_.showsActions(row));
    const double ratio = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // A rule's tile takes precedence over the file's own icon.
    if (t.ruleSymbol) {
        const QPixmap tile = tilePixmap(*t.ruleSymbol, t.tileCategory, ratio);
        // Back from device pixels to points: a 48-pixel tile at ratio 2 is centred as 24 points.
        const QSizeF side = QSizeF(tile.size()) / ratio;
        p->drawPixmap(
            QPointF(g.icon.center().x() - side.width() / 2, g.icon.center().y() - side.height() / 2), tile);
    } else if (node) {
        const QPixmap icon = IconCache::shared().icon(node->path).pixmap(QSize(24, 24), ratio);
        // The source rectangle is in the pixmap's pixels and the target in points, so the icon
        // fills its 24-point box at any ratio.
        p->drawPixmap(g.icon, icon, QRectF(QPointF(0, 0), QSizeF(icon.size())));
    }

    // Title line, then the subtitle.
    const QFont nameFont = UiFont::font(13, QFont::Medium);
    const QFont subFont = UiFont::font(11);
    const QFontMetricsF nameMetrics(nameFont), subMetrics(subFont);
    const double lineGap = 2;
    const double blockHeight = nameMetrics.height() + lineGap + subMetrics.height();
    const double top = r.center().y() - blockHeight / 2;
    // Width kept free after the name for the lock and the badge, so a long name is cut before it
    // pushes them out. With a text box of 200, a lock (5 + 9) and a badge 40 wide (5 + 40), the
    // name gets 200 - 59 = 141.
    double extras = 0;
    const QFont badgeFont = UiFont::tracked(9, QFont::DemiBold, 1);
    const QFontMetricsF badgeMetrics(badgeFont);
    if (t.lock) extras += 5 + 9;
    if (t.badge) extras += 5 + badgeMetrics.horizontalAdvance(q(*t.badge));
    const QString name =
        nameMetrics.elidedText(q(t.name), Qt::ElideRight, std::max(0.0, g.text.width() - extras));
    const QRectF nameBox(g.text.left(), top, g.text.width(), nameMetrics.height());
    p->setFont(nameFont);
    p->setPen(token(&ThemeColors::ink));
    p->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, name);
    // Measured from the name as cut, so the lock and badge follow right behind what is visible.
    double x = g.text.left() + nameMetrics.horizontalAdvance(name);
    if (t.lock) {
        Symbols::paint(*p, QRectF(x + 5, top, 9, nameMetrics.height()), "lock.fill",
                       token(&ThemeColors::warning), 9);
        x += 5 + 9;
    }
    if (t.badge) {
        p->setFont(badgeFont);
        p->setPen(token(t.badgeTint));
        p->drawText(QRectF(x + 5, top, badgeMetrics.horizontalAdvance(q(*t.badge)) + 2, nameMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, q(*t.badge));
    }
    p->setFont(subFont);
    p->setPen(token(&ThemeColors::inkFaint));
    p->drawText(
        QRectF(g.text.left(), top + nameMetrics.height() + lineGap, g.text.width(), subMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        subMetrics.elidedText(q(t.subtitle), Qt::ElideRight, g.text.width()));

    // The hover controls: the magnifier and "Open".
    if (view_.showsActions(row)) {
        const QRectF tile = g.reveal;
        p->fillPath(Painting::roundedRect(tile, IconButton::radius()), token(&ThemeColors::hover));
        Symbols::paint(*p, tile, "magnifyingglass", token(IconButton::symbolToken(false)), 13);
        if (t.hasChildren) {
            // Takes colours, radius and font size from the real button's style, so the painted
            // "Open" follows changes made there.
            const HButton::Look l = HButton::look(HButton::Kind::secondary, true, true, false, false);
            p->fillPath(Painting::roundedRect(g.open, l.radius), ThemeRuntime::resolve(l.fill));
            Painting::strokeInside(*p, g.open, l.radius, ThemeRuntime::resolve(l.border), 1);
            p->setFont(UiFont::font(l.fontSize, QFont::DemiBold));
            p->setPen(ThemeRuntime::resolve(l.text));
            p->drawText(g.open, Qt::AlignCenter, QStringLiteral("Open"));
        }
    }

    // Size bar, share, size and the chevron.
    const QColor barTint = ThemeRuntime::resolve(categoryColor(t.category));
    // The full track goes first and the filled part is painted over it.
    p->fillPath(Painting::capsule(g.bar), token(&ThemeColors::track));
    p->fillPath(Painting::capsule(
                    QRectF(g.bar.topLeft(), QSizeF(SizeBar::fillWidth(t.barFraction, g.bar.width()), 4))),
                barTint);
    p->setFont(UiFont::font(10.5));
    p->setPen(token(&ThemeColors::inkFaint));
    p->drawText(g.share, Qt::AlignRight | Qt::AlignVCenter, q(t.share));
    p->setFont(UiFont::font(15, QFont::Light));
    p->setPen(token(&ThemeColors::ink));
    p->drawText(g.size, Qt::AlignRight | Qt::AlignVCenter, q(t.size));
    // Drawn for folders with children, but its space is reserved in every row, which keeps the
    // size columns aligned.
    if (t.hasChildren) Symbols::paint(*p, g.chevron, "chevron.right", token(&ThemeColors::inkFaint), 10);
    p->restore();
}

// The view.

FolderListView::FolderListView(AppModel& model, QWidget* parent)
    : QListView(parent), model_(model), rows_(this), delegate_(model, *this) {
    // A static initialiser runs once per process, so the factory is installed a single time
    // however many views are made.
    static const bool exposed = (QAccessible::installFactory(folderListAccessible), true);
    (void)exposed;
    setModel(&rows_);
    setItemDelegate(&delegate_);
    setUniformItemSizes(true);
    // Qt's own selection is off because the selected node in `AppModel` is the one the rows are
    // painted from.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a button is held, and the hover controls
    // would not appear.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::PointingHandCursor);
    setAccessibleName("Folder contents");
    verticalScrollBar()->setSingleStep(StorageRowGeometry::height / 2);
    // Ages move on while the folder stays on screen.
    auto* minute = new QTimer(this);
    connect(minute, &QTimer::timeout, this, [this] { rows_.refreshTexts(); });
    minute->start(60'000);
    // The selection can change outside this list, and Qt does not know about it, so the rows are
    // repainted on the signal.
    connect(&model_, &AppModel::selectedNodeChanged, viewport(), [this] { viewport()->update(); });
}

// The controls lie inside the row, so they are tested before it, and they count just while they
// show. `rowOut` is left alone where there is no row, but is set for the loose row even though the
// result is `none`.
FolderListView::Hit FolderListView::hitAt(const QPoint& point, int* rowOut) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return Hit::none;
    const int row = index.row();
    if (rowOut) *rowOut = row;
    if (rows_.isLoose(row)) return Hit::none;
    const auto& t = rows_.text(row);
    if (showsActions(row)) {
        const StorageRowGeometry g = StorageRowGeometry::of(QRectF(visualRect(index)), t.hasChildren);
        if (g.reveal.contains(point)) return Hit::reveal;
        if (t.hasChildren && g.open.contains(point)) return Hit::open;
    }
    return Hit::row;
}

// Repaints the row left and the row entered instead of the whole list. The range check covers -1
// and an old row number that a shorter folder no longer has.
void FolderListView::setHoveredRow(int row) {
    if (row == hovered_) return;
    const int before = hovered_;
    hovered_ = row;
    for (int r : {before, row})
        if (r >= 0 && r < rows_.rowCount()) viewport()->update(visualRect(rows_.index(r)));
}

// The controls show on the hovered row and also on the selected one. The delegate and `hitAt` both
// ask here, so a control can be clicked exactly when it is painted.
bool FolderListView::showsActions(int row) const {
    if (rows_.isLoose(row)) return false;
    const ScanNode::Ptr node = rows_.node(row);
    return row == hovered_ || (node && model_.selectedNode() == node);
}

// The loose row has no node, so selecting it keeps the previous selection.
void FolderListView::select(int row) {
    if (ScanNode::Ptr node = rows_.node(row)) model_.setSelectedNode(node);
}

bool FolderListView::isSelected(const ScanNode::Ptr& node) const {
    return node && model_.selectedNode() == node;
}

// Chooses the row to stand on after the folder has changed. Coming from c in a/b/c to the folder
// a, the loop climbs from c to b, whose parent is a, and b becomes current and selected.
void FolderListView::placeCurrent(const ScanNode::Ptr& cameFrom) {
    const StorageText::Folder* folder = rows_.folder();
    if (!folder || rows_.rowCount() == 0) return;
    // The child of the folder on show that holds where we came from (the folder itself, or the
    // one on its way when several levels were climbed at once).
    ScanNode::Ptr child = cameFrom;
    while (child && child->parentNode() != folder->node)
        child = child->parentNode();
    // Used when `cameFrom` is null or lies outside this folder: the first row becomes current for
    // the keyboard, but nothing is selected.
    int row = 0;
    if (child)
        for (int r = 0; r < int(folder->sorted.size()); ++r)
            if (folder->sorted[size_t(r)] == child) row = r;
    const QModelIndex index = rows_.index(row);
    setCurrentIndex(index);
    // A child we came from is centred so its neighbours are in sight; otherwise the list scrolls
    // no more than needed.
    scrollTo(index, child ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
    if (child) select(row);
}

// The change of folder waits for the event loop, so the mouse or key handler that called this
// finishes with its rows intact. The node is captured instead of the row, as the number could mean
// another child by then. With `this` as context the call is dropped if the view is destroyed
// first.
void FolderListView::open(int row) {
    ScanNode::Ptr node = rows_.node(row);
    if (!node || node->children.empty()) return;
    QTimer::singleShot(0, this, [this, node] { model_.drill(node); });
}

void FolderListView::reveal(int row) {
    if (ScanNode::Ptr node = rows_.node(row)) runMenuEntry(StorageText::MenuEntry::reveal, node);
}

std::vector<StorageText::MenuEntry> FolderListView::menuEntries(int row) const {
    ScanNode::Ptr node = rows_.node(row);
    if (!node) return {};
    return StorageText::menu(*node, model_.keptPaths());
}

// Works on a node rather than a row, so an entry acts on the item the menu was opened for, even if
// the rows have changed since.
void FolderListView::runMenuEntry(StorageText::MenuEntry entry, const ScanNode::Ptr& node) {
    if (!node) return;
    using E = StorageText::MenuEntry;
    switch (entry) {
    case E::open:
        if (!node->children.empty()) QTimer::singleShot(0, this, [this, node] { model_.drill(node); });
        break;
    case E::reveal:
        StorageActions::reveal(node->path);
        break;
    case E::copyPath:
        StorageActions::copyPath(model_, node->path);
        break;
    case E::offerAgain:
        model_.offerAgain(node->path);
        break;
    case E::neverOffer:
        model_.keep(node->path);
        break;
    }
}

// Does nothing on the loose row. `exec` runs its own event loop until the menu closes, so each
// action holds the node itself.
void FolderListView::popup(int row, const QPoint& global) {
    const ScanNode::Ptr node = rows_.node(row);
    if (!node) return;
    QMenu menu(this);
    using E = StorageText::MenuEntry;
    for (E entry : menuEntries(row)) {
        if (entry == E::offerAgain || entry == E::neverOffer) menu.addSeparator();
        QAction* action = menu.addAction(q(StorageText::menuTitle(entry)));
        connect(action, &QAction::triggered, this, [this, entry, node] { runMenuEntry(entry, node); });
    }
    menu.exec(global);
}

void FolderListView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    setHoveredRow(index.isValid() && !rows_.isLoose(index.row()) ? index.row() : -1);
    QListView::mouseMoveEvent(event);
}

void FolderListView::leaveEvent(QEvent* event) {
    setHoveredRow(-1);
    QListView::leaveEvent(event);
}

// Rows react to the press, controls to the release. `pressed_` and `pressedRow_` carry what was
// hit over to `mouseReleaseEvent`; a press with another button, or outside the rows, goes to
// `QListView`.
void FolderListView::mousePressEvent(QMouseEvent* event) {
    pressed_ = Hit::none;
    if (event->button() == Qt::LeftButton) {
        int row = -1;
        pressed_ = hitAt(event->position().toPoint(), &row);
        pressedRow_ = row;
        if (pressed_ == Hit::row) {
            setCurrentIndex(rows_.index(row));
            select(row);
        }
        if (pressed_ != Hit::none) {
            // These presses do not reach `QListView`, so the focus is taken explicitly.
            setFocus(Qt::MouseFocusReason);
            event->accept();
            return;
        }
    }
    QListView::mousePressEvent(event);
}

void FolderListView::mouseReleaseEvent(QMouseEvent* event) {
    // Copied and cleared first, so every release ends the press whichever way the method returns.
    const Hit pressed = pressed_;
    pressed_ = Hit::none;
    if (event->button() == Qt::LeftButton && (pressed == Hit::reveal || pressed == Hit::open)) {
        int row = -1;
        // The pointer must still be on the same control of the same row: pressing "Open" on row 3
        // and letting go on row 4 does nothing, which gives a way to cancel.
        if (hitAt(event->position().toPoint(), &row) == pressed && row == pressedRow_) {
            if (pressed == Hit::reveal)
                reveal(row);
            else
                open(row);
        }
        event->accept();
        return;
    }
    if (pressed == Hit::row) {
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void FolderListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QListView::mouseDoubleClickEvent(event);
    int row = -1;
    const Hit hit = hitAt(event->position().toPoint(), &row);
    // The second press of a double click on a control is a click of it; on the row, it opens.
    if (hit == Hit::row) {
        select(row);
        open(row);
    } else if (hit == Hit::reveal || hit == Hit::open) {
        // Qt sends a double click in place of the second press, so the control is recorded as
        // pressed here and acts on the release that follows.
        pressed_ = hit;
        pressedRow_ = row;
    }
    event->accept();
}

void FolderListView::keyPressEvent(QKeyEvent* event) {
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (row >= 0) open(row);
        // Accepted even when there was nothing to open, so the key does not travel on to a parent
        // widget.
        return event->accept();
    case Qt::Key_Backspace:
        // The target depth is one less than the stack's size, so a stack of 3 navigates to depth
        // 2. It is worked out now and used once the key event is over; at an empty stack the key
        // does nothing.
        if (!model_.storageStack().empty()) {
            const int depth = int(model_.storageStack().size()) - 1;
            QTimer::singleShot(0, this, [this, depth] { model_.navigate(depth); });
        }
        return event->accept();
    case Qt::Key_Menu:
        if (row >= 0) popup(row, viewport()->mapToGlobal(visualRect(currentIndex()).center()));
        return event->accept();
    default: {
        // The arrow keys move the selection with the current row.
        const QModelIndex before = currentIndex();
        // The base class moves the current index, and comparing before and after tells whether it
        // did. A key that leads nowhere, such as Down on the last row, leaves the selection as it
        // is, and so does arriving at the loose row.
        QListView::keyPressEvent(event);
        const QModelIndex after = currentIndex();
        if (after.isValid() && after != before && !rows_.isLoose(after.row())) select(after.row());
    }
    }
}

void FolderListView::contextMenuEvent(QContextMenuEvent* event) {
    QPoint at = viewport()->mapFrom(this, event->pos());
    QModelIndex index = indexAt(at);
    // A menu asked for from the keyboard belongs to the current row, wherever the pointer happens
    // to be.
    if (event->reason() == QContextMenuEvent::Keyboard) index = currentIndex();
    if (!index.isValid() || rows_.isLoose(index.row())) return;
    // Moves both the current row and the selection first, so the row the menu is about is marked
    // while it is open.
    setCurrentIndex(index);
    select(index.row());
    popup(index.row(), event->reason() == QContextMenuEvent::Keyboard
                           ? viewport()->mapToGlobal(visualRect(index).center())
                           : event->globalPos());
}

// Chooses the help by what is under the pointer, so the magnifier, "Open" and the rest of the row
// each have their own. An empty text hides a tip left from the previous spot. Returning true keeps
// the base class from showing the model's tool tip as well.
bool FolderListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int row = -1;
        const Hit hit = hitAt(help->pos(), &row);
        QString text;
        if (hit == Hit::reveal) text = StorageText::revealHelp;
        if (hit == Hit::open) text = q(rows_.text(row).openHelp);
        if (hit == Hit::row) text = q(rows_.text(row).help);
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport());
        return true;
    }
    return QListView::viewportEvent(event);
}

void FolderListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    viewport()->update(); // the focus ring moves; taking the focus alone selects nothing
}

} // namespace ostrilan::ui
