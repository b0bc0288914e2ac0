#pragma once
// "Can I load it right now?": every installed model, largest first, as a fit row; while the server
// doesn't answer, the models found in its folder on disk, without verdicts. Nothing here deletes:
// "Remove…" queues "ollama rm" into Review, where the user confirms it. A row's open state follows
// its model's name across redraws.
//
// The section is a run of rows of the screen's lazy column: the heading, then one card over a row
// per model (only those in or near the view are widgets), the models on disk at its end. This
// object keeps the section's look and the reading, and makes its rows; the column owns the widgets
// it made. A row's texts are worked out when it is made and when a reading changes it while it is
// a widget, so that a reading costs the rows in view, not every installed model.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "ui/screens/localai/LocalAIActions.h"
#include "ui/screens/localai/LocalAIText.h"

class QWidget;

namespace ostrilan::ui {

class ModelFitRow;
class ThemedLabel;

class InstalledModels : public QObject {
    Q_OBJECT
  public:
    explicit InstalledModels(LocalAIActions actions, QObject* parent = nullptr);
    // Takes a new reading; the rows that are widgets change their texts in place. True when the
    // section's rows changed (a model came or went, the order or the models on disk changed), so
    // that the column reloads them.
    bool setState(const LocalAIState& state);
    // The section's look without its model rows (`rowLook` gives each), and the models' names.
    const LocalAIText::InstalledLook& shown() const { return look_; }
    const std::vector<std::string>& names() const { return names_; }
    LocalAIText::FitRow rowLook(size_t model) const;
    // The model rows that are widgets now, in the list's order.
    std::vector<ModelFitRow*> rows() const;

    // The section's rows in the column: the heading, "No models installed." while there are none,
    // one per model, and the models on disk while they are shown.
    size_t rowCount() const;
    // A row's identity across reloads (its content and its place in the card).
    std::string key(size_t row) const;
    // A new widget for the row, with the screen's side padding and `bottom` below the section's last.
    QWidget* make(size_t row, int bottom);
    // Its height until it is measured.
    int estimate(size_t row) const;

  private:
    enum class Kind { heading, none, model, disk };
    Kind kind(size_t row) const;
    size_t firstModel() const { return look_.nothing ? 2 : 1; }

    LocalAIActions actions_;
    LocalAIText::InstalledLook look_; // without rows
    LocalAIState state_;              // the reading the rows are worked out from
    std::vector<std::string> names_;  // the models listed, in order
    bool drawn_ = false;
    std::set<std::string> expanded_;
    QPointer<ThemedLabel> context_;
    std::map<std::string, QPointer<ModelFitRow>> made_; // by model name, while the column holds them
};

} // namespace ostrilan::ui
