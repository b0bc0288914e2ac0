#pragma once
// Rows of a list kept by their item's id between rebuilds, so that a row whose item stays keeps its
// place, hover and focus while only its texts change; and the box of a rule across a card above a
// padded control (a list's "Show more" button).
#include <string>
#include <unordered_map>
#include <vector>

#include <QMargins>
#include <QWidget>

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

} // namespace ostrilan::ui
