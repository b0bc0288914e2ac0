#include "ui/screens/history/HistoryView.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "cleanup/LedgerDigest.h"
#include "cleanup/TrashLedger.h"
#include "concurrency/HeapTrim.h"
#include "foundation/Checked.h"
#include "foundation/Fmt.h"
#include "platform/FileManager.h"
#include "ui/components/Buttons.h"
#include "ui/components/CardSlice.h"
#include "ui/components/EmptyState.h"
#include "ui/components/Labels.h"
#include "ui/components/LazyColumn.h"
#include "ui/components/Painting.h"
#include "ui/components/ScreenPadding.h"
#include "ui/components/StdText.h"
#include "ui/screens/history/HistoryEntryRow.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

ThemedLabel* label(const std::string& text, Tint tint, const QFont& font) {
    return new ThemedLabel(q(text), tint, font);
}

// A 7-point dot of the category's colour.
class Dot : public ThemedWidget {
  public:
    explicit Dot(Color colour) : colour_(colour) { setFixedSize(7, 7); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ThemeRuntime::resolve(colour_));
        p.drawEllipse(QRectF(rect()));
    }

  private:
    Color colour_;
};

// The day's toggle: the chevron (turned while open), the day title in capitals and the summary.
class DayToggle : public PointerButton {
  public:
    DayToggle(std::string title, std::string summary, bool expanded)
        : title_(capitals(q(title))), summary_(q(summary)), expanded_(expanded) {
        setToolTip(HistoryText::toggleHelp(expanded));
        setAccessibleName(q(title));
        setAccessibleDescription(summary_);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetricsF t(titleFont()), s(summaryFont());
        return QSize(int(12 + 8 + t.horizontalAdvance(title_) + 8 + s.horizontalAdvance(summary_) + 4),
                     int(std::max(t.height(), s.height()) + 4));
    }
    QSize minimumSizeHint() const override { return QSize(80, sizeHint().height()); }

  protected:
    void paintContent(QPainter& p) override {
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = ThemeRuntime::colors();
        const QFontMetricsF t(titleFont()), s(summaryFont());
        const double mid = height() / 2.0;
        p.save();
        p.translate(6, mid);
        if (expanded_) p.rotate(90);
        Symbols::paint(p, QRectF(-6, -6, 12, 12), "chevron.right", ThemeRuntime::resolve(c.inkFaint), 9);
        p.restore();
        double x = 20;
        p.setFont(titleFont());
        p.setPen(ThemeRuntime::resolve(c.inkFaint));
        p.drawText(QPointF(x, mid + t.ascent() / 2 - 1), title_);
        x += t.horizontalAdvance(title_) + 8;
        p.setFont(summaryFont());
        const QString shown = s.elidedText(summary_, Qt::ElideRight, std::max(0.0, width() - x));
        p.drawText(QPointF(x, mid + s.ascent() / 2 - 1), shown);
        if (showsFocus()) Painting::focusRing(p, QRectF(rect()), 4);
    }

  private:
    static QFont titleFont() { return UiFont::tracked(10.5, QFont::Medium, 1.6); }
    static QFont summaryFont() { return UiFont::font(11); }
    QString title_, summary_;
    bool expanded_;
};

HButton* smallButton(const std::string& title, HButton::Kind kind, const std::string& help) {
    auto* button = new HButton(q(title), kind, true);
    if (!help.empty()) button->setToolTip(q(help));
    return button;
}

} // namespace

HistoryView::HistoryView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), ledger_(model.ledger()),
      ask_([](const DialogContent& content, QWidget* parent) {
          return ThemedDialog::ask(content, parent) == size_t(0);
      }),
      layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // At once, not coalesced: the rows point into the ledger's day groups, which a change replaces.
    connect(&ledger_, &TrashLedger::changed, this, [this] { refresh(); });
    connect(&ledger_, &TrashLedger::digested, this, [this] { refresh(); });
    refresh();
}

HistoryView::~HistoryView() {
    // The rows of a block shown whole go with the screen: what they took is handed back to the
    // system, as after a scan's tree goes.
    if (rows_.size() > bigRows) HeapTrim::soon();
}

void HistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming on screen: the Trash is looked at afresh (the user may have emptied it elsewhere).
    if (!raisedOnShow_ && !empty_) {
        raisedOnShow_ = true;
        ledger_.raiseRevision(); // redraws through the ledger's change
    }
}

void HistoryView::showFace(bool empty) {
    // Records lost with a history file written over leave the history empty: it says so, not that
    // nothing was cleaned.
    const std::optional<std::string> notice = empty ? ledger_.lostRecords() : std::nullopt;
    if (built_ && empty == empty_ && notice == emptyNotice_) return;
    built_ = true;
    empty_ = empty;
    emptyNotice_ = notice;
    for (QWidget** part : {&emptyState_, reinterpret_cast<QWidget**>(&column_)})
        if (*part) {
            (*part)->hide();
            (*part)->deleteLater();
            *part = nullptr;
        }
    if (empty) {
        emptyState_ = notice ? new EmptyState(HistoryText::emptySymbol, HistoryText::lostTitle, q(*notice))
                             : new EmptyState(HistoryText::emptySymbol, HistoryText::emptyTitle,
                                              HistoryText::emptyMessage);
        layout_->addWidget(emptyState_);
    } else {
        column_ = new LazyColumn;
        column_->setObjectName("historyColumn");
        column_->setAccessibleName("History");
        layout_->addWidget(column_);
    }
}

void HistoryView::refresh() {
    using namespace HistoryText;
    ++redraws_;
    auto digest = ledger_.digest();
    if (!digest) digest = ledger_.firstLook(); // a long history's newest days, until the whole is in
    if (!digest) {
        // The history is still being read: nothing yet, not the empty history's face.
        if (ledger_.isOpen() && ledger_.entries().empty()) showFace(true);
        return;
    }
    // The records moved on since this digest: its places no longer point at them, and the next
    // digest is on its way. What is shown stays until it lands.
    if (!ledger_.idAt(*digest, 0).has_value() && !digest->statuses.empty()) return;
    // Where the user is, and what the rows made measured, before the rows (and the digest their
    // days point into) are replaced.
    const Held held = holdPlace();
    learnHeights();
    digest_ = std::move(digest);
    const LedgerDigest& dg = *digest_;
    showFace(dg.days.empty());
    if (empty_) {
        days_.clear();
        rows_.clear();
        return;
    }
    totals_ = dg.check.totals;
    runs_ = dg.runs;
    // A first look counts only the records read: no counts, and no other filter, until the whole.
    tabs_ = dg.firstLook ? std::vector<Tab>{{allFilter, 0, filter_ == allFilter}}
                         : tabs(std::vector<int64_t>(dg.categoryCounts.begin(), dg.categoryCounts.end()),
                                int64_t(dg.statuses.size()), filter_);
    message_ = HistoryText::message(ledger_.message(), ledger_.lostRecords(), ledger_.isBehind());
    const std::string& newest = dg.days.front().id;

    // Days, blocks and counts from the digest alone: no record is made here.
    const auto& categories = LedgerDigest::categories();
    days_.clear();
    dayByID_.clear();
    std::vector<DayShape> shapes;
    for (const LedgerDigest::Day& day : dg.days) {
        const LedgerDigest::Tally shown = day.shown(filter_);
        if (filter_ != allFilter && shown.count == 0) continue;
        Day d;
        d.day = &day;
        d.byDefault = day.id == newest;
        d.partial = day.partial;
        d.expanded = isExpanded(expanded_, day.id, d.byDefault);
        d.shown = size_t(shown.count);
        d.size = shown.size;
        d.restorable = size_t(shown.restorable);
        DayShape shape{day.id, d.expanded, {}};
        if (d.expanded) {
            size_t start = 0;
            for (size_t c = 0; c < categories.size(); ++c) {
                const LedgerDigest::Tally& tally = day.tallies[c];
                const size_t count = size_t(tally.count);
                if (count > 0 && (filter_ == allFilter || filter_ == categories[c])) {
                    Block block;
                    block.start = start;
                    block.count = count;
                    block.restorable = size_t(tally.restorable);
                    block.heading = blockHeading(categories[c], count, tally.size, block.restorable);
                    if (dg.firstLook) block.heading.putBack.reset(); // put back once all is read
                    d.blocks.push_back(std::move(block));
                    shape.blocks.emplace_back(categories[c], count);
                }
                start += count;
            }
        }
        dayByID_.emplace(day.id, days_.size());
        days_.push_back(std::move(d));
        shapes.push_back(std::move(shape));
    }
    rows_ = HistoryText::rows(shapes, message_.has_value(), showAll_);
    // Where each day's and block's rows are, for the keys to be found from what they say.
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        switch (row.kind) {
        case Row::Kind::day:
            days_[row.day].row = i;
            break;
        case Row::Kind::blockHeading:
            days_[row.day].blocks[row.block].headingRow = i;
            break;
        case Row::Kind::entry:
            if (row.entry == 0) days_[row.day].blocks[row.block].firstRow = i;
            break;
        case Row::Kind::showAll:
            days_[row.day].blocks[row.block].allRow = i;
            break;
        default:
            break;
        }
    }

    LazyColumn::Rows source;
    source.count = [this] { return rows_.size(); };
    source.key = [this](size_t i) { return keyOf(i); };
    source.make = [this](size_t i) { return makeRow(i); };
    source.estimate = [this](size_t i, int) { return estimate(i); };
    source.name = [this](size_t i) { return nameOf(i); };
    source.find = [this](const std::string& key) { return findKey(key); };
    column_->setRows(std::move(source), true);
    keepPlace(held);
}

