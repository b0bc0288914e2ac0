/*
 * Shows a heading with an "Unload all" button above a card of model rows. setLook compares the new
 * look with the one drawn and, when they differ, builds a fresh content widget through makeRow and
 * hands it to the card; rows are not updated in place. Presses go out through `actions_` and
 * change nothing here, so a model leaves the list only when a later look omits it. `unloads_` is
 * refilled with each rebuild and matches the rows in order.
 */
#include "ui/screens/localai/LoadedModels.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/Hairline.h"
#include "ui/components/StdText.h"
#include "ui/screens/memory/CapsSlot.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

LoadedModels::LoadedModels(LocalAIActions actions, QWidget* parent)
    : ThemedWidget(parent), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading_ = new CapsSlot({}, this);
    heading->addWidget(heading_, 0, Qt::AlignVCenter);
    heading->addStretch(1);
    // Starts hidden, and setLook alone decides when it shows.
    unloadAll_ = new HButton("Unload all", HButton::Kind::ghost, true, this);
    unloadAll_->hide();
    heading->addWidget(unloadAll_, 0, Qt::AlignVCenter);
    column->addLayout(heading);
    // An empty widget fills the card until the first look brings the rows.
    card_ = new Card(new QWidget, 0, false, this);
    column->addWidget(card_);
    connect(unloadAll_, &QAbstractButton::clicked, this, [this] {
        if (actions_.unloadAll) actions_.unloadAll();
    });
}

// Builds one row for setLook and, as a side effect, appends its button to `unloads_`, so it has to
// be called in row order after that list was cleared.
QWidget* LoadedModels::makeRow(const LocalAIText::LoadedRow& row, QWidget* parent) {
    auto* widget = new QWidget(parent);
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(16, 12, 16, 12);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(
        new ThemedLabel(q(row.name), &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold), widget));
    auto* detail = new QHBoxLayout;
    detail->setSpacing(0);
    const QFont small = UiFont::font(12);
    if (!row.facts.empty())
        detail->addWidget(new ThemedLabel(q(row.facts), &ThemeColors::inkDull, small, widget));
    detail->addWidget(new ThemedLabel(" \u00b7 ", &ThemeColors::inkFaint, small, widget));
    // A model that is not entirely on the GPU gets the danger colour, and the tooltip carries the
    // explanation.
    auto* gpu = new ThemedLabel(
        q(row.gpu.text), row.gpu.allOnGPU ? &ThemeColors::inkDull : &ThemeColors::danger, small, widget);
    gpu->setToolTip(q(row.gpu.help));
    detail->addWidget(gpu);
    // No label is made when there is no expiry to tell. A model that stays loaded is shown in the
    // warning colour, other kinds in the faint one.
    if (row.expiry.kind != LocalAIText::Expiry::Kind::none) {
        const bool stays = row.expiry.kind == LocalAIText::Expiry::Kind::staysLoaded;
        auto* when = new ThemedLabel(q(row.expiry.text),
                                     stays ? &ThemeColors::warning : &ThemeColors::inkFaint, small, widget);
        if (!row.expiry.help.empty()) when->setToolTip(q(row.expiry.help));
        detail->addWidget(when);
    }
    detail->addStretch(1);
    texts->addLayout(detail);
    line->addLayout(texts, 1);
    line->addSpacing(12);
    auto* size = new ThemedLabel(q(row.size), &ThemeColors::ink, UiFont::font(17, QFont::Light), widget);
    size->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    line->addWidget(size, 0, Qt::AlignVCenter);
    auto* box = new QWidget(widget);
    // The minimum width keeps the sizes to its left lined up from row to row when button labels
    // differ in length; the stretch pushes the button to the right edge.
    box->setMinimumWidth(96);
    auto* boxLine = new QHBoxLayout(box);
    boxLine->setContentsMargins(0, 0, 0, 0);
    boxLine->addStretch(1);
    auto* unload = new HButton(q(row.button), HButton::Kind::secondary, true, box);
    unload->setEnabled(!row.busy);
    unload->setToolTip(LocalAIText::unloadHelp);
    // The visible label does not name the model, so a screen reader is given the name here.
    unload->setAccessibleName(q("Unload " + row.name));
    boxLine->addWidget(unload);
    line->addWidget(box, 0, Qt::AlignVCenter);
    // Copied for the callback because `row` refers into `look_`, which the next setLook
    // overwrites.
    const std::string name = row.name;
    connect(unload, &QAbstractButton::clicked, this, [this, name] {
        if (actions_.unload) actions_.unload(name);
    });
    unloads_.push_back(unload);
    widget->setAccessibleName(q(row.name + ", " + row.size));
    return widget;
}

void LoadedModels::setLook(const LocalAIText::LoadedLook& look) {
    // An equal look leaves the widgets alone, so a button is not replaced under the pointer by
    // each reading. `drawn_` lets the first look through even if it equals the default one.
    if (drawn_ && look == look_) return;
    drawn_ = true;
    look_ = look;
    heading_->setText(q(look_.heading));
    unloadAll_->setVisible(look_.unloadAll);
    // The old buttons go with the content being replaced, so their pointers are dropped before
    // makeRow adds new ones.
    unloads_.clear();
    auto* inner = new QWidget;
    auto* rows = new QVBoxLayout(inner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (size_t i = 0; i < look_.rows.size(); ++i) {
        if (i > 0) rows->addWidget(new Hairline(inner));
        rows->addWidget(makeRow(look_.rows[i], inner));
    }
    card_->setContent(inner);
}

} // namespace ostrilan::ui
