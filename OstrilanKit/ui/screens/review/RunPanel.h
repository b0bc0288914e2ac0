#pragma once
// The progress and results of a cleanup run: while the queue runs, a progress line; afterwards how
// many items worked; one line per outcome with its message and the space it freed; and the ways
// back: the history, the Trash, and "Done", which puts the results away.
#include <optional>
#include <string>
#include <vector>

#include "ui/components/ThemedWidget.h"
#include "ui/screens/review/ReviewState.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class HButton;
class ListCard;
class ProgressLine;

class RunPanel : public ThemedWidget {
    Q_OBJECT
  public:
    struct Header {
        std::string label;    // "Cleaning up" or "Last cleanup"
        bool running = false; // a progress line instead of the count
        std::optional<double>
            fraction;      // while running: outcomes ÷ run size, none (indeterminate) for an empty run
        std::string count; // "3 of 4 done", after the run
        bool showsDone = false;
        bool operator==(const Header&) const = default;
    };
    static Header header(const ReviewState& state);

    struct Line {
        std::string symbol;
        Color ThemeColors::*symbolTint;
        std::string title, message;
        Color ThemeColors::*messageTint;
        std::optional<std::string> size; // none below 1 byte
        bool operator==(const Line&) const = default;
    };
    static Line line(const CleanupOutcome& outcome);

    RunPanel(AppModel& model, QWidget* parent = nullptr);
    void refresh(const ReviewState& state);

    // Shows the history unless the window already shows it.
    void openHistory();
    HButton* doneButton() const { return done_; }
    // The outcome lines' titles and messages as shown, in run order.
    std::vector<std::pair<QString, QString>> shownLines() const;
    QString shownCount() const;

  private:
    AppModel& model_;
    ListCard* list_;
    ProgressLine* progress_;
    ThemedLabel* count_;
    HButton* done_;
};

} // namespace ostrilan::ui
