/*
 * Composes the home screen's headline: a line naming the machine, a verdict and an optional
 * detail. homeCleanup works out how much can be cleaned and how much is blocked, homeHeaderText
 * picks the wording from that, the problems and the readiness, and HomeHeader::setText puts the
 * result into three labels. The text functions touch no widget, so the wording can be changed
 * apart from the layout.
 */
#include "ui/screens/home/HomeHeader.h"

#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "briefings/SystemBriefings.h"
#include "cleanup/CleanupQueue.h"
#include "foundation/Checked.h"
#include "foundation/Fmt.h"
#include "readings/MachineInfo.h"
#include "scan/ScanOutcome.h"
#include "ui/components/Labels.h"
#include "ui/screens/home/OverviewView.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

constexpr int64_t gibibyte = 1'073'741'824;

// Goes through QString so that an accented first letter is lowered as a character, not as a byte.
// Empty text comes back empty.
std::string lowerFirst(const std::string& text) {
    QString s = QString::fromStdString(text);
    if (!s.isEmpty()) s[0] = s[0].toLower();
    return s.toStdString();
}

} // namespace

HomeCleanup homeCleanup(const ScanOutcome* outcome, const CleanupQueue& queue) {
    HomeCleanup result;
    std::map<std::string, int64_t> blocked; // id → size
    // Blocked items are summed before the outcome is looked at, so their total is reported even
    // when there is no scan. The sums saturate instead of wrapping round.
    for (const auto& item : queue.items())
        if (auto verdict = queue.preflight().find(item.id);
            verdict != queue.preflight().end() && verdict->second.isBlocked()) {
            blocked[item.id] = item.size;
            result.blocked = Checked::saturatedSum(result.blocked, item.size);
        }
    if (!outcome) return result;
    // Only blocked items that the scan's findings also yield are taken off. With 10 GB
    // reclaimable, 3 GB blocked among the findings and 2 GB blocked from elsewhere, canGo is 7 GB
    // and blocked is 5 GB.
    int64_t blockedSafe = 0;
    for (const auto& finding : outcome->findings)
        for (const auto& item : CleanupItem::from(finding, true))
            if (blocked.contains(item.id)) blockedSafe = Checked::saturatedSum(blockedSafe, item.size);
    // Clamped because the blocked sizes may add up to more than the reclaimable total.
    result.canGo = std::max<int64_t>(0, outcome->reclaimableSafe() - blockedSafe);
    return result;
}

std::string homeMachineLine(const MachineInfo& machine) {
    std::string chip = machine.chip;
    // Removes each occurrence, searching again from the start; every pass shortens the text, so
    // the loop ends. "Apple M2 Pro" becomes "M2 Pro".
    for (size_t at; (at = chip.find("Apple ")) != std::string::npos;)
        chip.erase(at, 6);
    const std::string line =
        machine.computerName + " · " + chip + " · " + std::to_string(machine.memory / gibibyte) + " GB";
    return capitals(QString::fromStdString(line)).toStdString();
}

HomeHeaderText homeHeaderText(const MachineInfo& machine, const ScanOutcome* outcome,
                              const std::vector<SystemBriefing>& problems, bool ready,
                              const std::optional<HomeCleanup>& cleanup) {
    HomeHeaderText text;
    text.machineLine = homeMachineLine(machine);
    // Readiness comes first: until then problems and cleanup figures are ignored, and the unset
    // detail keeps its label hidden.
    if (!ready) {
        text.verdict = "Checking this computer\u2026";
        return text;
    }
    if (problems.empty()) {
        text.verdict = "Everything's running smoothly.";
        if (!outcome) return text;
        // The figure with blocked items taken off is preferred; without it the scan's own total
        // stands.
        const int64_t safe = cleanup ? cleanup->canGo : outcome->reclaimableSafe();
        text.detail = safe < 1 ? std::string("Nothing to clean up right now.")
                               : Fmt::bytes(safe) + " of files can still go without losing anything.";
        if (cleanup && cleanup->blocked >= 1)
            *text.detail += " " + Fmt::bytes(cleanup->blocked) + " in Review is blocked.";
        return text;
    }
    std::vector<std::string> names;
    std::string detail;
    // Each summary should come without a closing full stop, as the joins add them: "Nearly full"
    // for Disk and "High" for Memory give "Disk: nearly full. Memory: high."
    for (const auto& problem : problems) {
        const std::string name(homeShortName(problem.topic));
        names.push_back(name);
        if (!detail.empty()) detail += ". ";
        detail += name + ": " + lowerFirst(problem.summary);
    }
    text.verdict = SystemBriefings::list(names) + (problems.size() == 1 ? " needs" : " need") + " attention.";
    text.detail = detail + ".";
    return text;
}

HomeHeader::HomeHeader(QWidget* parent)
    : ThemedWidget(parent),
      machine_(new ThemedLabel({}, &ThemeColors::inkFaint, UiFont::tracked(10.5, QFont::Medium, 1.6), this)),
      verdict_(new ThemedLabel({}, &ThemeColors::ink, UiFont::font(28, QFont::Light), this)),
      detail_(new ThemedLabel({}, &ThemeColors::inkDull, UiFont::font(13), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // One line at most, never widening the screen.
    machine_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    verdict_->setWordWrap(true);
    detail_->setWordWrap(true);
    for (QLabel* label :
         {static_cast<QLabel*>(machine_), static_cast<QLabel*>(verdict_), static_cast<QLabel*>(detail_)}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Plain text keeps QLabel from reading a computer name or summary that resembles markup as
        // rich text.
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    detail_->hide();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void HomeHeader::setText(const HomeHeaderText& text) {
    // Unchanged text is skipped to avoid a new layout. The second test lets the first call through
    // even when the text equals the default one.
    if (text == text_ && !machine_->text().isEmpty()) return;
    text_ = text;
    machine_->setText(QString::fromStdString(text.machineLine));
    verdict_->setText(QString::fromStdString(text.verdict));
    detail_->setText(QString::fromStdString(text.detail.value_or("")));
    detail_->setVisible(text.detail.has_value());
}

} // namespace ostrilan::ui