HistoryView::Held HistoryView::holdPlace() {
    Held held;
    if (!column_ || rows_.empty()) return held;
    const int top = column_->verticalScrollBar()->value();
    // The row the user is at: the one holding the focus, else the one whose button was pressed last
    // while it is in view, else the one under the pointer, else the first in view.
    std::optional<size_t> under, focused, acted, first;
    const int bottom = top + column_->viewport()->height();
    QWidget* focus = QApplication::focusWidget();
    const bool pointed = column_->viewport()->underMouse();
    const QPoint pointer = column_->viewport()->mapFromGlobal(QCursor::pos()) + QPoint(0, top);
    for (size_t index : column_->built()) {
        QWidget* row = column_->rowWidget(index);
        if (!first && column_->rowTop(index) + column_->rowHeight(index) > top) first = index;
        if (pointed && row->geometry().contains(pointer)) under = index;
        if (!acted_.empty() && column_->rowTop(index) < bottom &&
            column_->rowTop(index) + column_->rowHeight(index) > top && placeOf(index) == acted_)
            acted = index;
        if (focus && (row == focus || row->isAncestorOf(focus))) {
            focused = index;
            held.focusRow = placeOf(index);
            held.focusIndex = index;
            held.focusName = focus->accessibleName();
            if (auto* button = qobject_cast<QAbstractButton*>(focus); button && held.focusName.isEmpty())
                held.focusName = button->text();
        }
    }
    const std::optional<size_t> at = focused ? focused : acted ? acted : under ? under : first;
    if (!at || *at >= rows_.size()) return held;
    held.row = placeOf(*at);
    held.index = *at;
    held.offset = column_->rowTop(*at) - top;
    // The focus waits on the column itself while the rows are made again, so that a row going never
    // hands it on (and scrolls the view) to whatever control comes next.
    if (!held.focusRow.empty()) column_->setFocus(Qt::OtherFocusReason);
    return held;
}

std::optional<size_t> HistoryView::findPlace(const std::string& place, size_t near) const {
    (void)near;
    auto at = locate(place);
    if (at && placeOf(*at) == place) return at;
    return std::nullopt;
}

