/*
 * Shows one memory state as a bar and a grid of amount rows. rows() turns the state into plain row
 * values, borrowing its colours from MemoryView::segments(), and setState() compares them with
 * what is on screen before touching a widget. The bar is made again when its figures change, while
 * the grid rows are updated in place as long as their labels stay the same. segments_, total_ and
 * shown_ remember what was last put on screen and must be stored with each change, or the next
 * comparison goes wrong.
 */
#include "ui/screens/memory/InMemoryNow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "memory/MemoryRelief.h"
#include "ui/components/Accessibility.h"
#include "ui/components/Buttons.h"
#include "ui/components/Labels.h"
#include "ui/components/Painting.h"
#include "ui/screens/memory/AdaptiveGrid.h"
#include "ui/screens/memory/MemoryView.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// One amount: swatch, label, a flexible gap of at least 6, the amount; the help as its tooltip.
class AmountRow : public QWidget {
  public:
    explicit AmountRow(const InMemoryNow::Row& row, QWidget* parent) : QWidget(parent), colour_(row.colour) {
        Accessibility::setRole(this, QAccessible::StaticText); // a readout: the label, its amount the figure
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addSpacing(16); // the swatch, painted, and the gap after it
        // Text and colour here are the starting values; set() at the end fills in the rest, so
        // both labels must exist before it runs.
        label_ =
            new ThemedLabel(QString::fromStdString(row.label), &ThemeColors::inkDull, UiFont::font(12), this);
        line->addWidget(label_);
        line->addStretch(1);
        amount_ = new ThemedLabel({}, &ThemeColors::ink, UiFont::font(12, QFont::Medium), this);
        line->addWidget(amount_);
        set(row);
    }
    // Serves the constructor as well as later readings, so a new row and a reused one end up
    // alike. The accessible name and figure are taken from the labels just set, which keeps them
    // equal to the visible text.
    void set(const InMemoryNow::Row& row) {
        colour_ = row.colour;
        label_->setText(QString::fromStdString(row.label));
        amount_->setText(QString::fromStdString(MemoryRelief::memoryText(row.amount)));
        setToolTip(QString::fromStdString(row.help));
        setAccessibleName(label_->text());
        Accessibility::setFigure(this, amount_->text());
        // The swatch is painted by this widget and not by a child, so a new colour needs a repaint
        // of its own.
        update();
    }
    QString label() const { return label_->text(); }
    QString amount() const { return amount_->text(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centred vertically: in a row 20 high the 8-high swatch starts at 6.
        const QRectF swatch(0, (height() - 8) / 2.0, 8, 8);
        p.fillPath(Painting::roundedRect(swatch, 2), colour_.resolve());
    }

  private:
    Tint colour_;
    ThemedLabel* label_;
    ThemedLabel* amount_;
};

} // namespace

// Names the loaded models in the order given and adds up their sizes. Models "a" of 1 GiB and "b"
// of 2 GiB give "Includes a, b (" followed by the text for 3 GiB.
std::string InMemoryNow::wiredHelp(const std::vector<MemoryState::LoadedModel>& loaded) {
    if (loaded.empty()) return "Reserved by Linux itself (and loaded GPU models). Can't be compressed.";
    std::string names;
    int64_t size = 0;
    for (size_t i = 0; i < loaded.size(); ++i) {
        names += (i ? ", " : "") + loaded[i].name;
        size += loaded[i].size;
    }
    return "Includes " + names + " (" + MemoryRelief::memoryText(size) + "). Can't be compressed.";
}

