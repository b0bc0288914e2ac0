/*
 * Shows a text in a caps label that setText replaces rather than edits, also for the constructor's
 * first text.
 */
#include "ui/screens/memory/CapsSlot.h"

#include <QHBoxLayout>

#include "ui/components/Labels.h"

namespace ostrilan::ui {

CapsSlot::CapsSlot(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setText(text);
}

void CapsSlot::setText(const QString& text) {
    // Without the label_ check, an empty first text would equal text_ and leave the slot without a
    // label.
    if (label_ && text == text_) return;
    delete label_;
    text_ = text;
    label_ = new CapsLabel(text, this);
    layout()->addWidget(label_);
    setAccessibleName(text);
}

} // namespace ostrilan::ui
