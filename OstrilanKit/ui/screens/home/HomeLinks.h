#pragma once
// The home screen's row of quiet buttons into other sections.
#include <array>
#include <vector>

#include <QWidget>

#include "foundation/AppSection.h"

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class HButton;

struct HomeLink {
    const char* title;
    AppSection section;
};
const std::array<HomeLink, 4>& homeLinks();

class HomeLinks : public QWidget {
    Q_OBJECT
  public:
    explicit HomeLinks(AppModel& model, QWidget* parent = nullptr);
    const std::vector<HButton*>& buttons() const { return buttons_; }

  private:
    std::vector<HButton*> buttons_;
};

} // namespace ostrilan::ui
