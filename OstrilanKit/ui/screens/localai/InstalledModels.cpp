/*
 * Serves the installed models as numbered rows that a column asks for one at a time. setState
 * takes a reading, derives `names_` and `look_` from it, and says whether the rows must be
 * reloaded; rowCount, key, make and estimate then all interpret a row number through kind() and
 * firstModel(), so they agree only as long as they read the same state. Widgets made earlier are
 * remembered in `made_` by weak pointers, which turn null when the widget is deleted, and setState
 * updates the surviving ones in place.
 */
#include "ui/screens/localai/InstalledModels.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/components/CardSlice.h"
#include "ui/components/Hairline.h"
#include "ui/components/Labels.h"
#include "ui/components/ScreenPadding.h"
#include "ui/components/StdText.h"
#include "ui/components/WrappedText.h"
#include "ui/screens/localai/ModelFitRow.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// One line of the panel with its own padding.
QWidget* padded(QWidget* content, const QMargins& margins) {
    // Adding the content to the layout makes the box its parent, so callers may pass a widget
    // without one.
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(margins);
    line->addWidget(content, 1);
    return box;
}

// The models on disk under their note, the card's last slice (a rule above when models precede).
QWidget* diskBlock(const LocalAIText::InstalledLook& look, bool afterModels) {
    auto* block = new QWidget;
    auto* disk = new QVBoxLayout(block);
    disk->setContentsMargins(0, 0, 0, 0);
    disk->setSpacing(0);
    // Without models above, this block is the top of the card and needs no rule there.
    if (afterModels) disk->addWidget(new Hairline(block));
    auto* note = new WrappedText(LocalAIText::diskNote, &ThemeColors::inkDull, UiFont::font(12));
    disk->addWidget(padded(note, QMargins(16, 12, 16, 12)));
    for (const auto& model : look.disk) {
        disk->addWidget(new Hairline(block));
        auto* row = new QWidget(block);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(16, 11, 16, 11);
        h->addWidget(
            new ThemedLabel(q(model.name), &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold), row), 0,
            Qt::AlignVCenter);
        h->addStretch(1);
        h->addWidget(
            new ThemedLabel(q(model.size), &ThemeColors::inkDull, UiFont::font(15, QFont::Light), row), 0,
            Qt::AlignVCenter);
        row->setAccessibleName(q(model.name + ", " + model.size));
        disk->addWidget(row);
    }
    return block;
}

// Where a slice sits in a card of `count` slices.
CardSlice::Place placeOf(size_t index, size_t count) {
    if (count <= 1) return CardSlice::Place::whole;
    if (index == 0) return CardSlice::Place::top;
    return index + 1 == count ? CardSlice::Place::bottom : CardSlice::Place::middle;
}

} // namespace

