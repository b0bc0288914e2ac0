/*
 * Shows a cleanup run while it is under way and its results afterwards. refresh() is the way in
 * for new state: header() and line() first turn it into plain values, then the header widgets are
 * updated in place and the result rows are built anew. While running, the header shows a progress
 * line; afterwards it shows a count and the "Done" button. shownLines() and shownCount() read back
 * what the widgets currently show.
 */
#include "ui/screens/review/RunPanel.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "foundation/Fmt.h"
#include "platform/FileManager.h"
#include "ui/components/Buttons.h"
#include "ui/components/ProgressLine.h"
#include "ui/components/SymbolLabel.h"
#include "ui/screens/review/ListCard.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// Keys of dynamic properties that refresh() sets on each result row and shownLines() reads. Both
// sides have to use these constants, or the rows are not recognised.
constexpr const char* titleProperty = "ostrilanOutcomeTitle";
constexpr const char* messageProperty = "ostrilanOutcomeMessage";

} // namespace

RunPanel::Header RunPanel::header(const ReviewState& state) {
    Header h;
    h.running = state.isRunning;
    h.label = state.isRunning ? "Cleaning up" : "Last cleanup";
    const int n = state.runSize();
    // Failed items count as progress too, since every outcome is counted: 3 outcomes in a run of 4
    // give 0.75. The cast prevents integer division, and n > 0 prevents dividing by zero.
    if (state.isRunning && n > 0) h.fraction = double(state.outcomes.size()) / n;
    const auto succeeded = std::count_if(state.outcomes.begin(), state.outcomes.end(),
                                         [](const CleanupOutcome& outcome) { return outcome.success; });
    // Successes out of the outcomes so far, not out of the run's size: two successes and one
    // failure read "2 of 3 done".
    h.count = std::to_string(succeeded) + " of " + std::to_string(state.outcomes.size()) + " done";
    h.showsDone = !state.isRunning;
    return h;
}

// Pure mapping from one outcome to what its row shows. A failure colours both the mark and the
// message with the danger tint, while a success keeps its message faint.
RunPanel::Line RunPanel::line(const CleanupOutcome& outcome) {
    Line l;
    l.symbol = outcome.success ? "checkmark.circle.fill" : "xmark.octagon.fill";
    l.symbolTint = outcome.success ? &ThemeColors::success : &ThemeColors::danger;
    l.title = outcome.title;
    l.message = outcome.message;
    l.messageTint = outcome.success ? &ThemeColors::inkFaint : &ThemeColors::danger;
    // Zero or negative bytes leave the size unset, and refresh() then omits both the size label
    // and its part of the accessible name.
    if (outcome.bytes >= 1) l.size = Fmt::bytesFine(outcome.bytes);
    return l;
}

