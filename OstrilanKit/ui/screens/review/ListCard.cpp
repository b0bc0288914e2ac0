/*
 * Lays out a caption over a card and swaps the card's rows as a set. One vertical stack holds the
 * optional header, the hairlines and the rows; fixed_ marks where the replaceable part begins, and
 * both setRows and rows start from it.
 */
#include "ui/screens/review/ListCard.h"

#include <QVBoxLayout>

#include "ui/components/Accessibility.h"
#include "ui/components/Card.h"
#include "ui/components/ContentSwap.h"
#include "ui/components/Hairline.h"
#include "ui/components/Labels.h"

namespace ostrilan::ui {

ListCard::ListCard(const QString& caption, QWidget* header, QWidget* parent)
    : ThemedWidget(parent), layout_(new QVBoxLayout(this)), fixed_(header ? 1 : 0) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(10);
    auto* stack = new QWidget;
    Accessibility::setRole(stack, QAccessible::List);
    stack_ = new QVBoxLayout(stack);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);
    if (header) stack_->addWidget(header);
    layout_->addWidget(new Card(stack, 0));
    setCaption(caption);
}

void ListCard::setCaption(const QString& caption) {
    // The null check lets the first call through even when the caption is empty and equals the
    // initial one.
    if (label_ && caption == caption_) return;
    delete label_;
    label_ = new CapsLabel(caption, this);
    // Index 0 puts the label above the card, which the constructor has already added.
    layout_->insertWidget(0, label_, 0, Qt::AlignLeft);
    caption_ = caption;
}

void ListCard::setRows(const std::vector<QWidget*>& rows) {
    std::vector<QWidget*> old;
    while (stack_->count() > fixed_) {
        // Items shift down as they are taken, so the index stays the same. Deleting the entry
        // frees only the layout item; its widget, row or hairline, lives on in old until it is
        // retired below.
        QLayoutItem* entry = stack_->takeAt(fixed_);
        if (QWidget* widget = entry->widget()) old.push_back(widget);
        delete entry;
    }
    for (QWidget* row : rows) {
        Accessibility::setRole(row, QAccessible::ListItem);
        // A line goes in before a row unless the stack is empty. A header and two rows give
        // header, line, row, line, row; without a header the first row has no line above it.
        if (stack_->count() > 0) stack_->addWidget(new Hairline);
        stack_->addWidget(row);
        ContentSwap::showNow(row);
    }
    // Focus on a control of an old row moves to its match among the new ones (the same button of
    // the row in the same place) before the old rows hide.
    ContentSwap::retire(old, rows);
}

std::vector<QWidget*> ListCard::rows() const {
    std::vector<QWidget*> rows;
    for (int i = fixed_; i < stack_->count(); ++i)
        if (QWidget* widget = stack_->itemAt(i)->widget(); widget && !qobject_cast<Hairline*>(widget))
            rows.push_back(widget);
    return rows;
}

} // namespace ostrilan::ui