// Colours are picked by position: 0 app, 1 wired, 2 compressed, 3 cached. Reordering the list in
// MemoryView::segments() would therefore recolour these rows wrongly. Free memory has no segment
// and takes the theme's track colour.
std::vector<InMemoryNow::Row> InMemoryNow::rows(const MemoryState& state) {
    const MemorySnapshot& m = state.snapshot;
    const auto segments = MemoryView::segments(m);
    std::vector<Row> out;
    out.push_back({"App memory", segments[0].color, m.appMemory, "What running apps are actively using."});
    out.push_back({"Wired", segments[1].color, m.wired, wiredHelp(state.loadedModels)});
    // Where nothing compresses memory there is no amount to show, not an amount of nothing.
    if (m.compressedStore)
        out.push_back({"Compressed", segments[2].color, m.compressed,
                       "Apps' memory squeezed to fit. Costs CPU time to unpack."});
    out.push_back({"Cached files", segments[3].color, m.cached,
                   "Recently used files. Linux frees this first when needed."});
    out.push_back({"Free", &ThemeColors::track, m.free, "Completely unused."});
    return out;
}

InMemoryNow::InMemoryNow(std::function<void()> openTelemetry, QWidget* parent) : ThemedWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(new CapsLabel("In memory now", this), 0, Qt::AlignVCenter);
    header->addStretch(1);
    history_ = new HButton("History in Telemetry", HButton::Kind::ghost, true, this);
    // The callback is moved into the connection, and an empty one makes the click do nothing.
    connect(history_, &QAbstractButton::clicked, this, [open = std::move(openTelemetry)] {
        if (open) open();
    });
    header->addWidget(history_, 0, Qt::AlignVCenter);
    column_->addLayout(header);
    grid_ = new QWidget(this);
    cells_ = new AdaptiveGrid(minimumColumn, columnSpacing, 8, grid_);
    column_->addWidget(grid_);
}

void InMemoryNow::setState(const MemoryState& state) {
    auto segments = MemoryView::segments(state.snapshot);
    // A null bar_ makes the first call build the bar whatever the reading says. The size test
    // comes before the loop so that no index runs past segments_.
    bool same = bar_ && total_ == state.snapshot.physical && segments.size() == segments_.size();
    for (size_t i = 0; same && i < segments.size(); ++i)
        same = segments[i].value == segments_[i].value && segments[i].color == segments_[i].color;
    if (!same) {
        // The shared bar takes its segments when it is made: a new reading makes it again.
        delete bar_;
        bar_ = new SegmentedBar(segments, state.snapshot.physical, 10, this);
        // Index 1 puts the new bar back between the header line at 0 and the grid.
        column_->insertWidget(1, bar_);
        segments_ = std::move(segments);
        total_ = state.snapshot.physical;
    }
    auto wanted = rows(state);
    // Row equality covers label, colour, amount and help, so a change in the loaded models alone
    // still gets through, by way of the wired row's help.
    if (wanted == shown_) return;
    // The sizes are compared first because std::equal reads as many elements from shown_ as wanted
    // has.
    const bool sameLabels = wanted.size() == shown_.size() &&
                            std::equal(wanted.begin(), wanted.end(), shown_.begin(),
                                       [](const Row& a, const Row& b) { return a.label == b.label; });
    if (sameLabels) {
        // Cell i was made from row i, and the grid receives nothing but AmountRow widgets, which
        // is what the static cast relies on.
        for (int i = 0; i < cells_->count(); ++i)
            static_cast<AmountRow*>(cells_->itemAt(i)->widget())->set(wanted[size_t(i)]);
    } else {
        // A layout item does not own its widget, so both are deleted. This branch runs on the
        // first state and when the compressed row comes or goes.
        while (QLayoutItem* item = cells_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& row : wanted)
            cells_->addWidget(new AmountRow(row, grid_));
    }
    shown_ = std::move(wanted);
}

std::vector<std::pair<QString, QString>> InMemoryNow::shownRows() const {
    std::vector<std::pair<QString, QString>> out;
    for (int i = 0; i < cells_->count(); ++i) {
        auto* row = static_cast<AmountRow*>(cells_->itemAt(i)->widget());
        out.emplace_back(row->label(), row->amount());
    }
    return out;
}

} // namespace ostrilan::ui
