/*
 * Shows which programs have memory in swap and keeps that report fresh while the section is
 * visible. The section never reads anything itself: showing it, its timer and the refresh button
 * all call the `read_` callback, and the outcome comes back through `setState`. That method
 * updates the header on each call, then decides between the holders, a failure line and a waiting
 * line, and rebuilds the body only if what it would show has changed. The static functions work
 * out the texts and bar lengths from the state alone.
 */
#include "ui/screens/memory/SwapSection.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "foundation/Fmt.h"
#include "memory/MemoryRelief.h"
#include "ui/components/Bars.h"
#include "ui/components/Buttons.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Painting.h"
#include "ui/components/Spinner.h"
#include "ui/components/WrappedText.h"
#include "ui/screens/memory/CapsSlot.h"
#include "ui/screens/memory/EntryIcon.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// Finds the holder among the apps by id so both sections show the same icon. A holder with no
// matching entry gets a small gear. The search is linear, which is fine for the short list of
// holders shown.
EntryIcon::Look holderIcon(const SwapHolder& holder, const std::vector<AppMemoryUsage>& apps) {
    for (const auto& entry : apps)
        if (entry.id == holder.id) return EntryIcon::forEntry(entry, 20);
    EntryIcon::Look gear;
    gear.symbol = "gearshape.2";
    gear.size = 20;
    gear.symbolSize = 10;
    gear.radius = Painting::cornerRadius(5, 3);
    return gear;
}

} // namespace

std::string SwapSection::caption(const MemorySnapshot& snapshot) {
    return "What's in swap \u00b7 " + MemoryRelief::memoryText(snapshot.swapUsed) + " of " +
           MemoryRelief::memoryText(snapshot.swapTotal);
}

// A report wins over everything else, so one already on hand stays up while a new read runs or
// after that read fails. The failure line needs a failed read with no report and no new attempt
// under way; before the first read the answer is `reading`.
SwapSection::Content SwapSection::content(const MemoryState& state) {
    if (state.swapReport) return Content::holders;
    if (state.swapReportFailed && !state.readingSwap) return Content::failed;
    return Content::reading;
}

// Bar lengths are relative to the first holder, so the report has to list the largest first. With
// holders of 400 MB and 100 MB the fractions are 1.0 and 0.25. The lower limit of 1 on the scale
// avoids a division by zero when the first holder has nothing compressed. Entries past
// `shownHolders` are left out.
std::vector<SwapSection::Holder> SwapSection::holders(const SwapReport& report) {
    std::vector<Holder> out;
    const double scale =
        report.holders.empty() ? 1.0 : double(std::max<int64_t>(report.holders.front().compressed, 1));
    for (size_t i = 0; i < report.holders.size() && i < shownHolders; ++i)
        out.push_back({report.holders[i], double(report.holders[i].compressed) / scale});
    return out;
}

std::string SwapSection::sinceStartup(const SwapReport& report, double uptimeSeconds) {
    std::string estimate;
    // The daily average is given only after a full day, as a shorter uptime would be stretched
    // into a misleading figure. 36 GB written over 3 days gives "about 12 GB a day", and 9 GB over
    // 2 days gives "about 4.5 GB a day". Below 1 GB a day the estimate is left out.
    if (uptimeSeconds >= 86'400) {
        const double days = uptimeSeconds / 86'400;
        const double daily = double(report.writtenSinceBoot) / days / 1'000'000'000;
        if (daily >= 1)
            estimate = " (about " +
                       (daily < 10 ? fmt::format("{:.1f}", daily) : fmt::format("{:.0f}", daily)) +
                       " GB a day on your SSD)";
    }
    return "Since startup: " + Fmt::bytes(report.writtenSinceBoot) + " written to swap" + estimate + ", " +
           Fmt::bytes(report.readSinceBoot) +
           " read back. It shrinks as apps release memory; a restart empties it.";
}

std::string SwapSection::updated(const SwapReport& report, std::chrono::system_clock::time_point now) {
    return "Updated " + Fmt::ago(report.date, now);
}

SwapSection::SwapSection(std::function<void()> readReport, QWidget* parent)
    : ThemedWidget(parent), read_(std::move(readReport)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    caption_ = new CapsSlot({}, this);
    header->addWidget(caption_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    spinner_ = new Spinner(14, &ThemeColors::inkDull, this);
    header->addWidget(spinner_, 0, Qt::AlignVCenter);
    updated_ = new ThemedLabel({}, &ThemeColors::inkFaint, UiFont::font(11), this);
    header->addWidget(updated_, 0, Qt::AlignVCenter);
    refresh_ = new IconButton("arrow.clockwise", "Read it again", false, [this] {
        if (read_) read_();
    });
    refresh_->setParent(this);
    header->addWidget(refresh_, 0, Qt::AlignVCenter);
    column_->addLayout(header);
    auto* words = new WrappedText(explanation, &ThemeColors::inkDull, UiFont::font(12), this);
    words->setToolTip(explanationHelp);
    column_->addWidget(words);
    // The report is read while the section is on screen: at once, then every 30 seconds.
    loop_.setInterval(refreshSeconds * 1000);
    connect(&loop_, &QTimer::timeout, this, [this] {
        if (read_) read_();
    });
}

void SwapSection::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a window being restored, and do not
    // count as the section being opened. The check on the timer prevents a second immediate read
    // when the loop is already running.
    if (event->spontaneous() || loop_.isActive()) return;
    if (read_) read_();
    loop_.start();
}

