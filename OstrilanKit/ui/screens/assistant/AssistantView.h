#pragma once
// The assistant screen: a header with the provider choice and its privacy tag, the conversation
// as one centred column of turns (at most 860 wide) with the answer still being written, a
// welcome with suggested questions while it is empty, and the ask bar floating over the bottom.
// Buttons under an answer act only through `perform`, which looks the program up by id in the
// live memory list and asks before quitting, relaunching or stopping anything; recovery offers of
// a failed answer act through `recover`. Window keys: Ctrl+Return sends or stops, Escape clears
// the draft or stops the answer, Ctrl+F goes to the ask field.
#include <functional>
#include <optional>
#include <vector>

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include "assistant/AssistantActions.h"
#include "assistant/AssistantRecords.h"
#include "assistant/AssistantTurn.h"
#include "ui/components/Coalesced.h"
#include "ui/screens/memory/RowAction.h"

class QComboBox;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace ostrilan {
class AppModel;
class AssistantModel;
} // namespace ostrilan

namespace ostrilan::ui {

class HButton;
class AskBar;

class AssistantView : public QWidget {
    Q_OBJECT
  public:
    explicit AssistantView(AppModel& model, QWidget* parent = nullptr);

    // Asks the user; true to go ahead. The default is the themed dialog.
    using Confirm = std::function<bool(const Confirmation&, QWidget* parent)>;
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

    void perform(const AssistantAction& action);
    void recover(const AssistantRecovery& recovery);
    const std::optional<RowAction>& pending() const { return pending_; }

    AssistantModel* assistant() const { return assistant_; }
    QPlainTextEdit* askField() const;
    HButton* sendButton() const;
    QScrollArea* conversation() const { return scroll_; }
    static constexpr int columnWidth = 860;

    void placeBar();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void rebuildHeader();
    void rebuild();
    void rebuildWriting();
    // Keeps the conversation's end at the bottom edge until the user scrolls: the new content's
    // height is known only once the layout has taken it in, which may take more than one turn.
    void scrollToEnd(bool animated);
    void settleAtEnd();
    void ask(const std::string& question);
    void askPending();
    void sendOrStop();

    AppModel& model_;
    AssistantModel* assistant_ = nullptr;
    QWidget* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* turns_ = nullptr;
    QWidget* writing_ = nullptr; // the answer being written, last in the column
    // The turns on screen with their widgets: a rebuild keeps those of unchanged turns, whose
    // text is already laid out.
    std::vector<std::pair<AssistantTurn, QPointer<QWidget>>> shownTurns_;
    AskBar* bar_ = nullptr;
    QComboBox* picker_ = nullptr;
    size_t turnCount_ = 0;
    std::optional<Uuid> lastTurn_; // the last turn's id at the last rebuild
    bool followEnd_ = false;
    bool followAnimated_ = false;
    QPointer<QPropertyAnimation> scrolling_;
    std::optional<RowAction> pending_;
    std::optional<std::vector<ReliefStep>> confirmFree_;
    bool asking_ = false;
    Confirm confirm_;
    std::function<QWidget*(const AssistantTurn&)> rebuildWriting_; // the writing turn's widget
    Coalesced rebuild_{this, [this] { rebuild(); }};
    Coalesced header_rebuild_{this, [this] { rebuildHeader(); }};
};

} // namespace ostrilan::ui
