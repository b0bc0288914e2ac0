/*
 * Builds and paints the status console from the values that ConsoleTexts works out. A change
 * signal from the model queues one refresh; refresh has stateOf gather a State, and setState hands
 * its parts to the drawn blocks, which keep them as plain fields and read them when they paint.
 * FreeUpPanel and PayloadBay skip a state equal to their last one, and their buttons report
 * through callbacks that the constructor connects to the model. Separately, event, eventFilter and
 * paintEvent lead to updateViewer, which attaches the view to telemetry while it can be seen and
 * detaches it afterwards. Each attach needs its one detach, and the destructor makes up the last.
 */
#include "ui/screens/console/ConsoleView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWindow>

#include "app/AppModel.h"
#include "telemetry/TelemetryGlossary.h"
#include "ui/components/Painting.h"
#include "ui/components/StdText.h"
#include "ui/instruments/ArcGauge.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/TelemetryWindow.h"

namespace ostrilan::ui {

namespace {

QFont tracked(double size, QFont::Weight weight, double tracking) {
    return UiFont::tracked(size, weight, tracking);
}
// The y given is the text's baseline, not its top, so callers add the font's ascent to the top of
// their row.
void line(QPainter& p, const QFont& font, const QColor& colour, double x, double baseline, const QString& s) {
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QPointF(x, baseline), s);
}
void lineRight(QPainter& p, const QFont& font, const QColor& colour, double right, double baseline,
               const QString& s) {
    // Measured in the font it is drawn with; another font would shift the right edge.
    line(p, font, colour, right - QFontMetricsF(font).horizontalAdvance(s), baseline, s);
}
QString elided(const QFont& font, const QString& s, double width) {
    // A column too narrow for its text can come out negative, so the width is held at 0.
    return QFontMetricsF(font).elidedText(s, Qt::ElideRight, std::max(0.0, width));
}
// The console blocks' frame: tile at 0.55 behind, tileBorder at 0.7 inside.
void blockFrame(QPainter& p, const QRectF& rect) {
    const MissionColors& m = ThemeRuntime::mission();
    // The hint stays on when this returns, so what the caller draws next with the same painter is
    // smoothed too.
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Painting::roundedRect(rect, 3), missionColour(m.tile, 0.55));
    Painting::strokeInside(p, rect, 3, missionColour(m.tileBorder, 0.7), 1);
}
// A block's header: title on the left, status on the right in the block's colour.
void blockHeader(QPainter& p, const QRectF& row, const QString& title, const QString& status,
                 MissionTone colour) {
    const QFont titleFont = tracked(9, QFont::Bold, 1), statusFont = tracked(8.5, QFont::Bold, 0.8);
    // The status shares the title's baseline although its font is smaller, so both stand on one
    // line.
    const double base = row.top() + QFontMetricsF(titleFont).ascent();
    line(p, titleFont, missionColour(ThemeRuntime::mission().dull), row.left(), base, title);
    lineRight(p, statusFont, missionTone(colour), row.right(), base, status);
}
// Counted in the blocks' size hints as well as in their painting; the two have to move together.
constexpr double headerHeight = 13;

} // namespace

// StatusConsoleButton

StatusConsoleButton::StatusConsoleButton(const QString& text, Look look, QWidget* parent)
    : PointerButton(parent) {
    setLabel(text, look);
}

// Only a new text asks the layout for another size; a new look just repaints. That suffices
// because callers here vary a button's colours between calls, not its font size, tracking or
// padding.
void StatusConsoleButton::setLabel(const QString& text, Look look) {
    look_ = look;
    if (text != this->text()) {
        setText(text);
        updateGeometry();
    }
    update();
}

// Uses the font that paintContent draws with and rounds up, so the text isn't squeezed by a
// fraction of a pixel.
QSize StatusConsoleButton::sizeHint() const {
    const QFontMetricsF metrics(tracked(look_.fontSize, QFont::Bold, look_.tracking));
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()) + 2 * look_.padX)),
                 int(std::ceil(metrics.height() + 2 * look_.padY)));
}

void StatusConsoleButton::paintContent(QPainter& p) {
    const MissionColors& m = ThemeRuntime::mission();
    const QRectF box(rect());
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplied into the opacity the painter already has, so dimming applied before this call is
    // kept.
    p.setOpacity(p.opacity() * look_.opacity);
    // fillIsTop beats fill. Despite its name it fills the box with the ink colour, and textIsTop
    // writes in the top colour; together they make the inverted look of the main action.
    if (look_.fillIsTop)
        p.fillPath(Painting::roundedRect(box, 4), missionColour(m.ink));
    else if (look_.fill)
        p.fillPath(Painting::roundedRect(box, 4), missionTone(*look_.fill));
    if (look_.borderOpacity > 0)
        Painting::strokeInside(p, box, 4, missionTone(look_.border, look_.borderOpacity), 1);
    p.setFont(tracked(look_.fontSize, QFont::Bold, look_.tracking));
    p.setPen(look_.textIsTop ? missionColour(m.top) : missionTone(look_.text));
    p.drawText(box, Qt::AlignCenter, text());
}

// FreeUpPanel

