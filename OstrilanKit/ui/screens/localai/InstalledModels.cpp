#include "ui/screens/localai/InstalledModels.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/components/Card.h"
#include "ui/components/Hairline.h"
#include "ui/components/Labels.h"
#include "ui/components/WrappedText.h"
#include "ui/screens/localai/ModelFitRow.h"
#include "ui/screens/memory/KeyedRows.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// One line of the panel with its own padding.
QWidget* padded(QWidget* content, const QMargins& margins, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(margins);
    content->setParent(box);
    line->addWidget(content, 1);
    return box;
}

} // namespace

InstalledModels::InstalledModels(LocalAIActions actions, QWidget* parent)
    : ThemedWidget(parent), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new CapsLabel("Can I load it right now?", this), 0, Qt::AlignVCenter);
    heading->addStretch(1);
    context_ = new ThemedLabel({}, &ThemeColors::inkFaint, UiFont::font(11), this);
    heading->addWidget(context_, 0, Qt::AlignVCenter);
    column->addLayout(heading);
    auto* inner = new QWidget;
    list_ = new QVBoxLayout(inner);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    none_ = padded(new ThemedLabel(LocalAIText::noModels, &ThemeColors::inkFaint, UiFont::font(12)),
                   QMargins(16, 16, 16, 16), inner);
    none_->hide();
    list_->addWidget(none_);
    column->addWidget(new Card(inner, 0, false, this));
}

void InstalledModels::setState(const LocalAIState& state) {
    auto look = LocalAIText::installedModels(state);
    // A row's open state lives as long as its model is listed.
    std::set<std::string> listed;
    for (const auto& row : look.rows)
        listed.insert(row.name);
    std::erase_if(expanded_, [&](const std::string& name) { return !listed.contains(name); });
    if (drawn_ && look == look_) {
        models_ = state.installed;
        return;
    }
    drawn_ = true;
    const bool diskChanged = look.diskNote != look_.diskNote || look.disk != look_.disk || !disk_;
    const bool hadRows = !look_.rows.empty();
    look_ = std::move(look);
    models_ = state.installed;
    context_->setText(q(look_.context));
    none_->setVisible(look_.nothing);

    QWidget* inner = none_->parentWidget();
    const bool moved = keepRows(
        rows_, look_.rows, [](const LocalAIText::FitRow& row) { return row.name; },
        [this, inner](const LocalAIText::FitRow& row) {
            const std::string name = row.name;
            return new ModelFitRow(
                row, expanded_.contains(name),
                [this, name](bool open) {
                    if (open)
                        expanded_.insert(name);
                    else
                        expanded_.erase(name);
                },
                [this, name] {
                    // The model as the monitor lists it now.
                    for (const auto& model : models_)
                        if (model.name == name && actions_.remove) return actions_.remove(model);
                },
                inner);
        },
        [](ModelFitRow&, const LocalAIText::FitRow&) {});
    for (size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setLook(look_.rows[i], i == 0);
    if (moved)
        for (size_t i = 0; i < rows_.size(); ++i)
            list_->insertWidget(int(i) + 1, rows_[i]);

    if (!diskChanged && hadRows == !look_.rows.empty()) return;
    delete disk_;
    disk_ = new QWidget(inner);
    auto* disk = new QVBoxLayout(disk_);
    disk->setContentsMargins(0, 0, 0, 0);
    disk->setSpacing(0);
    if (look_.diskNote) {
        if (!look_.rows.empty()) disk->addWidget(new Hairline(disk_));
        auto* note = new WrappedText(LocalAIText::diskNote, &ThemeColors::inkDull, UiFont::font(12));
        disk->addWidget(padded(note, QMargins(16, 12, 16, 12), disk_));
        for (const auto& model : look_.disk) {
            disk->addWidget(new Hairline(disk_));
            auto* row = new QWidget(disk_);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(16, 11, 16, 11);
            h->addWidget(
                new ThemedLabel(q(model.name), &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold), row),
                0, Qt::AlignVCenter);
            h->addStretch(1);
            h->addWidget(
                new ThemedLabel(q(model.size), &ThemeColors::inkDull, UiFont::font(15, QFont::Light), row), 0,
                Qt::AlignVCenter);
            row->setAccessibleName(q(model.name + ", " + model.size));
            disk->addWidget(row);
        }
    }
    list_->addWidget(disk_);
}

} // namespace ostrilan::ui
