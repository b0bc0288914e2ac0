/*
 * Draws platform widgets in the theme's colours on top of Fusion: focus rings, radio buttons,
 * scroll bars and the tool bar extension icons, while other elements go on to QProxyStyle.
 * install() sets the style and the palette, and a later theme change sets the palette again. A
 * scroll bar takes its thickness from pixelMetric and its geometry from subControlRect, and
 * drawComplexControl paints the thumb inside that geometry. Colours are looked up at painting
 * time, so the style itself holds none that could go stale.
 */
#include "ui/components/AppStyle.h"

#include <algorithm>

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include "ui/components/Painting.h"
#include "ui/theme/ThemeRuntime.h"

namespace ostrilan::ui {

// QProxyStyle takes ownership of the Fusion style passed to it.
AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

namespace {

// Two chevrons pointing along the bar's overflow, in the button text colour of the palette.
class ExtensionChevrons final : public QIconEngine {
  public:
    explicit ExtensionChevrons(Qt::Orientation orientation) : orientation_(orientation) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // The palette is read at each paint, so an icon made before a theme change takes the new
        // colour once it is painted again. Modes other than Disabled share the Active colour.
        QColor colour = QApplication::palette().color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The stroke grows with the icon: 2 wide at a height of 24, and never thinner than 1,
        // which is reached at 12.
        painter->setPen(
            QPen(colour, std::max(1.0, rect.height() / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        // Keeps the middle half of the width and the middle 40% of the height: a 20 × 20 icon
        // gives a box 10 × 8 starting at (5, 6).
        const QRectF box = QRectF(rect).adjusted(rect.width() * 0.25, rect.height() * 0.3,
                                                 -rect.width() * 0.25, -rect.height() * 0.3);
        // Each chevron takes half of the box along the overflow direction. In a horizontal box
        // from x 5 to 15, the first has its tip at 10, where the arms of the second begin, and the
        // second has its tip at 15.
        for (double at : {0.0, 0.5}) {
            QPainterPath chevron;
            if (orientation_ == Qt::Horizontal) {
                const double x = box.left() + at * box.width();
                chevron.moveTo(x, box.top());
                chevron.lineTo(x + box.width() / 2, box.center().y());
                chevron.lineTo(x, box.bottom());
            } else {
                const double y = box.top() + at * box.height();
                chevron.moveTo(box.left(), y);
                chevron.lineTo(box.center().x(), y + box.height() / 2);
                chevron.lineTo(box.right(), y);
            }
            painter->drawPath(chevron);
        }
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        // A new QPixmap has undefined content, so it must be cleared before strokes that cover
        // only part of it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    QIconEngine* clone() const override { return new ExtensionChevrons(orientation_); }

  private:
    Qt::Orientation orientation_;
};

} // namespace

QIcon AppStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    // QIcon takes ownership of the engine, so nothing has to delete it here.
    if (icon == SP_ToolBarHorizontalExtensionButton) return QIcon(new ExtensionChevrons(Qt::Horizontal));
    if (icon == SP_ToolBarVerticalExtensionButton) return QIcon(new ExtensionChevrons(Qt::Vertical));
    return QProxyStyle::standardIcon(icon, option, widget);
}

void AppStyle::install() {
    // Without an application object there is nothing to set a style on; the call then has no
    // effect and must be made again later.
    if (!qApp) return;
    // The connection is made only together with a new style, so repeated calls while an AppStyle
    // is in place do not add more of them. setStyle takes ownership of the style.
    if (!qobject_cast<AppStyle*>(QApplication::style())) {
        QApplication::setStyle(new AppStyle);
        QObject::connect(&ThemeRuntime::notifier(), &ThemeNotifier::changed, qApp,
                         [] { QApplication::setPalette(themePalette()); });
    }
    // Outside the condition, because the signal reports only later changes: the first palette has
    // to be set here.
    QApplication::setPalette(themePalette());
}

// Gives all three colour groups the same theme colours, except that window, field and button text
// turn to `inkFaint` in the disabled group. Roles not set here keep the default palette's values.
QPalette AppStyle::themePalette() {
    const auto& c = ThemeRuntime::colors();
    auto r = [](const Color& colour) { return ThemeRuntime::resolve(colour); };
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        const QColor ink = off ? r(c.inkFaint) : r(c.ink);
        p.setColor(group, QPalette::Window, r(c.window));
        p.setColor(group, QPalette::WindowText, ink);
        p.setColor(group, QPalette::Base, r(c.card));
        p.setColor(group, QPalette::AlternateBase, r(c.cardRaised));
        p.setColor(group, QPalette::Text, ink);
        p.setColor(group, QPalette::PlaceholderText, r(c.inkFaint));
        p.setColor(group, QPalette::Button, r(c.cardRaised));
        p.setColor(group, QPalette::ButtonText, ink);
        p.setColor(group, QPalette::BrightText, r(c.onAccent));
        p.setColor(group, QPalette::Highlight, r(c.accent));
        p.setColor(group, QPalette::HighlightedText, r(c.onAccent));
        p.setColor(group, QPalette::Link, r(c.accent));
        p.setColor(group, QPalette::LinkVisited, r(c.accent));
        p.setColor(group, QPalette::ToolTipBase, r(c.cardRaised));
        p.setColor(group, QPalette::ToolTipText, r(c.ink));
        // Light and Dark get the same colour, so an edge drawn with one on each side looks flat
        // instead of raised.
        p.setColor(group, QPalette::Light, r(c.lineStrong));
        p.setColor(group, QPalette::Midlight, r(c.line));
        p.setColor(group, QPalette::Mid, r(c.line));
        p.setColor(group, QPalette::Dark, r(c.lineStrong));
        // The one colour not taken from the theme: black at alpha 90 of 255, about 35%.
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 90));
    }
    return p;
}

