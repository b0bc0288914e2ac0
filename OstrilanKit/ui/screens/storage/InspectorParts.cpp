#include "ui/screens/storage/InspectorParts.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/components/Labels.h"
#include "ui/components/Painting.h"

namespace ostrilan::ui {

ThemedLabel* inspectorText(const std::string& text, Tint tint, const QFont& font) {
    // A long name ("org.example.App.cache") breaks inside itself rather than widen the column.
    auto* label = new BreakingLabel(QString::fromStdString(text), tint, font);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QVBoxLayout* inspectorSection(QVBoxLayout* into, const QString& title, const std::string& symbol,
                              int spacing) {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(spacing);
    stack->addWidget(new SectionLabel(title, symbol), 0, Qt::AlignLeft);
    into->addLayout(stack);
    return stack;
}

InspectorTile::InspectorTile(QWidget* icon, QWidget* parent) : ThemedWidget(parent) {
    setFixedHeight(118);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(icon, 0, Qt::AlignCenter);
}

void InspectorTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Painting::surface(p, QRectF(rect()), Painting::cornerRadius(12, 3),
                      ThemeRuntime::resolve(ThemeRuntime::colors().cardRaised),
                      ThemeRuntime::resolve(ThemeRuntime::colors().line));
}

QVBoxLayout* inspectorColumn(QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    return column;
}

QScrollArea* inspectorScroll(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    // Never wider than the column: a long word squeezes its own line rather than pushing every
    // value and the tile past the column's right edge.
    content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    scroll->setWidget(content);
    // After `setWidget`, which turns it on: the column draws on the panel colour.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace ostrilan::ui
