/*
 * Breaks a scan's System Data into categories and shows them as a bar, a legend and, when enough
 * went unmeasured, a line of text. The static functions turn the outcome into plain values, and
 * the constructor calls them once to build child widgets from the results. The bar and the legend
 * come from the same sorted list, so their order agrees. The outcome is not kept, so a new scan
 * needs a new widget. After construction, a theme change rewrites the coloured text and a resize
 * makes the legend grid place its cells again.
 */
#include "ui/screens/systemdata/Composition.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "foundation/Fmt.h"
#include "platform/PathDisplay.h"
#include "platform/Paths.h"
#include "scan/ScanOutcome.h"
#include "ui/components/Buttons.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Painting.h"
#include "ui/components/StdText.h"
#include "ui/components/SymbolLabel.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// One legend cell: swatch, title (cut when too long) and size; the explanation as its tooltip.
class LegendCell : public ThemedWidget {
  public:
    LegendCell(StorageCategory category, int64_t bytes) : category_(category) {
        setToolTip(q(std::string(explanation(category))));
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addSpacing(16); // the swatch, painted, and the 8 after it (a spacer takes no spacing)
        h->addWidget(
            new ElidedLabel(q(std::string(title(category))), &ThemeColors::inkDull, UiFont::font(12)), 1);
        h->addSpacing(6);
        // The title has stretch 1 and the size none, so spare width goes to the title and the
        // sizes line up at the cell's right edge.
        h->addWidget(
            new ThemedLabel(q(Fmt::bytes(bytes)), &ThemeColors::ink, UiFont::font(12, QFont::Medium)));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Centred vertically: a cell 16 high puts the swatch at y = 4. Dividing by 2.0 keeps the
        // half pixel of an odd height, so 17 gives 4.5.
        const QRectF swatch(0, (height() - 8) / 2.0, 8, 8);
        // The colour is resolved at each paint, so a repaint is enough to pick up another theme.
        p.fillPath(Painting::roundedRect(swatch, 2), ThemeRuntime::resolve(categoryColor(category_)));
    }

  private:
    StorageCategory category_;
};

// Counts the links up to the root, so the root itself has depth 0. The node must not be null.
int nodeDepth(const ScanNode::Ptr& node) {
    int links = 0;
    for (auto up = node->parentNode(); up; up = up->parentNode())
        ++links;
    return links;
}

} // namespace

std::vector<Composition::Part> Composition::parts(const ScanOutcome& outcome) {
    std::vector<Part> list;
    for (StorageCategory category : ScanOutcome::systemDataCategories) {
        // A category missing from the totals counts as 0 bytes and gets no part.
        auto at = outcome.totals.find(category);
        if (at != outcome.totals.end() && at->second > 0) list.push_back({category, at->second});
    }
    // The sort has to be stable: it is what leaves equal sizes in the order of
    // `systemDataCategories`.
    std::stable_sort(list.begin(), list.end(),
                     [](const Part& a, const Part& b) { return a.bytes > b.bytes; });
    return list;
}

std::vector<BarSegment> Composition::segments(const std::vector<Part>& parts) {
    std::vector<BarSegment> out;
    for (const Part& part : parts)
        out.push_back({std::string(toString(part.category)), categoryColor(part.category), part.bytes,
                       part.category == StorageCategory::unmeasured, std::string(title(part.category))});
    return out;
}

bool Composition::isInside(const std::string& path, const std::string& folder) {
    // Must come first, because `back()` below is undefined on an empty string.
    if (folder.empty()) return false;
    if (path == folder) return true;
    // The closing slash makes the match stop at a folder boundary: "/home/ann" becomes
    // "/home/ann/", which "/home/anna/x" does not start with. The root "/" stays as it is, since
    // "//" would match no ordinary path.
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    return path.starts_with(prefix);
}

std::vector<ScanNode::Ptr> Composition::notableUnreadable(const ScanOutcome& outcome,
                                                          const std::string& home) {
    // Both sort keys are worked out once per node, so comparing two entries does not walk up the
    // tree again.
    struct Entry {
        ScanNode::Ptr node;
        bool inHome;
        int depth;
    };
    std::vector<Entry> entries;
    for (const auto& node : outcome.unreadable)
        if (node) entries.push_back({node, isInside(node->path, home), nodeDepth(node)});
    // Home outranks depth: a folder five levels down inside the home folder comes before one at
    // depth 1 outside it. Full ties stay in the outcome's order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.inHome != b.inHome) return a.inHome;
        return a.depth < b.depth;
    });
    std::vector<ScanNode::Ptr> out;
    for (auto& entry : entries)
        out.push_back(std::move(entry.node));
    return out;
}

std::optional<Composition::Unmeasured> Composition::unmeasured(const ScanOutcome& outcome, bool hasAccess,
                                                               const std::string& home) {
    // Exactly 1,000,000,000 bytes still gives no line; one byte more does.
    if (outcome.unmeasured <= unmeasuredThreshold) return std::nullopt;
    Unmeasured line;
    line.amount = Fmt::bytes(outcome.unmeasured) + " couldn't be measured.";
    // A second scan measures it no better here: it is what the file system holds outside the folders
    // a walk can count.
    line.rest = hasAccess ? " It is space the file system holds outside the folders Ostrilan could read: "
                            "its own records, files deleted while a program still has them open, and "
                            "folders it couldn't open."
                          : " Folders of other users and of the system stay hidden from Ostrilan unless it "
                            "is allowed to read them.";
    line.button = !hasAccess;
    line.help = "Hidden from Ostrilan: ";
    const auto notable = notableUnreadable(outcome, home);
    for (size_t i = 0; i < notable.size() && i < 6; ++i)
        line.help += (i ? ", " : "") + Fmt::path(notable[i]->path);
    return line;
}

