#include "ui/screens/localai/InstalledModels.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/components/Card.h"
#include "ui/components/Hairline.h"
#include "ui/components/Labels.h"
#include "ui/screens/localai/ModelFitRow.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// A line of the panel with its own padding.
QWidget* padded(QWidget* content, int h, int v, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(h, v, h, v);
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
    card_ = new Card(new QWidget, 0, false, this);
    column->addWidget(card_);
}

void InstalledModels::setState(const LocalAIState& state) {
    auto look = LocalAIText::installedModels(state);
    // A row's open state lives as long as its model is listed.
    std::set<std::string> listed;
    for (const auto& row : look.rows)
        listed.insert(row.name);
    std::erase_if(expanded_, [&](const std::string& name) { return !listed.contains(name); });
    if (drawn_ && look == look_ && state.installed == models_) return;
    drawn_ = true;
    look_ = std::move(look);
    models_ = state.installed;
    context_->setText(q(look_.context));

    rows_.clear();
    auto* inner = new QWidget;
    auto* list = new QVBoxLayout(inner);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    if (look_.nothing) {
        auto* none = new ThemedLabel(LocalAIText::noModels, &ThemeColors::inkFaint, UiFont::font(12));
        list->addWidget(padded(none, 16, 16, inner));
    }
    for (size_t i = 0; i < look_.rows.size() && i < models_.size(); ++i) {
        if (i > 0) list->addWidget(new Hairline(inner));
        const std::string name = look_.rows[i].name;
        const OllamaModel model = models_[i];
        auto* row = new ModelFitRow(
            look_.rows[i], expanded_.contains(name),
            [this, name](bool open) {
                if (open)
                    expanded_.insert(name);
                else
                    expanded_.erase(name);
            },
            [this, model] {
                if (actions_.remove) actions_.remove(model);
            },
            inner);
        list->addWidget(row);
        rows_.push_back(row);
    }
    if (look_.diskNote) {
        if (!look_.rows.empty()) list->addWidget(new Hairline(inner));
        auto* note = new ThemedLabel(LocalAIText::diskNote, &ThemeColors::inkDull, UiFont::font(12));
        note->setWordWrap(true);
        auto* box = new QWidget(inner);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(16, 12, 16, 12);
        note->setParent(box);
        line->addWidget(note, 1);
        list->addWidget(box);
        for (const auto& disk : look_.disk) {
            list->addWidget(new Hairline(inner));
            auto* row = new QWidget(inner);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(16, 11, 16, 11);
            h->addWidget(
                new ThemedLabel(q(disk.name), &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold), row), 0,
                Qt::AlignVCenter);
            h->addStretch(1);
            h->addWidget(
                new ThemedLabel(q(disk.size), &ThemeColors::inkDull, UiFont::font(15, QFont::Light), row), 0,
                Qt::AlignVCenter);
            row->setAccessibleName(q(disk.name + ", " + disk.size));
            list->addWidget(row);
        }
    }
    card_->setContent(inner);
}

} // namespace ostrilan::ui