std::optional<size_t> HistoryView::findKey(const std::string& key) const {
    auto at = locate(key);
    if (!at) return std::nullopt;
    if (keyOf(*at) == key) return at;
    // An entry whose block took records in front of it: looked for a little way on.
    if (rows_[*at].kind != HistoryText::Row::Kind::entry) return std::nullopt;
    for (size_t step = 1; step <= 32; ++step)
        for (size_t i : {*at + step, *at >= step ? *at - step : npos})
            if (i < rows_.size() && rows_[i].kind == HistoryText::Row::Kind::entry && keyOf(i) == key)
                return i;
    return std::nullopt;
}

std::optional<size_t> HistoryView::locate(const std::string& key) const {
    using K = HistoryText::Row::Kind;
    // "<kind>:<day id>:<category>:<offset>:…": the fields up to the next colon.
    std::vector<std::string_view> fields;
    for (std::string_view rest(key); fields.size() < 4;) {
        const auto colon = rest.find(':');
        fields.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    const std::string_view kind = fields[0];
    auto fixed = [&](size_t index, K wanted) -> std::optional<size_t> {
        if (index < rows_.size() && rows_[index].kind == wanted) return index;
        return std::nullopt;
    };
    if (kind == "header") return fixed(0, K::header);
    if (kind == "tabs") return fixed(1, K::tabs);
    if (kind == "message") return fixed(2, K::message);
    if (fields.size() < 2) return std::nullopt;
    auto day = dayByID_.find(std::string(fields[1]));
    if (day == dayByID_.end()) return std::nullopt;
    const Day& d = days_[day->second];
    if (kind == "day") return d.row;
    if (fields.size() < 3) return std::nullopt;
    const Block* block = nullptr;
    for (const Block& b : d.blocks)
        if (b.heading.name == fields[2]) block = &b;
    if (!block) return std::nullopt;
    if (kind == "block") return block->headingRow == npos ? std::nullopt : std::optional(block->headingRow);
    if (kind == "all") return block->allRow == npos ? std::nullopt : std::optional(block->allRow);
    if (kind != "entry" || fields.size() < 4 || block->firstRow == npos) return std::nullopt;
    size_t offset = 0;
    if (std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), offset).ec != std::errc())
        return std::nullopt;
    const size_t listed = block->allRow == npos ? block->count : HistoryText::blockLimit;
    if (offset >= listed) return std::nullopt;
    return block->firstRow + offset;
}

void HistoryView::keepPlace(const Held& held) {
    if (!column_ || held.row.empty()) return;
    if (auto at = findPlace(held.row, held.index)) {
        QScrollBar* bar = column_->verticalScrollBar();
        const int wanted = column_->rowTop(*at) - held.offset;
        if (wanted != bar->value()) bar->setValue(wanted);
    }
    if (held.focusRow.empty()) return;
    // The focus goes back to the control it was on; when that went (a put-back done), to the first
    // control of its row, else to the row itself when it is a block's heading, else to the next row's
    // first control.
    auto focusIn = [&](size_t index, const QString& name) {
        QWidget* row = column_->rowWidget(index);
        if (!row) return false;
        for (auto* child : row->findChildren<QWidget*>()) {
            if (!(child->focusPolicy() & Qt::TabFocus) || !child->isVisibleTo(row)) continue;
            auto* button = qobject_cast<QAbstractButton*>(child);
            if (!name.isEmpty() && child->accessibleName() != name && !(button && button->text() == name))
                continue;
            child->setFocus(Qt::OtherFocusReason);
            return true;
        }
        return false;
    };
    auto at = findPlace(held.focusRow, held.focusIndex);
    if (!at) return;
    if (focusIn(*at, held.focusName) || focusIn(*at, {})) return;
    if (rows_[*at].kind == HistoryText::Row::Kind::blockHeading)
        if (QWidget* row = column_->rowWidget(*at))
            if (auto* heading = row->findChild<QWidget*>("historyBlockHeading")) {
                heading->setFocus(Qt::OtherFocusReason);
                return;
            }
    if (*at + 1 < rows_.size()) focusIn(*at + 1, {});
}

