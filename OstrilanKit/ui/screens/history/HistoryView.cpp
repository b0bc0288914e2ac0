#include "ui/screens/history/HistoryView.h"

#include <algorithm>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "cleanup/LedgerDigest.h"
#include "cleanup/TrashLedger.h"
#include "foundation/Checked.h"
#include "platform/FileManager.h"
#include "ui/components/Buttons.h"
#include "ui/components/CardSlice.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/EmptyState.h"
#include "ui/components/Labels.h"
#include "ui/components/LazyColumn.h"
#include "ui/components/Painting.h"
#include "ui/components/ScreenPadding.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

ThemedLabel* label(const std::string& text, Tint tint, const QFont& font) {
    return new ThemedLabel(q(text), tint, font);
}

// A row that takes the hover tint (half of `hover`) while the pointer is over it.
class HoverRow : public ThemedWidget {
  public:
    using ThemedWidget::ThemedWidget;

  protected:
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void paintEvent(QPaintEvent*) override {
        if (!underMouse()) return;
        QPainter p(this);
        p.fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().hover.opacity(
                               ThemeRuntime::colors().hover.alpha() * 0.5)));
    }
};

// The kind's symbol (11, `inkDull`) on a 24-point `cardRaised` tile.
class KindTile : public ThemedWidget {
  public:
    explicit KindTile(std::string symbol) : symbol_(std::move(symbol)) { setFixedSize(24, 24); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = ThemeRuntime::colors();
        p.fillPath(Painting::roundedRect(QRectF(rect()), Painting::cornerRadius(5, 3)),
                   ThemeRuntime::resolve(c.cardRaised));
        Symbols::paint(p, QRectF(rect()), symbol_, ThemeRuntime::resolve(c.inkDull), 11);
    }

  private:
    std::string symbol_;
};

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

void HistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Coming on screen: the Trash is looked at afresh (the user may have emptied it elsewhere).
    if (!raisedOnShow_ && !empty_) {
        raisedOnShow_ = true;
        ledger_.raiseRevision(); // redraws through the ledger's change
    }
}

void HistoryView::showFace(bool empty) {
    if (built_ && empty == empty_) return;
    built_ = true;
    empty_ = empty;
    for (QWidget** part : {&emptyState_, reinterpret_cast<QWidget**>(&column_)})
        if (*part) {
            (*part)->hide();
            (*part)->deleteLater();
            *part = nullptr;
        }
    if (empty) {
        emptyState_ =
            new EmptyState(HistoryText::emptySymbol, HistoryText::emptyTitle, HistoryText::emptyMessage);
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
    if (!ledger_.entryAt(*digest, 0).has_value() && !digest->statuses.empty()) return;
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
    message_ = ledger_.message();
    const std::string& newest = dg.days.front().id;

    // Days and their counts from the digest; the records only of the days that are open.
    days_.clear();
    for (const LedgerDigest::Day& day : dg.days) {
        const LedgerDigest::Tally shown = day.shown(filter_);
        if (filter_ != allFilter && shown.count == 0) continue;
        Day d;
        d.own.id = day.id;
        d.own.date = day.date;
        d.own.runCount = day.runCount;
        d.first = day.first;
        d.last = day.last;
        d.byDefault = day.id == newest;
        d.partial = day.partial;
        d.rows.expanded = isExpanded(expanded_, day.id, d.byDefault);
        d.shown = size_t(shown.count);
        d.size = shown.size;
        d.restorable = size_t(shown.restorable);
        if (d.rows.expanded) {
            d.own.entries.reserve(day.entries.size());
            for (uint32_t place : day.entries)
                if (auto e = ledger_.entryAt(dg, place); e && passes(*e, filter_)) {
                    d.own.entries.push_back(std::move(*e));
                    d.statuses.push_back(dg.statuses[place]);
                    d.places.push_back(place);
                }
        }
        days_.push_back(std::move(d));
    }
    std::vector<const LedgerDay*> shownDays;
    std::vector<DayRows> dayRows;
    for (Day& d : days_) {
        d.day = &d.own;
        if (d.rows.expanded) {
            d.rows.blocks = blocks(d.own, filter_);
            auto status = [this, &d](const LedgerEntry& e) { return statusOf(d, e); };
            for (const auto& block : d.rows.blocks) {
                const size_t restorable = size_t(
                    std::count_if(block.entries.begin(), block.entries.end(),
                                  [&](const LedgerEntry* e) { return status(*e) == LedgerStatus::inTrash; }));
                d.blocks.push_back({blockHeading(block, restorable, status), restorable});
                if (dg.firstLook) d.blocks.back().heading.putBack.reset(); // put back once all is read
            }
        }
        shownDays.push_back(d.day);
        dayRows.push_back(d.rows);
    }
    rows_ = HistoryText::rows(shownDays, dayRows, message_.has_value(), showAll_);
    statuses_.assign(rows_.size(), LedgerStatus::freed);
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind == Row::Kind::entry) {
            const Day& d = days_[rows_[i].day];
            statuses_[i] = statusOf(d, *d.rows.blocks[rows_[i].block].entries[rows_[i].entry]);
        }

    LazyColumn::Rows source;
    source.count = [this] { return rows_.size(); };
    source.key = [this](size_t i) { return keyOf(i); };
    source.make = [this](size_t i) { return makeRow(i); };
    source.estimate = [this](size_t i, int) { return estimate(i); };
    source.name = [this](size_t i) { return nameOf(i); };
    column_->setRows(std::move(source), true);
}

