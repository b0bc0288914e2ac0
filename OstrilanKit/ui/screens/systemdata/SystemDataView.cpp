/*
 * Shows one of three faces for the model's state and, for results, feeds a lazy column with rows.
 * Model signals lead either to refresh, which picks the face, or to reloadRows, which works out
 * the selection and row list and hands the column callbacks into this view. Those callbacks read
 * rows_, selected_ and groups_ when they are called, so the three must always describe the same
 * outcome. Groups and takeaway are cached together in groups(), and makeRow builds a row's widget
 * from them on request.
 */
#include "ui/screens/systemdata/SystemDataView.h"

#include <algorithm>
#include <cmath>

#include <QVBoxLayout>

#include "app/AppModel.h"
#include "foundation/Fmt.h"
#include "platform/PathDisplay.h"
#include "scan/ScanOutcome.h"
#include "ui/components/Buttons.h"
#include "ui/components/CardSlice.h"
#include "ui/components/EmptyState.h"
#include "ui/components/LazyColumn.h"
#include "ui/components/ScreenColumn.h"
#include "ui/components/StdText.h"
#include "ui/screens/systemdata/Composition.h"
#include "ui/screens/systemdata/GroupPicker.h"
#include "ui/screens/systemdata/SystemDataHeader.h"
#include "ui/windows/MainPanel.h"
#include "ui/windows/SectionTabs.h"

namespace ostrilan::ui {

using ScreenColumn::padded;

namespace {

// The face while the first scan runs: its stage, what it measured so far and where, and Stop.
class ScanningFace : public EmptyState {
  public:
    // The base class starts with empty texts; the first follow fills them, and later calls come
    // from the two scan signals.
    explicit ScanningFace(AppModel& model)
        : EmptyState("internaldrive", {}, {}, stopButton(model)), model_(model) {
        for (auto signal : {&AppModel::scanProgressChanged, &AppModel::scanStageChanged})
            connect(&model_, signal, this, [this] { follow(); });
        follow();
    }

  private:
    static QWidget* stopButton(AppModel& model) {
        auto* stop = new HButton("Stop", HButton::Kind::secondary, true);
        // The button itself is the connection's context because this static function runs before
        // the face is constructed.
        QObject::connect(stop, &QAbstractButton::clicked, stop, [&model] { TopBar::stop(model); });
        return stop;
    }
    void follow() {
        titleLabel()->setText(q(model_.scanStageTitle()));
        // Before there are totals to show, a starting text stands in; the current path goes on a
        // second line only when there is one.
        std::string message = ScanStatus::totals(model_.scanProgress()).value_or("Starting the scan\u2026");
        if (model_.scanProgress() && !model_.scanProgress()->current.empty())
            message += "\n" + Fmt::path(model_.scanProgress()->current);
        messageLabel()->setText(q(message));
    }
    AppModel& model_;
};

} // namespace

SystemDataView::SystemDataView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    connect(&model_, &AppModel::outcomeChanged, this, [this] {
        // The outcome may have changed in place (a cleanup, the keep list): the groups point into
        // it, so they are worked out again and the rows laid out anew at once.
        groups_.reset();
        cachedFor_.reset();
        refresh();
    });
    connect(&model_, &AppModel::isScanningChanged, this, [this] {
        // Only the face can change: the results stay while a later scan runs.
        if (face(model_.outcome() != nullptr, model_.isScanning()) != face_) refresh_.request();
    });
    for (auto signal : {&AppModel::systemDataGroupChanged, &AppModel::hasFullDiskAccessChanged})
        connect(&model_, signal, this, [this] {
            // The other faces show neither the group nor the disk access state. The reload keeps
            // rows whose key is unchanged, so only affected rows are built again.
            if (face_ == Face::results) reload_.request();
        });
    // A header that is not built now needs no update, since its constructor reads the queue when
    // the column makes it.
    connect(&model_.cleanup(), &CleanupQueue::changed, this, [this] {
        if (FindingListHeader* header = listHeader()) header->refresh();
    });
    // built_ is still false here, so a face is built even when it equals the initial value of
    // face_.
    refresh();
}

// An outcome wins over a running scan, so the scanning face appears only while there is no result.
SystemDataView::Face SystemDataView::face(bool hasOutcome, bool isScanning) {
    if (hasOutcome) return Face::results;
    return isScanning ? Face::scanning : Face::empty;
}

std::optional<FindingGroup> SystemDataView::selection(const std::vector<FindingGroup>& shown,
                                                      const std::optional<std::string>& chosen) {
    if (shown.empty()) return std::nullopt;
    // The choice is stored as a raw string. One that names no group, or a group that is not shown
    // now, falls back to the first group shown.
    if (chosen)
        if (auto group = FindingGroups::fromRawValue(*chosen);
            group && std::find(shown.begin(), shown.end(), *group) != shown.end())
            return group;
    return shown.front();
}