std::string HistoryView::placeOf(size_t i) const {
    // A row's place, whatever it shows: the same before and after a put-back or a new count.
    using K = HistoryText::Row::Kind;
    if (i >= rows_.size()) return {};
    const auto& row = rows_[i];
    switch (row.kind) {
    case K::header:
        return "header";
    case K::tabs:
        return "tabs";
    case K::message:
        return "message";
    case K::day:
        return "day:" + days_[row.day].day->id;
    case K::blockHeading:
        return "block:" + days_[row.day].day->id + ":" + days_[row.day].blocks[row.block].heading.name;
    case K::entry: {
        const auto id = ledger_.idAt(*digest_, placeAt(i));
        return "entry:" + days_[row.day].day->id + ":" + days_[row.day].blocks[row.block].heading.name + ":" +
               std::to_string(row.entry) + ":" + (id ? id->toString() : std::string());
    }
    case K::showAll:
        return "all:" + days_[row.day].day->id + ":" + days_[row.day].blocks[row.block].heading.name;
    }
    return {};
}

uint32_t HistoryView::placeAt(size_t i) const {
    const auto& row = rows_[i];
    const Day& d = days_[row.day];
    return d.day->byBlock[d.blocks[row.block].start + row.entry];
}

LedgerStatus HistoryView::statusAt(size_t i) const {
    const uint32_t place = placeAt(i);
    return place < digest_->statuses.size() ? digest_->statuses[place] : LedgerStatus::freed;
}

bool HistoryView::isReady() const {
    return digest_ && !digest_->firstLook;
}

bool HistoryView::isFirstLook() const {
    return digest_ && digest_->firstLook;
}

size_t HistoryView::heldEntries() const {
    size_t held = 0;
    if (column_)
        for (size_t index : column_->built())
            held += index < rows_.size() && rows_[index].kind == HistoryText::Row::Kind::entry;
    return held;
}

std::string HistoryView::keyOf(size_t i) const {
    // A first look's row differs from the whole's only where it would offer a put-back (and in the
    // header, the tabs and a day read in part): the other rows keep their widgets when the whole lands.
    using K = HistoryText::Row::Kind;
    if (i >= rows_.size()) return {};
    const auto& row = rows_[i];
    const std::string edges = std::string(row.firstInPanel ? "<" : "") + (row.lastInPanel ? ">" : "");
    switch (row.kind) {
    case K::header:
        if (isFirstLook()) return "header:reading";
        return "header:" + std::to_string(totals_.freed) + "/" + std::to_string(totals_.inTrash) + "/" +
               std::to_string(totals_.restored) + "/" + std::to_string(totals_.restoredCount) + "/" +
               std::to_string(totals_.items) + "/" + std::to_string(runs_);
    case K::tabs: {
        std::string key = std::string(isFirstLook() ? "tabs:reading:" : "tabs:") + filter_;
        for (const auto& tab : tabs_)
            key += "|" + tab.name + "=" + std::to_string(tab.count);
        return key;
    }
    case K::message:
        return "message:" + message_.value_or("");
    case K::day: {
        const Day& d = days_[row.day];
        return "day:" + d.day->id + (d.expanded ? ":open:" : ":shut:") + std::to_string(d.shown) + ":" +
               std::to_string(d.size) + ":" + std::to_string(d.restorable) + ":" +
               std::to_string(d.day->runCount) + ":" + std::to_string(d.day->entries.size()) +
               (isFirstLook() && d.restorable > 0 ? ":look" : "") + (d.partial ? ":partial" : "");
    }
    case K::blockHeading: {
        const Day& d = days_[row.day];
        const auto& h = d.blocks[row.block].heading;
        return "block:" + d.day->id + ":" + h.name + ":" + h.facts + ":" +
               (h.putBack ? h.putBack->title : "") + edges;
    }
    case K::entry: {
        // Its place first (found from it again), then its record and its look.
        const Day& d = days_[row.day];
        const LedgerStatus status = statusAt(i);
        const bool rule = row.entry > 0 || d.blocks.size() > 1;
        return placeOf(i) + ":" + std::to_string(int(status)) + (rule ? ":rule" : "") +
               (isFirstLook() && status == LedgerStatus::inTrash ? ":look" : "") + edges;
    }
    case K::showAll: {
        const Day& d = days_[row.day];
        // The count is part of the look: a block that grew or shrank says so.
        return "all:" + d.day->id + ":" + d.blocks[row.block].heading.name + ":" +
               std::to_string(d.blocks[row.block].count) + edges;
    }
    }
    return {};
}

