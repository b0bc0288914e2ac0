/*
 * Shows a relief run as a column of lines, with a banner above them once the run has finished.
 * `setRun` is meant to be called again and again with the same run as it moves on: it compares
 * what it is given with what it showed last, and rebuilds the banner and the lines separately,
 * each only when its own content differs. The wording and colours come from the static `banner`
 * and `status`, which touch no widgets. Presses go out through the `Actions` callbacks, and the
 * list changes only with the next `setRun`.
 */
#include "ui/screens/memory/RunList.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "readings/PressureWord.h"
#include "ui/components/Buttons.h"
#include "ui/components/EmptyState.h"
#include "ui/components/IconTile.h"
#include "ui/components/Spinner.h"
#include "ui/screens/memory/EntryIcon.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

using Kind = MemoryRelief::Run::Status::Kind;

std::string mem(int64_t bytes) {
    return MemoryRelief::memoryText(bytes);
}

} // namespace

// Compares the snapshot taken when the run began with the current one. Every figure is turned into
// text here, so two banners are equal whenever they read the same, even if the bytes behind them
// differ slightly.
std::optional<RunList::Banner> RunList::banner(const MemoryRelief::Run& run, const MemorySnapshot& now) {
    if (!run.finished) return std::nullopt;
    Banner b;
    const int64_t freed = run.freed();
    // The title depends on what the run itself counts as freed, not on the two snapshots. Zero or
    // a negative sum falls to "Nothing was freed".
    if (freed >= 1) {
        b.symbol = "checkmark.circle.fill";
        b.tint = &ThemeColors::success;
        b.title = "Gave back about " + mem(freed);
    } else {
        b.symbol = "exclamationmark.circle";
        b.tint = &ThemeColors::warning;
        b.title = "Nothing was freed";
    }
    const MemorySnapshot& before = run.before;
    b.message = "Memory pressure " + pressureWord(before.pressure) + " \u2192 " + pressureWord(now.pressure) +
                " \u00b7 Free now " + mem(before.freeNow()) + " \u2192 " + mem(now.freeNow()) +
                " \u00b7 Swap " + mem(before.swapUsed) + " \u2192 " + mem(now.swapUsed);
    return b;
}

// Chooses the mark, words and colour of a line. Done, skipped and failed steps show the text that
// came with their status; the other kinds have fixed words here and ignore it. Working has no
// symbol, which `setRun` takes as the cue for a spinner.
RunList::Status RunList::status(const MemoryRelief::Run::Status& status) {
    switch (status.kind) {
    case Kind::done:
        return {"checkmark.circle.fill", 13, status.text, &ThemeColors::success, false};
    case Kind::skipped:
        return {"minus.circle", 13, status.text, &ThemeColors::inkFaint, false};
    case Kind::failed:
        return {"exclamationmark.circle.fill", 13, status.text, &ThemeColors::warning, false};
    case Kind::waiting:
        return {"circle", 12, "Waiting", &ThemeColors::inkFaint, false};
    case Kind::working:
        return {std::nullopt, 13, "Working\u2026", &ThemeColors::inkFaint, false};
    // Leaves the switch for the return below, the one result whose last field is true and so puts
    // a "Force stop" button on the line.
    case Kind::needsForce:
        break;
    }
    return {"exclamationmark.circle.fill", 13, "Didn't stop when asked. Force it only if you're sure.",
            &ThemeColors::warning, true};
}

RunList::RunList(Actions actions, QWidget* parent) : ThemedWidget(parent), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
}

