/*
 * Makes widgets follow the theme through one shared notifier. The drawn widget only calls its
 * virtual hook, while the label writes the resolved colours into its palette again, because QLabel
 * paints from the palette and would otherwise keep the old ones.
 */
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

ThemedWidget::ThemedWidget(QWidget* parent) : QWidget(parent) {
    connect(&ThemeRuntime::notifier(), &ThemeNotifier::changed, this, [this] { themeChanged(); });
}

ThemedLabel::ThemedLabel(const QString& text, Tint colour, const QFont& font, QWidget* parent)
    : QLabel(text, parent), colour_(colour) {
    setFont(font);
    applyColour();
    connect(&ThemeRuntime::notifier(), &ThemeNotifier::changed, this, [this] { applyColour(); });
}

void ThemedLabel::setTint(Tint colour) {
    colour_ = colour;
    applyColour();
}

void ThemedLabel::applyColour() {
    QPalette p = palette();
    const QColor c = colour_.resolve();
    // Disabled is set as well, so a disabled label keeps its tint.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::WindowText, c);
        p.setColor(group, QPalette::Text, c);
    }
    p.setColor(QPalette::Highlight, ThemeRuntime::resolve(ThemeRuntime::colors().selected));
    p.setColor(QPalette::HighlightedText, ThemeRuntime::resolve(ThemeRuntime::colors().ink));
    setPalette(p);
}

} // namespace ostrilan::ui