class FreeUpPanel::Header : public ThemedWidget {
  public:
    using ThemedWidget::ThemedWidget;
    // Plain fields: whoever writes them must call update() afterwards, as apply() does.
    QString title, status;
    MissionTone colour = MissionTone::cyan;
    QSize sizeHint() const override { return QSize(320, int(headerHeight)); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        blockHeader(p, QRectF(rect()), title, status, colour);
    }
};

class FreeUpPanel::Rows : public ThemedWidget {
  public:
    using ThemedWidget::ThemedWidget;
    std::vector<ConsoleTexts::StepRow> rows;
    static constexpr double rowHeight = 30, spacing = 7;
    QSize sizeHint() const override {
        // Empty is handled apart because size() - 1 is unsigned and would wrap to a huge number.
        // Three rows need 3 * 30 + 2 * 7 = 104.
        return QSize(320, rows.empty() ? 0 : int(rows.size() * rowHeight + (rows.size() - 1) * spacing));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MissionColors& m = ThemeRuntime::mission();
        const QFont title = UiFont::font(11.5, QFont::DemiBold), detail = UiFont::font(9.5),
                    gain = UiFont::monospaced(11, QFont::DemiBold);
        double y = 0;
        for (const auto& row : rows) {
            // Centred in the row: (30 - 16) / 2 puts the 16 square 7 below its top.
            const QRectF icon(0, y + (rowHeight - 16) / 2, 16, 16);
            if (row.working) {
                p.setPen(QPen(missionTone(MissionTone::dull), 1.6, Qt::SolidLine, Qt::RoundCap));
                // Qt counts angles in sixteenths of a degree. The arc starts at twelve o'clock and
                // runs 270 degrees clockwise, leaving a quarter open.
                p.drawArc(icon.adjusted(2, 2, -2, -2), 90 * 16, -270 * 16);
            } else {
                // A row with a bundle gets the general "app" symbol in a dull tone, and a name the
                // symbol set lacks falls back to "circle", so no row is left without an icon.
                const std::string name = row.appBundle ? "app" : row.icon;
                Symbols::paint(p, icon, Symbols::has(name) ? name : "circle",
                               row.appBundle ? missionColour(m.dull) : missionTone(row.iconTone), 10.5);
            }
            // Keeps 58 for the gain and a gap of 6 on the right. In a row 320 wide the texts run
            // from 24 to 256, so both are elided to 232.
            const double x = 24, right = width() - 58 - 6;
            const QFontMetricsF tm(title), dm(detail);
            line(p, title, missionColour(m.ink), x, y + tm.ascent() + 1,
                 elided(title, q(row.title), right - x));
            line(p, detail, missionColour(m.faint), x, y + tm.height() + 1 + dm.ascent(),
                 elided(detail, q(row.line), right - x));
            // The baseline lies half an ascent below the row's middle, less 1, which centres the
            // figure between the two lines of text.
            lineRight(p, gain, missionColour(m.ink), width(),
                      y + rowHeight / 2 + QFontMetricsF(gain).ascent() / 2 - 1, q(row.gain));
            y += rowHeight + spacing;
        }
    }
};

class FreeUpPanel::Note : public ThemedWidget {
  public:
    using ThemedWidget::ThemedWidget;
    QString text;
    MissionTone colour = MissionTone::faint;
    double size = 11;
    // The text wraps, so the height depends on the width; this makes the layout ask
    // heightForWidth.
    bool hasHeightForWidth() const override { return true; }
    // The 1000 is only room to measure in. Font size and wrap flag must match paintEvent, or the
    // last line could be cut off.
    int heightForWidth(int w) const override {
        return int(std::ceil(QFontMetricsF(UiFont::font(size))
                                 .boundingRect(QRectF(0, 0, w, 1000), Qt::TextWordWrap, text)
                                 .height()));
    }
    QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(UiFont::font(size));
        p.setPen(missionTone(colour));
        p.drawText(QRectF(rect()), Qt::TextWordWrap, text);
    }
};

// The order in which the widgets enter the layout is the order on screen. The buttons share one
// child widget so that apply() can hide the whole line at once.
FreeUpPanel::FreeUpPanel(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(7);
    header_ = new Header(this);
    note_ = new Note(this);
    rows_ = new Rows(this);
    more_ = new Note(this);
    more_->size = 9.5;
    buttons_ = new QWidget(this);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(8);
    free_ = new StatusConsoleButton(QString(), {}, buttons_);
    link_ = new StatusConsoleButton(
        QString(), {.text = MissionTone::cyan, .borderOpacity = 0, .padX = 0, .padY = 2}, buttons_);
    row->addWidget(free_);
    row->addStretch(1);
    row->addWidget(link_);
    for (QWidget* w : {static_cast<QWidget*>(header_), static_cast<QWidget*>(note_),
                       static_cast<QWidget*>(rows_), static_cast<QWidget*>(more_), buttons_})
        layout->addWidget(w);
    // The timer is the panel's child-by-value: it stops when the panel goes away.
    disarm_.setSingleShot(true);
    // 4 s becomes 4000 ms. When it runs out the first click is forgotten. The handler calls
    // apply() itself, because setState would return early on an unchanged state.
    disarm_.setInterval(int(ConsoleTexts::armedFor * 1000));
    connect(&disarm_, &QTimer::timeout, this, [this] {
        armed_ = false;
        apply();
    });
    connect(free_, &QAbstractButton::clicked, this, &FreeUpPanel::clicked);
    connect(link_, &QAbstractButton::clicked, this, [this] {
        if (onOpenMemory) onOpenMemory();
    });
    // Needed because state_ starts out as the default: a first setState with an empty state counts
    // as no change and would not hide the panel.
    setVisible(false);
}

