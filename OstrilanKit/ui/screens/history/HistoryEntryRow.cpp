/*
 * Draws one history entry by hand and presents its texts to assistive technology as if they were
 * labels. The constructor fills an array of texts, indexed by `Part`, with words, fonts and tints;
 * a resize gives them their rectangles, and painting, tooltips and the accessible objects all read
 * those same rectangles. Cut strings are worked out when first needed and kept until the width
 * changes. The accessible side makes one object per text on demand and numbers the texts ahead of
 * the real child widgets.
 */
#include "ui/screens/history/HistoryEntryRow.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

#include "ui/components/Accessibility.h"
#include "ui/components/Painting.h"
#include "ui/components/StdText.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// The row's measures: its margins, the gap between its parts, the tile, and the fixed widths of
// the word, the size and the button's slot.
constexpr int sideMargin = 16, endMargin = 10, gap = 12, tileSide = 24, textsGap = 2;
constexpr int wordWidth = 60, sizeWidth = 90, slotWidth = 84;

using Part = HistoryEntryRow::Part;

// One of the row's texts as a reader meets it: a static text with its words and its help.
class PartAccessible : public QAccessibleInterface, public Accessibility::ReadOnlyText {
  public:
    PartAccessible(HistoryEntryRow* row, Part part) : row_(row), part_(part) {}
    // The row is held weakly, because a reader may keep this object after the row is destroyed;
    // from then on it reports itself invalid and answers with empty values.
    bool isValid() const override { return bool(row_); }
    // No QObject stands behind a drawn text, so Qt can't look the part up by object; RowAccessible
    // registers it and finds it again by its id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return row_ ? row_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(row_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (!row_) return {};
        if (kind == QAccessible::Name) return row_->text(part_);
        if (kind == QAccessible::Description) return row_->help(part_);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    // Accessibility works in screen coordinates, while `partRect` is relative to the row, hence
    // the mapping.
    QRect rect() const override {
        if (!row_) return {};
        const QRect r = row_->partRect(part_);
        return QRect(row_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invalid = !row_;
        s.invisible = !row_ || !row_->isVisible();
        s.readOnly = true;
        return s;
    }
    // The caller casts the void pointer straight back to the text interface, so it must already
    // point at that base; with two base classes a bare `this` could be a different address.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
    }

  private:
    // Gives the whole text, not the cut one on screen, so a reader isn't stopped at the ellipsis.
    QString shown() const override { return row_ ? row_->text(part_) : QString(); }
    QPointer<HistoryEntryRow> row_;
    Part part_;
};

// The row: a part named by the entry's title, its texts and then its button as children.
class RowAccessible : public QAccessibleWidget {
  public:
    explicit RowAccessible(HistoryEntryRow* row) : QAccessibleWidget(row, QAccessible::Client) {}
    // Registered interfaces belong to Qt's cache and wouldn't go away with this object, so the
    // ones made are deleted here by id; an id of 0 marks a part nobody asked for.
    ~RowAccessible() override {
        for (QAccessible::Id id : parts_)
            if (id) QAccessible::deleteAccessibleInterface(id);
    }
    // The drawn texts take indexes 0 to 4 and child widgets follow: with a button the count is 5 +
    // 1 = 6, and index 5 is widget child 0. `child` and `indexOfChild` must keep the same offset.
    int childCount() const override {
        return int(HistoryEntryRow::partCount) + QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override {
        if (index < 0) return nullptr;
        if (size_t(index) >= HistoryEntryRow::partCount)
            return QAccessibleWidget::child(index - int(HistoryEntryRow::partCount));
        // Made at the first request and remembered by id, so a row no reader visits costs nothing
        // and repeated calls return the same object. The ids are mutable because Qt's `child` is
        // const.
        QAccessible::Id& id = parts_[size_t(index)];
        if (!id) id = QAccessible::registerAccessibleInterface(new PartAccessible(row(), Part(index)));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        // Compares only with parts already made: a part without an id can't be the one passed in,
        // and the search creates nothing.
        for (size_t i = 0; i < parts_.size(); ++i)
            if (parts_[i] && QAccessible::accessibleInterface(parts_[i]) == child) return int(i);
        const int at = QAccessibleWidget::indexOfChild(child);
        return at < 0 ? -1 : at + int(HistoryEntryRow::partCount);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Real widgets go first, then the drawn texts by rectangle. The incoming point is in
        // screen coordinates and has to be mapped into the row before the second test.
        if (QAccessibleInterface* widget = QAccessibleWidget::childAt(x, y)) return widget;
        const QPoint at = row()->mapFromGlobal(QPoint(x, y));
        for (size_t i = 0; i < HistoryEntryRow::partCount; ++i)
            if (row()->partRect(Part(i)).contains(at)) return child(int(i));
        return nullptr;
    }

  private:
    HistoryEntryRow* row() const { return static_cast<HistoryEntryRow*>(widget()); }
    mutable std::array<QAccessible::Id, HistoryEntryRow::partCount> parts_{};
};

// Qt offers objects of other classes here too; null leaves those to its other factories.
QAccessibleInterface* rowAccessible(const QString&, QObject* object) {
    if (auto* row = qobject_cast<HistoryEntryRow*>(object)) return new RowAccessible(row);
    return nullptr;
}

// Rounds up so that a fractional height doesn't clip the glyphs: 16.2 becomes 17.
int lineHeight(const QFont& font) {
    return int(std::ceil(QFontMetricsF(font).height()));
}

} // namespace

