/*
 * Provides the shared behaviour of the drawn buttons, the text and icon buttons built on it, and a
 * helper that gives plain Qt buttons the same pointer. ButtonBase lets the subclass finish
 * painting and then lays the keyboard focus ring over it. HButton takes colours and measurements
 * from look() both when sizing and when painting, so the two agree. PointerButton prepares the
 * painter and leaves the drawing to paintContent, which IconButton fills in.
 */
#include "ui/components/Buttons.h"

#include <cmath>

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QSet>

#include "ui/components/Accessibility.h"
#include "ui/components/Painting.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

ButtonBase::ButtonBase(QWidget* parent) : QAbstractButton(parent) {
    Accessibility::install();
    setAttribute(Qt::WA_Hover);
    applyPointer();
    // Colours are resolved while painting, so a repaint is enough after a theme change. With
    // `this` as context the connection ends with the button.
    connect(&ThemeRuntime::notifier(), &ThemeNotifier::changed, this, [this] { update(); });
}

// Marks the button as one option of a choice and tells assistive technologies when its selected
// state changes.
void ButtonBase::setChoice(bool chosen) {
    // A button that was not yet a choice counts as unselected, so a first call with false
    // announces nothing and a first call with true does. The members are set before the event, so
    // a reader asking back finds the new state.
    const bool was = choice_ && chosen_;
    choice_ = true;
    chosen_ = chosen;
    if (was == chosen) return;
    QAccessible::State changed;
    // Names the state that changed, not its new value, so it is set when the button is deselected
    // too.
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void ButtonBase::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    update();
}

