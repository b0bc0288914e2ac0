#include "ui/components/LazyColumn.h"

#include <algorithm>
#include <unordered_map>

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include "ui/components/Accessibility.h"

namespace ostrilan::ui {

namespace {

// A row that is not a widget now, off screen: an item of the list with its name, or a part of the
// screen not shown.
class HiddenRowAccessible : public QAccessibleInterface {
  public:
    HiddenRowAccessible(LazyColumn* column, size_t index) : column_(column), index_(index) {}
    bool isValid() const override { return column_ && index_ < column_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return column_ ? column_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(column_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        return isValid() && kind == QAccessible::Name ? column_->rowName(index_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QPoint top = column_->widget()->mapToGlobal(QPoint(0, column_->rowTop(index_)));
        return QRect(top, QSize(column_->viewport()->width(), column_->rowHeight(index_)));
    }
    QAccessible::Role role() const override {
        return isValid() && !column_->rowName(index_).isEmpty() ? QAccessible::ListItem : QAccessible::Client;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invalid = !isValid();
        s.invisible = true;
        s.offscreen = true;
        return s;
    }

  private:
    QPointer<LazyColumn> column_;
    size_t index_;
};

// A row that is a widget now: an item of the list, or a part of the screen, whose parent is the
// list (not the widget holding the rows).
class RowAccessible : public Accessibility::DrawnAccessible {
  public:
    RowAccessible(QWidget* row, LazyColumn* column)
        : DrawnAccessible(row, qobject_cast<QLabel*>(row) ? QAccessible::StaticText : QAccessible::Client),
          column_(column) {}
    using DrawnAccessible::text;
    QAccessible::Role role() const override {
        return itemName().isEmpty() ? DrawnAccessible::role() : QAccessible::ListItem;
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name)
            if (QString name = itemName(); !name.isEmpty()) return name;
        return DrawnAccessible::text(kind);
    }
    QAccessibleInterface* parent() const override {
        return column_ ? QAccessible::queryAccessibleInterface(column_.data()) : DrawnAccessible::parent();
    }

  private:
    QString itemName() const {
        const auto index = column_ ? column_->indexOf(widget()) : std::nullopt;
        return index ? column_->rowName(*index) : QString();
    }
    QPointer<LazyColumn> column_;
};

// The list: every row, a widget or not; the items of rows that are not are made on first use.
class ColumnAccessible : public QAccessibleWidget {
  public:
    explicit ColumnAccessible(LazyColumn* column) : QAccessibleWidget(column, QAccessible::List) {}
    ~ColumnAccessible() override {
        for (const auto& [index, id] : hidden_)
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return int(column()->count()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || size_t(index) >= column()->count()) return nullptr;
        if (QWidget* row = column()->rowWidget(size_t(index)))
            return QAccessible::queryAccessibleInterface(row);
        if (auto found = hidden_.find(index); found != hidden_.end())
            return QAccessible::accessibleInterface(found->second);
        auto* item = new HiddenRowAccessible(column(), size_t(index));
        hidden_.emplace(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (auto* row = qobject_cast<QWidget*>(child->object())) {
            const auto index = column()->indexOf(row);
            return index ? int(*index) : -1;
        }
        for (const auto& [index, id] : hidden_)
            if (QAccessible::accessibleInterface(id) == child) return index;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = column()->widget()->mapFromGlobal(QPoint(x, y));
        for (size_t index : column()->built())
            if (QWidget* row = column()->rowWidget(index); row && row->geometry().contains(at))
                return QAccessible::queryAccessibleInterface(row);
        return nullptr;
    }

  private:
    LazyColumn* column() const { return static_cast<LazyColumn*>(widget()); }
    mutable std::unordered_map<int, QAccessible::Id> hidden_;
};

QAccessibleInterface* columnAccessible(const QString&, QObject* object) {
    if (auto* column = qobject_cast<LazyColumn*>(object)) return new ColumnAccessible(column);
    auto* row = qobject_cast<QWidget*>(object);
    QWidget* content = row ? row->parentWidget() : nullptr;
    QWidget* viewport = content ? content->parentWidget() : nullptr;
    auto* column = viewport ? qobject_cast<LazyColumn*>(viewport->parentWidget()) : nullptr;
    return column && column->widget() == content ? new RowAccessible(row, column) : nullptr;
}

} // namespace

LazyColumn::LazyColumn(QWidget* parent) : QScrollArea(parent), content_(new QWidget) {
    // Asked before the shared ones, which it comes after.
    Accessibility::install();
    static const bool listed = (QAccessible::installFactory(columnAccessible), true);
    (void)listed;
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No Tab stop of its own (it would show no ring): Tab goes through its rows' controls,
    // scrolling to each. A click still gives it the keys that scroll.
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setAutoFillBackground(false);
    setWidget(content_);
    content_->setAutoFillBackground(false); // the window's colour shows through
    tops_ = {0};
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { realize(); });
    around_ = new QTimer(this);
    around_->setSingleShot(true);
    around_->setInterval(0);
    connect(around_, &QTimer::timeout, this, &LazyColumn::aroundDue);
}

void LazyColumn::setRows(Rows rows, bool keepWidgets) {
    rows_ = std::move(rows);
    reload(keepWidgets);
}

int LazyColumn::width() const {
    return std::max(1, viewport()->width());
}

std::pair<size_t, size_t> LazyColumn::range(const std::vector<int>& tops, int top, int bottom) {
    if (tops.size() < 2) return {0, 0};
    const size_t n = tops.size() - 1;
    // The first row whose bottom lies below `top`, and the first whose top is at or past `bottom`.
    auto first = std::upper_bound(tops.begin() + 1, tops.end(), top) - tops.begin() - 1;
    auto last = std::lower_bound(tops.begin(), tops.end() - 1, bottom) - tops.begin();
    return {std::min(size_t(first), n), std::clamp(size_t(last), size_t(first), n)};
}

void LazyColumn::reload(bool keepWidgets) {
    std::map<std::string, QPointer<QWidget>> kept;
    for (auto& [index, widget] : widgets_) {
        if (!widget) continue;
        auto key = widgetKeys_.find(index);
        if (keepWidgets && key != widgetKeys_.end() && !key->second.empty() && !kept.count(key->second)) {
            kept[key->second] = widget;
            continue;
        }
        widget->hide();
        widget->deleteLater();
    }
    widgets_.clear();
    widgetKeys_.clear();
    const size_t n = rows_.count ? rows_.count() : 0;
    heights_.assign(n, 0);
    measured_.assign(n, false);
    rememberedHeights();
    if (!kept.empty() && rows_.key && rows_.find) {
        for (auto at = kept.begin(); at != kept.end();) {
            auto index = rows_.find(at->first);
            if (!index || *index >= n || widgets_.count(*index)) {
                ++at;
                continue;
            }
            widgets_[*index] = at->second;
            widgetKeys_[*index] = at->first;
            at = kept.erase(at);
        }
    } else if (!kept.empty() && rows_.key) {
        for (size_t i = 0; i < n; ++i) {
            auto at = kept.find(rows_.key(i));
            if (at == kept.end()) continue;
            widgets_[i] = at->second;
            widgetKeys_[i] = at->first;
            kept.erase(at);
        }
    }
    for (auto& [key, widget] : kept)
        if (widget) {
            widget->hide();
            widget->deleteLater();
        }
    relayout();
    realize();
}

void LazyColumn::rememberedHeights() {
    const size_t n = heights_.size();
    const int w = width();
    for (size_t i = 0; i < n; ++i)
        if (!rowWidget(i)) {
            measured_[i] = false;
            heights_[i] = rows_.estimate ? std::max(0, rows_.estimate(i, w)) : 0;
        }
    if (!rows_.key) return;
    auto remember = [&](size_t i, const std::pair<int, int>& known) {
        if (known.first != w || rowWidget(i)) return;
        heights_[i] = known.second;
        measured_[i] = true;
    };
    if (rows_.find) {
        // The keys met, each looked up; those no row has now are let go.
        for (auto at = known_.begin(); at != known_.end();) {
            auto index = rows_.find(at->first);
            if (!index || *index >= n) {
                at = known_.erase(at);
                continue;
            }
            remember(*index, at->second);
            ++at;
        }
        return;
    }
    if (known_.empty()) return;
    for (size_t i = 0; i < n; ++i)
        if (auto at = known_.find(rows_.key(i)); at != known_.end()) remember(i, at->second);
}

bool LazyColumn::measure(size_t index) {
    QWidget* widget = rowWidget(index);
    if (!widget) return false;
    const int w = width();
    widget->ensurePolished();
    const int h =
        std::max(0, widget->hasHeightForWidth() ? widget->heightForWidth(w) : widget->sizeHint().height());
    measured_[index] = true;
    // Remembered only where the estimate is wrong: a row of the height it was estimated at needs
    // nothing kept, and a reload looks up fewer keys.
    if (rows_.key) {
        const int estimated = rows_.estimate ? std::max(0, rows_.estimate(index, w)) : 0;
        if (h != estimated)
            known_[rows_.key(index)] = {w, h};
        else if (!known_.empty())
            known_.erase(rows_.key(index));
    }
    if (h == heights_[index]) return false;
    const int delta = h - heights_[index];
    heights_[index] = h;
    // A row above the view that grows or shrinks moves the view with it.
    if (tops_[index] < verticalScrollBar()->value()) {
        relayout();
        verticalScrollBar()->setValue(verticalScrollBar()->value() + delta);
    }
    return true;
}

void LazyColumn::remeasure(size_t index) {
    if (index >= heights_.size()) return;
    if (measure(index)) {
        relayout();
        realize();
    }
}

void LazyColumn::relayout() {
    const size_t n = heights_.size();
    tops_.assign(n + 1, 0);
    for (size_t i = 0; i < n; ++i)
        tops_[i + 1] = tops_[i] + heights_[i];
    const int w = width();
    content_->resize(w, std::max(1, tops_[n]));
    for (auto& [index, widget] : widgets_)
        if (widget) widget->setGeometry(0, tops_[index], w, heights_[index]);
}

void LazyColumn::realize() {
    if (realizing_) return;
    // Added to a shown parent, it is shown by its layout on the next turn at its real size: rows
    // made and measured at the size it has until then would be measured again.
    if (!isVisible() && !testAttribute(Qt::WA_WState_ExplicitShowHide) && parentWidget() &&
        parentWidget()->isVisible())
        return;
    realizing_ = true;
    // Only the rows in view are made in this turn; those around it on the next, so that the turn
    // that first shows a list (or jumps far) makes half as many. Those around are made nearest
    // first (below the view, then above it), and only for a share of a frame per turn: the rest
    // on the turns after.
    const bool aroundToo = makingAround_;
    QElapsedTimer spent;
    spent.start();
    bool unfinished = false;
    // Making and measuring rows can move the others; a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        const int view = viewport()->height();
        const int top = verticalScrollBar()->value();
        auto [first, last] = range(tops_, top - view, top + 2 * view);
        auto [makeFirst, makeLast] = aroundToo ? std::pair{first, last} : range(tops_, top, top + view);
        QWidget* focus = QApplication::focusWidget();
        for (auto it = widgets_.begin(); it != widgets_.end();) {
            QWidget* widget = it->second;
            const bool holdsFocus = widget && focus && (widget == focus || widget->isAncestorOf(focus));
            if (widget && (it->first < first || it->first >= last) && !holdsFocus) {
                widget->hide();
                widget->deleteLater();
                widgetKeys_.erase(it->first);
                it = widgets_.erase(it);
            } else if (!widget) {
                widgetKeys_.erase(it->first);
                it = widgets_.erase(it);
            } else {
                ++it;
            }
        }
        bool changed = false;
        std::vector<size_t> order;
        if (aroundToo) {
            auto [viewFirst, viewLast] = range(tops_, top, top + view);
            for (size_t i = viewFirst; i < last; ++i)
                order.push_back(i);
            for (size_t i = viewFirst; i-- > first;)
                order.push_back(i);
        } else {
            for (size_t i = makeFirst; i < makeLast; ++i)
                order.push_back(i);
        }
        for (size_t i : order) {
            if (widgets_.count(i) || !rows_.make) continue;
            if (aroundToo && spent.elapsed() >= aroundMilliseconds) {
                unfinished = true;
                break;
            }
            QWidget* widget = rows_.make(i);
            if (!widget) continue;
            widget->setParent(content_);
            // Asked for before it had a parent (named as it was made), it is made again as a row.
            if (QAccessible::isActive())
                if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
                    made && !dynamic_cast<RowAccessible*>(made))
                    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
            widget->installEventFilter(this);
            widgets_[i] = widget;
            if (rows_.key) widgetKeys_[i] = rows_.key(i);
            widget->setGeometry(0, tops_[i], width(), std::max(1, heights_[i]));
            changed |= measure(i);
            widget->show();
        }
        for (auto& [index, widget] : widgets_)
            if (widget && !measured_[index]) changed |= measure(index);
        relayout();
        if (!changed || unfinished) break;
    }
    chainFocus();
    realizing_ = false;
    // A timer, not a posted call: the paint of the rows in view goes first, in a turn of its own.
    if (!around_->isActive() && missesAround()) {
        if (!aroundToo) {
            rowPainted_ = paintSeen_ = false;
            aroundWaits_ = 0;
            scheduleAround();
        } else if (unfinished) {
            scheduleAround();
        }
    }
}