void SwapSection::hideEvent(QHideEvent* event) {
    ThemedWidget::hideEvent(event);
    // Stops the reads once the section is hidden by the program, for example on a change of
    // screen. The next show finds the timer idle, reads at once and starts it again.
    if (!event->spontaneous()) loop_.stop();
}

void SwapSection::setState(const MemoryState& state) {
    // The header is brought up to date before the comparison further down, because the swap size
    // and the age of the report can change while the body stays the same.
    caption_->setText(QString::fromStdString(caption(state.snapshot)));
    spinner_->setVisible(state.readingSwap);
    updated_->setVisible(state.swapReport.has_value());
    if (state.swapReport) updated_->setText(QString::fromStdString(updated(*state.swapReport, state.now)));
    refresh_->setEnabled(!state.readingSwap);

    const Content kind = content(state);
    std::vector<Holder> list;
    std::vector<std::string> icons;
    std::string footer;
    if (kind == Content::holders) {
        list = holders(*state.swapReport);
        for (const auto& h : list) {
            const auto look = holderIcon(h.holder, state.apps);
            // The icon's source is kept as text for the comparison below, since the holder list
            // says nothing about icons. An app that turns up in `state.apps` after its holder was
            // drawn changes this string, and the gear gives way to the app's icon.
            icons.push_back(look.path.value_or("") + "|" + look.symbol);
        }
        // Uptime in seconds, measured to the state's own `now` rather than the clock, so a given
        // state always produces the same footer.
        const double uptime = std::chrono::duration<double>(state.now - state.bootDate).count();
        footer = sinceStartup(*state.swapReport, uptime);
    }
    // The body is left alone unless its kind, holders, icons or footer differ. The footer is
    // compared as rounded text, so the steadily growing uptime causes a rebuild only when the
    // printed daily figure changes.
    if (shownContent_ == kind && list == shownHolderList_ && icons == shownIcons_ &&
        footer == shownFooterText_)
        return;
    shownContent_ = kind;
    shownHolderList_ = list;
    shownIcons_ = icons;
    shownFooterText_ = footer;
    // Emptied here and filled only in the holders case, so `shownHolderRows` returns nothing while
    // the failure or waiting line is up.
    holderTexts_.clear();
    // Deleting the body takes all its rows with it, as every widget in it is created with the body
    // as parent. The column drops the deleted widget by itself, and the new body is added at the
    // end, under the explanation.
    delete body_;
    body_ = new QWidget(this);
    auto* stack = new QVBoxLayout(body_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    switch (kind) {
    case Content::holders: {
        auto* rows = new QVBoxLayout;
        rows->setSpacing(6);
        for (const auto& h : list) {
            auto* line = new QHBoxLayout;
            line->setSpacing(11);
            line->addWidget(new EntryIcon(holderIcon(h.holder, state.apps), body_), 0, Qt::AlignVCenter);
            const QString name = QString::fromStdString(h.holder.name);
            auto* label = new ElidedLabel(name, &ThemeColors::ink, UiFont::font(12), Qt::ElideRight, body_);
            // A fixed width for names here and for amounts below makes the bars start and end at
            // the same place in each row, so their lengths can be compared.
            label->setFixedWidth(180);
            line->addWidget(label, 0, Qt::AlignVCenter);
            line->addWidget(new SizeBar(h.fraction, &ThemeColors::warning, body_), 1, Qt::AlignVCenter);
            const QString amount = QString::fromStdString(MemoryRelief::memoryText(h.holder.compressed));
            auto* size = new ThemedLabel(amount, &ThemeColors::ink, UiFont::font(12, QFont::Medium), body_);
            size->setFixedWidth(70);
            size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->addWidget(size, 0, Qt::AlignVCenter);
            rows->addLayout(line);
            holderTexts_.emplace_back(name, amount);
        }
        stack->addLayout(rows);
        stack->addWidget(
            new WrappedText(QString::fromStdString(footer), &ThemeColors::inkFaint, UiFont::font(11), body_));
        break;
    }
    case Content::failed:
        stack->addWidget(new ThemedLabel(failedText, &ThemeColors::inkFaint, UiFont::font(12), body_));
        break;
    case Content::reading: {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(new Spinner(14, &ThemeColors::inkDull, body_), 0, Qt::AlignVCenter);
        line->addWidget(new ThemedLabel(readingText, &ThemeColors::inkFaint, UiFont::font(12), body_), 1);
        stack->addLayout(line);
        break;
    }
    }
    column_->addWidget(body_);
}

std::vector<std::pair<QString, QString>> SwapSection::shownHolderRows() const {
    return holderTexts_;
}

// Empty unless the holders are on show, because `setState` writes a footer for that case alone.
QString SwapSection::shownFooter() const {
    return QString::fromStdString(shownFooterText_);
}

} // namespace ostrilan::ui