HistoryEntryRow::HistoryEntryRow(const HistoryText::EntryLook& look, QAbstractButton* putBack,
                                 QWidget* parent)
    : ThemedWidget(parent), symbol_(look.symbol), putBack_(putBack) {
    // Runs once, at the first row made. Qt asks the factory installed last first, so installing
    // this one after `Accessibility::install()` puts it ahead of any that call adds.
    static const bool listed = (Accessibility::install(), QAccessible::installFactory(rowAccessible), true);
    (void)listed;
    setAccessibleName(q(look.title));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter, right = Qt::AlignRight | Qt::AlignVCenter;
    // Only the title and the detail are given an elide mode. The other three keep `ElideNone`,
    // which makes `shownText` return them uncut and `help` offer nothing beyond their own help.
    auto set = [this](Part p, const std::string& text, const std::string& help, Tint tint, QFont font,
                      Qt::Alignment align, Qt::TextElideMode elide = Qt::ElideNone) {
        Text& t = texts_[size_t(p)];
        t.text = q(text);
        t.help = q(help);
        t.tint = tint;
        t.font = std::move(font);
        t.align = align;
        t.elide = elide;
    };
    set(Part::title, look.title, {}, look.titleTint, UiFont::font(13.5, QFont::DemiBold), left,
        Qt::ElideRight);
    set(Part::detail, look.detail, {}, &ThemeColors::inkFaint,
        look.monospacedDetail ? UiFont::monospaced(11) : UiFont::font(11), left, Qt::ElideMiddle);
    set(Part::time, look.time, look.timeHelp, &ThemeColors::inkFaint, UiFont::font(11), left);
    set(Part::word, look.word, look.wordHelp, look.wordTint, UiFont::font(11, QFont::Medium), right);
    set(Part::size, look.size, {}, look.titleTint, UiFont::font(17, QFont::Light), right);
    for (Text& t : texts_)
        t.height = lineHeight(t.font);
    // Only the time's width is needed to lay the row out; the title and the detail take the rest.
    Text& time = texts_[size_t(Part::time)];
    time.naturalWidth = QFontMetrics(time.font).horizontalAdvance(time.text);
    if (putBack_) putBack_->setParent(this);
}

QString HistoryEntryRow::text(Part p) const {
    return part(p).text;
}

// The cache is keyed by width alone, which is enough because text, font and elide mode are set in
// the constructor and not changed later; code that changes one of them must also reset
// `shownWidth`. Its start value of -1 matches no normal width, so the first call does the cutting
// even at width 0.
QString HistoryEntryRow::shownText(Part p) const {
    const Text& t = part(p);
    if (t.elide == Qt::ElideNone) return t.text;
    if (t.shownWidth != t.rect.width()) {
        t.shownWidth = t.rect.width();
        t.shown = QFontMetricsF(t.font).elidedText(t.text, t.elide, t.rect.width());
    }
    return t.shown;
}

// A help text of its own wins; otherwise a text that may be cut offers its full words, but only
// while it really is cut at the current width.
QString HistoryEntryRow::help(Part p) const {
    const Text& t = part(p);
    if (!t.help.isEmpty()) return t.help;
    if (t.elide != Qt::ElideNone && shownText(p) != t.text) return t.text;
    return {};
}

QRect HistoryEntryRow::partRect(Part p) const {
    return part(p).rect;
}

int HistoryEntryRow::textsHeight() const {
    return part(Part::title).height + textsGap + part(Part::detail).height;
}

QSize HistoryEntryRow::minimumSizeHint() const {
    // The fixed parts, and an ellipsis of the title.
    const int texts = QFontMetrics(part(Part::title).font).horizontalAdvance(QStringLiteral("\u2026"));
    // Must add up the same parts as `layOut`: the fixed measures come to 362, plus the time's
    // width and the ellipsis. At exactly this width `layOut` leaves the title the width of the
    // ellipsis.
    const int w = 2 * sideMargin + tileSide + gap + texts + 2 * gap + part(Part::time).naturalWidth + gap +
                  wordWidth + gap + sizeWidth + gap + slotWidth;
    int h = std::max(tileSide, textsHeight());
    for (Part p : {Part::time, Part::word, Part::size})
        h = std::max(h, part(p).height);
    if (putBack_) h = std::max(h, putBack_->sizeHint().height());
    return QSize(w, h + 2 * endMargin);
}

