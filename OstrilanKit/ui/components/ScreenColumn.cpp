#include "ui/components/ScreenColumn.h"

#include <QVBoxLayout>

namespace ostrilan::ui::ScreenColumn {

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
    if (old) {
        layout->replaceWidget(old, fresh);
        old->hide();
        old->deleteLater();
    } else {
        layout->addWidget(fresh, 1);
    }
    layout->setStretchFactor(fresh, 1);
    fresh->show();
}

} // namespace ostrilan::ui::ScreenColumn
