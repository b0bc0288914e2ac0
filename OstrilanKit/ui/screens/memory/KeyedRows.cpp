#include "ui/screens/memory/KeyedRows.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/components/Hairline.h"

namespace ostrilan::ui {

QWidget* ruledBox(QWidget* content, const QMargins& margins, bool leading) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Hairline(box));
    auto* padded = new QWidget(box);
    auto* pad = new QHBoxLayout(padded);
    pad->setContentsMargins(margins);
    if (leading) {
        pad->addWidget(content, 0, Qt::AlignLeft);
        pad->addStretch(1);
    } else {
        pad->addWidget(content, 1);
    }
    column->addWidget(padded);
    return box;
}

} // namespace ostrilan::ui
