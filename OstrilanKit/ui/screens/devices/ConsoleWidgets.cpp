/*
 * Provides the text, dot, line, button and tile heading the console is built from. They store a
 * MissionTone, not a colour, and consoleColor resolves it against the current palette. The painted
 * widgets do this in each paint, while ConsoleText has to push the colour into its palette again
 * whenever the theme changes. ConsoleButton takes its measures from look for both sizing and
 * painting, so the two agree.
 */
#include "ui/screens/devices/ConsoleWidgets.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "ui/components/Labels.h"
#include "ui/components/Painting.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/instruments/MissionTile.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

// The opacity scales the alpha the tone already has instead of replacing it: a tone at 0.8 with an
// opacity of 0.35 ends at 0.28.
QColor consoleColor(MissionTone tone, double opacity) {
    QColor c = ThemeRuntime::resolve(toneColor(tone, ThemeRuntime::mission()));
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

// Plain text is forced so that a device name containing markup is shown literally. QLabel draws
// from its palette, hence the connection that refreshes it; passing this as the context ends the
// connection with the label.
ConsoleText::ConsoleText(const QString& text, MissionTone tone, const QFont& font, QWidget* parent)
    : QLabel(text, parent), tone_(tone) {
    setFont(font);
    setTextFormat(Qt::PlainText);
    applyColour();
    connect(&ThemeRuntime::notifier(), &ThemeNotifier::changed, this, [this] { applyColour(); });
}

void ConsoleText::setTone(MissionTone tone) {
    tone_ = tone;
    applyColour();
}

void ConsoleText::applyColour() {
    QPalette p = palette();
    const QColor c = consoleColor(tone_);
    // Set for all three groups, otherwise the text would fall back to the default colours in an
    // inactive window or a disabled parent.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::WindowText, c);
        p.setColor(group, QPalette::Text, c);
    }
    setPalette(p);
}

ConsoleDot::ConsoleDot(MissionTone tone, double size, QWidget* parent)
    : ThemedWidget(parent), tone_(tone), size_(size) {
    // Rounded up so a fractional circle isn't clipped: a size of 6.5 gets a 7 by 7 widget, and the
    // circle is still drawn at 6.5.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void ConsoleDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(consoleColor(tone_));
    p.drawEllipse(QRectF(0, 0, size_, size_));
}

ConsoleFill::ConsoleFill(MissionTone tone, QWidget* parent) : ThemedWidget(parent), tone_(tone) {}

ConsoleFill* ConsoleFill::rule(MissionTone tone, QWidget* parent) {
    auto* fill = new ConsoleFill(tone, parent);
    fill->setFixedHeight(1);
    fill->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return fill;
}

void ConsoleFill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), consoleColor(tone_));
}

// Everything but the opacity depends on primary and small, so a button keeps its size when it is
// enabled or disabled.
ConsoleButton::Look ConsoleButton::look(bool primary, bool small, bool enabled) {
    Look l{};
    l.symbolSize = small ? 9 : 10;
    l.titleSize = small ? 10 : 11;
    l.tracking = small ? 1.2 : 1.6;
    l.padH = small ? 10 : 14;
    l.padV = small ? 6 : 9;
    l.filled = primary;
    l.bordered = !primary;
    l.topText = primary;
    l.opacity = enabled ? 1.0 : 0.45;
    return l;
}

// The title also serves as accessible name and object name, so code that finds a button by object
// name depends on its wording. The fixed size policy holds it at sizeHint.
ConsoleButton::ConsoleButton(const std::string& title, std::optional<std::string> symbol, bool primary,
                             bool small, std::function<void()> action, QWidget* parent)
    : PointerButton(parent), title_(QString::fromStdString(title)), symbol_(std::move(symbol)),
      primary_(primary), small_(small) {
    setText(title_);
    setAccessibleName(title_);
    setObjectName(title_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty action is not connected, because calling an empty std::function would throw on the
    // click.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// title_ changes first, since sizeHint and paintContent measure it and not text(). updateGeometry
// then makes the layout ask for the new size.
void ConsoleButton::setTitle(const std::string& title) {
    title_ = QString::fromStdString(title);
    setText(title_);
    setAccessibleName(title_);
    setObjectName(title_);
    updateGeometry();
    update();
}

// Measures the capitals that are painted, not the title as given. A small button with a 60 wide
// title and a symbol needs 60 + 9 + 6 = 75, plus 10 on either side, so 95.
QSize ConsoleButton::sizeHint() const {
    const Look l = look(primary_, small_, true);
    const QFontMetricsF m(UiFont::tracked(l.titleSize, QFont::Medium, l.tracking));
    double w = m.horizontalAdvance(capitals(title_));
    if (symbol_) w += l.symbolSize + 6;
    return QSize(int(std::ceil(w + 2 * l.padH)), int(std::ceil(m.height() + 2 * l.padV)));
}

void ConsoleButton::paintContent(QPainter& p) {
    const Look l = look(primary_, small_, isEnabled());
    const MissionColors& m = ThemeRuntime::mission();
    // Multiplied into the painter's opacity, so any fading already set on it is kept.
    p.setOpacity(p.opacity() * l.opacity);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (l.filled) p.fillPath(Painting::roundedRect(box, radius), ThemeRuntime::resolve(m.ink));
    if (l.bordered) Painting::strokeInside(p, box, radius, ThemeRuntime::resolve(m.tileBorder), 1);
    const QColor text = ThemeRuntime::resolve(l.topText ? m.top : m.ink);
    const QFont font = UiFont::tracked(l.titleSize, QFont::Medium, l.tracking);
    const QFontMetricsF fm(font);
    const QString caps = capitals(title_);
    // The same sum as in sizeHint, including the gap of 6 after the symbol; change both together.
    // In a button 95 wide with 75 of content, x starts at 10, exactly the padding.
    double w = fm.horizontalAdvance(caps) + (symbol_ ? l.symbolSize + 6 : 0);
    double x = (box.width() - w) / 2;
    if (symbol_) {
        Symbols::paint(p, QRectF(x, (box.height() - l.symbolSize) / 2, l.symbolSize, l.symbolSize), *symbol_,
                       text, l.symbolSize);
        x += l.symbolSize + 6;
    }
    p.setFont(font);
    p.setPen(text);
    // The rectangle runs on to the right edge, so rounding in the measured width can't cut the
    // last letter.
    p.drawText(QRectF(x, 0, box.width() - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter, caps);
}

// Both detail and trailing may be missing. Without a detail, detail_ stays null, so callers of
// detail() must check it.
TileHeader::TileHeader(const std::string& title, std::optional<std::string> detail, QWidget* trailing,
                       QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* label =
        new MissionLabel(QString::fromStdString(title), 10.5, InstrumentColor::of(MissionTone::dull), this);
    label->setAccessibleName(QString::fromStdString(title));
    row->addWidget(label, 0, Qt::AlignVCenter);
    if (detail) {
        QFont font = UiFont::font(11);
        font.setStyleHint(QFont::SansSerif);
        detail_ = new ConsoleText(QString::fromStdString(*detail), MissionTone::faint, font, this);
        row->addWidget(detail_, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    // The stretch above can shrink to nothing in a narrow tile; this fixed gap still separates the
    // heading from the trailing widget.
    row->addSpacing(8);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

} // namespace ostrilan::ui
