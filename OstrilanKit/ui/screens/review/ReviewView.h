#pragma once
// The review screen: the last step of every cleanup. It checks the queued items each time it is
// shown, lists them with their verdicts, asks for confirmation and starts the run, then shows what
// happened to each item. It keeps no data of its own apart from whether the confirmation is up;
// everything else is the application model's review queue.
#include <functional>

#include <QWidget>

#include "ui/components/Coalesced.h"

#include "ui/screens/review/ReviewState.h"
#include "ui/screens/review/ReviewText.h"

class QScrollArea;
class QVBoxLayout;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class EmptyNext;
class ItemsPanel;
class ReviewHeader;
class RunPanel;

class ReviewView : public QWidget {
    Q_OBJECT
  public:
    explicit ReviewView(AppModel& model, QWidget* parent = nullptr);

    // Which panels show under the header.
    struct Face {
        bool runPanel, itemsPanel, emptyNext;
        bool operator==(const Face&) const = default;
    };
    static Face face(const ReviewState& state);

    // Asks the user; true to go ahead. The default is the themed dialog with the items, the confirm
    // button (primary) and "Cancel".
    using Confirm = std::function<bool(const ReviewText::Confirmation&, QWidget* parent)>;
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
    static bool askWithDialog(const ReviewText::Confirmation& confirmation, QWidget* parent);

    // The primary button and its shortcuts: the confirmation, and the run when it is accepted; only
    // while the primary button is enabled.
    void requestConfirmation();
    bool confirming() const { return confirming_; }

    // Lays the screen out anew for the queue's current state (done on every change, coalesced).
    void refresh();
    // The same for a given state: what the screen shows for it (renders of staged states).
    void refresh(const ReviewState& state);

    ReviewHeader* header() const { return header_; }
    RunPanel* runPanel() const { return runPanel_; }
    ItemsPanel* itemsPanel() const { return itemsPanel_; }
    EmptyNext* emptyNext() const { return emptyNext_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    AppModel& model_;
    Confirm confirm_ = askWithDialog;
    bool confirming_ = false;
    Coalesced refresh_{this, [this] { refresh(); }};
    QScrollArea* scroll_;
    ReviewHeader* header_;
    RunPanel* runPanel_;
    ItemsPanel* itemsPanel_;
    EmptyNext* emptyNext_;
};

} // namespace ostrilan::ui