QSize HistoryEntryRow::sizeHint() const {
    // Its texts take the width the row is given: asking for their whole width would only shape them.
    return minimumSizeHint();
}

// Works from the right edge inwards and gives the title and detail what is left. At width 800 with
// a time 40 wide, the slot starts at 700, the size at 598, the word at 526 and the time at 474;
// the texts start at 52 and get 474 - 24 - 52 = 398.
void HistoryEntryRow::layOut() {
    const int h = height(), inner = std::max(0, h - 2 * endMargin);
    // The slot is set aside even without a button, so the columns line up between rows that can be
    // put back and rows that can't.
    int right = width() - sideMargin - slotWidth;
    if (putBack_) {
        // At the slot's right, as wide as it asks within the slot.
        const QSize s = putBack_->sizeHint();
        // The button's minimum width must not exceed `slotWidth`: std::clamp is undefined when its
        // lower bound lies above the upper one.
        const int w = std::clamp(s.width(), putBack_->minimumSizeHint().width(), slotWidth);
        putBack_->setGeometry(width() - sideMargin - w, (h - s.height()) / 2, w, s.height());
    }
    // Each call moves `right` to the left edge of the part just placed, so the order of the calls
    // below is the order of the columns from right to left.
    auto place = [&](Part p, int w) {
        right -= gap + w;
        texts_[size_t(p)].rect = QRect(right, endMargin, w, inner);
    };
    place(Part::size, sizeWidth);
    place(Part::word, wordWidth);
    place(Part::time, part(Part::time).naturalWidth);
    const int left = sideMargin + tileSide + gap;
    // In a row narrower than its minimum this would go negative; at 0 the rectangles are empty and
    // painting skips them.
    const int textsWidth = std::max(0, right - 2 * gap - left);
    const int top = (h - textsHeight()) / 2;
    texts_[size_t(Part::title)].rect = QRect(left, top, textsWidth, part(Part::title).height);
    texts_[size_t(Part::detail)].rect =
        QRect(left, top + part(Part::title).height + textsGap, textsWidth, part(Part::detail).height);
}

void HistoryEntryRow::resizeEvent(QResizeEvent* event) {
    ThemedWidget::resizeEvent(event);
    layOut();
}

// A repaint is enough, since `paintEvent` asks `underMouse()` for the hover state and no flag is
// kept here.
void HistoryEntryRow::enterEvent(QEnterEvent*) {
    update();
}

void HistoryEntryRow::leaveEvent(QEvent*) {
    update();
}

bool HistoryEntryRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (size_t i = 0; i < partCount; ++i)
            if (part(Part(i)).rect.contains(help->pos())) {
                if (const QString tip = this->help(Part(i)); !tip.isEmpty()) {
                    // Passing the text's rectangle makes Qt drop the tooltip once the pointer
                    // leaves that text, so a neighbour's help doesn't linger.
                    QToolTip::showText(help->globalPos(), tip, this, part(Part(i)).rect);
                    return true;
                }
                break;
            }
        // Over a gap, or a text without help, a tooltip still open from another text is closed.
        // Ignoring the event lets Qt offer it to the parent widget.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return ThemedWidget::event(event);
}

void HistoryEntryRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& c = ThemeRuntime::colors();
    // The hover tint (half of `hover`) while the pointer is over the row.
    if (underMouse()) p.fillRect(rect(), ThemeRuntime::resolve(c.hover.opacity(c.hover.alpha() * 0.5)));
    // The kind's symbol (11, `inkDull`) on a `cardRaised` tile.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The integer division keeps the tile on a whole pixel: a height of 45 puts it at 10, not
    // 10.5.
    const QRectF tile(sideMargin, (height() - tileSide) / 2, tileSide, tileSide);
    p.fillPath(Painting::roundedRect(tile, Painting::cornerRadius(5, 3)),
               ThemeRuntime::resolve(c.cardRaised));
    Symbols::paint(p, tile, symbol_, ThemeRuntime::resolve(c.inkDull), 11);
    p.restore();
    for (size_t i = 0; i < partCount; ++i) {
        const Text& t = texts_[i];
        // Skips parts with no words, such as the detail of an entry with neither command nor path,
        // and parts squeezed to no width.
        if (t.rect.isEmpty() || t.text.isEmpty()) continue;
        p.setFont(t.font);
        p.setPen(t.tint.resolve());
        p.drawText(t.rect, int(t.align), shownText(Part(i)));
    }
}

} // namespace ostrilan::ui