void LazyColumn::scheduleAround() {
    aroundWanted_ = true;
    around_->start();
}

void LazyColumn::aroundDue() {
    // A timer due in the turn that paints the rows in view (a button's repaint, another timer) runs
    // in that turn: the rows around wait until the rows in view were painted in an earlier turn than
    // this one. A column never painted (hidden, off screen) makes them after a few turns.
    const bool wait = rowPainted_ || !paintSeen_;
    rowPainted_ = false;
    if (wait && ++aroundWaits_ < 8) {
        // Started again from the next round of posted events, which no timer of this turn follows
        // (a timer started again here can be due again in this very turn).
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (aroundWanted_ && !around_->isActive() && missesAround()) around_->start();
            },
            Qt::QueuedConnection);
        return;
    }
    makeAround();
}

bool LazyColumn::missesAround() const {
    if (!rows_.make) return false;
    const int view = viewport()->height();
    const int top = verticalScrollBar()->value();
    auto [first, last] = range(tops_, top - view, top + 2 * view);
    for (size_t i = first; i < last; ++i)
        if (!rowWidget(i)) return true;
    return false;
}

void LazyColumn::makeAround() {
    around_->stop();
    aroundWanted_ = false;
    if (realizing_ || !missesAround()) return;
    makingAround_ = true;
    realize();
    makingAround_ = false;
}

