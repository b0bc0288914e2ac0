#pragma once
// The System Data screen: from the last scan, how much System Data there is, what it is made of,
// and every finding in one of four groups with the buttons that put findings, single items or all
// safe items into Review. Without a scan it offers one; while the first scan runs it shows its
// progress. One scrolling column whose finding rows are widgets only while in view; the groups are
// worked out once per outcome (again when the model says the outcome changed).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "ui/components/Coalesced.h"
#include "ui/screens/findings/FindingRowView.h"
#include "ui/screens/systemdata/FindingGroup.h"

class QVBoxLayout;

namespace ostrilan {
class AppModel;
class ScanOutcome;
} // namespace ostrilan

namespace ostrilan::ui {

class LazyColumn;
class FindingListHeader;

class SystemDataView : public QWidget {
    Q_OBJECT
  public:
    explicit SystemDataView(AppModel& model, QWidget* parent = nullptr);

    enum class Face { results, scanning, empty };
    static Face face(bool hasOutcome, bool isScanning);
    // The chosen group when it has findings, else the first group that has; none without findings.
    static std::optional<FindingGroup> selection(const std::vector<FindingGroup>& shown,
                                                 const std::optional<std::string>& chosen);
    static constexpr const char* emptyTitle = "What is \u201CSystem Data\u201D?";
    static std::string emptyMessage();
    static constexpr const char* scanTitle = "Scan this computer";

    // The row kinds of the results column, top to bottom.
    struct Row {
        enum class Kind { header, composition, picker, listHeader, finding } kind;
        size_t finding = 0; // index into the selected group's findings
        bool operator==(const Row&) const = default;
    };
    static std::vector<Row> rows(size_t findings, bool hasSelection);
    // A finding row's height before it is measured, at the column's width.
    static int estimate(const Finding& finding, bool expanded, int width);

    // Lays the screen out anew for the model (coalesced after model changes).
    void refresh();
    Face shownFace() const { return face_; }
    std::optional<FindingGroup> selected() const { return selected_; }
    LazyColumn* column() const { return column_; }
    QWidget* emptyState() const { return faceWidget_; }
    // The groups of the current outcome, and how often they were worked out (for tests).
    const GroupedFindings* groups();
    int groupComputations() const { return computations_; }
    // The finding rows that are widgets now.
    std::vector<FindingRowView*> findingRows() const;
    FindingListHeader* listHeader() const;

  private:
    void showFace(Face face);
    // `keep`: the outcome is the same, so rows whose key is unchanged stay as they are.
    void reloadRows(bool keep = false);
    QWidget* makeRow(size_t index);

    AppModel& model_;
    QVBoxLayout* layout_;
    Face face_ = Face::empty;
    bool built_ = false;
    QWidget* faceWidget_ = nullptr;
    LazyColumn* column_ = nullptr;
    std::shared_ptr<ScanOutcome> cachedFor_;
    std::optional<GroupedFindings> groups_;
    std::string takeaway_; // the header's, worked out with the groups
    int computations_ = 0;
    std::optional<FindingGroup> selected_;
    std::vector<Row> rows_;
    Coalesced refresh_{this, [this] { refresh(); }};
    Coalesced reload_{this, [this] { reloadRows(true); }};
};

} // namespace ostrilan::ui
