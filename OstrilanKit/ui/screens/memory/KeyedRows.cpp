/*
 * Builds the ruled box that sets a control off from the rows above it, and keeps a list's toggle
 * button inside such a box at the end of the list. The box is made when a title first appears and
 * dropped when there is none.
 */
#include "ui/screens/memory/KeyedRows.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/components/Buttons.h"
#include "ui/components/Hairline.h"

namespace ostrilan::ui {

// The box comes back without a parent; the caller gives it one by adding it to a layout.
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

void ListToggle::show(QBoxLayout* layout, const std::optional<std::string>& title, bool moved) {
    if (!title) {
        if (box_) {
            box_->hide();
            // Deletion waits for the event loop, because this call may come from the button's own
            // click.
            box_->deleteLater();
        }
        box_ = nullptr;
        button_ = nullptr;
        return;
    }
    if (!box_) {
        button_ = new HButton({}, HButton::Kind::ghost, true);
        // The connection holds this toggle's address, so the toggle must not move or go away while
        // the button lives.
        QObject::connect(button_, &QAbstractButton::clicked, button_, [this] {
            if (pressed_) pressed_();
        });
        box_ = ruledBox(button_, QMargins(10, 6, 10, 6), true);
    }
    const QString text = QString::fromStdString(*title);
    if (button_->text() != text) {
        button_->setText(text);
        button_->updateGeometry();
    }
    // Adding the box again puts it last.
    if (moved || layout->indexOf(box_) != layout->count() - 1) {
        layout->removeWidget(box_);
        layout->addWidget(box_);
    }
    // Off screen it is shown with the screen, laid out once at its real width.
    if (layout->parentWidget() && layout->parentWidget()->isVisible()) box_->show();
}

} // namespace ostrilan::ui
