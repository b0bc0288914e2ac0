/*
 * Builds the scrolling column and padded rows that screens are made of, and exchanges one face of
 * a screen for another in its layout. `scrolling` and `sections` install a layout on the widget
 * they are given, which must not have one yet. The widgets from `padded` and `wrapping` come back
 * without a parent, so the caller owns them until they are placed.
 */
#include "ui/components/ScreenColumn.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace ostrilan::ui::ScreenColumn {

QScrollArea* scrolling(QWidget* screen) {
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(screen);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which lets wrapped labels reflow. With the
    // horizontal bar off, content whose minimum is wider is cut at the side.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    outer->addWidget(scroll);
    return scroll;
}

QVBoxLayout* sections(QWidget* content) {
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(22, 18, 22, 18);
    stack->setSpacing(30);
    return stack;
}

void setContent(QScrollArea* scroll, QWidget* content) {
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // the scroll area turned it on
}

QWidget* padded(QWidget* content, int top, int bottom) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(22, top, 22, bottom);
    layout->setSpacing(0);
    layout->addWidget(content);
    return box;
}

ThemedLabel* wrapping(const std::string& text, Tint tint, const QFont& font) {
    auto* label = new ThemedLabel(QString::fromStdString(text), tint, font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void swapFace(QVBoxLayout* layout, QWidget* old, QWidget* fresh) {
    // The layout hands back the old face's item, which is then the caller's to delete.
    if (QLayoutItem* taken = old ? layout->replaceWidget(old, fresh) : nullptr)
        delete taken;
    else
        layout->addWidget(fresh, 1);
    if (old) {
        old->hide();
        // Deleted only once control is back in the event loop, so a handler running inside the old
        // face can finish first.
        old->deleteLater();
    }
    // A replaced slot keeps the stretch the old face had; setting it here makes both paths end
    // alike.
    layout->setStretchFactor(fresh, 1);
    fresh->show();
}

} // namespace ostrilan::ui::ScreenColumn
