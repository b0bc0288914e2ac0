#pragma once
// The History screen: what the cleanups won back and what still waits in the Trash, Open Trash and
// Empty Trash (after a question), the ledger's last message, the category tabs, and the history one
// day at a time, each day's entries in category blocks with a put-back per entry, per block and per
// day. One lazy column: only the rows in view are widgets. The days, counts and statuses come from
// the ledger's digest (made off the main thread for a long history); only the records of the open
// days are copied out of the ledger. Until the first digest lands the screen shows nothing; while a
// long history is read in the background it shows the ledger's first look (its newest days, without
// totals or put-backs) until the whole digest is in.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QWidget>

#include "foundation/Uuid.h"
#include "ui/components/CaptionTab.h"
#include "ui/screens/history/HistoryText.h"

class QVBoxLayout;

namespace ostrilan {
class AppModel;
class TrashLedger;
struct LedgerDigest;
} // namespace ostrilan

namespace ostrilan::ui {

class LazyColumn;

class HistoryView : public QWidget {
    Q_OBJECT
  public:
    explicit HistoryView(AppModel& model, QWidget* parent = nullptr);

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
    // The ledger's records this screen holds copies of: those of the open days.
    size_t heldEntries() const;
    int redraws() const { return redraws_; }
    bool dayExpanded(const std::string& dayID) const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct Block {
        HistoryText::BlockHeading heading;
        size_t restorable = 0;
    };
    struct Day {
        const LedgerDay* day = nullptr; // &own: id, date and run count; the records while open
        LedgerDay own;
        std::vector<LedgerStatus> statuses; // beside own.entries
        std::vector<uint32_t> places;       // of own.entries in the ledger
        Date first, last;
        bool byDefault = false;
        bool partial = false; // a first look's oldest day, read in part
        HistoryText::DayRows rows;
        std::vector<Block> blocks; // beside rows.blocks, while expanded
        size_t shown = 0;          // entries that pass the filter
        int64_t size = 0;          // of those, not put back
        size_t restorable = 0;
    };
    // The entries of a day (or of one of its categories) that can be put back now.
    std::vector<LedgerEntry> restorableOf(const std::string& dayID,
                                          const std::optional<std::string>& category);
    void putBackEntry(const Uuid& id);
    void showFace(bool empty);
    QWidget* makeRow(size_t index);
    std::string keyOf(size_t index) const;
    std::string nameOf(size_t index) const; // an entry's name as an item of the list
    int estimate(size_t index) const;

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
    std::vector<LedgerStatus> statuses_; // per row; an entry row's entry's status
    LedgerStatus statusOf(const Day& day, const LedgerEntry& entry) const;
    int redraws_ = 0;
};

} // namespace ostrilan::ui