// Freeing takes two clicks. The first arms the button and starts the timer; a second before it
// runs out hands the chosen steps to onFree, a later one only arms again.
void FreeUpPanel::clicked() {
    if (!armed_) {
        armed_ = true;
        disarm_.start();
        apply();
        return;
    }
    disarm_.stop();
    armed_ = false;
    // Copied before the callback runs, since a setState during onFree would replace state_.chosen.
    // The button is also back to its first wording by then.
    const std::vector<ReliefStep> steps = state_.chosen;
    apply();
    if (onFree) onFree(steps);
}

// Leaves armed_ alone: a refresh between the two clicks keeps the button armed, and the label and
// the steps follow the new state.
void FreeUpPanel::setState(const ConsoleTexts::FreeUp& state) {
    if (state == state_) return;
    state_ = state;
    apply();
}

// Writes state_ and armed_ into the child widgets. It runs for a new state, for a click and for
// the timer, and can be repeated without effect on either value.
void FreeUpPanel::apply() {
    const auto& s = state_;
    setVisible(s.kind != ConsoleTexts::FreeUp::Kind::none);
    header_->title = q(s.title);
    header_->status = q(s.status);
    header_->colour = s.tone;
    header_->update();
    note_->text = q(s.note);
    note_->setVisible(!s.note.empty());
    // A new text may wrap to another number of lines, so the layout has to ask for the height
    // again.
    note_->updateGeometry();
    rows_->rows = s.rows;
    rows_->setVisible(!s.rows.empty());
    rows_->updateGeometry();
    rows_->update();
    more_->text = q(s.more);
    more_->setVisible(!s.more.empty());
    free_->setVisible(s.showsFree);
    const int64_t gain = s.gain;
    // Built from armed_ instead of s.freeLabel, because a click or the timer flips armed_ without
    // a new state arriving.
    free_->setLabel(q((armed_ ? "CLICK AGAIN TO FREE " : "FREE ") + ConsoleTexts::memoryText(gain)),
                    {.text = MissionTone::ink,
                     .fill = armed_ ? std::optional(MissionTone::orange) : std::nullopt,
                     .border = MissionTone::orange,
                     .borderOpacity = 0.8,
                     .textIsTop = armed_});
    free_->setToolTip(q(s.freeHelp));
    link_->setLabel(q(s.link), {.text = MissionTone::cyan, .borderOpacity = 0, .padX = 0, .padY = 2});
    link_->setVisible(!s.link.empty());
    // With neither button on show the line goes too; left in place it would still take up its
    // margin and the layout's spacing.
    buttons_->setVisible(s.showsFree || !s.link.empty());
}

void FreeUpPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    blockFrame(p, QRectF(rect()));
}

// PayloadBay

class PayloadBay::Lines : public ThemedWidget {
  public:
    using ThemedWidget::ThemedWidget;
    QString guard, empty;
    MissionTone guardTone = MissionTone::red;
    // 13 for the header alone, or 13 + 7 + 15 = 35 with the line for an empty bay. setState calls
    // updateGeometry because of this difference.
    QSize sizeHint() const override { return QSize(320, int(headerHeight + (empty.isEmpty() ? 0 : 7 + 15))); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        blockHeader(p, QRectF(0, 0, width(), headerHeight), "AI PAYLOAD", guard, guardTone);
        if (!empty.isEmpty())
            line(p, UiFont::font(11), missionTone(MissionTone::faint), 0,
                 headerHeight + 7 + QFontMetricsF(UiFont::font(11)).ascent(), empty);
    }
};

namespace {
class ModelText : public ThemedWidget {
  public:
    using ThemedWidget::ThemedWidget;
    QString name, detail;
    MissionTone detailTone = MissionTone::faint;
    // Tall enough for the name and one line of detail in their fonts, so the detail is never cut.
    QSize sizeHint() const override {
        const double h = QFontMetricsF(UiFont::font(11.5, QFont::DemiBold)).height() + 1 +
                         QFontMetricsF(UiFont::font(9.5)).height() + 1;
        return QSize(240, std::max(30, int(std::ceil(h))));
    }
    // Lets the row shrink to 120 wide, where paintEvent elides the name, but never below the
    // height that both lines need.
    QSize minimumSizeHint() const override { return QSize(120, sizeHint().height()); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MissionColors& m = ThemeRuntime::mission();
        Symbols::paint(p, QRectF(0, 7, 16, 16), "cpu", missionColour(m.pink), 11);
        const QFont title = UiFont::font(11.5, QFont::DemiBold), small = UiFont::font(9.5);
        const QFontMetricsF tm(title);
        line(p, title, missionColour(m.ink), 24, tm.ascent() + 1, elided(title, name, width() - 24));
        p.setFont(small);
        p.setPen(missionTone(detailTone));
        p.drawText(QRectF(24, tm.height() + 1, width() - 24, height()), Qt::TextWordWrap, detail);
    }
};
} // namespace