InstalledModels::InstalledModels(LocalAIActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

// Order matters here: the comparison with the old look and names comes before they are replaced,
// and the fit rows are refreshed after, because rowLook reads the new `state_`.
bool InstalledModels::setState(const LocalAIState& state) {
    // The section without its rows: the rows of a thousand models are worked out as they are made.
    LocalAIState bare = state;
    bare.installed.clear();
    bare.fits.clear();
    auto look = LocalAIText::installedModels(bare);
    // Worked out from the full reading, since `bare` has just lost its installed models.
    look.nothing = state.installed.empty() && state.onDisk.empty();
    std::vector<std::string> names;
    // Stopping at the shorter list keeps each index in `names_` valid in both `installed` and
    // `fits`, which rowLook and estimate rely on. Five models with four fits give four rows.
    for (size_t i = 0; i < state.installed.size() && i < state.fits.size(); ++i)
        names.push_back(state.installed[i].name);
    // A row's open state lives as long as its model is listed.
    const std::set<std::string> listed(names.begin(), names.end());
    std::erase_if(expanded_, [&](const std::string& name) { return !listed.contains(name); });
    const bool reload = !drawn_ || look.nothing != look_.nothing || look.diskNote != look_.diskNote ||
                        look.disk != look_.disk || names != names_;
    drawn_ = true;
    state_ = state;
    names_ = std::move(names);
    look_ = std::move(look);
    if (context_) context_->setText(q(look_.context));
    // The rows that are widgets take their new texts (those the column keeps across a reload too);
    // the others are worked out when they come into view.
    std::erase_if(made_, [](const auto& entry) { return !entry.second; });
    for (size_t i = 0; i < names_.size() && !made_.empty(); ++i)
        if (auto found = made_.find(names_[i]); found != made_.end()) {
            const LocalAIText::FitRow row = rowLook(i);
            // On a reload even an unchanged row is set again, because a model that came or went
            // can change which row is the first.
            if (!(row == found->second->look()) || reload) found->second->setLook(row, i == 0);
        }
    return reload;
}

LocalAIText::FitRow InstalledModels::rowLook(size_t model) const {
    return LocalAIText::fitRow(state_.installed[model], state_.fits[model], state_);
}

std::vector<ModelFitRow*> InstalledModels::rows() const {
    std::vector<ModelFitRow*> out;
    // Walks `names_` because `made_` is sorted by name, and skips models whose widget is gone.
    for (const auto& name : names_)
        if (auto found = made_.find(name); found != made_.end() && found->second)
            out.push_back(found->second);
    return out;
}

// Three models without a disk note give 1 + 3 = 4 rows. With nothing installed or on disk,
// firstModel() is 2 and the count is 2: the heading and the "none" row.
size_t InstalledModels::rowCount() const {
    return firstModel() + names_.size() + (look_.diskNote ? 1 : 0);
}

InstalledModels::Kind InstalledModels::kind(size_t row) const {
    if (row == 0) return Kind::heading;
    if (look_.nothing && row == 1) return Kind::none;
    // The subtraction is unsigned but cannot wrap: row 0 has returned, and so has row 1 when
    // firstModel() is 2. Whatever lies past the models counts as the disk row, so callers must
    // stay below rowCount().
    return row - firstModel() < names_.size() ? Kind::model : Kind::disk;
}

std::string InstalledModels::key(size_t row) const {
    const size_t slices = names_.size() + (look_.diskNote ? 1 : 0);
    switch (kind(row)) {
    case Kind::heading:
        return "installed:heading";
    case Kind::none:
        return "installed:none";
    case Kind::model: {
        const size_t i = row - firstModel();
        // The place is part of the key because the slice is built for it. When a model is added
        // after the last one, the former bottom slice becomes a middle one and gets a new key.
        return "installed:model:" + std::to_string(int(placeOf(i, slices))) + ":" + names_[i];
    }
    case Kind::disk: {
        // The flag stands for the rule above the block, which diskBlock draws only after models.
        // Names and sizes follow, so a change in any of them gives a new key: one model "a" of "4
        // GB" with no rows above gives "installed:disk:1|a|4 GB".
        std::string key = "installed:disk:" + std::to_string(names_.empty());
        for (const auto& model : look_.disk)
            key += "|" + model.name + "|" + model.size;
        return key;
    }
    }
    return {};
}

QWidget* InstalledModels::make(size_t row, int bottom) {
    if (row >= rowCount()) return nullptr;
    const int below = row + 1 == rowCount() ? bottom : 0;
    const size_t slices = names_.size() + (look_.diskNote ? 1 : 0);
    switch (kind(row)) {
    case Kind::heading: {
        auto* heading = new QWidget;
        auto* line = new QHBoxLayout(heading);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new CapsLabel("Can I load it right now?", heading), 0, Qt::AlignVCenter);
        line->addStretch(1);
        auto* context = new ThemedLabel(q(look_.context), &ThemeColors::inkFaint, UiFont::font(11), heading);
        line->addWidget(context, 0, Qt::AlignVCenter);
        // Kept weakly so that setState can change the text in place while the heading exists and
        // skip it once the column has deleted it.
        context_ = context;
        return screenPadded(heading, 0, row + 1 == rowCount() ? bottom : 10);
    }
    case Kind::none: {
        auto* none = padded(new ThemedLabel(LocalAIText::noModels, &ThemeColors::inkFaint, UiFont::font(12)),
                            QMargins(16, 16, 16, 16));
        return screenPadded(new CardSlice(none, CardSlice::Place::whole, false), 0, below);
    }
    case Kind::model: {
        const size_t i = row - firstModel();
        const LocalAIText::FitRow look = rowLook(i);
        // The callbacks hold the name rather than the index, since a later reading can move the
        // model to another row.
        const std::string name = look.name;
        auto* fit = new ModelFitRow(
            look, expanded_.contains(name),
            [this, name](bool open) {
                if (open)
                    expanded_.insert(name);
                else
                    expanded_.erase(name);
            },
            [this, name] {
                // The model as the monitor lists it now.
                for (const auto& model : state_.installed)
                    if (model.name == name && actions_.remove) return actions_.remove(model);
            });
        // Tells the row whether it is the first model, which the constructor is not given.
        fit->setLook(look, i == 0);
        made_[name] = fit;
        return screenPadded(new CardSlice(fit, placeOf(i, slices), false), 0, below);
    }
    case Kind::disk:
        return screenPadded(
            new CardSlice(diskBlock(look_, !names_.empty()), placeOf(slices - 1, slices), false), 0, below);
    }
    return nullptr;
}

// The heights only need to be close. A model that is too big counts as open even if its name is
// not in `expanded_`; two models on disk give 60 + 88 = 148.
int InstalledModels::estimate(size_t row) const {
    switch (kind(row)) {
    case Kind::heading:
        return 26;
    case Kind::none:
        return 50;
    case Kind::model: {
        const size_t i = row - firstModel();
        const bool open =
            state_.fits[i].verdict == LLMGuard::Fit::Verdict::tooBig || expanded_.contains(names_[i]);
        return open ? 128 : 66;
    }
    case Kind::disk:
        return 60 + 44 * int(look_.disk.size());
    }
    return 0;
}

} // namespace ostrilan::ui
