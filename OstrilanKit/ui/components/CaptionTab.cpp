/*
 * Draws a tab from its title and figure, and lines such tabs up in a row that reports clicks by
 * index. `size` and `paint` are static and share the same fonts, gap and bar height, so a change
 * to the geometry of one has to be made in the other. A tab's selection comes from its `Look`,
 * fixed when it is built: a click doesn't select anything here but calls the row's callback, whose
 * owner supplies the new state.
 */
#include "ui/components/CaptionTab.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "ui/components/Accessibility.h"
#include "ui/components/FlowLayout.h"
#include "ui/components/Labels.h"
#include "ui/components/Painting.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {
QFont titleFont() {
    return UiFont::tracked(10.5, QFont::Medium, 1.4);
}
QFont figureFont() {
    return UiFont::font(11);
}
constexpr double titleGap = 6;
} // namespace

// `look` has been moved from by the time the body runs, so everything below reads `look_`.
CaptionTab::CaptionTab(Look look, QWidget* parent) : ButtonBase(parent), look_(std::move(look)) {
    setToolTip(QString::fromStdString(look_.help));
    setAccessibleName(QString::fromStdString(look_.title));
    setAccessibleDescription(QString::fromStdString(look_.figure));
    setCheckable(true);
    setChecked(look_.selected);
    setChoice(look_.selected);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The extra 2 in the width covers the 1-point inset at which `paint` starts the title, plus a
// point to spare on the right. Heights round up: a 14-point text line gives 14 + 7 + 1.5 = 22.5,
// so 23.
QSize CaptionTab::size(const QString& title, const QString& figure) {
    const QFontMetricsF t(titleFont()), f(figureFont());
    const double w = t.horizontalAdvance(capitals(title)) + titleGap + f.horizontalAdvance(figure);
    const double h = std::max(t.height(), f.height()) + gap + underline;
    return QSize(int(std::ceil(w)) + 2, int(std::ceil(h)));
}

void CaptionTab::paint(QPainter& p, const QWidget& tab, const QString& title, const QString& figure,
                       bool selected, bool down, bool focused) {
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = ThemeRuntime::colors();
    const QFontMetricsF t(titleFont()), f(figureFont());
    const QString caps = capitals(title);
    const double line = std::max(t.height(), f.height());
    // The larger ascent puts both texts on one baseline although their fonts differ in size.
    const double baseline = std::max(t.ascent(), f.ascent());
    p.setOpacity(down ? 0.7 : 1.0);
    p.setFont(titleFont());
    p.setPen(ThemeRuntime::resolve(selected ? c.ink : c.inkFaint));
    p.drawText(QPointF(1, baseline), caps);
    p.setFont(figureFont());
    p.setPen(ThemeRuntime::resolve(selected ? c.inkDull : c.inkFaint));
    p.drawText(QPointF(1 + t.horizontalAdvance(caps) + titleGap, baseline), figure);
    if (selected) p.fillRect(QRectF(0, line + gap, tab.width(), underline), ThemeRuntime::resolve(c.ink));
    if (focused) {
        // Back to full opacity, so a pressed tab dims its text and bar but not its focus ring.
        p.setOpacity(1);
        Painting::focusRing(p, QRectF(tab.rect()).adjusted(-0.5, -0.5, 0.5, 0.5), 3);
    }
}

QSize CaptionTab::sizeHint() const {
    return size(QString::fromStdString(look_.title), QString::fromStdString(look_.figure));
}

void CaptionTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, *this, QString::fromStdString(look_.title), QString::fromStdString(look_.figure), look_.selected,
          isDown(), showsFocus());
}

CaptionTabRow::CaptionTabRow(const std::vector<CaptionTab::Look>& tabs, std::function<void(size_t)> select,
                             QWidget* parent)
    : ThemedWidget(parent) {
    // Tabs keep their natural widths and go on a further line where they don't fit.
    auto* row = new FlowLayout(22, 10, this);
    row->setContentsMargins(0, 0, 0, 0);
    Accessibility::setRole(this, QAccessible::PageTabList);
    for (size_t i = 0; i < tabs.size(); ++i) {
        auto* tab = new CaptionTab(tabs[i]);
        connect(tab, &QAbstractButton::clicked, this, [select, i, tab] {
            // A checkable button has already toggled itself when `clicked` arrives, so this puts
            // the check state back to match the look. It comes before `select`, after which the
            // tab is not touched again.
            tab->setChecked(tab->shown().selected); // the screen redraws the tabs from its state
            if (select) select(i);
        });
        row->addWidget(tab);
        tabs_.push_back(tab);
    }
}

void CaptionTabRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A parent paints before its children, so a tab that reaches the bottom edge draws its bar
    // over this rule.
    p.fillRect(QRectF(0, height() - 1, width(), 1), ThemeRuntime::resolve(ThemeRuntime::colors().line));
}

} // namespace ostrilan::ui
