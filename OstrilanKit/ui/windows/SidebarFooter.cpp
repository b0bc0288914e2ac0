/*
 * Draws the card at the foot of the sidebar and keeps it in step with the model. The constructor
 * builds the fixed entries and calls `refresh()` once; from then on signals from the model, the
 * memory monitor and the ledger ask for another pass through `refresh_`. A pass takes the disk
 * first, then memory, then the recovered figures, and the memory block's place in the layout
 * depends on the disk block. Static helpers turn readings into fractions, words and theme colours,
 * while the small widgets paint what they are given.
 */
#include "ui/windows/SidebarFooter.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "cleanup/LedgerDigest.h"
#include "foundation/Checked.h"
#include "foundation/Fmt.h"
#include "readings/PressureWord.h"
#include "ui/components/Bars.h"
#include "ui/components/Buttons.h"
#include "ui/components/IconTile.h"
#include "ui/components/Painting.h"
#include "ui/components/StdText.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/SettingsLink.h"
#include "ui/windows/UpdateFooterRow.h"

namespace ostrilan::ui {

namespace {

// Plain text is forced so that a volume name with angle brackets shows as written and isn't read
// as rich text. The label has no parent yet; the layout that takes it in gives it one.
ThemedLabel* label(const std::string& text, Tint colour, const QFont& font) {
    auto* l = new ThemedLabel(q(text), colour, font);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The disk ring of the rail: a `line` circle and the used arc from the top, clockwise.
class DiskRing : public ThemedWidget {
  public:
    explicit DiskRing(double fraction) : fraction_(fraction) { setFixedSize(24, 24); }
    void setFraction(double fraction) {
        fraction_ = fraction;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by 1.5, half the pen's width of 3, so the outer edge of the stroke meets the
        // 24-point frame and isn't clipped.
        const QRectF circle(1.5, 1.5, 21, 21);
        QPen pen(ThemeRuntime::resolve(ThemeRuntime::colors().line), 3, Qt::SolidLine, Qt::FlatCap);
        painter.setPen(pen);
        painter.drawEllipse(circle);
        if (fraction_ > 0) {
            pen.setColor(ThemeRuntime::resolve(ThemeRuntime::colors().*SidebarFooter::diskColour(fraction_)));
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. So
            // 90 * 16 is the top, and the minus sign turns the arc clockwise: a fraction of 0.25
            // spans -1440 and ends at three o'clock.
            painter.drawArc(circle, 90 * 16, -int(std::round(fraction_ * 360 * 16)));
        }
        Symbols::paint(painter, QRectF(rect()), "internaldrive",
                       ThemeRuntime::resolve(ThemeRuntime::colors().inkDull), 8.5);
    }

  private:
    double fraction_;
};

// The "Recovered" entry: opens History.
class RecoveredButton : public PointerButton {
  public:
    explicit RecoveredButton(AppModel& model) : model_(model) {
        setToolTip("Open History");
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (model_.section() != AppSection::history) model_.setSection(AppSection::history);
        });
    }
    // The second line changes `sizeHint()` from 16 to 30 points, so the layout has to be told as
    // well as the painter. The text is painted by hand, and the accessible name and description
    // carry the same words to screen readers.
    void setLines(SidebarFooter::Recovered lines) {
        lines_ = std::move(lines);
        setAccessibleName(q(lines_.total));
        setAccessibleDescription(lines_.inTrash ? q(*lines_.inTrash) : QString());
        updateGeometry();
        update();
    }
    QSize sizeHint() const override { return QSize(150, lines_.inTrash ? 30 : 16); }
    double focusRadius() const override { return Painting::cornerRadius(5, 2); }

  protected:
    void paintContent(QPainter& painter) override {
        const auto& colors = ThemeRuntime::colors();
        Symbols::paint(painter, QRectF(0, 2, 12, 12), "sparkles", ThemeRuntime::resolve(colors.success), 10);
        painter.setFont(UiFont::font(11));
        painter.setPen(ThemeRuntime::resolve(colors.inkDull));
        painter.drawText(QRectF(16, 0, width() - 16, 16), Qt::AlignLeft | Qt::AlignVCenter, q(lines_.total));
        if (lines_.inTrash) {
            painter.setFont(UiFont::font(10));
            painter.setPen(ThemeRuntime::resolve(colors.warning));
            painter.drawText(QRectF(16, 16, width() - 16, 14), Qt::AlignLeft | Qt::AlignVCenter,
                             q(*lines_.inTrash));
        }
    }

