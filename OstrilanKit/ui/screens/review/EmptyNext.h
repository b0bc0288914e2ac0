#pragma once
// The suggestions the review screen shows when nothing is queued and no results are on view: a
// caps label and a card of four rows, each leading to the section where things are found.
#include <array>
#include <string>

#include "foundation/AppSection.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class EmptyNext : public ThemedWidget {
    Q_OBJECT
  public:
    explicit EmptyNext(AppModel& model, QWidget* parent = nullptr);

    struct Suggestion {
        std::string title, detail;
        AppSection section;
    };
    static const std::array<Suggestion, 4>& suggestions();
    // One row: title and detail, a flexible gap and "Open <title>", which shows the section.
    QWidget* row(const std::string& title, const std::string& detail, AppSection section);
    // Shows the section unless the window already shows it.
    static void open(AppModel& model, AppSection section);

  private:
    AppModel& model_;
};

} // namespace ostrilan::ui
