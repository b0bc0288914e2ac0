#pragma once
// The System Data screen's tabs, one per group that has findings, each with its size and its
// explanation as tooltip; and the header of the chosen group's list, whose "Safe to remove" list
// carries the screen's bulk action.
#include <functional>
#include <string>
#include <vector>

#include "ui/components/Buttons.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/systemdata/FindingGroup.h"

namespace ostrilan {
class AppModel;
class ScanOutcome;
} // namespace ostrilan

namespace ostrilan::ui {

class GroupTab : public ButtonBase {
    Q_OBJECT
  public:
    struct Look {
        std::string title; // upper-cased
        std::string bytes;
        std::string help;
        bool selected = false;
        bool operator==(const Look&) const = default;
    };
    static Look look(FindingGroup group, bool selected, int64_t bytes);

    GroupTab(FindingGroup group, bool selected, int64_t bytes, QWidget* parent = nullptr);
    FindingGroup group() const { return group_; }
    const Look& shown() const { return look_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static constexpr double underline = 1.5, gap = 7;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    FindingGroup group_;
    Look look_;
};

class GroupPicker : public ThemedWidget {
    Q_OBJECT
  public:
    GroupPicker(const std::vector<FindingGroup>& groups, FindingGroup selected,
                const GroupedFindings& grouped, std::function<void(FindingGroup)> select,
                QWidget* parent = nullptr);
    std::vector<GroupTab*> tabs() const { return tabs_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<GroupTab*> tabs_;
};

// The first row of the group's list card: the group's explanation and, for "Safe to remove", the
// button that puts every safe item into Review.
class FindingListHeader : public ThemedWidget {
    Q_OBJECT
  public:
    struct Bulk {
        std::string title; // "Add all 2 GB to Review" or "All in Review"
        std::string symbol;
        bool enabled = false;
        bool operator==(const Bulk&) const = default;
    };
    // `queued` is the model's `isQueued` of a finding.
    // `reclaimableSafe` is the outcome's (`ScanOutcome::reclaimableSafe`).
    static std::optional<Bulk> bulk(FindingGroup group, const std::vector<GroupedFindings::Entry>& findings,
                                    int64_t reclaimableSafe,
                                    const std::function<bool(const GroupedFindings::Entry&)>& queued);
    // The model's `isQueued` of the entry's finding, asked without making the finding.
    static bool isQueued(const GroupedFindings::Entry& entry,
                         const std::function<bool(const std::string&)>& contains);

    FindingListHeader(AppModel& model, FindingGroup group, const GroupedFindings& grouped,
                      QWidget* parent = nullptr);
    // Reads the review queue again.
    void refresh();
    HButton* bulkButton() const { return button_; }

  private:
    AppModel& model_;
    FindingGroup group_;
    const GroupedFindings& grouped_;
    HButton* button_ = nullptr;
};

} // namespace ostrilan::ui
