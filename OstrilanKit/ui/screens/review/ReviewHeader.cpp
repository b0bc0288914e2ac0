/*
 * Words the top of the review screen: a caps label, a large takeaway and a smaller detail. The
 * three static functions each read the same ReviewState and return plain text, and refresh puts
 * the results into the labels. Takeaway and detail both test for a run first, then for queued
 * items, then for the outcomes of a finished run, so the two sentences describe the same stage.
 */
#include "ui/screens/review/ReviewHeader.h"

#include <algorithm>

#include <QVBoxLayout>

#include "cleanup/TrashLedger.h"
#include "foundation/Fmt.h"
#include "ui/components/Labels.h"
#include "ui/screens/review/ReviewText.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

ReviewHeader::ReviewHeader(QWidget* parent) : ThemedWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    takeaway_ = new ThemedLabel({}, &ThemeColors::ink, UiFont::font(28, QFont::Light), this);
    detail_ = new ThemedLabel({}, &ThemeColors::inkDull, UiFont::font(13), this);
    for (ThemedLabel* text : {takeaway_, detail_}) {
        text->setWordWrap(true);
        // A vertical Minimum policy treats the size hint as a floor, so the layout may give the
        // wrapped text more height but shouldn't squeeze it below that.
        text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
    layout_->addWidget(takeaway_);
    layout_->addWidget(detail_);
}

void ReviewHeader::refresh(const ReviewState& state) {
    const QString text = QString::fromStdString(label(state));
    // The caps label is replaced rather than updated, and only when its text differs, so a refresh
    // that changes nothing leaves the widget alone. Index 0 keeps it above the takeaway.
    if (!label_ || text != labelText_) {
        delete label_;
        label_ = new CapsLabel(text, this);
        layout_->insertWidget(0, label_, 0, Qt::AlignLeft);
        labelText_ = text;
    }
    takeaway_->setText(QString::fromStdString(takeaway(state)));
    detail_->setText(QString::fromStdString(detail(state)));
}

std::string ReviewHeader::label(const ReviewState& state) {
    if (state.items.empty()) return "Review";
    const int n = int(state.items.size());
    return "Review · " + std::to_string(n) + " " + ReviewText::items(n) + " · " +
           Fmt::bytesFine(state.totalBytes());
}

// The first matching stage wins. A queue that holds both ready and blocked items speaks of the
// ready ones here, and outcomes are mentioned only once the queue is empty.
std::string ReviewHeader::takeaway(const ReviewState& state) {
    if (state.isRunning) {
        // The step is the item being worked on, one past those finished: 2 outcomes in a run of 5
        // read "3 of 5". The cap keeps it at "5 of 5" once the last outcome is in, and the floor
        // of 1 turns an empty run into "1 of 1" instead of "1 of 0".
        const int total = std::max(1, state.runSize());
        const int step = std::min(int(state.outcomes.size()) + 1, total);
        return "Cleaning up… " + std::to_string(step) + " of " + std::to_string(total);
    }
    if (!state.readyItems.empty()) {
        // Only the ready items are ready; the blocked ones are named in the detail.
        const int n = int(state.readyItems.size());
        // The Trash is promised only if every ready item goes there; one that is handled otherwise
        // switches to the general wording.
        const bool allTrash = ReviewText::trashCount(state.readyItems) == n;
        return std::to_string(n) + " " + ReviewText::items(n) + ", " + Fmt::bytesFine(state.readyBytes()) +
               ", " + (allTrash ? "ready to move to the Trash." : "ready to clean up.");
    }
    if (!state.items.empty()) {
        const int n = int(state.items.size());
        return std::to_string(n) + " " + ReviewText::items(n) + ", " + Fmt::bytesFine(state.totalBytes()) +
               ", " + (n == 1 ? "is blocked." : "are blocked.");
    }
    if (state.outcomes.empty()) return "Nothing is waiting to be removed.";
    // A single failure takes over the sentence, and the size in the Trash is then left out.
    const auto failed = int(std::count_if(state.outcomes.begin(), state.outcomes.end(),
                                          [](const CleanupOutcome& outcome) { return !outcome.success; }));
    if (failed >= 1)
        return "Done, but " + std::to_string(failed) + " " + ReviewText::items(failed) + " didn't work.";
    // A run that moved no bytes to the Trash ends here, so the text never claims that zero bytes
    // are there.
    if (state.trashedBytesLastRun < 1) return "Done.";
    return "Done. " + Fmt::bytesFine(state.trashedBytesLastRun) + " is in the Trash.";
}

std::string ReviewHeader::detail(const ReviewState& state) {
    if (state.isRunning)
        return "Each item is checked once more right before it goes. Anything that changed is skipped.";
    if (!state.items.empty()) {
        // What confirming does, so over the ready items only; then the blocked ones apart.
        std::string text;
        if (!state.readyItems.empty())
            text = ReviewText::consequence(state.readyItems) +
                   " You can put anything back from History, and the space comes back when you empty the "
                   "Trash.";
        const int b = state.blockedCount();
        if (b >= 1)
            text += std::string(text.empty() ? "" : " ") + std::to_string(b) + " blocked item" +
                    (b == 1 ? " is" : "s are") + " skipped until " + (b == 1 ? "it's" : "they're") +
                    " cleared.";
        return text;
    }
    // Reached only with an empty queue and no run, so outcomes here belong to a run that is over;
    // without any, the closing text explains how to begin.
    if (!state.outcomes.empty())
        return std::string(
                   "Empty the Trash in your file manager when you're sure, and the space is yours again. "
                   "Anything can "
                   "be put back from History until then.") +
               (state.historyBehind ? std::string(" ") + TrashLedger::behindSentence : std::string());
    return "Add what you want gone from Home, Storage or Apps. Nothing is removed until you confirm here, "
           "and "
           "files go to the Trash so you can put them back.";
}

} // namespace ostrilan::ui
