#pragma once
// A row of a screen's lazy column with the screen's padding: 22 points at the sides, `top` above
// and `bottom` below the content, which fills the rest.
#include <QVBoxLayout>
#include <QWidget>

namespace ostrilan::ui {

inline QWidget* screenPadded(QWidget* content, int top, int bottom) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(22, top, 22, bottom);
    layout->setSpacing(0);
    layout->addWidget(content);
    return box;
}

} // namespace ostrilan::ui
