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
    // Looked up on first use: a walk of a large folder's children per row would slow the opening.
    const ScanNode::Ptr& node() const;
    IconButton* revealButton() const { return reveal_; }
    IconButton* queueButton() const { return queue_; }
    // What a click on the row does: selects the node, when there is one.
    void select();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    FindingItemLook currentLook() const;
    // The texts are drawn, not labels, so that opening a finding of 60 items stays quick.
    struct Lines {
        int width = -1;
        double textWidth = 0, height = 0;
        std::vector<std::pair<QRectF, int>> wrapped; // notes and the blocked reason: box, kind
    };
    const Lines& lines(int width) const;
    double trailingWidth() const;

    AppModel& model_;
    const FindingItem& item_;
    const Finding& finding_;
    ScanNode::Ptr root_;
    mutable ScanNode::Ptr node_;
    mutable bool looked_ = false;
    FindingItemLook look_;
    IconButton* reveal_ = nullptr;
    IconButton* queue_ = nullptr;
    QWidget* badge_ = nullptr;
    double sizeWidth_ = 0;
    mutable Lines lines_;
};

} // namespace ostrilan::ui