  private:
    AppModel& model_;
    SidebarFooter::Recovered lines_;
};

// The rail's way to Settings: the gear alone, with the tooltip "Settings".
class SettingsGear : public PointerButton {
  public:
    SettingsGear() {
        setToolTip(SettingsLink::title);
        setFixedSize(32, 28);
    }

  protected:
    void paintContent(QPainter& painter) override {
        Symbols::paint(painter, QRectF(rect()), SettingsLink::symbol,
                       ThemeRuntime::resolve(ThemeRuntime::colors().inkDull), 13);
    }
};

} // namespace

double SidebarFooter::usedFraction(const VolumeInfo& volume) {
    if (volume.containerTotal < 1) return 0;
    return volume.diskFigures().usedFraction(); // df's Use%: reserved blocks are not used
}

// Returns a pointer to a member of the theme's colours, not a colour, so the caller can resolve it
// against the theme in force when it paints. Exactly 0.9 still gives `secondary`.
Color ThemeColors::*SidebarFooter::diskColour(double usedFraction) {
    return usedFraction > 0.9 ? &ThemeColors::danger : &ThemeColors::secondary;
}

Color ThemeColors::*SidebarFooter::pressureColour(MemoryPressure pressure) {
    switch (pressure) {
    case MemoryPressure::warning:
        return &ThemeColors::warning;
    case MemoryPressure::critical:
        return &ThemeColors::danger;
    case MemoryPressure::normal:
        break;
    }
    return &ThemeColors::success;
}

std::string SidebarFooter::pressureWord(MemoryPressure pressure) {
    return lowerPressureWord(pressure);
}

std::string SidebarFooter::freeText(const VolumeInfo& volume) {
    return Fmt::bytesShort(volume.containerFree) + " free";
}

std::string SidebarFooter::ringTooltip(const VolumeInfo& volume) {
    return VolumeInfo::startupVolumeName() + ": " + freeText(volume);
}

std::string SidebarFooter::memoryTooltip(const MemorySnapshot& snapshot) {
    return "Memory " + pressureWord(snapshot.pressure) + " \u00B7 swap " +
           Fmt::memoryShort(snapshot.swapUsed);
}

std::vector<double> SidebarFooter::memoryFractions(const std::vector<MemorySnapshot>& history,
                                                   const MemorySnapshot& current) {
    // All samples are measured against the current physical size, with 1 in its place when it is
    // below 1, so the division can't be by zero.
    const double physical = current.physical < 1 ? 1.0 : double(current.physical);
    // The comparison comes before the subtraction because `size_t` is unsigned and 30 - 40 would
    // wrap to a huge index. With 50 samples the loop starts at 10, with 30 at 0.
    const size_t start = history.size() > 40 ? history.size() - 40 : 0;
    std::vector<double> values;
    for (size_t i = start; i < history.size(); ++i) {
        const auto& s = history[i];
        values.push_back(double(s.appMemory + s.wired + s.compressed) / physical);
    }
    return values;
}

std::optional<SidebarFooter::Recovered> SidebarFooter::recovered(const LedgerTotals& totals) {
    // A plain `+` on two huge totals could overflow the signed type, and a negative result would
    // read as nothing recovered on the next line.
    const int64_t recovered = Checked::saturatedSum(totals.freed, totals.inTrash);
    if (recovered < 1) return std::nullopt;
    Recovered lines{"Recovered " + Fmt::bytesShort(recovered), std::nullopt};
    // The Trash is already part of the total above and gets its own line as well: 2 GB freed and 3
    // GB in the Trash give a total of 5 GB and a second line for the 3.
    if (totals.inTrash >= 1) lines.inTrash = Fmt::bytesShort(totals.inTrash) + " still in the Trash";
    return lines;
}