LedgerStatus HistoryView::statusOf(const Day& day, const LedgerEntry& entry) const {
    const size_t at = size_t(&entry - day.own.entries.data());
    return at < day.statuses.size() ? day.statuses[at] : LedgerStatus::freed;
}

bool HistoryView::isReady() const {
    return digest_ && !digest_->firstLook;
}

bool HistoryView::isFirstLook() const {
    return digest_ && digest_->firstLook;
}

size_t HistoryView::heldEntries() const {
    size_t held = 0;
    for (const Day& d : days_)
        held += d.own.entries.size();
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
        return "day:" + d.day->id + (d.rows.expanded ? ":open:" : ":shut:") + std::to_string(d.shown) + ":" +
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
        const Day& d = days_[row.day];
        const LedgerEntry* e = d.rows.blocks[row.block].entries[row.entry];
        const bool rule = row.entry > 0 || d.rows.blocks.size() > 1;
        return "entry:" + e->id.toString() + ":" + std::to_string(int(statuses_[i])) + (rule ? ":rule" : "") +
               (isFirstLook() && statuses_[i] == LedgerStatus::inTrash ? ":look" : "") + edges;
    }
    case K::showAll: {
        const Day& d = days_[row.day];
        return "all:" + d.day->id + ":" + d.rows.blocks[row.block].name + edges;
    }
    }
    return {};
}

std::string HistoryView::nameOf(size_t i) const {
    // The entries are the list's items; the header, tabs, days and headings are what they show.
    if (i >= rows_.size() || rows_[i].kind != HistoryText::Row::Kind::entry) return {};
    const auto& row = rows_[i];
    const Day& d = days_[row.day];
    const auto look = HistoryText::entryLook(*d.rows.blocks[row.block].entries[row.entry], statuses_[i]);
    return look.title + ", " + look.size + ", " + look.word;
}