// Only the header line is permanent; setState adds the model rows below it.
PayloadBay::PayloadBay(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(10, 10, 10, 10);
    layout_->setSpacing(7);
    lines_ = new Lines(this);
    layout_->addWidget(lines_);
}

// Brings the rows in line with the state. If names and order are unchanged it edits the existing
// widgets; otherwise it deletes all rows and builds them again. Keeping the widgets lets a hover
// or a half-finished press on a button survive a refresh.
void PayloadBay::setState(const ConsoleTexts::Payload& state) {
    // An equal state is skipped only if the widgets agree with it on whether there are rows at
    // all.
    if (state == state_ && !rows_.empty() == !state.rows.empty()) return;
    state_ = state;
    lines_->guard = q(state.guardText);
    lines_->guardTone = state.guardTone;
    lines_->empty = q(state.empty);
    lines_->updateGeometry();
    lines_->update();
    // The same models in the same order: only their texts change, no row is made again.
    bool same = rows_.size() == state.rows.size();
    // Compares the name stored on each row widget, position by position, and stops at the first
    // difference. The same models in another order therefore count as changed.
    for (size_t i = 0; same && i < rows_.size(); ++i)
        same = rows_[i]->property("model").toString() == q(state.rows[i].name);
    if (same) {
        for (size_t i = 0; i < rows_.size(); ++i) {
            const auto& model = state.rows[i];
            // The name needs no update here: it was the key just compared.
            auto* text = static_cast<ModelText*>(rows_[i]->findChild<ModelText*>());
            if (text && (text->detail != q(model.detail) || text->detailTone != model.detailTone)) {
                text->detail = q(model.detail);
                text->detailTone = model.detailTone;
                text->update();
            }
            buttons_[i]->setLabel(q(model.button), {.border = MissionTone::red, .borderOpacity = 0.8});
            buttons_[i]->setEnabled(model.enabled);
        }
        return;
    }
    // Deletes at once, which also takes the row out of the layout and destroys its button. So this
    // must not run from inside such a button's clicked signal; the view keeps it out by putting
    // refresh off to the event loop. buttons_ holds dangling pointers until it is cleared below.
    for (QWidget* row : rows_)
        delete row;
    rows_.clear();
    buttons_.clear();
    for (const auto& model : state.rows) {
        auto* row = new QWidget(this);
        row->setProperty("model", q(model.name));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* text = new ModelText(row);
        text->name = q(model.name);
        text->detail = q(model.detail);
        text->detailTone = model.detailTone;
        auto* button =
            new StatusConsoleButton(q(model.button), {.border = MissionTone::red, .borderOpacity = 0.8}, row);
        button->setEnabled(model.enabled);
        // Copied into the handler by value, because the state belongs to the caller and may be
        // gone when the click comes.
        const std::string name = model.name;
        connect(button, &QAbstractButton::clicked, this, [this, name] {
            if (onUnload) onUnload(name);
        });
        h->addWidget(text, 1);
        h->addWidget(button);
        layout_->addWidget(row);
        rows_.push_back(row);
        buttons_.push_back(button);
    }
}

void PayloadBay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    blockFrame(p, QRectF(rect()));
}

// The console's drawn parts

class OstrilanMenuBarView::Header : public ThemedWidget {
  public:
    using ThemedWidget::ThemedWidget;
    QString uptime;
    int tick = 0; // whole seconds of uptime: the live dot dims on odd ones
    QSize sizeHint() const override { return QSize(340, 18); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MissionColors& m = ThemeRuntime::mission();
        const double mid = height() / 2.0;
        // The live dot, as the telemetry dashboard's: red, 6 across, centred in a 14 frame.
        p.setPen(Qt::NoPen);
        p.setBrush(missionColour(m.red, tick % 2 == 0 ? 1.0 : 0.3));
        p.drawEllipse(QPointF(7, mid), 3, 3);
        const QFont title = tracked(12.5, QFont::Bold, 3), sub = tracked(9.5, QFont::DemiBold, 1.4),
                    clock = UiFont::monospaced(10.5, QFont::Medium);
        // Half an ascent below the middle, less 1, so the capitals look centred on the dot; all
        // three texts share this baseline.
        const double base = mid + QFontMetricsF(title).ascent() / 2 - 1;
        line(p, title, missionColour(m.ink), 22, base, "OSTRILAN");
        // Placed from the title's measured width plus 8, so it moves along if the title's font
        // changes.
        line(p, sub, missionColour(m.faint), 22 + QFontMetricsF(title).horizontalAdvance("OSTRILAN") + 8,
             base, "SYSTEM STATUS");
        if (!uptime.isEmpty()) lineRight(p, clock, missionColour(m.dull), width(), base, uptime);
    }
};

class OstrilanMenuBarView::Lights : public ThemedWidget {
  public:
    using ThemedWidget::ThemedWidget;
    std::vector<ConsoleTexts::Light> lights;
    QSize sizeHint() const override { return QSize(340, 42); }

