#pragma once
// The Developer screen: from the last scan, what the developer tools take, with the tools that are
// installed and the developer findings in six groups, one group on show, each finding a shared
// finding row. Without a scan it offers one; while the first runs it shows its progress; a scan
// with no developer findings says so. With findings but no group to show, the header and the
// installed card alone. The report is built anew when the outcome changes; the rows follow the
// review queue on their own.
#include <memory>
#include <optional>

#include <QWidget>

#include "tools/DeveloperReport.h"
#include "ui/components/Coalesced.h"
#include "ui/screens/developer/DeveloperText.h"

class QVBoxLayout;

namespace ostrilan {
class AppModel;
class ScanOutcome;
} // namespace ostrilan

namespace ostrilan::ui {

class HButton;
class LazyColumn;

class DeveloperView : public QWidget {
    Q_OBJECT
  public:
    explicit DeveloperView(AppModel& model, QWidget* parent = nullptr);

    void refresh();
    void pick(DeveloperTools::Group group);

    DeveloperText::State shownState() const { return state_; }
    const std::optional<DeveloperReport>& report() const { return report_; }
    std::optional<size_t> current() const { return current_; }
    QWidget* face() const { return face_; }
    HButton* addAllButton() const { return addAll_; }
    HButton* sectionButton() const { return addSection_; }

  private:
    void build();
    void refreshButtons();

    AppModel& model_;
    QVBoxLayout* layout_;
    QWidget* face_ = nullptr;
    DeveloperText::State state_ = DeveloperText::State::notScanned;
    std::shared_ptr<ScanOutcome> reportFor_;
    std::optional<DeveloperReport> report_;
    std::optional<DeveloperTools::Group> picked_;
    std::optional<size_t> current_;
    bool built_ = false;
    HButton* addAll_ = nullptr;
    HButton* addSection_ = nullptr;
    Coalesced refresh_{this, [this] { refresh(); }};
};

} // namespace ostrilan::ui