bool ButtonBase::showsFocus() const {
    // Qt sets this attribute on the window when focus is moved by keyboard, so a button focused by
    // a mouse click in a window without it shows no ring.
    return hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QRectF ButtonBase::focusRect() const {
    return QRectF(rect());
}

double ButtonBase::focusRadius() const {
    return Painting::cornerRadius(7, 3);
}

bool ButtonBase::event(QEvent* event) {
    // Runs paintEvent to its end, so the subclass's painter is closed before the one below opens:
    // a widget can have only one active painter. The Paint event is still being handled, so
    // painting here is allowed.
    const bool handled = QAbstractButton::event(event);
    // The ring goes over whatever the button drew.
    if (event->type() == QEvent::Paint && showsFocus()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Painting::focusRing(painter, focusRect(), focusRadius());
    }
    return handled;
}

void ButtonBase::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad carries the keypad modifier, which must not count as a real one.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Adds Return and Enter as click keys. Repeats from a held key are excluded, so holding it
    // clicks once here; other keys, Space among them, go to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier &&
        !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ButtonBase::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void ButtonBase::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void ButtonBase::changeEvent(QEvent* event) {
    // A disabled button goes back to the arrow, and to the hand once enabled again.
    if (event->type() == QEvent::EnabledChange) applyPointer();
    QAbstractButton::changeEvent(event);
}

void ButtonBase::applyPointer() {
    if (isEnabled())
        setCursor(Qt::PointingHandCursor);
    else
        setCursor(Qt::ArrowCursor);
}

HButton::HButton(const QString& text, Kind kind, bool small, QWidget* parent)
    : ButtonBase(parent), kind_(kind), small_(small) {
    setText(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HButton::setSymbol(std::optional<std::string> symbol) {
    symbol_ = std::move(symbol);
    // A symbol adds to the width in sizeHint, so the layout has to ask again.
    updateGeometry();
    update();
}

void HButton::setKind(Kind kind) {
    if (kind_ == kind) return;
    kind_ = kind;
    updateGeometry();
    update();
}

double HButton::focusRadius() const {
    // The radius depends on the size alone, so the state flags passed here do not matter.
    return look(kind_, small_, true, false, false).radius;
}

// The single source for a button's measurements and colours. Size decides font, padding and
// radius; kind and hover decide the colours; enabled and pressed act only on the opacity. sizeHint
// can therefore pass fixed states and still match what is painted.
HButton::Look HButton::look(Kind kind, bool small, bool enabled, bool hovered, bool pressed) {
    const ThemeColors& c = ThemeRuntime::colors();
    Look l{};
    l.fontSize = small ? 11.5 : 12.5;
    l.paddingH = small ? 9 : 12;
    l.paddingV = small ? 4 : 6.5;
    l.radius = small ? 6 : 8;
    switch (kind) {
    case Kind::primary:
        l.text = c.onAccent;
        l.fill = hovered ? c.accentFill.opacity(0.88) : c.accentFill;
        l.border = Color::white().opacity(0.12);
        break;
    case Kind::secondary:
        l.text = c.ink;
        l.fill = hovered ? c.hover : c.cardRaised;
        l.border = c.line;
        break;
    case Kind::ghost:
        l.text = c.ink;
        l.fill = hovered ? c.hover : Color::clear();
        l.border = Color::clear();
        break;
    case Kind::danger:
        l.text = c.danger;
        l.fill = c.danger.opacity(hovered ? 0.2 : 0.12);
        l.border = c.danger.opacity(0.3);
        break;
    }
    // Disabled comes first: a button that is both disabled and pressed gets 0.45.
    l.opacity = !enabled ? 0.45 : (pressed ? 0.8 : 1.0);
    return l;
}

namespace {
constexpr double symbolGap = 5;
}

QSize HButton::sizeHint() const {
    const Look l = look(kind_, small_, true, false, false);
    const QFontMetricsF m(UiFont::font(l.fontSize, QFont::DemiBold));
    // The symbol takes a square of the font size plus the gap: 12.5 + 5 = 17.5 at normal size.
    // With a label 60 wide and padding of 12 on each side the width is 101.5, rounded up to 102 so
    // that the label is not elided for a fraction.
    const double lead = symbol_ ? l.fontSize + symbolGap : 0;
    return QSize(int(std::ceil(lead + m.horizontalAdvance(text()) + 2 * l.paddingH)),
                 int(std::ceil(m.height() + 2 * l.paddingV)));
}

// Room for the padding and an ellipsis only. Under the Fixed policy from the constructor a layout
// keeps to sizeHint; this minimum counts once a caller sets a policy that may shrink.
QSize HButton::minimumSizeHint() const {
    const Look l = look(kind_, small_, true, false, false);
    const QFontMetricsF m(UiFont::font(l.fontSize, QFont::DemiBold));
    return QSize(int(std::ceil(2 * l.paddingH + m.horizontalAdvance(QStringLiteral("…")))),
                 sizeHint().height());
}

void HButton::paintEvent(QPaintEvent*) {
    const Look l = look(kind_, small_, isEnabled(), hovered(), isDown());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(l.opacity);
    const QRectF r = rect();
    p.fillPath(Painting::roundedRect(r, l.radius), ThemeRuntime::resolve(l.fill));
    Painting::strokeInside(p, r, l.radius, ThemeRuntime::resolve(l.border), 1);
    const QColor ink = ThemeRuntime::resolve(l.text);
    const QFont font = UiFont::font(l.fontSize, QFont::DemiBold);
    const QFontMetricsF m(font);
    const QRectF inner = r.adjusted(l.paddingH, 0, -l.paddingH, 0);
    const double lead = symbol_ ? l.fontSize + symbolGap : 0;
    // One line; a label too long for the button ends in an ellipsis.
    const QString shown = m.elidedText(text(), Qt::ElideRight, std::max(0.0, inner.width() - lead));
    // Measures the text as shown, after eliding, so a shortened label is centred by its real
    // width.
    const double contentWidth = lead + m.horizontalAdvance(shown);
    // Centres symbol and label together: 77.5 of content in a button 120 wide with 12 of padding
    // starts at 21.25. If the content is wider than the room, it starts at the left padding.
    double x = inner.left() + std::max(0.0, (inner.width() - contentWidth) / 2);
    if (symbol_) {
        Symbols::paint(p, QRectF(x, r.top(), l.fontSize, r.height()), *symbol_, ink, l.fontSize);
        x += lead;
    }
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRectF(x, r.top(), inner.right() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

PointerButton::PointerButton(QWidget* parent) : ButtonBase(parent) {}

void PointerButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before paintContent, so whatever a subclass draws is dimmed along with the rest.
    p.setOpacity(opacity(isDown()));
    paintContent(p);
}

namespace {

// Installed on the application, so it also sees buttons added to a registered root after apply()
// has run.
class DefaultPointerFilter : public QObject {
  public:
    QSet<QWidget*> roots;

    static void applyTo(QAbstractButton* button) {
        button->setCursor(button->isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    bool covered(QWidget* w) const {
        // isAncestorOf does not count the widget itself, so a root that is itself a button needs
        // the comparison. It also stops at window borders, so a separate window opened from a root
        // is not covered.
        for (QWidget* root : roots)
            if (root == w || root->isAncestorOf(w)) return true;
        return false;
    }

    bool eventFilter(QObject* object, QEvent* event) override {
        const auto type = event->type();
        // Polish comes before a widget is first shown, which catches late additions; EnabledChange
        // keeps the pointer right afterwards. ButtonBase is left out as it manages its own
        // pointer.
        if (type == QEvent::Polish || type == QEvent::EnabledChange) {
            auto* button = qobject_cast<QAbstractButton*>(object);
            if (button && !qobject_cast<ButtonBase*>(button) && covered(button)) applyTo(button);
        }
        // Only observes: returning true would stop the event from reaching the button.
        return false;
    }
};

DefaultPointerFilter* defaultPointerFilter() {
    // Created and installed once, on first use. It needs the application object, which apply()
    // checks beforehand.
    static DefaultPointerFilter* filter = [] {
        auto* f = new DefaultPointerFilter;
        qApp->installEventFilter(f);
        return f;
    }();
    return filter;
}

} // namespace

void PointerDefaultButtonStyle::apply(QWidget* root) {
    if (!root || !qApp) return;
    DefaultPointerFilter* filter = defaultPointerFilter();
    filter->roots.insert(root);
    // covered() dereferences the stored roots, so a destroyed one has to leave the set. The lambda
    // uses the pointer only as a key.
    QObject::connect(root, &QObject::destroyed, filter, [filter, root] { filter->roots.remove(root); });
    // Buttons already present may have been polished before, so they are handled here directly.
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        if (!qobject_cast<ButtonBase*>(button)) DefaultPointerFilter::applyTo(button);
}

IconButton::IconButton(std::string symbol, const QString& help, bool active, std::function<void()> action,
                       QWidget* parent)
    : PointerButton(parent), symbol_(std::move(symbol)), active_(active) {
    setToolTip(help);
    // The button shows only a symbol, so the help text also serves as its name for assistive
    // technologies.
    setAccessibleName(help);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty action is not connected, because calling an empty std::function throws.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void IconButton::setActive(bool active) {
    active_ = active;
    update();
}

void IconButton::setSymbol(std::string symbol, const QString& help) {
    symbol_ = std::move(symbol);
    setToolTip(help);
    setAccessibleName(help);
    update();
}

// Returns a pointer to the theme member instead of a colour, so the caller applies it to the theme
// that is current when painting.
Color ThemeColors::*IconButton::symbolToken(bool active) {
    return active ? &ThemeColors::accent : &ThemeColors::inkDull;
}

double IconButton::radius() {
    return Painting::cornerRadius(7, 3);
}

void IconButton::paintContent(QPainter& p) {
    // The tile is the button: one made smaller (a chip's remove button) keeps its symbol centred.
    const QRectF tile(rect());
    if (hovered())
        p.fillPath(Painting::roundedRect(tile, radius()),
                   ThemeRuntime::resolve(ThemeRuntime::colors().hover));
    Symbols::paint(p, tile, symbol_, ThemeRuntime::resolve(ThemeRuntime::colors().*symbolToken(active_)), 13);
}

} // namespace ostrilan::ui