void LazyColumn::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    relayout();
    realize();
}

bool LazyColumn::focusNextPrevChild(bool next) {
    // The row that Tab goes to next may be one not made yet: all those around are made now.
    while (aroundWanted_)
        makeAround();
    return QScrollArea::focusNextPrevChild(next);
}

void LazyColumn::chainFocus() {
    std::vector<QWidget*> chain;
    for (auto& [index, widget] : widgets_) {
        if (!widget) continue;
        if (widget->focusPolicy() & Qt::TabFocus) chain.push_back(widget);
        for (QWidget* child : widget->findChildren<QWidget*>())
            if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(widget)) chain.push_back(child);
    }
    // Each link walks Qt's focus chain, so only the links after the first change are made again:
    // setting b after a moves only b, so the order already made before it holds.
    size_t same = 0;
    while (same < chain.size() && same < chained_.size() && chained_[same] == chain[same])
        ++same;
    for (size_t i = std::max<size_t>(same, 1); i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    chained_.assign(chain.begin(), chain.end());
}

QString LazyColumn::rowName(size_t index) const {
    return index < count() && rows_.name ? QString::fromStdString(rows_.name(index)) : QString();
}

std::optional<size_t> LazyColumn::indexOf(const QWidget* row) const {
    for (const auto& [index, widget] : widgets_)
        if (widget == row) return index;
    return std::nullopt;
}