LegendGrid::LegendGrid(std::vector<QWidget*> cells, QWidget* parent)
    : QWidget(parent), cells_(std::move(cells)) {
    // Becoming a child hands each cell to the grid, which deletes it along with itself. Cells must
    // not be null.
    for (QWidget* cell : cells_)
        cell->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells layouts that the height follows from the width, as a narrower grid wraps into more
    // rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int LegendGrid::columns(int width) {
    // n columns need n * 190 + (n - 1) * 24, which is the same as n * 214 <= width + 24. A width
    // of 404 gives 428 / 214 = 2 columns, while 403 gives 1. The floor of 1 also keeps the callers
    // from dividing by zero.
    return std::max(1, (width + columnGap) / (minColumn + columnGap));
}

int LegendGrid::heightForWidth(int width) const {
    if (cells_.empty()) return 0;
    const int cols = columns(width);
    // Rounds up so that a part-filled last row counts: 5 cells in 2 columns give (5 + 1) / 2 = 3
    // rows.
    const int rows = int((cells_.size() + cols - 1) / cols);
    // The first cell's height stands for all rows. `resizeEvent` has to use the same measure, or
    // the cells would not fit the height reported here.
    const int rowHeight = cells_.front()->sizeHint().height();
    return rows * rowHeight + (rows - 1) * rowGap;
}

QSize LegendGrid::sizeHint() const {
    // At `minColumn` there is one column, so this is the height with every cell stacked.
    return QSize(minColumn, heightForWidth(minColumn));
}

QSize LegendGrid::minimumSizeHint() const {
    return QSize(minColumn, 0);
}

void LegendGrid::resizeEvent(QResizeEvent*) {
    if (cells_.empty()) return;
    const int cols = columns(width());
    // At width 500 there are 2 columns, each (500 - 24) / 2 = 238 wide. Pixels lost to the integer
    // division stay empty at the right edge.
    const int cellWidth = (width() - (cols - 1) * columnGap) / cols;
    const int rowHeight = cells_.front()->sizeHint().height();
    for (size_t i = 0; i < cells_.size(); ++i) {
        // Fills row by row: with 2 columns, cell 3 lands in column 1 of row 1, so the parts read
        // from left to right in size order.
        const int col = int(i % cols), row = int(i / cols);
        cells_[i]->setGeometry(col * (cellWidth + columnGap), row * (rowHeight + rowGap), cellWidth,
                               rowHeight);
    }
}

Composition::Composition(AppModel& model, const ScanOutcome& outcome, QWidget* parent)
    : ThemedWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    const auto list = parts(outcome);
    stack->addWidget(new SegmentedBar(segments(list), std::nullopt, 10));
    std::vector<QWidget*> cells;
    for (const Part& part : list)
        cells.push_back(new LegendCell(part.category, part.bytes));
    grid_ = new LegendGrid(std::move(cells));
    stack->addWidget(grid_);
    // Without a line `line_` stays null, and so does what `unmeasuredLine()` returns.
    if (auto line = unmeasured(outcome, model.hasFullDiskAccess(), Paths::home())) {
        line_ = new QWidget;
        line_->setToolTip(q(line->help));
        auto* h = new QHBoxLayout(line_);
        h->setContentsMargins(0, 2, 0, 0);
        h->setSpacing(10);
        auto* text = new ThemedLabel({}, &ThemeColors::inkDull, UiFont::font(12));
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        // The label's own text carries HTML, so assistive tools get the plain sentence instead.
        text->setAccessibleName(q(line->amount + line->rest));
        // The label and its runs must both be set before `themeChanged()`, which writes the text
        // for the first time.
        lineText_ = text;
        lineRuns_ = {q(line->amount), q(line->rest)};
        themeChanged();
        auto* mark = new SymbolLabel("eye.slash", {}, &ThemeColors::warning, UiFont::font(12));
        mark->textLabel()->hide();
        h->addWidget(mark, 0, Qt::AlignVCenter);
        h->addWidget(text, 1);
        if (line->button) {
            h->addSpacing(8);
            auto* open = new HButton(settingsTitle, HButton::Kind::secondary, true);
            // The lambda holds the model by reference, so the model must outlive this widget; the
            // connection ends with the widget.
            connect(open, &QAbstractButton::clicked, this, [&model] { model.openFullDiskAccessSettings(); });
            h->addWidget(open, 0, Qt::AlignVCenter);
        }
        stack->addWidget(line_);
    }
}

} // namespace ostrilan::ui

namespace ostrilan::ui {

// Does nothing to the text while there is no unmeasured line. The runs are escaped because the
// label reads rich text, and they go in through one `arg` call, so a "%1" inside a run would not
// be taken for a placeholder.
void Composition::themeChanged() {
    // The first run's colour is written into the text, so it is written again for a new theme.
    if (lineText_)
        lineText_->setText(QString("<span style=\"color:%1; font-weight:500\">%2</span>%3")
                               .arg(ThemeRuntime::resolve(ThemeRuntime::colors().ink).name(),
                                    lineRuns_.first.toHtmlEscaped(), lineRuns_.second.toHtmlEscaped()));
    update();
}

} // namespace ostrilan::ui
