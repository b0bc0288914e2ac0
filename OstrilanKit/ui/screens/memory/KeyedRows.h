#pragma once
// Rows of a list kept by their item's id between rebuilds, so that a row whose item stays keeps its
// place, hover and focus while only its texts change; and the box of a rule across a card above a
// padded control (a list's "Show more" button).
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QMargins>
#include <QPointer>
#include <QWidget>

class QBoxLayout;

namespace ostrilan::ui {

// The rows for `items`, in order: the earlier row of the same id (given to `update`) or a new one
// from `make`. Rows no item wants any more are hidden and deleted once the event loop is back.
// True when the rows or their order changed.
template <typename Row, typename Item, typename Id, typename Make, typename Update>
bool keepRows(std::vector<Row*>& rows, const std::vector<Item>& items, Id id, Make make, Update update) {
    std::unordered_map<std::string, Row*> byID;
    for (Row* row : rows)
        byID.emplace(row->key(), row);
    std::vector<Row*> next;
    for (const Item& item : items) {
        Row* row = nullptr;
        if (auto found = byID.find(id(item)); found != byID.end()) {
            row = found->second;
            byID.erase(found);
        } else {
            row = make(item);
        }
        update(*row, item);
        next.push_back(row);
    }
    for (auto& [key, row] : byID) {
        row->hide();
        row->deleteLater();
    }
    const bool changed = next != rows;
    rows = std::move(next);
    return changed;
}

// A 1-point rule across the card, then `content` padded by `margins`: stretched across, or at its
// natural width on the leading edge.
QWidget* ruledBox(QWidget* content, const QMargins& margins, bool leading = false);

class HButton;

// A list card's "Show more" / "Show fewer" button below a rule, kept last in the card: made when a
// title is wanted, taken away when none is.
class ListToggle {
  public:
    explicit ListToggle(std::function<void()> pressed) : pressed_(std::move(pressed)) {}
    // Shows `title` at the end of `layout`, moved there again after the rows above it moved.
    void show(QBoxLayout* layout, const std::optional<std::string>& title, bool moved);
    HButton* button() const { return button_; }

  private:
    std::function<void()> pressed_;
    QPointer<QWidget> box_;
    HButton* button_ = nullptr;
};

} // namespace ostrilan::ui