void RunList::setRun(const MemoryRelief::Run& run, const MemorySnapshot& now) {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The banner's right-hand figures follow the monitor's readings while it stands.
    const auto wanted = banner(run, now);
    // This must run before `shown_` is replaced, since it compares the new run's id with the old
    // one. A different run gets a new banner even if its words match, while an unfinished run has
    // no wanted banner, so the one left from an earlier run is removed.
    if (wanted != shownBanner_ || !shown_ || shown_->id != run.id) {
        delete banner_;
        banner_ = nullptr;
        if (wanted) {
            auto* done = new HButton("Done", HButton::Kind::secondary, true);
            connect(done, &QAbstractButton::clicked, this, [this] {
                if (actions_.done) actions_.done();
            });
            // The `ui::` is needed: inside this class plain `Banner` means the struct of texts,
            // not the widget.
            banner_ = new ui::Banner(wanted->symbol, wanted->tint, QString::fromStdString(wanted->title),
                                     QString::fromStdString(wanted->message), done, this);
            // Index 0 keeps the banner above the lines, whichever of the two was built first.
            column->insertWidget(0, banner_);
        }
        shownBanner_ = wanted;
    }
    // Same run and same items: the line widgets stay, so a button under the pointer is not
    // replaced when only the memory readings have moved. The run is still stored for the next
    // comparison.
    if (shown_ && shown_->id == run.id && shown_->items == run.items) {
        shown_ = run;
        return;
    }
    shown_ = run;
    if (lines_) {
        // The old lines are hidden at once so the layout gives them no room beside the new ones.
        // `deleteLater` keeps them alive until control is back in the event loop, so a "Force
        // stop" button whose click led here is not destroyed during its own signal.
        lines_->hide();
        lines_->deleteLater();
    }
    lines_ = new QWidget(this);
    auto* stack = new QVBoxLayout(lines_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    texts_.clear();
    for (const auto& item : run.items) {
        const Status s = status(item.status);
        auto* line = new QWidget(lines_);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(6, 5, 6, 5);
        row->setSpacing(10);
        QWidget* mark;
        if (s.symbol) {
            mark = new SymbolView(*s.symbol, s.tint, s.symbolSize, line);
        } else {
            mark = new Spinner(13, &ThemeColors::inkFaint, line);
        }
        auto* markColumn = new QWidget(line);
        // The marks are 12 or 13 points in size; a fixed column of 16 centres them and keeps the
        // icons after them in one line down the list.
        markColumn->setFixedWidth(16);
        auto* markLayout = new QHBoxLayout(markColumn);
        markLayout->setContentsMargins(0, 0, 0, 0);
        markLayout->addWidget(mark, 0, Qt::AlignCenter);
        row->addWidget(markColumn, 0, Qt::AlignVCenter);
        row->addWidget(new EntryIcon(EntryIcon::forStep(item.step.icon), line), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        const QString title = QString::fromStdString(item.step.title);
        const QString text = QString::fromStdString(s.text);
        texts->addWidget(
            new ThemedLabel(title, &ThemeColors::ink, UiFont::font(12.5, QFont::DemiBold), line));
        auto* statusText = new ThemedLabel(text, s.tint, UiFont::font(10.5), line);
        statusText->setWordWrap(true);
        // Leaves room for two lines of wrapped text: with a line spacing of 13 the limit is 28.
        statusText->setMaximumHeight(2 * statusText->fontMetrics().lineSpacing() + 2);
        texts->addWidget(statusText);
        row->addLayout(texts, 1);
        row->addSpacing(8);
        if (s.forceStop) {
            auto* force = new HButton("Force stop", HButton::Kind::danger, true, line);
            force->setAccessibleName("Force stop " + QString::fromStdString(item.step.subject));
            // The id is copied into the handler because `item` refers into the caller's run, which
            // may have changed or gone by the time of the click.
            connect(force, &QAbstractButton::clicked, this, [this, id = item.step.id] {
                if (actions_.forceStop) actions_.forceStop(id);
            });
            row->addWidget(force, 0, Qt::AlignVCenter);
        }
        auto* gain = new ThemedLabel(QString::fromStdString(mem(item.step.gain)), &ThemeColors::ink,
                                     UiFont::font(12.5, QFont::DemiBold), line);
        gain->setFixedWidth(70);
        gain->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(gain, 0, Qt::AlignVCenter);
        stack->addWidget(line);
        texts_.emplace_back(title, text);
    }
    column->addWidget(lines_);
}

std::vector<std::pair<QString, QString>> RunList::shownLines() const {
    return texts_;
}

} // namespace ostrilan::ui