// Sets up what exists from the start: the update row, the Settings button and, in the full form,
// the recovered button. The refresh methods insert the disk and memory entries above them when
// readings arrive, so the fixed entries are simply appended here in their order.
SidebarFooter::SidebarFooter(AppModel& model, bool compact, QWidget* parent)
    : ThemedWidget(parent), model_(model), compact_(compact), layout_(new QVBoxLayout(this)),
      update_(new UpdateFooterRow(model, compact)) {
    const Qt::Alignment along = compact_ ? Qt::AlignHCenter : Qt::Alignment();
    if (compact_) {
        setFixedWidth(44);
        layout_->setContentsMargins(0, 12, 0, 12);
        settings_ = new SettingsGear;
    } else {
        layout_->setContentsMargins(10, 10, 10, 10);
        auto* link = new HButton(SettingsLink::title, HButton::Kind::ghost, true);
        link->setSymbol(SettingsLink::symbol);
        settings_ = link;
        recovered_ = new RecoveredButton(model_);
        recovered_->hide();
        layout_->addWidget(recovered_);
    }
    layout_->setSpacing(10);
    layout_->addWidget(update_, 0, along);
    layout_->addWidget(settings_, 0, compact_ ? Qt::AlignHCenter : Qt::AlignLeft);
    connect(settings_, &QAbstractButton::clicked, this, [this] { SettingsLink::open(model_, this); });
    // Called directly so that readings the model already has are shown at once, with no wait for a
    // signal.
    refresh();
    connect(&model_, &AppModel::volumeChanged, this, [this] { refresh_.request(); });
    connect(&model_.memory(), &MemoryMonitor::changed, this, [this] { refresh_.request(); });
    connect(&model_.ledger(), &TrashLedger::changed, this, [this] { refresh_.request(); });
    connect(&model_.ledger(), &TrashLedger::digested, this, [this] { refresh_.request(); });
}

void SidebarFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = Painting::cornerRadius(10, 3);
    Painting::surface(painter, QRectF(rect()), radius, ThemeRuntime::resolve(ThemeRuntime::colors().card),
                      ThemeRuntime::resolve(ThemeRuntime::colors().line));
}

void SidebarFooter::refresh() {
    refreshDisk();
    refreshMemory();
    if (recovered_) {
        // The ledger's digest, made off the main thread for a long history: until it is in, the
        // figures stay as they were.
        if (auto digest = model_.ledger().digest()) {
            const auto lines = recovered(digest->check.totals);
            // The cast holds because the constructor stores nothing but a `RecoveredButton` in
            // `recovered_`, and leaves it null in the rail.
            if (lines) static_cast<RecoveredButton*>(recovered_)->setLines(*lines);
            recovered_->setVisible(lines.has_value());
        }
    }
    updateGeometry();
}

// Creates the entry on the first reading and afterwards changes the same widgets. When the volume
// goes away the entry is hidden but not deleted, so it keeps its place in the layout and comes
// back with the next reading.
void SidebarFooter::refreshDisk() {
    const auto& volume = model_.volume();
    if (!volume) {
        if (disk_) disk_->hide();
        return;
    }
    const double used = usedFraction(*volume);
    if (compact_) {
        if (!disk_) {
            disk_ = new DiskRing(used);
            layout_->insertWidget(0, disk_, 0, Qt::AlignHCenter);
        }
        static_cast<DiskRing*>(disk_)->setFraction(used);
        disk_->setToolTip(q(ringTooltip(*volume)));
        disk_->show();
        return;
    }
    if (!disk_) {
        disk_ = new QWidget;
        auto* block = new QVBoxLayout(disk_);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(5);
        auto* line = new QHBoxLayout;
        line->setSpacing(5);
        line->addWidget(new SymbolView("internaldrive", &ThemeColors::inkDull, 10.5));
        line->addWidget(label(VolumeInfo::startupVolumeName(), &ThemeColors::inkDull,
                              UiFont::font(11.5, QFont::DemiBold)));
        line->addStretch(1);
        free_ = label({}, &ThemeColors::inkDull, UiFont::font(10.5));
        line->addWidget(free_);
        block->addLayout(line);
        meter_ = new MeterBar(used, diskColour(used), 6);
        block->addWidget(meter_);
        // Lives inside the disk block, so hiding that block hides the flash too.
        block->addWidget(new GainFlash(model_));
        layout_->insertWidget(0, disk_);
    }
    free_->setText(q(freeText(*volume)));
    meter_->setFraction(used);
    meter_->setTint(diskColour(used));
    disk_->show();
}