std::string HistoryView::nameOf(size_t i) const {
    // The entries are the list's items; the header, tabs, days and headings are what they show.
    // The record is copied out of the ledger for the moment it is read.
    if (i >= rows_.size() || rows_[i].kind != HistoryText::Row::Kind::entry || !digest_) return {};
    const auto entry = ledger_.entryAt(*digest_, placeAt(i));
    if (!entry) return {};
    const auto look = HistoryText::entryLook(*entry, statusAt(i));
    return look.title + ", " + look.size + ", " + look.word;
}

size_t HistoryView::shapeOf(size_t i) const {
    const auto& row = rows_[i];
    return size_t(row.kind) * 8 + (row.firstInPanel ? 4 : 0) + (row.lastInPanel ? 2 : 0) +
           (i + 1 == rows_.size() ? 1 : 0);
}

void HistoryView::learnHeights() {
    // Rows of one shape (an entry in the middle of a panel, a day's header) are of one height: what
    // the rows made so far measured is the estimate of the others, so that the column has nothing to
    // remember of them.
    using K = HistoryText::Row::Kind;
    if (!column_) return;
    for (size_t index : column_->built())
        if (index < rows_.size() && rows_[index].kind != K::header && rows_[index].kind != K::message)
            learned_[shapeOf(index)] = column_->rowHeight(index);
}

int HistoryView::estimate(size_t i) const {
    using K = HistoryText::Row::Kind;
    if (i >= rows_.size()) return 0;
    if (auto at = learned_.find(shapeOf(i)); at != learned_.end()) return at->second;
    switch (rows_[i].kind) {
    case K::header:
        return 130;
    case K::tabs:
        return 50;
    case K::message:
        return 34;
    case K::day:
        return 40;
    case K::blockHeading:
        return 36;
    case K::entry:
        return 55;
    case K::showAll:
        return 38;
    }
    return 0;
}

