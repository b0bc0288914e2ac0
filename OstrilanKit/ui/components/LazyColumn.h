#pragma once
// A scrolling column of rows of which only those in view (and one view's height around it, made in
// the turns after the one that painted those in view, nearest first, a few milliseconds' worth per
// turn) are widgets; the others are space of their estimated height. A row is measured (its height
// for the column's width) once it has been a widget, and keeps that height under its key until the
// width changes. When a row above the view changes height, the view moves with it, so what is on
// screen stays where it is. Tab follows the rows' order, and a row holding the focus stays a widget.
// Assistive technology reads it as a list of all its rows, made or not: a row of the list's data is
// an item named by `Rows::name`, whose actions are the buttons inside it; the other rows (a header,
// a heading) read as what their widgets are.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QScrollArea>

class QTimer;

namespace ostrilan::ui {

class LazyColumn : public QScrollArea {
    Q_OBJECT
  public:
    struct Rows {
        std::function<size_t()> count;
        std::function<std::string(size_t)> key;         // a row's identity across reloads
        std::function<QWidget*(size_t)> make;           // a new widget for the row; the column owns it
        std::function<int(size_t, int width)> estimate; // its height until it is measured
        // What a screen reader reads for a row of the list's data, with its figures ("photo.jpg,
        // 2.1 MB, In Trash"); empty for a row that only lays the screen out (a header, a heading).
        // Without it no row is an item.
        std::function<std::string(size_t)> name;
        // Optional: the row whose key is `key` now, when there is one. With it a reload looks up
        // only the keys the column has met (measured rows, kept widgets), not every row's: a list of
        // hundreds of thousands of rows reloads without making its keys.
        std::function<std::optional<size_t>(const std::string& key)> find;

        // The rows of a screen's list `rows` (read at each call, so it may change between reloads):
        // keyed and made by index, each estimated from the row itself.
        template <typename Row>
        static Rows over(const std::vector<Row>& rows, std::function<std::string(size_t)> key,
                         std::function<QWidget*(size_t)> make, std::function<int(const Row&)> estimate) {
            Rows out;
            out.count = [&rows] { return rows.size(); };
            out.key = std::move(key);
            out.make = std::move(make);
            out.estimate = [&rows, estimate = std::move(estimate)](size_t i, int) {
                return i < rows.size() ? estimate(rows[i]) : 0;
            };
            return out;
        }
    };

    explicit LazyColumn(QWidget* parent = nullptr);
    // How long one turn goes on making the rows around the view (it makes at least one): a share of
    // a 16 ms frame, leaving the rest to the paint and the other work of the turn.
    static constexpr int aroundMilliseconds = 4;

    void setRows(Rows rows, bool keepWidgets = false);
    // The rows changed: every row widget goes and those in view are made again. Heights measured
    // under a key that is still there are kept; with `keepWidgets`, so is the widget of a row whose
    // key is the same as before (its content is taken to be unchanged).
    void reload(bool keepWidgets = false);
    // Measures the row again (its widget's content changed).
    void remeasure(size_t index);

    size_t count() const { return heights_.size(); }
    // The row's widget while it has one, else null.
    QWidget* rowWidget(size_t index) const;
    // The indices of the rows that are widgets now, in order.
    std::vector<size_t> built() const;
    // In each row that is a widget now, in order, its first child of type `T` (when it has one).
    template <typename T> std::vector<T*> builtChildren() const {
        std::vector<T*> out;
        for (size_t index : built())
            if (QWidget* widget = rowWidget(index))
                if (auto* child = widget->findChild<T*>()) out.push_back(child);
        return out;
    }
    // The row's name as an item of the list (empty: the row is not one); its index when `row` is
    // the widget of one of the rows.
    QString rowName(size_t index) const;
    std::optional<size_t> indexOf(const QWidget* row) const;
    int rowTop(size_t index) const;
    int rowHeight(size_t index) const;
    int totalHeight() const { return tops_.empty() ? 0 : tops_.back(); }
    // Scrolls so that the row's top is at the view's top (as far as the column allows).
    void scrollToRow(size_t index);

    // The rows at least partly within [top, bottom), as an index range [first, last).
    static std::pair<size_t, size_t> range(const std::vector<int>& tops, int top, int bottom);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;

  private:
    void relayout();
    void realize();
    bool missesAround() const; // a row in or around the view is not a widget
    void makeAround();
    bool measure(size_t index); // true when its height changed
    void chainFocus();
    int width() const;

    Rows rows_;
    QWidget* content_;
    std::vector<int> heights_;
    std::vector<bool> measured_;
    std::vector<int> tops_; // count + 1 entries; tops_[i] is row i's top
    std::map<size_t, QPointer<QWidget>> widgets_;
    std::vector<QPointer<QWidget>> chained_;   // the tab order last made, rows' widgets in order
    std::map<size_t, std::string> widgetKeys_; // the key each widget was made under
    // key → (width, height), for the rows measured at another height than their estimate
    std::map<std::string, std::pair<int, int>> known_;
    // The heights of rows not widgets now: the estimate, or what was measured under the row's key.
    void rememberedHeights();
    int measuredWidth_ = -1;
    bool realizing_ = false;
    bool pending_ = false;
    bool makingAround_ = false;
    QTimer* around_;
    // The rows around the view wait for a turn that paints none: a row was painted since the last
    // look (rowPainted_) or since they were wanted (paintSeen_), and how often they waited.
    bool rowPainted_ = false, paintSeen_ = false;
    int aroundWaits_ = 0;
    // The rows around are due (their timer runs, or waits a round of posted events).
    bool aroundWanted_ = false;
    void scheduleAround();
    void aroundDue();
};

} // namespace ostrilan::ui