std::string SystemDataView::emptyMessage() {
    return "Caches, developer tools, virtual machines, AI models, leftovers and the system's own files "
           "fill this computer's disk out of sight. Scan to see what's actually in it, and what's safe "
           "to remove.";
}

// Three findings give seven rows: four fixed ones, then findings 0 to 2 at rows 4 to 6. Without a
// selection only the first two rows remain, so rows that read selected_ exist only when it is set.
std::vector<SystemDataView::Row> SystemDataView::rows(size_t findings, bool hasSelection) {
    using K = Row::Kind;
    std::vector<Row> list{{K::header}, {K::composition}};
    if (!hasSelection) return list;
    list.push_back({K::picker});
    list.push_back({K::listHeader});
    for (size_t i = 0; i < findings; ++i)
        list.push_back({K::finding, i});
    return list;
}

int SystemDataView::estimate(const Finding& finding, bool expanded, int width) {
    // The text column: the width less the screen's and the row's padding, the chevron, the size
    // and the action column.
    const double text = std::max(120, width - 44 - 2 - 32 - 24 - 12 - 90 - 96 - 24);
    // Counts bytes, not characters, and gives one line at least. An explanation of 100 bytes at
    // 6.2 each is 620 wide, so over 476 it takes two lines.
    auto lines = [text](const std::string& s, double charWidth) {
        return std::max(1, int(std::ceil(double(s.size()) * charWidth / text)));
    };
    int h = 26 + 19 + 4 + 16 * lines(finding.explanation, 6.2);
    if (finding.command) h += 4 + 28;
    if (finding.manualHint) h += 4 + 15 * lines(*finding.manualHint, 5.8);
    // Item rows are capped at maxItemRows; a longer list adds 31 for the rest, however many items
    // that is.
    if (expanded) {
        const size_t shown = std::min(finding.items.size(), FindingRowLook::maxItemRows);
        h += int(shown) * 36 + (finding.items.size() > shown ? 31 : 0) + 10;
    }
    return h + 1;
}

// The returned pointer is into groups_, so it is valid only until the groups are reset or worked
// out again.
const GroupedFindings* SystemDataView::groups() {
    const auto& outcome = model_.currentOutcome();
    if (!outcome) return nullptr;
    // Compares the pointer, not the content. A change inside the same outcome goes unnoticed here,
    // which is why the outcomeChanged handler clears the cache first.
    if (!groups_ || cachedFor_ != outcome) {
        groups_ = GroupedFindings::of(*outcome);
        takeaway_ = SystemDataHeader::takeaway(*outcome);
        cachedFor_ = outcome;
        ++computations_;
    }
    return &*groups_;
}

void SystemDataView::refresh() {
    const Face f = face(model_.outcome() != nullptr, model_.isScanning());
    if (f != face_ || !built_)
        showFace(f);
    else if (f == Face::results)
        reloadRows();
}

void SystemDataView::showFace(Face f) {
    // Set before the results case runs, because reloadRows returns early unless face_ is results
    // and the column exists.
    face_ = f;
    built_ = true;
    // Deletion waits for the event loop, so a widget can be replaced while one of its own signals
    // is still being handled. Hiding takes it off the screen until then, and the null pointer
    // keeps the accessors from returning it.
    if (faceWidget_) {
        faceWidget_->hide();
        faceWidget_->deleteLater();
        faceWidget_ = nullptr;
    }
    if (column_) {
        column_->hide();
        column_->deleteLater();
        column_ = nullptr;
    }
    switch (f) {
    case Face::empty: {
        auto* scan = new HButton(scanTitle, HButton::Kind::primary, false);
        scan->setSymbol("play.fill");
        // Not awaited: the screen follows the scan through the model.
        connect(scan, &QAbstractButton::clicked, this, [this] { model_.scan(); });
        faceWidget_ = new EmptyState("questionmark.folder", emptyTitle, q(emptyMessage()), scan);
        layout_->addWidget(faceWidget_);
        break;
    }
    case Face::scanning:
        faceWidget_ = new ScanningFace(model_);
        layout_->addWidget(faceWidget_);
        break;
    case Face::results:
        column_ = new LazyColumn;
        column_->setAccessibleName("System Data");
        layout_->addWidget(column_);
        reloadRows();
        break;
    }
}