// Builds the fixed parts only; caption, progress, count and rows get their real content in
// refresh().
RunPanel::RunPanel(AppModel& model, QWidget* parent) : ThemedWidget(parent), model_(model) {
    auto* bar = new QWidget;
    auto* headerRow = new QHBoxLayout(bar);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(10);
    progress_ = new ProgressLine(0.0, &ThemeColors::accent);
    progress_->setMaximumWidth(240);
    // Lets the line grow with the header, up to the 240 pixels set above.
    progress_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    count_ = new ThemedLabel({}, &ThemeColors::inkDull, UiFont::font(12));
    headerRow->addWidget(progress_, 1, Qt::AlignVCenter);
    headerRow->addWidget(count_, 0, Qt::AlignVCenter);
    headerRow->addStretch(0);
    headerRow->addSpacing(8);
    auto* history = new HButton("Open History", HButton::Kind::ghost, true);
    history->setToolTip("Everything removed, and how to put it back");
    connect(history, &QAbstractButton::clicked, this, [this] { openHistory(); });
    auto* trash = new HButton("Open Trash", HButton::Kind::secondary, true);
    trash->setSymbol("trash");
    connect(trash, &QAbstractButton::clicked, this, [] { platform::FileManager::openTrash(); });
    done_ = new HButton("Done", HButton::Kind::secondary, true);
    done_->setToolTip("Put these results away. What was removed stays in History.");
    // Only tells the queue to drop the outcomes. The panel does not hide itself; its visibility is
    // decided by ReviewView::face() from the queue's state.
    connect(done_, &QAbstractButton::clicked, this, [this] { model_.cleanup().dismissOutcomes(); });
    for (HButton* button : {history, trash, done_})
        headerRow->addWidget(button, 0, Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The bar with progress, count and buttons is handed to the card as its header; the caption is
    // a placeholder that refresh() replaces.
    list_ = new ListCard("Last cleanup", bar);
    layout->addWidget(list_);
}

void RunPanel::openHistory() {
    // Skips the call when History is already open, so no needless section change is set off.
    if (model_.section() != AppSection::history) model_.setSection(AppSection::history);
}

// Expects the complete state each time, not a difference: it creates a row for every outcome, in
// the order of state.outcomes, and replaces the previous set.
void RunPanel::refresh(const ReviewState& state) {
    const Header h = header(state);
    list_->setCaption(QString::fromStdString(h.label));
    // Progress line and count are never shown together; h.running switches between them.
    progress_->setVisible(h.running);
    progress_->setFraction(h.fraction);
    count_->setVisible(!h.running);
    count_->setText(QString::fromStdString(h.count));
    done_->setVisible(h.showsDone);

    std::vector<QWidget*> rows;
    for (const CleanupOutcome& outcome : state.outcomes) {
        const Line l = line(outcome);
        auto* row = new QWidget;
        // The texts are kept on the row itself, so shownLines() need not search its child labels.
        row->setProperty(titleProperty, QString::fromStdString(l.title));
        row->setProperty(messageProperty, QString::fromStdString(l.message));
        // Joins the row's texts into one name for screen readers, as "title, message, size", or
        // "title, message" when there is no size.
        row->setAccessibleName(
            QString::fromStdString(l.title + ", " + l.message + (l.size ? ", " + *l.size : "")));
        auto* hbox = new QHBoxLayout(row);
        hbox->setContentsMargins(16, 9, 16, 9);
        hbox->setSpacing(10);
        auto* mark = new SymbolLabel(l.symbol, {}, l.symbolTint, UiFont::font(13));
        hbox->addWidget(mark, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new ThemedLabel(QString::fromStdString(l.title), &ThemeColors::ink,
                                         UiFont::font(12, QFont::Medium)));
        auto* message = new ThemedLabel(QString::fromStdString(l.message), l.messageTint, UiFont::font(11));
        // Messages may be long, an error text for example, so they wrap instead of widening the
        // row.
        message->setWordWrap(true);
        texts->addWidget(message);
        hbox->addLayout(texts, 1);
        hbox->addSpacing(8);
        if (l.size)
            hbox->addWidget(new ThemedLabel(QString::fromStdString(*l.size), &ThemeColors::inkDull,
                                            UiFont::font(14, QFont::Light)),
                            0, Qt::AlignTop);
        rows.push_back(row);
    }
    // Called even with an empty list, which clears the rows of an earlier run.
    list_->setRows(rows);
}

std::vector<std::pair<QString, QString>> RunPanel::shownLines() const {
    std::vector<std::pair<QString, QString>> shown;
    for (QWidget* widget : list_->rows()) {
        // A property that was never set reads back as an invalid QVariant, so widgets in the list
        // that are not result rows are skipped.
        if (widget->property(titleProperty).isValid())
            shown.emplace_back(widget->property(titleProperty).toString(),
                               widget->property(messageProperty).toString());
    }
    return shown;
}

QString RunPanel::shownCount() const {
    // isVisibleTo asks whether the label would show if this panel were shown, so the answer holds
    // even when the panel is not on screen. During a run the label is hidden and the result is an
    // empty string.
    return count_->isVisibleTo(this) ? count_->text() : QString();
}

} // namespace ostrilan::ui
