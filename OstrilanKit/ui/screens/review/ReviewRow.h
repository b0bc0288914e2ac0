#pragma once
// One queued item on the review screen: its action tile, title and source, location, up to three
// notes and the safety check's verdict; a spinner while it runs, its safety badge and size; and the
// small buttons that reveal it, copy its command for a terminal or take it out of Review.
#include <optional>
#include <string>
#include <vector>

#include "actions/SafetyLevel.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/review/ReviewState.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class ReviewRow : public ThemedWidget {
    Q_OBJECT
  public:
    // What the row shows for the item in a state of the queue.
    struct Look {
        enum class Verdict { none, checking, warning, blocked };
        std::string tileSymbol, tileHelp;
        std::string title, source; // source as shown: "from " + source
        std::string detail;
        bool monospacedDetail = false;
        std::vector<std::string> notes; // at most three
        Verdict verdict = Verdict::none;
        std::string verdictText;
        bool spinner = false;
        std::optional<SafetyLevel> badge;
        std::string size;
        std::optional<std::string> revealPath; // the "Show in file manager" button
        bool copyCommand = false;
        bool removeEnabled = true;
        bool running = false; // this item is being carried out
    };
    static Look look(const CleanupItem& item, const ReviewState& state);
    static double controlsOpacity(bool hovering, bool running) { return hovering || running ? 1.0 : 0.55; }

    ReviewRow(AppModel& model, const CleanupItem& item, const ReviewState& state, bool hovering,
              QWidget* parent = nullptr);
    const std::string& id() const { return id_; }
    bool hovering() const { return hovering_; }
    void setHovering(bool hovering);

  signals:
    void hoverChanged(bool hovering);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    AppModel& model_;
    std::string id_;
    bool running_;
    bool hovering_;
    QWidget* controls_ = nullptr;
};

} // namespace ostrilan::ui