// A vertical slider of 10 × 28 at the origin gives a thumb at (2, 2) of 6 × 24. A slider shorter
// than 4 gives length 0, not a negative one.
QRectF AppStyle::thumbRect(const QRect& slider, Qt::Orientation orientation) {
    const QRectF r(slider);
    if (orientation == Qt::Vertical)
        return QRectF(r.center().x() - 3, r.top() + 2, 6, std::max(0.0, r.height() - 4));
    return QRectF(r.left() + 2, r.center().y() - 3, std::max(0.0, r.width() - 4), 6);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    if (element == PE_FrameFocusRect) {
        // The painter belongs to the caller, so the antialiasing hint must not remain set after
        // this element.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        Painting::focusRing(*painter, QRectF(option->rect), Painting::cornerRadius(4, 2));
        painter->restore();
        return;
    }
    if (element == PE_IndicatorRadioButton) {
        // The chosen option stands out: filled with the accent around a dot in its text colour,
        // the others an outlined ring.
        const auto& c = ThemeRuntime::colors();
        const bool on = option->state & State_On, enabled = option->state & State_Enabled;
        // The outline is 1 wide and centred on its path, so half a pixel on each side keeps it
        // inside the option's rectangle.
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        // The smaller side makes a circle, centred in whatever room is left: an option of 20 × 16
        // gives a ring 15 across starting at x 2.5.
        const double side = std::min(r.width(), r.height());
        const QRectF ring(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Set on the painter, so fill, dot and outline fade alike when disabled.
        painter->setOpacity(enabled ? 1.0 : 0.45);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(ThemeRuntime::resolve(c.accentFill));
            painter->drawEllipse(ring);
            painter->setBrush(ThemeRuntime::resolve(c.onAccent));
            // These are radii: a ring 15 across gets a dot 6 across.
            painter->drawEllipse(ring.center(), side * 0.2, side * 0.2);
        } else {
            painter->setPen(QPen(ThemeRuntime::resolve(c.inkFaint), 1));
            painter->setBrush(ThemeRuntime::resolve(c.card));
            painter->drawEllipse(ring);
        }
        painter->restore();
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                  QPainter* painter, const QWidget* widget) const {
    if (control != CC_ScrollBar) return QProxyStyle::drawComplexControl(control, option, painter, widget);
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // With nothing to scroll no thumb is painted, and the track stays clear.
    if (!bar || bar->minimum == bar->maximum) return;
    // Uses the same override that answers hit tests, so the thumb is painted where it can be
    // grabbed.
    const QRect slider = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    const bool active = bar->activeSubControls & SC_ScrollBarSlider;
    // Sunken alone may come from a press on the track, so the slider must be the active part too.
    // Pressed takes precedence over hovered in the opacity below.
    const bool pressed = active && (bar->state & State_Sunken);
    const bool hovered = bar->state & State_MouseOver;
    const double opacity = pressed ? 0.5 : hovered ? 0.36 : 0.22;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ThemeRuntime::resolve(ThemeRuntime::colors().ink.opacity(opacity)));
    const QRectF thumb = thumbRect(slider, bar->orientation);
    painter->drawPath(Painting::capsule(thumb));
    painter->restore();
}

// Computes scroll bar parts along one axis and lets span() turn them into rectangles for either
// orientation. The slider and the two page areas divide the full length without gaps, since there
// are no arrow buttons to leave room for.
QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                               const QWidget* widget) const {
    const auto* bar =
        control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider*>(option) : nullptr;
    if (!bar) return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect r = bar->rect;
    const bool vertical = bar->orientation == Qt::Vertical;
    const int length = vertical ? r.height() : r.width();
    // 64 bits, because maximum minus minimum can exceed an int, as can the page step times the
    // length below.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int sliderLength = length;
    // The thumb's share is page ÷ (range + page). On a bar 200 long, range 100 and page 100 give
    // 100; range 1900 and page 100 give 10, raised to 28. On a bar shorter than 28 the lower limit
    // drops to the bar's length, as std::clamp needs its limits in order. With no range the slider
    // fills the bar.
    if (range > 0)
        sliderLength = int(std::clamp<qint64>(qint64(bar->pageStep) * length / (range + bar->pageStep),
                                              std::min(scrollBarSliderMin, length), length));
    // The position maps onto the free length only, so the slider ends exactly at the bar's end: 50
    // of 0 to 100 on a bar of 200 with a slider of 100 starts at 50. upsideDown counts from the
    // other end.
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                              length - sliderLength, bar->upsideDown);
    auto span = [&](int from, int size) {
        return vertical ? QRect(r.left(), r.top() + from, r.width(), size)
                        : QRect(r.left() + from, r.top(), size, r.height());
    };
    switch (sub) {
    case SC_ScrollBarSlider:
        return span(start, sliderLength);
    case SC_ScrollBarSubPage:
        return span(0, start);
    case SC_ScrollBarAddPage:
        return span(start + sliderLength, length - start - sliderLength);
    case SC_ScrollBarGroove:
        return r;
    default: // no arrows, no first and last buttons
        return {};
    }
}

// Reports the same minimum that subControlRect applies, so code asking for the metric and the
// computed geometry agree.
int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return scrollBarExtent;
    case PM_ScrollBarSliderMin:
        return scrollBarSliderMin;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returned) const {
    // A click on the track jumps there, as on the desktop's own scroll bars.
    if (hint == SH_ScrollBar_LeftClickAbsolutePosition) return true;
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

} // namespace ostrilan::ui