QWidget* LazyColumn::rowWidget(size_t index) const {
    auto at = widgets_.find(index);
    return at == widgets_.end() ? nullptr : at->second.data();
}

std::vector<size_t> LazyColumn::built() const {
    std::vector<size_t> out;
    for (const auto& [index, widget] : widgets_)
        if (widget) out.push_back(index);
    return out;
}

int LazyColumn::rowTop(size_t index) const {
    return index < tops_.size() ? tops_[index] : totalHeight();
}

int LazyColumn::rowHeight(size_t index) const {
    return index < heights_.size() ? heights_[index] : 0;
}

void LazyColumn::scrollToRow(size_t index) {
    verticalScrollBar()->setValue(rowTop(index));
    realize();
}

void LazyColumn::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    const int w = width();
    if (w != measuredWidth_) {
        measuredWidth_ = w;
        rememberedHeights();
        for (auto& [index, widget] : widgets_)
            if (widget) measured_[index] = false;
    }
    relayout();
    realize();
}

bool LazyColumn::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) rowPainted_ = paintSeen_ = true;
    // A row whose content changed asks for a new layout: measure that row again on the next turn.
    if (event->type() == QEvent::LayoutRequest)
        for (auto& [index, widget] : widgets_)
            if (widget == watched) {
                measured_[index] = false;
                break;
            }
    if (event->type() == QEvent::LayoutRequest && !pending_) {
        pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pending_ = false;
                bool changed = false;
                for (auto& [index, widget] : widgets_)
                    if (widget && !measured_[index]) changed |= measure(index);
                if (changed) {
                    relayout();
                    realize();
                }
            },
            Qt::QueuedConnection);
    }
    return QScrollArea::eventFilter(watched, event);
}

} // namespace ostrilan::ui
