/*
 * Lays out two gauges and a column of three readouts in equal thirds. The constructor creates all
 * widgets empty, and setLook only changes their contents, so pointers to the gauges and value
 * labels stay valid between looks. A readout is spread over three parallel vectors, its box, label
 * and value, which share one index.
 */
#include "ui/screens/localai/LocalAIDials.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/components/Accessibility.h"
#include "ui/components/Labels.h"
#include "ui/components/StdText.h"
#include "ui/screens/memory/CapsSlot.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

LocalAIDials::LocalAIDials(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    loaded_ = new ArcGauge({}, this);
    free_ = new ArcGauge({}, this);
    row->addWidget(loaded_, 1, Qt::AlignTop | Qt::AlignHCenter);
    row->addWidget(free_, 1, Qt::AlignTop | Qt::AlignHCenter);
    auto* column = new QWidget(this);
    auto* readouts = new QVBoxLayout(column);
    readouts->setContentsMargins(0, 14, 0, 0);
    readouts->setSpacing(14);
    for (int i = 0; i < 3; ++i) {
        auto* readout = new QWidget(column);
        // The box is announced as one static text, with the name and figure that setLook gives it,
        // instead of relying on its two labels.
        Accessibility::setRole(readout, QAccessible::StaticText);
        auto* stack = new QVBoxLayout(readout);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(3);
        auto* label = new CapsSlot({}, readout);
        stack->addWidget(label, 0, Qt::AlignLeft);
        auto* value = new ThemedLabel({}, &ThemeColors::ink, UiFont::font(17, QFont::Light), readout);
        stack->addWidget(value, 0, Qt::AlignLeft);
        readouts->addWidget(readout, 0, Qt::AlignLeft);
        readouts_.push_back(readout);
        labels_.push_back(label);
        values_.push_back(value);
    }
    // Takes up the spare height so that the readouts stay together at the top.
    readouts->addStretch(1);
    row->addWidget(column, 1, Qt::AlignTop);
}

void LocalAIDials::setLook(const LocalAIText::DialsLook& look) {
    loaded_->setModel(look.loaded);
    loaded_->setToolTip(q(look.loadedHelp));
    loaded_->setAccessibleName(q(look.loaded.title));
    loaded_->setAccessibleDescription(q(look.loadedHelp));
    free_->setModel(look.free);
    free_->setToolTip(q(look.freeHelp));
    free_->setAccessibleName(q(look.free.title));
    free_->setAccessibleDescription(q(look.freeHelp));
    // Bounded by both lists: a look with two readouts leaves the third as it was, and a fourth
    // would not be shown.
    for (size_t i = 0; i < readouts_.size() && i < look.readouts.size(); ++i) {
        const auto& r = look.readouts[i];
        labels_[i]->setText(q(r.label));
        values_[i]->setText(q(r.value));
        readouts_[i]->setToolTip(q(r.help));
        readouts_[i]->setAccessibleName(q(r.label));
        Accessibility::setFigure(readouts_[i], q(r.value));
    }
}

} // namespace ostrilan::ui
