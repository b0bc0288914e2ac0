#pragma once
// The list of what is waiting to be removed: a toolbar with the last check's result, "Check again",
// "Clear all" and the primary button that asks for confirmation, then one row per queued item,
// blocked items first and warnings next.
#include <functional>
#include <string>
#include <vector>

#include "ui/components/ThemedWidget.h"
#include "ui/screens/review/ReviewState.h"

class QHBoxLayout;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class HButton;
class ListCard;

class ItemsPanel : public ThemedWidget {
    Q_OBJECT
  public:
    // The toolbar's status for the state.
    struct Status {
        enum class Kind { checking, blocked, allReady };
        Kind kind;
        std::string text;
        bool operator==(const Status&) const = default;
    };
    static Status status(const ReviewState& state);
    // The queue's items, blocked first, then warned, then ready or unchecked; stable.
    static std::vector<CleanupItem> sorted(const ReviewState& state);

    struct Toolbar {
        bool checkAgain, clearAll, primary; // enabled
        std::string primaryTitle;
        bool operator==(const Toolbar&) const = default;
    };
    static Toolbar toolbar(const ReviewState& state);

    ItemsPanel(AppModel& model, std::function<void()> confirm, QWidget* parent = nullptr);
    void refresh(const ReviewState& state);

    HButton* primaryButton() const { return primary_; }
    HButton* checkAgainButton() const { return checkAgain_; }
    HButton* clearAllButton() const { return clearAll_; }
    QWidget* statusWidget() const { return status_; }
    // The rows' item ids, in display order.
    std::vector<std::string> rowIDs() const;

  private:
    void setStatus(const ReviewState& state);

    AppModel& model_;
    std::function<void()> confirm_;
    QHBoxLayout* toolbar_;
    QWidget* status_ = nullptr;
    HButton* checkAgain_;
    HButton* clearAll_;
    HButton* primary_;
    ListCard* list_;
    std::string hoveredID_;
};

} // namespace ostrilan::ui
