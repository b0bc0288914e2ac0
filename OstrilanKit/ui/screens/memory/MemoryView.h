#pragma once
// The memory screen: why the machine is slow and what to free, in one scrolling column of seven
// sections (header, dials, what to free, autopilot, in memory now, swap, everything using memory).
// Nothing that ends a program runs from a row: a row or the plan's button makes a pending request,
// the screen asks with a dialog that names what will happen, and only a yes hands it to the relief
// engine, whose outcome shows as a toast or in the relief run's list. The screen keeps nothing but
// those requests, and rebuilds in place from the models on every change (a sample every 2 s).
#include <functional>
#include <optional>
#include <vector>

#include <QWidget>

#include "ui/components/Bars.h"
#include "ui/components/Coalesced.h"
#include "ui/components/ThemedDialog.h"
#include "ui/screens/memory/EntryActions.h"
#include "ui/screens/memory/MemoryState.h"
#include "ui/screens/memory/RowAction.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class AppsSection;
class AutopilotPanel;
class InMemoryNow;
class MemoryDials;
class MemoryHeader;
class SwapSection;
class WhatToFree;

class MemoryView : public QWidget {
    Q_OBJECT
  public:
    explicit MemoryView(AppModel& model, QWidget* parent = nullptr);

    // The make-up bar's four segments: app memory, wired, compressed and cached files (hatched).
    static std::vector<BarSegment> segments(const MemorySnapshot& snapshot);
    // The plan dialog: "Free about …?", the confirm button, one line per step.
    static Confirmation planConfirmation(const std::vector<ReliefStep>& steps);
    // The themed dialog's content of a confirmation: its title and message, the confirm button
    // (primary; destructive for a forced stop) and "Cancel".
    static DialogContent dialog(const Confirmation& confirmation);

    // Asks the user; true to go ahead. The default is the themed dialog of `dialog(_:)`.
    using Confirm = std::function<bool(const Confirmation&, QWidget* parent)>;
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
    static bool askWithDialog(const Confirmation& confirmation, QWidget* parent);
    // Where the autopilot's permission request goes (the notifier's by default).
    void setRequestPermission(std::function<void()> request);

    // A row's request and the plan's: held pending and asked about on the next turn of the loop.
    void requestRow(RowAction action);
    void requestPlan(std::vector<ReliefStep> steps);
    const std::optional<RowAction>& pending() const { return pending_; }
    const std::optional<std::vector<ReliefStep>>& confirmPlan() const { return confirmPlan_; }

    // Reads the models again into every section (what their change signals lead to).
    void refresh();
    // The same for a given state (renders of staged states, the benchmark).
    void refresh(const MemoryState& state);

    MemoryHeader* header() const { return header_; }
    MemoryDials* dials() const { return dials_; }
    WhatToFree* whatToFree() const { return whatToFree_; }
    AutopilotPanel* autopilot() const { return autopilot_; }
    InMemoryNow* inMemoryNow() const { return inMemoryNow_; }
    SwapSection* swap() const { return swap_; }
    AppsSection* apps() const { return apps_; }

  private:
    void ask();
    void act(EntryActions::Item item, const AppMemoryUsage& entry);
    AppModel& model_;
    Confirm confirm_ = askWithDialog;
    std::function<void()> requestPermission_;
    std::optional<RowAction> pending_;
    std::optional<std::vector<ReliefStep>> confirmPlan_;
    bool asking_ = false;
    Coalesced refresh_{this, [this] { refresh(); }};
    MemoryHeader* header_;
    MemoryDials* dials_;
    WhatToFree* whatToFree_;
    AutopilotPanel* autopilot_;
    InMemoryNow* inMemoryNow_;
    SwapSection* swap_;
    AppsSection* apps_;
};

} // namespace ostrilan::ui
