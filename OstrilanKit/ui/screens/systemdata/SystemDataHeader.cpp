/*
 * Writes the three texts at the top of the System Data screen and stacks them as labels. The texts
 * come from static functions that need no widget, so a caller can work out the takeaway once and
 * pass it to the second constructor.
 */
#include "ui/screens/systemdata/SystemDataHeader.h"

#include <QVBoxLayout>

#include "foundation/Fmt.h"
#include "scan/ScanOutcome.h"
#include "ui/components/Labels.h"
#include "ui/screens/systemdata/FindingGroup.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

std::string SystemDataHeader::caps(const ScanOutcome& outcome) {
    return "SYSTEM DATA \u00B7 \u2248 " + Fmt::bytes(outcome.systemDataTotal());
}

// The first match wins: safe bytes hide any review bytes, and the review sentence appears only
// when nothing is safe to remove. With 0 safe and 5 review bytes the text names the 5; with 0 of
// both it falls through to the last sentence.
std::string SystemDataHeader::takeaway(const ScanOutcome& outcome) {
    if (const int64_t safe = outcome.reclaimableSafe(); safe >= 1)
        return Fmt::bytes(safe) + " of it can go without losing anything.";
    if (const int64_t review = outcome.reclaimableReview(); review >= 1)
        return "Nothing goes on its own, but " + Fmt::bytes(review) + " is worth a look.";
    return "Everything in it is in use or managed by " + shortSystemName() + ".";
}

std::string SystemDataHeader::detail() {
    return "System Data is what fills this computer's disk besides your own files, your apps and the "
           "system itself: caches, logs, package downloads, toolchains and app data. Here's what's in "
           "it, and what you can do about each part.";
}

SystemDataHeader::SystemDataHeader(const ScanOutcome& outcome, QWidget* parent)
    : SystemDataHeader(outcome, takeaway(outcome), parent) {}

// Shows the given takeaway unchecked, so it must have been made from the same outcome as the caps
// line.
SystemDataHeader::SystemDataHeader(const ScanOutcome& outcome, const std::string& takeaway, QWidget* parent)
    : ThemedWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(new CapsLabel(QString::fromStdString(caps(outcome))), 0, Qt::AlignLeft);
    takeaway_ =
        new ThemedLabel(QString::fromStdString(takeaway), &ThemeColors::ink, UiFont::font(28, QFont::Light));
    takeaway_->setWordWrap(true);
    stack->addWidget(takeaway_);
    auto* about = new ThemedLabel(QString::fromStdString(detail()), &ThemeColors::inkDull, UiFont::font(13));
    about->setWordWrap(true);
    stack->addWidget(about);
}

} // namespace ostrilan::ui
