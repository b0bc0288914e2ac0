#pragma once
// One item of an expanded finding row: its title, detail, notes and why it is blocked, its own
// safety badge when it differs from the finding's, its size, and two small buttons: show it in the
// file manager and put this one item into Review. A click elsewhere on the row selects the item's
// node of the scan tree for the details column. Built only by `FindingRowView`, which owns the
// finding and the outcome the row refers to.
#include "scan/ScanNode.h"
#include "ui/components/Buttons.h"
#include "ui/screens/findings/FindingLook.h"

namespace ostrilan {
class AppModel;
class ScanOutcome;
} // namespace ostrilan

namespace ostrilan::ui {

class FindingItemRow : public ButtonBase {
    Q_OBJECT
  public:
    FindingItemRow(AppModel& model, const FindingItem& item, const Finding& finding,
                   const ScanOutcome& outcome, QWidget* parent = nullptr);

    // Reads the selection and the review queue again.
    void refresh();
    const FindingItemLook& look() const { return look_; }
    // The item's node in the scan tree; null without a path or when the path is not in the tree.
    const ScanNode::Ptr& node() const { return node_; }
    IconButton* revealButton() const { return reveal_; }
    IconButton* queueButton() const { return queue_; }
    // What a click on the row does: selects the node, when there is one.
    void select();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    FindingItemLook currentLook() const;

    AppModel& model_;
    const FindingItem& item_;
    const Finding& finding_;
    ScanNode::Ptr node_;
    FindingItemLook look_;
    IconButton* reveal_ = nullptr;
    IconButton* queue_ = nullptr;
};

} // namespace ostrilan::ui
