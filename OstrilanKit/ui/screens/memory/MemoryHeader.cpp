/*
 * Turns the diagnosis, snapshot and relief plan into a coloured dot and three texts. look()
 * gathers them into one value without touching a widget, and setState() applies that value when it
 * differs from the one shown. The dot keeps a reference to the header's look_, so look_ is changed
 * in place and the dot then repainted.
 */
#include "ui/screens/memory/MemoryHeader.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "foundation/Fmt.h"
#include "memory/MemoryRelief.h"
#include "readings/PressureWord.h"
#include "ui/components/WrappedText.h"
#include "ui/screens/memory/CapsSlot.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

using Level = MemoryDiagnosis::Level;

// The status dot, drawn in the header's colour.
class Dot : public QWidget {
  public:
    explicit Dot(const MemoryHeader::Look& look, QWidget* parent) : QWidget(parent), look_(look) {
        setFixedSize(7, 7);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The look names a theme colour by member pointer, and it is looked up at each paint, so
        // the dot follows the theme in force at that moment.
        p.setBrush(ThemeRuntime::resolve(ThemeRuntime::colors().*look_.dot));
        p.drawEllipse(rect());
    }

  private:
    // A reference to the header's own member, not a copy; the header must outlive the dot's
    // painting, which it does as the dot's parent.
    const MemoryHeader::Look& look_;
};

} // namespace

// The slowing level leaves the switch and shares the final return, which also answers for a value
// outside the listed levels.
std::string MemoryHeader::verdict(Level level) {
    switch (level) {
    case Level::fits:
        return "Everything fits in memory.";
    case Level::parked:
        return "Memory is fine. Some of it is parked on disk.";
    case Level::tight:
        return "Memory is tight, but not slowing things down yet.";
    case Level::swapping:
        return "Memory is tight, and some of it is moving to disk.";
    case Level::slowing:
        break;
    }
    return "Memory is slowing this computer down.";
}

std::string MemoryHeader::detail(const MemoryDiagnosis& diagnosis, const MemorySnapshot& snapshot,
                                 const ReliefPlan& plan) {
    // The comparison relies on the levels being declared from mild to severe, with swapping before
    // slowing. Raised pressure alone is enough, even at a mild level.
    const bool tight = snapshot.pressure != MemoryPressure::normal || diagnosis.level >= Level::swapping;
    // With a demand of 14 GiB and 12 GiB comfortable the excess is 2 GiB, above the 512 MiB
    // threshold, so the text names it. When everything fits the excess is zero or negative and the
    // diagnosis's own detail is used.
    const int64_t excess = plan.demand - plan.comfortable;
    if (tight && excess >= excessWorthSaying)
        return "Apps hold " + MemoryRelief::memoryText(plan.demand) + " on this " +
               MemoryRelief::memoryText(snapshot.physical) +
               " computer, so Linux squeezes and swaps the rest. Free about " + Fmt::memory(excess) +
               " and it all fits again.";
    return diagnosis.detail;
}

MemoryHeader::Look MemoryHeader::look(const MemoryState& state) {
    Look l;
    switch (state.diagnosis.level) {
    case Level::fits:
    // Parked memory shares the success colour, since its verdict also says that memory is fine.
    case Level::parked:
        l.dot = &ThemeColors::success;
        break;
    case Level::tight:
    case Level::swapping:
        l.dot = &ThemeColors::warning;
        break;
    case Level::slowing:
        l.dot = &ThemeColors::danger;
        break;
    }
    l.status = "Memory \u00b7 " + MemoryRelief::memoryText(state.snapshot.physical) + " \u00b7 pressure " +
               pressureWord(state.snapshot.pressure);
    l.verdict = verdict(state.diagnosis.level);
    l.detail = detail(state.diagnosis, state.snapshot, state.plan);
    return l;
}

MemoryHeader::MemoryHeader(QWidget* parent) : ThemedWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setSpacing(7);
    // The dot can take look_ here because members are initialised before the constructor body;
    // until the first state it shows the default success colour.
    dot_ = new Dot(look_, this);
    line->addWidget(dot_, 0, Qt::AlignVCenter);
    status_ = new CapsSlot({}, this);
    line->addWidget(status_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    column->addLayout(line);
    verdict_ = new WrappedText({}, &ThemeColors::ink, UiFont::font(28, QFont::Light), this);
    column->addWidget(verdict_);
    detail_ = new WrappedText({}, &ThemeColors::inkDull, UiFont::font(13), this);
    column->addWidget(detail_);
}

void MemoryHeader::setState(const MemoryState& state) {
    Look l = look(state);
    // The empty verdict marks a header that has had no state yet, so the first one is applied even
    // if it should equal the default look. Later equal looks cost no relayout.
    if (l == look_ && !verdict_->text().isEmpty()) return;
    look_ = std::move(l);
    status_->setText(QString::fromStdString(look_.status));
    verdict_->setText(QString::fromStdString(look_.verdict));
    detail_->setText(QString::fromStdString(look_.detail));
    // The dot is not told of the new look; it reads it through its reference when repainted.
    dot_->update();
}

} // namespace ostrilan::ui
