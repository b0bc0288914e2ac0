#pragma once
// The History screen: what the cleanups won back and what still waits in the Trash, Open Trash and
// Empty Trash (after a question), the ledger's last message, the category tabs, and the history one
// day at a time, each day's entries in category blocks with a put-back per entry, per block and per
// day. One lazy column: only the rows in view are widgets. The days, counts and statuses come from
// the ledger's digest (made off the main thread for a long history), with the order of each day's
// blocks: a redraw makes neither a record nor a key per record, and only the records of the rows
// that are widgets are copied out of the ledger. Until the first digest lands the screen shows
// nothing; while a long history is read in the background it shows the ledger's first look (its
// newest days, without totals or put-backs) until the whole digest is in.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QString>
#include <QWidget>

#include "cleanup/LedgerDigest.h"
#include "foundation/Uuid.h"
#include "ui/components/CaptionTab.h"
#include "ui/screens/history/HistoryText.h"

class QVBoxLayout;

namespace ostrilan {
class AppModel;
class TrashLedger;
} // namespace ostrilan

namespace ostrilan::ui {

class LazyColumn;

class HistoryView : public QWidget {
    Q_OBJECT
  public:
    explicit HistoryView(AppModel& model, QWidget* parent = nullptr);
    ~HistoryView() override;

    // Asks before emptying the Trash; true to go ahead. The themed dialog by default.
    using Ask = std::function<bool(const DialogContent&, QWidget* parent)>;
    void setAsk(Ask ask) { ask_ = std::move(ask); }

    // Recomputes everything from the ledger and lays the column out anew.
    void refresh();

    // The user's acts, as the buttons do them.
    void selectFilter(const std::string& filter);
    void toggleDay(const std::string& dayID);
    void showAllOf(const std::string& dayID, const std::string& category);
    void askToEmptyTrash();

    const std::string& filter() const { return filter_; }
    bool isEmpty() const { return empty_; }
    LazyColumn* column() const { return column_; }
    QWidget* emptyState() const { return emptyState_; }
    const std::vector<HistoryText::Row>& rows() const { return rows_; }
    // False until the ledger's first whole digest is in.
    bool isReady() const;
    // Showing the ledger's first look: the newest days of a history still being read.
    bool isFirstLook() const;
    // The ledger's records this screen holds copies of: those of the entry rows that are widgets.
    size_t heldEntries() const;
    int redraws() const { return redraws_; }
    bool dayExpanded(const std::string& dayID) const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // What the screen keeps of the digest: per shown day its counts, and while it is open its blocks,
    // each a range of the digest's day's places in the blocks' order. No record is copied out but
    // those of the rows that are widgets.
    struct Block {
        HistoryText::BlockHeading heading;
        size_t start = 0, count = 0; // in the day's `byBlock`
        size_t restorable = 0;
        // Its rows: the heading (when the day has more than one block), the first entry, "Show all".
        size_t headingRow = npos, firstRow = npos, allRow = npos;
    };
    struct Day {
        const LedgerDigest::Day* day = nullptr; // in `digest_`
        bool byDefault = false;
        bool expanded = false;
        bool partial = false;      // a first look's oldest day, read in part
        std::vector<Block> blocks; // while expanded
        size_t shown = 0;          // entries that pass the filter
        int64_t size = 0;          // of those, not put back
        size_t restorable = 0;
        size_t row = 0; // its row
    };
    static constexpr size_t npos = size_t(-1);
    static constexpr size_t bigRows = 10'000;
    // An entry row's place in the ledger's list.
    uint32_t placeAt(size_t index) const;
    LedgerStatus statusAt(size_t index) const;
    // The row a key (or a place, `placeOf`) names, found from what it says, not by a walk.
    std::optional<size_t> locate(const std::string& key) const;
    std::optional<size_t> findKey(const std::string& key) const;
    // The entries of a day (or of one of its categories) that can be put back now.
    std::vector<LedgerEntry> restorableOf(const std::string& dayID,
                                          const std::optional<std::string>& category);
    void putBackEntry(const LedgerEntry& entry, uint32_t place);
    void showFace(bool empty);
    QWidget* makeRow(size_t index);
    std::string keyOf(size_t index) const;
    // Where the user is, kept across a refresh: the row holding the focus (else the one whose button
    // was pressed last, while in view, else the one under the pointer, else the first in view) stays
    // where it is in the view, and the focus stays on its control (when that went, on its row's
    // first control, else on the row itself when it is a block's heading, else on the next row's
    // first control).
    struct Held {
        std::string row; // its place (`placeOf`)
        size_t index = 0;
        int offset = 0; // its top in the view
        std::string focusRow;
        size_t focusIndex = 0;
        QString focusName;
    };
    Held holdPlace();
    void keepPlace(const Held& held);
    std::string placeOf(size_t index) const;
    std::optional<size_t> findPlace(const std::string& place, size_t near) const;
    std::optional<std::string> emptyNotice_;
    std::string nameOf(size_t index) const; // an entry's name as an item of the list
    std::string acted_;                     // the place of the row whose button was pressed last
    int estimate(size_t index) const;
    size_t shapeOf(size_t index) const;
    void learnHeights();
    std::map<size_t, int> learned_; // shape → height measured

    AppModel& model_;
    TrashLedger& ledger_;
    Ask ask_;
    QVBoxLayout* layout_;
    QWidget* emptyState_ = nullptr;
    LazyColumn* column_ = nullptr;
    bool built_ = false;
    bool empty_ = true;
    bool raisedOnShow_ = false;
    std::string filter_ = HistoryText::allFilter;
    std::set<std::string> expanded_;
    std::set<std::string> showAll_;
    // The state of the last redraw; the days point into the digest.
    std::shared_ptr<const LedgerDigest> digest_;
    LedgerTotals totals_;
    size_t runs_ = 0;
    std::vector<HistoryText::Tab> tabs_;
    std::optional<std::string> message_;
    std::vector<Day> days_;
    std::vector<HistoryText::Row> rows_;
    std::unordered_map<std::string, size_t> dayByID_; // into days_
    int redraws_ = 0;
};

} // namespace ostrilan::ui