void SidebarFooter::refreshMemory() {
    auto& memory = model_.memory();
    if (!memory.hasSample()) {
        if (memory_) memory_->hide();
        return;
    }
    const auto& snapshot = memory.snapshot();
    // A hidden disk entry still occupies its slot, so its existence counts, not its visibility. If
    // memory comes first it goes in at 0, and the disk entry, which is inserted at 0 later, pushes
    // it down to 1.
    const int at = disk_ ? 1 : 0;
    if (compact_) {
        if (!memory_) {
            // In the rail the dot is the whole memory entry, so both pointers name one widget and
            // hiding `memory_` hides the dot.
            memory_ = dot_ = new PulseDot(pressureColour(snapshot.pressure));
            layout_->insertWidget(at, memory_, 0, Qt::AlignHCenter);
        }
        dot_->setColour(pressureColour(snapshot.pressure));
        dot_->setToolTip(q(memoryTooltip(snapshot)));
        memory_->show();
        return;
    }
    if (!memory_) {
        memory_ = new QWidget;
        auto* block = new QVBoxLayout(memory_);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(5);
        auto* line = new QHBoxLayout;
        line->setSpacing(5);
        dot_ = new PulseDot(pressureColour(snapshot.pressure));
        line->addWidget(dot_);
        pressure_ = label({}, &ThemeColors::inkDull, UiFont::font(11));
        line->addWidget(pressure_);
        line->addStretch(1);
        swap_ = label({}, &ThemeColors::inkFaint, UiFont::font(10.5));
        line->addWidget(swap_);
        block->addLayout(line);
        chart_ = new Sparkline({}, 1.0, pressureColour(snapshot.pressure));
        chart_->setFixedHeight(16);
        chart_->setObjectName("memoryChart");
        // Takes its room but stays invisible until it has a line to draw.
        auto policy = chart_->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        chart_->setSizePolicy(policy);
        block->addWidget(chart_);
        layout_->insertWidget(at, memory_);
    }
    dot_->setColour(pressureColour(snapshot.pressure));
    pressure_->setText(q("Memory " + pressureWord(snapshot.pressure)));
    swap_->setText(q("Swap " + Fmt::memoryShort(snapshot.swapUsed)));
    chart_->setValues(memoryFractions(memory.history(), snapshot));
    chart_->setTint(pressureColour(snapshot.pressure));
    // A line needs two points, so the chart appears with the second sample.
    chart_->setVisible(memory.history().size() >= 2);
    memory_->show();
}

// The timer ends the flash: it clears `visible_` before hiding, so `visibleFlash()` and
// `paintEvent()` agree with what is on screen. The closing `restart()` picks up a gain the model
// noted before this widget existed.
GainFlash::GainFlash(AppModel& model, QWidget* parent)
    : ThemedWidget(parent), model_(model), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(showMilliseconds);
    connect(timer_, &QTimer::timeout, this, [this] {
        visible_ = false;
        updateGeometry();
        hide();
    });
    connect(&model_, &AppModel::recentGainDateChanged, this, &GainFlash::restart);
    restart();
}

std::string GainFlash::text(int64_t gain) {
    return "+" + Fmt::bytes(gain) + " freed";
}

// Stopping the timer first gives a new gain its full time: with gains at 0 s and 4 s the text goes
// at 10 s, not at 6 s. Without a recorded date the flash is hidden, its accessible name is cleared
// and the timer stays stopped.
void GainFlash::restart() {
    timer_->stop();
    visible_ = model_.recentGainDate().has_value();
    setVisible(visible_);
    setAccessibleName(visible_ ? q(text(model_.recentGain())) : QString());
    if (visible_) timer_->start();
    updateGeometry();
    update();
}

QSize GainFlash::sizeHint() const {
    return QSize(150, 14);
}

void GainFlash::paintEvent(QPaintEvent*) {
    if (!visible_) return;
    QPainter painter(this);
    const QColor colour = ThemeRuntime::resolve(ThemeRuntime::colors().success);
    Symbols::paint(painter, QRectF(0, 1, 12, 12), "arrow.up.circle.fill", colour, 10);
    painter.setFont(UiFont::font(10.5, QFont::DemiBold));
    painter.setPen(colour);
    painter.drawText(QRectF(15, 0, width() - 15, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     q(text(model_.recentGain())));
}

PulseDot::PulseDot(Tint colour, QWidget* parent) : ThemedWidget(parent), colour_(colour) {
    setFixedSize(12, 12);
}

void PulseDot::setColour(Tint colour) {
    colour_ = colour;
    update();
}

void PulseDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the dot in its frame, since (12 - 7) / 2 is 2.5. The glow is painted first so that
    // it lies under the dot.
    const QRectF dot(2.5, 2.5, 7, 7);
    Painting::shadow(painter, dot, 3.5, colour_.resolve(0.8), 3, 0, 0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_.resolve());
    painter.drawEllipse(dot);
}

} // namespace ostrilan::ui