QWidget* HistoryView::makeRow(size_t index) {
    using namespace HistoryText;
    using K = Row::Kind;
    if (index >= rows_.size()) return nullptr;
    const Row& row = rows_[index];
    const bool last = index + 1 == rows_.size();
    const int bottom = last ? 18 : 0;
    auto slice = [&](QWidget* content, bool rule) {
        CardSlice::Place place = row.firstInPanel && row.lastInPanel ? CardSlice::Place::whole
                                 : row.firstInPanel                  ? CardSlice::Place::top
                                 : row.lastInPanel                   ? CardSlice::Place::bottom
                                                                     : CardSlice::Place::middle;
        return screenPadded(new CardSlice(content, place, rule && !row.firstInPanel),
                            row.firstInPanel ? 10 : 0, bottom);
    };
    switch (row.kind) {
    case K::header: {
        auto* header = new ThemedWidget;
        header->setObjectName("historyHeader");
        auto* line = new QHBoxLayout(header);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(20);
        auto* column = new QWidget;
        column->setToolTip(headerHelp);
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        // A first look's totals are those of the records read: the header waits for the whole.
        const bool reading = isFirstLook();
        stack->addWidget(new CapsLabel(q(reading ? readingLine : countsLine(runs_, totals_.items))), 0,
                         Qt::AlignLeft);
        auto* big =
            label(reading ? readingTitle
                          : takeaway(Checked::saturatedSum(totals_.freed, totals_.inTrash), totals_.inTrash),
                  &ThemeColors::ink, UiFont::font(28, QFont::Light));
        big->setWordWrap(true);
        stack->addWidget(big);
        auto* about =
            label(reading ? readingDetail
                          : detail(totals_.inTrash, totals_.restored, totals_.restoredCount, totals_.items),
                  &ThemeColors::inkDull, UiFont::font(13));
        about->setWordWrap(true);
        stack->addWidget(about);
        line->addWidget(column, 1, Qt::AlignBottom);
        if (!reading && showsTrashButtons(totals_.inTrash)) {
            auto* open = smallButton("Open Trash", HButton::Kind::secondary, openTrashHelp);
            open->setSymbol("trash");
            connect(open, &QAbstractButton::clicked, this, [] { platform::FileManager::openTrash(); });
            auto* emptyTrash = smallButton("Empty Trash\u2026", HButton::Kind::secondary, emptyTrashHelp);
            emptyTrash->setSymbol("trash.slash");
            connect(emptyTrash, &QAbstractButton::clicked, this, [this] { askToEmptyTrash(); });
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(8);
            buttons->addWidget(open);
            buttons->addWidget(emptyTrash);
            line->addLayout(buttons);
            line->setAlignment(buttons, Qt::AlignBottom);
        }
        return screenPadded(header, 18, bottom);
    }
    case K::tabs: {
        std::vector<CaptionTab::Look> looks;
        for (const auto& tab : tabs_)
            looks.push_back(
                {tab.name, isFirstLook() ? std::string() : Fmt::count(tab.count), {}, tab.selected});
        auto* row = new CaptionTabRow(looks, [this](size_t i) {
            if (i < tabs_.size()) selectFilter(tabs_[i].name);
        });
        row->setObjectName("historyTabs");
        return screenPadded(row, 30, bottom);
    }
    case K::message: {
        auto* text = label(message_.value_or(""), &ThemeColors::inkDull, UiFont::font(12));
        text->setWordWrap(true);
        text->setObjectName("historyMessage");
        return screenPadded(text, 18, bottom);
    }
    case K::day: {
        const Day& d = days_[row.day];
        auto* header = new QWidget;
        auto* line = new QHBoxLayout(header);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        const std::string text = d.partial
                                     ? readingSummary(d.shown)
                                     : summary(d.shown, d.size, d.day->runCount, d.day->first, d.day->last);
        auto* toggle =
            new DayToggle(dayTitle(d.day->date, std::chrono::system_clock::now()), text, d.expanded);
        const std::string id = d.day->id;
        connect(toggle, &QAbstractButton::clicked, this, [this, id] {
            acted_ = "day:" + id;
            toggleDay(id);
        });
        line->addWidget(toggle, 1);
        if (auto putBack = isFirstLook() ? std::nullopt : dayPutBack(d.restorable)) {
            auto* button = smallButton(putBack->title, HButton::Kind::ghost, putBack->help);
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                acted_ = "day:" + id;
                ledger_.restoreAll(restorableOf(id, {}));
            });
            line->addWidget(button);
        }
        return screenPadded(header, 18, bottom);
    }
    case K::blockHeading: {
        const Day& d = days_[row.day];
        const auto& heading = d.blocks[row.block].heading;
        auto* content = new QWidget;
        // Where the focus goes once the block's put-back is done; no stop of Tab's own.
        content->setObjectName("historyBlockHeading");
        content->setAccessibleName(q(heading.name + ", " + heading.facts));
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(16, 12, 16, 4);
        line->setSpacing(8);
        line->addWidget(new Dot(categoryColor(heading.name)));
        line->addWidget(label(heading.name, &ThemeColors::inkDull, UiFont::font(12, QFont::Medium)));
        line->addWidget(label(heading.facts, &ThemeColors::inkFaint, UiFont::font(11)));
        line->addStretch(1);
        if (heading.putBack) {
            auto* button = smallButton(heading.putBack->title, HButton::Kind::ghost, heading.putBack->help);
            const std::string id = d.day->id, name = heading.name;
            connect(button, &QAbstractButton::clicked, this, [this, id, name] {
                acted_ = "block:" + id + ":" + name;
                ledger_.restoreAll(restorableOf(id, name));
            });
            line->addWidget(button);
        }
        return slice(content, true);
    }
    case K::entry: {
        const Day& d = days_[row.day];
        // The one record this screen copies out of the ledger: the row's, while it is a widget.
        const uint32_t place = placeAt(index);
        const auto made = ledger_.entryAt(*digest_, place);
        if (!made) return nullptr; // the records moved on; the next digest is on its way
        const LedgerEntry& entry = *made;
        const EntryLook look = entryLook(entry, statusAt(index));
        HButton* button = nullptr;
        if (look.canPutBack && !isFirstLook()) {
            button = smallButton("Put back", HButton::Kind::secondary, putBackHelp);
            button->setAccessibleName(q("Put back " + entry.title));
            connect(button, &QAbstractButton::clicked, this, [this, entry, place, at = placeOf(index)] {
                acted_ = at;
                putBackEntry(entry, place);
            });
        }
        auto* content = new HistoryEntryRow(look, button);
        return slice(content, row.entry > 0 || d.blocks.size() > 1);
    }
    case K::showAll: {
        const Day& d = days_[row.day];
        const auto& block = d.blocks[row.block];
        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(10, 6, 10, 6);
        auto* button = smallButton(showAllTitle(block.count), HButton::Kind::ghost, {});
        const std::string id = d.day->id, name = block.heading.name;
        connect(button, &QAbstractButton::clicked, this, [this, id, name] {
            acted_ = "block:" + id + ":" + name;
            showAllOf(id, name);
        });
        line->addWidget(button);
        line->addStretch(1);
        return slice(content, true);
    }
    }
    return nullptr;
}