  protected:
    // Four cells with three gaps of 6: at 340 wide each is (340 - 18) / 4 = 80.5, and the second
    // starts at 86.5. Painting and the tooltip test both use it, so the tip matches the cell under
    // the pointer. A fifth light would fall outside the widget.
    QRectF cell(size_t i) const {
        const double w = (width() - 6.0 * 3) / 4;
        return QRectF(double(i) * (w + 6), 0, w, height());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MissionColors& m = ThemeRuntime::mission();
        const QFont label = tracked(8.5, QFont::Bold, 0.8), value = UiFont::monospaced(12, QFont::DemiBold);
        for (size_t i = 0; i < lights.size(); ++i) {
            const QRectF c = cell(i);
            p.fillPath(Painting::roundedRect(c, 3), missionColour(m.tile, 0.6));
            Painting::strokeInside(p, c, 3, missionColour(m.tileBorder, 0.7), 1);
            const double top = c.top() + 6;
            p.setPen(Qt::NoPen);
            p.setBrush(missionTone(lights[i].tone));
            const double la = QFontMetricsF(label).ascent();
            p.drawEllipse(QRectF(c.left() + 8, top + la / 2 - 2.5, 5, 5));
            // Upper case is for the picture only; the tooltip looks up the label in its original
            // spelling.
            line(p, label, missionColour(m.faint), c.left() + 17, top + la, q(lights[i].label).toUpper());
            line(p, value, missionColour(m.ink), c.left() + 8,
                 top + QFontMetricsF(label).height() + 3 + QFontMetricsF(value).ascent(),
                 elided(value, q(lights[i].value), c.width() - 16));
        }
    }
    // One widget paints all the lights, so Qt can't give each its own tooltip; the cell under the
    // pointer decides the text.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            for (size_t i = 0; i < lights.size(); ++i)
                if (cell(i).contains(help->pos())) {
                    if (auto text = TelemetryGlossary::text(lights[i].label)) {
                        QToolTip::showText(help->globalPos(), q(*text), this);
                        return true;
                    }
                }
            // Reached over a gap or a label without a glossary text. A tip still open from a
            // neighbouring cell is closed, and ignore() marks the event as unused.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        return ThemedWidget::event(event);
    }
};

