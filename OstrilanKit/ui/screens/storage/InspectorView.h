#pragma once
// The details column of the disk-side sections and the apps section, 300 wide: the app inspector
// for the app selected on the apps screen, the folder and file inspector for the node selected on
// the storage, System Data and developer screens, else a placeholder. `NodeInspector` says what a
// folder or file is, whether it is safe to remove, how big it is and who owns it, and offers
// reveal, copy path, Review, the keep list and (for a folder) the local model's opinion in
// `AIExplainBox`. They keep no state: each change of what they read rebuilds them.
#include <QWidget>

#include "ui/components/Coalesced.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/storage/InspectorParts.h"
#include "ui/screens/storage/InspectorText.h"

class QScrollArea;
class QVBoxLayout;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class AIExplainBox : public ThemedWidget {
    Q_OBJECT
  public:
    AIExplainBox(AppModel& model, ScanNode::Ptr node, QWidget* parent = nullptr);
    const InspectorText::Explain& shown() const { return shown_; }

  private:
    void refresh();
    AppModel& model_;
    ScanNode::Ptr node_;
    InspectorText::Explain shown_;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
    Coalesced refresh_{this, [this] { refresh(); }};
};

class NodeInspector : public ThemedWidget {
    Q_OBJECT
  public:
    NodeInspector(AppModel& model, ScanNode::Ptr node, QWidget* parent = nullptr);
    const InspectorText::Node& shown() const { return shown_; }
    QScrollArea* scroll() const { return scroll_; }
    // The Review button's press: the finding item's cleanup item into the queue, and its toast.
    static void addToReview(AppModel& model, const ScanNode& node);

  private:
    AppModel& model_;
    ScanNode::Ptr node_;
    InspectorText::Node shown_;
    QScrollArea* scroll_;
};

class InspectorView : public ThemedWidget {
    Q_OBJECT
  public:
    explicit InspectorView(AppModel& model, QWidget* parent = nullptr);
    static constexpr int width = inspectorWidth;
    InspectorText::Content content() const { return shown_.content; }
    QWidget* body() const { return body_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();
    AppModel& model_;
    InspectorText::Column shown_;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
    Coalesced refresh_{this, [this] { refresh(); }};
};

} // namespace ostrilan::ui