void HistoryView::selectFilter(const std::string& filter) {
    if (filter == filter_) return;
    filter_ = filter;
    refresh();
}

bool HistoryView::dayExpanded(const std::string& dayID) const {
    for (const Day& d : days_)
        if (d.day->id == dayID) return d.expanded;
    return false;
}

void HistoryView::toggleDay(const std::string& dayID) {
    for (const Day& d : days_)
        if (d.day->id == dayID) {
            HistoryText::setExpanded(expanded_, dayID, d.byDefault, !d.expanded);
            refresh();
            return;
        }
}

void HistoryView::showAllOf(const std::string& dayID, const std::string& category) {
    showAll_.insert(HistoryText::showAllKey(dayID, category));
    refresh();
}

std::vector<LedgerEntry> HistoryView::restorableOf(const std::string& dayID,
                                                   const std::optional<std::string>& category) {
    // The day's records from the ledger that are in the Trash (the screen holds no copies), while
    // the digest's places still point at them; of one category, its block's range alone.
    std::vector<LedgerEntry> out;
    if (!digest_ || digest_->firstLook) return out; // a first look's days may be read in part
    const auto& categories = LedgerDigest::categories();
    const std::string wanted = category.value_or(filter_);
    for (const LedgerDigest::Day& day : digest_->days) {
        if (day.id != dayID) continue;
        size_t start = 0;
        for (size_t c = 0; c < categories.size(); ++c) {
            const size_t count = size_t(day.tallies[c].count);
            if (wanted == HistoryText::allFilter || wanted == categories[c])
                for (size_t k = start; k < start + count && k < day.byBlock.size(); ++k) {
                    const uint32_t place = day.byBlock[k];
                    if (digest_->statuses[place] != LedgerStatus::inTrash) continue;
                    auto e = ledger_.entryAt(*digest_, place);
                    if (!e) return {};
                    out.push_back(std::move(*e));
                }
            start += count;
        }
    }
    return out;
}

void HistoryView::putBackEntry(const LedgerEntry& entry, uint32_t place) {
    // The digest's status while it still names the record there (the ledger's own would look at
    // the whole Trash on this thread); the put-back itself finds what the item is now.
    if (isFirstLook()) return;
    if (ledger_.idAt(*digest_, place) == entry.id && digest_->statuses[place] != LedgerStatus::inTrash)
        return;
    ledger_.restore(entry);
}

void HistoryView::askToEmptyTrash() {
    if (!ask_(HistoryText::emptyTrashQuestion(totals_.inTrash), window())) return;
    // The model reads the volume again once the Trash is empty, whether or not the screen is still shown.
    model_.emptyTrash();
}

} // namespace ostrilan::ui