class OstrilanMenuBarView::Trace : public ThemedWidget {
  public:
    using ThemedWidget::ThemedWidget;
    std::vector<TelemetrySample> history;
    int64_t physical = 0;
    // 10 + 13 + 5 + 52 + 10 = 90: margin, header, gap, canvas, margin. paintEvent places the
    // canvas with the same numbers.
    QSize sizeHint() const override { return QSize(340, int(10 + headerHeight + 5 + 52 + 10)); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        blockFrame(p, QRectF(rect()));
        const MissionColors& m = ThemeRuntime::mission();
        const QRectF head(10, 10, width() - 20, headerHeight);
        blockHeader(p, head, "MEMORY TRACE · 2 MIN", QString(), MissionTone::dull);
        const QFont legend = UiFont::font(8, QFont::DemiBold);
        double right = head.right();
        // Laid out from right to left: text, a gap of 3, a swatch 9 wide, then 10 to the next
        // entry. The first pair therefore ends up furthest right.
        for (auto [colour, text] : {std::pair{MissionTone::red, QString("SWAP OUT")},
                                    std::pair{MissionTone::cyan, QString("USED")}}) {
            lineRight(p, legend, missionColour(m.faint), right,
                      head.top() + QFontMetricsF(legend).ascent() + 1, text);
            right -= QFontMetricsF(legend).horizontalAdvance(text) + 3;
            p.fillPath(Painting::capsule(QRectF(right - 9, head.center().y() - 1, 9, 2)),
                       missionTone(colour));
            right -= 9 + 10;
        }
        const QRectF canvas(10, head.bottom() + 5, width() - 20, 52);
        const double w = canvas.width(), h = canvas.height();
        // Worked out on each paint because the points depend on the current canvas size.
        const ConsoleTexts::Trace t = ConsoleTexts::trace(history, physical, w, h);
        p.save();
        p.translate(canvas.topLeft());
        QPen dashed(missionTone(MissionTone::red, 0.7), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths count in pen widths; with a pen of 1 that is 4 on and 3 off.
        dashed.setDashPattern({4, 3});
        p.setPen(dashed);
        p.drawLine(QPointF(0, t.ramY), QPointF(w, t.ramY));
        lineRight(p, UiFont::font(7.5, QFont::Bold), missionTone(MissionTone::red), w - 2, t.ramY - 1, "RAM");
        auto path = [](const std::vector<std::pair<double, double>>& points) {
            QPainterPath out;
            for (size_t i = 0; i < points.size(); ++i)
                i ? out.lineTo(points[i].first, points[i].second)
                  : out.moveTo(points[i].first, points[i].second);
            return out;
        };
        // ConsoleTexts::trace fills both series or neither, so this one test covers swapOut as
        // well.
        if (t.used.size() >= 2) {
            const QPainterPath used = path(t.used);
            // A copy is closed along the bottom for the fill. Stroking the open original keeps the
            // side and bottom edges free of a line.
            QPainterPath area = used;
            area.lineTo(t.used.back().first, h);
            area.lineTo(t.used.front().first, h);
            area.closeSubpath();
            QLinearGradient fill(0, 0, 0, h);
            fill.setColorAt(0, missionTone(MissionTone::cyan, 0.35));
            fill.setColorAt(1, missionTone(MissionTone::cyan, 0.02));
            p.fillPath(area, fill);
            // A wide, faint stroke goes under the thin one and gives the curve a soft glow; in the
            // other order it would tint the line.
            p.strokePath(used, QPen(missionTone(MissionTone::cyan, 0.25), 4));
            p.strokePath(used, QPen(missionTone(MissionTone::cyan), 1.4));
            p.strokePath(path(t.swapOut), QPen(missionTone(MissionTone::red), 1.2));
        }
        p.restore();
    }
};

class OstrilanMenuBarView::Consumers : public ThemedWidget {
  public:
    using ThemedWidget::ThemedWidget;
    std::vector<ConsoleTexts::Consumer> rows;
    static constexpr double rowHeight = 15;
    // Each row brings its own gap above it: four rows make 13 + 4 * (7 + 15) = 101.
    QSize sizeHint() const override { return QSize(340, int(headerHeight + rows.size() * (7 + rowHeight))); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MissionColors& m = ThemeRuntime::mission();
        blockHeader(p, QRectF(0, 0, width(), headerHeight), "TOP CONSUMERS", QString(), MissionTone::dull);
        const QFont name = UiFont::font(11), value = UiFont::monospaced(11, QFont::DemiBold);
        double y = headerHeight + 7;
        for (const auto& row : rows) {
            const double base = y + QFontMetricsF(name).ascent();
            // Cut at 118, which leaves 8 free before the bar's track at 126.
            line(p, name, missionColour(m.ink), 0, base, elided(name, q(row.name), 118));
            lineRight(p, value, missionColour(m.ink), width(), base, q(row.memory));
            // The amount gets 58 at the right, with a gap of 8. In a widget 340 wide the track is
            // 340 - 126 - 58 - 8 = 148 long.
            const QRectF track(126, y + rowHeight / 2 - 2, width() - 126 - 58 - 8, 4);
            p.fillPath(Painting::capsule(track), missionColour(m.grid, 0.8));
            // At least 3 wide, so a tiny consumer still shows. The clamp keeps a fraction above 1
            // inside the track.
            const double fill = std::max(3.0, track.width() * std::clamp(row.fraction, 0.0, 1.0));
            // The colour is asked for at nine tenths of the bar's share, so the top consumer, with
            // fraction 1, gets the colour for 0.9.
            p.fillPath(Painting::capsule(QRectF(track.left(), track.top(), fill, 4)),
                       ThemeRuntime::resolve(loadColor(row.fraction * 0.9, m)));
            y += rowHeight + 7;
        }
    }
};

class OstrilanMenuBarView::DiskLine : public ThemedWidget {
  public:
    using ThemedWidget::ThemedWidget;
    ConsoleTexts::Disk disk;
    QSize sizeHint() const override { return QSize(340, 16 + 6 + 7); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MissionColors& m = ThemeRuntime::mission();
        const QFont title = tracked(9, QFont::Bold, 1), free = UiFont::monospaced(11, QFont::DemiBold);
        const double base = QFontMetricsF(free).ascent() + 1;
        // Leaves 130 for the free space on the right, so a long volume name is elided before it
        // reaches that text.
        line(p, title, missionColour(m.dull), 0, base, elided(title, q(disk.label), width() - 130));
        lineRight(p, free, missionColour(m.ink), width(), base, q(disk.free));
        // Starts at 22 and ends at 29, the full height given in sizeHint.
        const QRectF track(0, 16 + 6, width(), 7);
        p.fillPath(Painting::capsule(track), missionColour(m.grid, 0.9));
        const QRectF bar(0, track.top(), ConsoleTexts::meterWidth(disk.fraction, track.width()), 7);
        p.save();
        // The fill and the hatch are plain rectangles and slanted lines; the clip gives them the
        // bar's round ends. save and restore confine it to these calls.
        p.setClipPath(Painting::capsule(bar));
        p.fillRect(bar, missionTone(disk.tint));
        Painting::hatch(p, bar, QColor(255, 255, 255, 51), 5);
        p.restore();
    }
};

// OstrilanMenuBarView

OstrilanMenuBarView::OstrilanMenuBarView(AppModel* model, QWidget* parent)
    : ThemedWidget(parent), model_(model) {
    setFixedWidth(consoleWidth);
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(13);
    header_ = new Header(this);
    layout->addWidget(header_);
    auto* dials = new QHBoxLayout();
    dials->setSpacing(2);
    dials->addStretch(1);
    // An empty reading is enough here: it fixes the number, order and size of the dials, and
    // setState later gives each its real model.
    for (const ArcGaugeModel& g : ConsoleTexts::gauges(std::nullopt, MemorySnapshot{})) {
        auto* gauge = new ArcGauge(g, this);
        gauges_.push_back(gauge);
        dials->addWidget(gauge, 0, Qt::AlignVCenter);
    }
    dials->addStretch(1);
    layout->addLayout(dials);
    lights_ = new Lights(this);
    trace_ = new Trace(this);
    freeUp_ = new FreeUpPanel(this);
    payload_ = new PayloadBay(this);
    consumers_ = new Consumers(this);
    disk_ = new DiskLine(this);
    for (QWidget* w :
         {static_cast<QWidget*>(lights_), static_cast<QWidget*>(trace_), static_cast<QWidget*>(freeUp_),
          static_cast<QWidget*>(payload_), static_cast<QWidget*>(consumers_), static_cast<QWidget*>(disk_)})
        layout->addWidget(w);
    // Stays hidden until a state brings a volume reading.
    disk_->setVisible(false);

    auto* actions = new QHBoxLayout();
    actions->setContentsMargins(0, 2, 0, 0);
    actions->setSpacing(8);
    const StatusConsoleButton::Look filled{.borderOpacity = 0,
                                           .fontSize = 10,
                                           .tracking = 0.9,
                                           .padX = 12,
                                           .padY = 8,
                                           .fillIsTop = true,
                                           .textIsTop = true};
    const StatusConsoleButton::Look plain{.fontSize = 10, .tracking = 0.9, .padX = 12, .padY = 8};
    auto* openMain = new StatusConsoleButton("OPEN OSTRILAN", filled, this);
    auto* openTelemetry = new StatusConsoleButton("TELEMETRY", plain, this);
    auto* quit = new StatusConsoleButton("QUIT", plain, this);
    actions->addWidget(openMain);
    actions->addWidget(openTelemetry);
    actions->addStretch(1);
    actions->addWidget(quit);
    layout->addLayout(actions);
    connect(openMain, &QAbstractButton::clicked, this, [this] {
        // Tested at the click, not when connecting, because the callback is set later and may be
        // absent.
        if (onOpenMain) onOpenMain();
    });
    connect(openTelemetry, &QAbstractButton::clicked, this, [this] {
        if (onOpenTelemetry) onOpenTelemetry();
    });
    connect(quit, &QAbstractButton::clicked, this, [this] {
        if (onQuit) onQuit();
    });
    if (!model_) return;

    // The callbacks below hold this reference, so the model has to outlive the view.
    AppModel& m = *model_;
    onOpenMain = [&m] { openAppWindow("main", m); };
    onOpenTelemetry = [&m] { openAppWindow("telemetry", m); };
    onQuit = [] { QCoreApplication::quit(); };
    freeUp_->onFree = [&m](std::vector<ReliefStep> steps) { (void)m.relief().perform(std::move(steps)); };
    freeUp_->onOpenMemory = [&m] {
        // The section is set before the window opens, so it comes up on Memory, and only if it
        // differs.
        if (m.section() != AppSection::memory) m.setSection(AppSection::memory);
        openAppWindow("main", m);
    };
    payload_->onUnload = [&m](std::string name) { (void)m.ollama().unload(name); };
    // Merges bursts of signals. If memory, telemetry and the Ollama monitor all report in one pass
    // of the event loop, the first queues a refresh and the others return at the flag. With this
    // as the context, Qt drops the pending call if the view is destroyed.
    auto queue = [this] {
        if (refreshQueued_) return;
        refreshQueued_ = true;
        QTimer::singleShot(0, this, [this] { refresh(); });
    };
    connect(&m.memory(), &MemoryMonitor::changed, this, queue);
    connect(&m.telemetry(), &TelemetryMonitor::changed, this, queue);
    connect(&m.relief(), &MemoryRelief::changed, this, queue);
    connect(&m.ollama(), &OllamaMonitor::changed, this, queue);
    connect(&m, &AppModel::volumeChanged, this, queue);
    connect(&m, &AppModel::themeIDChanged, this, queue);
    refresh();
}

OstrilanMenuBarView::~OstrilanMenuBarView() {
    // viewing_ is true with a model only after an attach, so this detaches a view destroyed while
    // on show, and no other.
    if (viewing_ && model_) model_->telemetry().detach();
}

// Collects everything setState needs from the model in one go; armed only affects the wording of
// the free label.
OstrilanMenuBarView::State OstrilanMenuBarView::stateOf(AppModel& model, bool armed) {
    State s;
    // Read once, so the sample's age, the run's age and the pinned test all refer to the same
    // moment.
    const auto now = std::chrono::system_clock::now();
    s.latest = model.telemetry().latest();
    s.snapshot = model.memory().snapshot();
    s.history = model.telemetry().history();
    // Needs a sample less than 3 s old; with an older one, or none, setState hides the free-up
    // panel.
    s.showsFreeUp = s.latest && std::chrono::duration<double>(now - s.latest->date).count() < 3.0;
    MemoryRelief& relief = model.relief();
    const ReliefPlan plan = relief.plan();
    // The input only points at the run, the local plan and the choices. freeUp copies what it
    // keeps, so nothing in the returned State refers back to them.
    ConsoleTexts::FreeUpInput in{.run = &relief.run(),
                                 .plan = &plan,
                                 .choices = &relief.choices(),
                                 .snapshot = s.snapshot,
                                 .diagnosis = model.memory().diagnosisLevel(),
                                 .swapInRate = model.memory().swapInRate(),
                                 .swapOutRate = model.memory().swapOutRate(),
                                 .now = now,
                                 .armed = armed};
    s.freeUp = ConsoleTexts::freeUp(in);
    OllamaMonitor& ollama = model.ollama();
    s.payload =
        ConsoleTexts::payload(ollama.loaded(), ollama.version(), ollama.busy(), ollama.guardEnabled(), now);
    s.consumers = ConsoleTexts::consumers(model.memory().apps());
    s.disk = ConsoleTexts::disk(model.volume(), VolumeInfo::startupVolumeName());
    return s;
}

void OstrilanMenuBarView::refresh() {
    // Cleared before the readings are taken, so a change signalled during the refresh queues
    // another one instead of being lost.
    refreshQueued_ = false;
    if (model_) setState(stateOf(*model_, freeUp_->armed()));
}

// Needs no model, so any State can be shown. Most blocks are simply overwritten and repainted;
// FreeUpPanel and PayloadBay compare first.
void OstrilanMenuBarView::setState(const State& s) {
    header_->uptime = q(ConsoleTexts::uptimeText(s.latest ? std::optional(s.latest->uptime) : std::nullopt));
    header_->tick = s.latest ? int(std::max(0.0, s.latest->uptime)) : 0;
    header_->update();
    const auto dials = ConsoleTexts::gauges(s.latest, s.snapshot);
    const auto help = ConsoleTexts::gaugeHelpLabels(s.latest);
    for (size_t i = 0; i < gauges_.size() && i < dials.size(); ++i) {
        gauges_[i]->setModel(dials[i]);
        // help has an entry for each dial, which is why the loop need not check its length.
        const auto text = TelemetryGlossary::text(help[i]);
        gauges_[i]->setToolTip(text ? q(*text) : QString());
    }
    lights_->lights = ConsoleTexts::lights(s.latest, s.snapshot);
    lights_->update();
    trace_->history = s.history;
    trace_->physical = s.snapshot.physical;
    trace_->update();
    if (s.showsFreeUp)
        freeUp_->setState(s.freeUp);
    else
        freeUp_->setState({});
    payload_->setState(s.payload);
    consumers_->rows = s.consumers;
    // The number of rows sets the height, so a repaint alone would leave the old size.
    consumers_->updateGeometry();
    consumers_->update();
    disk_->setVisible(s.disk.has_value());
    if (s.disk) {
        disk_->disk = *s.disk;
        disk_->update();
    }
}

void OstrilanMenuBarView::paintEvent(QPaintEvent*) {
    // A paint while shown is an exposure too (some window systems report it late or not at all).
    if (!viewing_ && isVisible() && !paintedShown_) {
        paintedShown_ = true;
        QTimer::singleShot(0, this, [this] { updateViewer(); });
    }
    QPainter p(this);
    const MissionColors& m = ThemeRuntime::mission();
    QLinearGradient back(0, 0, 0, height());
    back.setColorAt(0, missionColour(m.top));
    back.setColorAt(1, missionColour(m.bottom));
    p.fillRect(rect(), back);
    // The glow is centred a fifth of the way down and fades to nothing 280 from there.
    QRadialGradient glow(QPointF(width() * 0.5, height() * 0.2), 280, QPointF(width() * 0.5, height() * 0.2),
                         4);
    glow.setColorAt(0, missionColour(m.glow, 0.5));
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), glow);
    QPainterPath grid;
    for (int x = 0; x <= width(); x += 24)
        grid.moveTo(x, 0), grid.lineTo(x, height());
    for (int y = 0; y <= height(); y += 24)
        grid.moveTo(0, y), grid.lineTo(width(), y);
    p.strokePath(grid, QPen(missionColour(m.grid, 0.18), 0.5));
}