void SystemDataView::reloadRows(bool keep) {
    if (face_ != Face::results || !column_) return;
    const GroupedFindings* grouped = groups();
    if (!grouped) return;
    // selected_ and rows_ are replaced together, since a row's finding index only has meaning
    // within the selected group.
    selected_ = selection(grouped->shown(), model_.systemDataGroup());
    rows_ = rows(selected_ ? grouped->entries(*selected_).size() : 0, selected_.has_value());
    LazyColumn::Rows source;
    source.count = [this] { return rows_.size(); };
    // The rows may be asked for after the outcome changed and before they are laid out again.
    source.key = [this](size_t i) -> std::string {
        if (i >= rows_.size() || !groups_) return {};
        // The key holds what should cause a rebuild when it changes: disk access for the
        // composition, the group for picker and list header, and for a finding its ID, whether it
        // is open and whether it is last. An open last row with ID x is "finding:x:open:last".
        const Row& row = rows_[i];
        switch (row.kind) {
        case Row::Kind::header:
            return "header";
        case Row::Kind::composition:
            return model_.hasFullDiskAccess() ? "composition:access" : "composition";
        case Row::Kind::picker:
            return "picker:" + std::string(FindingGroups::rawValue(*selected_));
        case Row::Kind::listHeader:
            return "list:" + std::string(FindingGroups::rawValue(*selected_));
        case Row::Kind::finding: {
            const std::string id = groups_->entries(*selected_)[row.finding].id();
            return "finding:" + id + (model_.expandedFindings().contains(id) ? ":open" : "") +
                   (i + 1 == rows_.size() ? ":last" : "");
        }
        }
        return {};
    };
    source.make = [this](size_t i) { return makeRow(i); };
    // The findings are the list's items, by their title and size.
    source.name = [this](size_t i) -> std::string {
        if (i >= rows_.size() || !groups_ || rows_[i].kind != Row::Kind::finding) return {};
        const Finding& finding = *groups_->entries(*selected_)[rows_[i].finding].source;
        return finding.title + ", " + Fmt::bytes(FindingRowLook::shownSize(finding));
    };
    // Fixed guesses for the single rows; a finding's guess depends on its text, its open state and
    // the width.
    source.estimate = [this](size_t i, int width) {
        if (i >= rows_.size() || !groups_) return 0;
        switch (rows_[i].kind) {
        case Row::Kind::header:
            return 150;
        case Row::Kind::composition:
            return 90;
        case Row::Kind::picker:
            return 60;
        case Row::Kind::listHeader:
            return 56;
        case Row::Kind::finding: {
            const auto& entry = groups_->entries(*selected_)[rows_[i].finding];
            return estimate(*entry.source, model_.expandedFindings().contains(entry.id()), width);
        }
        }
        return 0;
    };
    column_->setRows(std::move(source), keep);
}

QWidget* SystemDataView::makeRow(size_t index) {
    const auto& outcome = model_.currentOutcome();
    if (!outcome || !groups_ || index >= rows_.size()) return nullptr;
    const Row& row = rows_[index];
    const bool last = index + 1 == rows_.size();
    // Only the last row, whichever kind it is, carries the space below the content.
    const int bottom = last ? 18 : 0;
    switch (row.kind) {
    case Row::Kind::header:
        return padded(new SystemDataHeader(*outcome, takeaway_), 18, bottom);
    case Row::Kind::composition:
        return padded(new Composition(model_, *outcome), 30, bottom);
    case Row::Kind::picker: {
        // The click only stores the choice in the model. The model's change signal then brings the
        // reload that builds a picker with the new selection.
        auto* picker = new GroupPicker(groups_->shown(), *selected_, *groups_, [this](FindingGroup group) {
            model_.setSystemDataGroup(std::string(FindingGroups::rawValue(group)));
        });
        return padded(picker, 30, bottom);
    }
    case Row::Kind::listHeader: {
        // With no findings below it the header is the whole card; otherwise it is the top slice
        // and the finding rows continue it.
        const auto& findings = groups_->entries(*selected_);
        auto* header = new FindingListHeader(model_, *selected_, *groups_);
        header->setObjectName("listHeader");
        return padded(
            new CardSlice(header, findings.empty() ? CardSlice::Place::whole : CardSlice::Place::top, false),
            12, bottom);
    }
    case Row::Kind::finding: {
        auto* view =
            new FindingRowView(model_, groups_->entries(*selected_)[row.finding].finding(), outcome, false);
        // The last row closes the card, so its slice depends on position; this is why the key
        // marks it.
        return padded(new CardSlice(view, last ? CardSlice::Place::bottom : CardSlice::Place::middle, true),
                      0, bottom);
    }
    }
    return nullptr;
}

std::vector<FindingRowView*> SystemDataView::findingRows() const {
    return column_ ? column_->builtChildren<FindingRowView>() : std::vector<FindingRowView*>{};
}

// Looks only through rows that are built, so the result is null while the header is out of view or
// there is no column.
FindingListHeader* SystemDataView::listHeader() const {
    if (!column_) return nullptr;
    for (size_t index : column_->built())
        if (QWidget* widget = column_->rowWidget(index))
            if (auto* header = widget->findChild<FindingListHeader*>()) return header;
    return nullptr;
}

} // namespace ostrilan::ui