int HistoryView::estimate(size_t i) const {
    using K = HistoryText::Row::Kind;
    if (i >= rows_.size()) return 0;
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
                {tab.name, isFirstLook() ? std::string() : std::to_string(tab.count), {}, tab.selected});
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
        const std::string text =
            d.partial ? readingSummary(d.shown) : summary(d.shown, d.size, d.day->runCount, d.first, d.last);
        auto* toggle =
            new DayToggle(dayTitle(d.day->date, std::chrono::system_clock::now()), text, d.rows.expanded);
        const std::string id = d.day->id;
        connect(toggle, &QAbstractButton::clicked, this, [this, id] { toggleDay(id); });
        line->addWidget(toggle, 1);
        if (auto putBack = isFirstLook() ? std::nullopt : dayPutBack(d.restorable)) {
            auto* button = smallButton(putBack->title, HButton::Kind::ghost, putBack->help);
            connect(button, &QAbstractButton::clicked, this,
                    [this, id] { ledger_.restoreAll(restorableOf(id, {})); });
            line->addWidget(button);
        }
        return screenPadded(header, 18, bottom);
    }
    case K::blockHeading: {
        const Day& d = days_[row.day];
        const auto& heading = d.blocks[row.block].heading;
        auto* content = new QWidget;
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
            connect(button, &QAbstractButton::clicked, this,
                    [this, id, name] { ledger_.restoreAll(restorableOf(id, name)); });
            line->addWidget(button);
        }
        return slice(content, true);
    }
    case K::entry: {
        const Day& d = days_[row.day];
        const LedgerEntry& entry = *d.rows.blocks[row.block].entries[row.entry];
        const EntryLook look = entryLook(entry, statuses_[index]);
        auto* content = new HoverRow;
        content->setAccessibleName(q(look.title));
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(16, 10, 16, 10);
        line->setSpacing(12);
        line->addWidget(new KindTile(look.symbol));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new ElidedLabel(q(look.title), look.titleTint, UiFont::font(13.5, QFont::DemiBold)));
        texts->addWidget(new ElidedLabel(q(look.detail), &ThemeColors::inkFaint,
                                         look.monospacedDetail ? UiFont::monospaced(11) : UiFont::font(11),
                                         Qt::ElideMiddle));
        line->addLayout(texts, 1);
        line->addSpacing(12);
        auto* time = label(look.time, &ThemeColors::inkFaint, UiFont::font(11));
        time->setToolTip(q(look.timeHelp));
        line->addWidget(time);
        auto* word = label(look.word, look.wordTint, UiFont::font(11, QFont::Medium));
        word->setToolTip(q(look.wordHelp));
        word->setFixedWidth(60);
        word->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(word);
        auto* size = label(look.size, look.titleTint, UiFont::font(17, QFont::Light));
        size->setFixedWidth(90);
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(size);
        auto* slot = new QWidget;
        slot->setFixedWidth(84);
        auto* slotLine = new QHBoxLayout(slot);
        slotLine->setContentsMargins(0, 0, 0, 0);
        slotLine->addStretch(1);
        if (look.canPutBack && !isFirstLook()) {
            auto* button = smallButton("Put back", HButton::Kind::secondary, putBackHelp);
            button->setAccessibleName(q("Put back " + entry.title));
            const Uuid id = entry.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] { putBackEntry(id); });
            slotLine->addWidget(button);
        }
        line->addWidget(slot);
        return slice(content, row.entry > 0 || d.rows.blocks.size() > 1);
    }
    case K::showAll: {
        const Day& d = days_[row.day];
        const auto& block = d.rows.blocks[row.block];
        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(10, 6, 10, 6);
        auto* button = smallButton(showAllTitle(block.entries.size()), HButton::Kind::ghost, {});
        const std::string id = d.day->id, name = block.name;
        connect(button, &QAbstractButton::clicked, this, [this, id, name] { showAllOf(id, name); });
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
        if (d.day->id == dayID) return d.rows.expanded;
    return false;
}

void HistoryView::toggleDay(const std::string& dayID) {
    for (const Day& d : days_)
        if (d.day->id == dayID) {
            HistoryText::setExpanded(expanded_, dayID, d.byDefault, !d.rows.expanded);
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
    // The day's records from the ledger (a closed day holds no copies), while the digest's places
    // still point at them.
    std::vector<LedgerEntry> out;
    if (!digest_ || digest_->firstLook) return out; // a first look's days may be read in part
    for (const LedgerDigest::Day& day : digest_->days) {
        if (day.id != dayID) continue;
        for (uint32_t place : day.entries) {
            auto e = ledger_.entryAt(*digest_, place);
            if (!e) return {};
            if (digest_->statuses[place] == LedgerStatus::inTrash &&
                HistoryText::passes(*e, category.value_or(filter_)))
                out.push_back(*e);
        }
    }
    return out;
}

void HistoryView::putBackEntry(const Uuid& id) {
    if (isFirstLook()) return;
    for (const Day& d : days_)
        for (size_t i = 0; i < d.own.entries.size(); ++i)
            if (d.own.entries[i].id == id) {
                if (d.statuses[i] == LedgerStatus::inTrash) ledger_.restore(d.own.entries[i]);
                return;
            }
}

void HistoryView::askToEmptyTrash() {
    if (!ask_(HistoryText::emptyTrashQuestion(totals_.inTrash), window())) return;
    // The model reads the volume again once the Trash is empty, whether or not the screen is still shown.
    model_.emptyTrash();
}

} // namespace ostrilan::ui