bool OstrilanMenuBarView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::ParentChange: {
        if (event->type() == QEvent::Hide) paintedShown_ = false;
        // The base class goes first. The native window may only come into being with the show, and
        // a new parent can mean another window, so the handle is looked up after that.
        const bool result = ThemedWidget::event(event);
        QWindow* handle = window()->windowHandle();
        // Moves the event filter along with the window, so that it watches one window at a time
        // and eventFilter isn't called for a former one.
        if (handle != watched_) {
            if (watched_) watched_->removeEventFilter(this);
            watched_ = handle;
            if (handle) handle->installEventFilter(this);
        }
        updateViewer();
        return result;
    }
    default:
        break;
    }
    return ThemedWidget::event(event);
}

// Listens to the native window because exposing it sends no event to this widget.
bool OstrilanMenuBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_ && (event->type() == QEvent::Expose || event->type() == QEvent::Hide ||
                                event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange))
        QTimer::singleShot(0, this, [this] { updateViewer(); });
    return ThemedWidget::eventFilter(watched, event);
}

// Acts only on a change. Showing the console attaches once, however many Show, Expose and paint
// events follow; minimising or hiding it detaches once. Callers can therefore call it freely.
void OstrilanMenuBarView::updateViewer() {
    // Shown and exposed: full covering is not reported here, so only hiding and minimising count.
    const bool exposed = paintedShown_ || (watched_ && watched_->isExposed());
    const bool visible = isVisible() && exposed && !window()->isMinimized();
    if (visible == viewing_ || !model_) {
        // Without a model the flag just follows visibility, as there is nothing to attach to; with
        // one, this branch means no change and the flag keeps its value.
        viewing_ = model_ ? viewing_ : visible;
        return;
    }
    // Set before the call, so if attaching or detaching leads back here, the comparison above
    // already sees the new value.
    viewing_ = visible;
    if (visible)
        model_->telemetry().attach();
    else
        model_->telemetry().detach();
}

} // namespace ostrilan::ui
