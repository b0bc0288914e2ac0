/*
 * Draws the floating briefing card, the line that ties it to its row, and the layer that fades
 * both in and out over the parent. BriefingOverlay::present hands a briefing to
 * SystemBriefingPanel::setBriefing, which turns it into a BriefingCard::Card and deals its parts
 * out to stacked section widgets; the overlay then asks for the card's height, places it and runs
 * the fade through step(). Sections measure and paint with the same helpers and constants, so a
 * height and the drawing it makes room for have to change together. Clicks and Escape leave
 * through callbacks; hiding is dismiss()'s work.
 */
#include "ui/screens/telemetry/BriefingPanel.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVariantAnimation>

#include "ui/components/FlowLayout.h"
#include "ui/components/Painting.h"
#include "ui/components/StdText.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/instruments/MissionTile.h"
#include "ui/instruments/StripChartView.h"
#include "ui/screens/console/ConsoleView.h"
#include "ui/screens/telemetry/TelemetryTab.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// Resolves in two steps: the tint against the current mission palette, then the result to a
// QColor. It is called while painting, so a repaint after a theme change picks up the new colours.
QColor instrument(const InstrumentColor& colour) {
    return ThemeRuntime::resolve(resolve(colour, ThemeRuntime::mission()));
}
int ceilInt(double v) {
    return int(std::ceil(v));
}
// The height of `text` wrapped at `width` in `font`; one line's height when empty.
double wrappedHeight(const QFont& font, const QString& text, double width, int maxLines = 0) {
    const QFontMetricsF metrics(font);
    // The 1e6 height lets the text wrap as far as it needs. The floor of 1 keeps the rectangle
    // valid when a caller has subtracted an indent from a very narrow widget.
    double h = metrics.boundingRect(QRectF(0, 0, std::max(width, 1.0), 1e6), Qt::TextWordWrap, text).height();
    h = std::max(h, metrics.height());
    // With a line spacing of 15 and a height of 14, two lines are capped at 15 + 14 = 29: the
    // leading counts between lines but not after the last.
    if (maxLines > 0) h = std::min(h, metrics.lineSpacing() * (maxLines - 1) + metrics.height());
    return h;
}
// A text that wraps within `box`, its lines past `maxLines` cut and the last one elided.
void drawWrapped(QPainter& p, const QFont& font, const QColor& colour, const QRectF& box, const QString& text,
                 int maxLines = 0) {
    p.setFont(font);
    p.setPen(colour);
    if (maxLines <= 0) {
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        return;
    }
    const QFontMetricsF metrics(font);
    // Measured without maxLines, so this is the uncapped height that tells whether anything has to
    // be cut.
    const double full = wrappedHeight(font, text, box.width());
    // The half point absorbs rounding, so a text that just fills its lines is painted whole
    // instead of elided. The limit is the same as the cap in wrappedHeight, which callers use to
    // reserve the space.
    if (full <= metrics.lineSpacing() * (maxLines - 1) + metrics.height() + 0.5) {
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        return;
    }
    // Too long: fit words onto the first lines, elide the rest on the last.
    QString rest = text;
    double y = box.top();
    for (int line = 0; line < maxLines; ++line) {
        if (line == maxLines - 1) {
            p.drawText(QPointF(box.left(), y + metrics.ascent()),
                       metrics.elidedText(rest, Qt::ElideRight, box.width()));
            break;
        }
        int cut = int(rest.size());
        // Steps back one space at a time until the piece fits: "Model server memory" is tried at
        // 19, 12 and then 5 characters. With no space left to break at, it drops single
        // characters, so a word wider than the box is split rather than painted past the edge.
        while (cut > 0 && metrics.horizontalAdvance(rest.left(cut)) > box.width()) {
            const int space = rest.lastIndexOf(' ', cut - 1);
            cut = space > 0 ? space : cut - 1;
        }
        p.drawText(QPointF(box.left(), y + metrics.ascent()), rest.left(cut));
        // Trimming removes the space the break fell on, so the next line starts flush left.
        rest = rest.mid(cut).trimmed();
        y += metrics.lineSpacing();
    }
}
// The largest size down to 80 % of `size` at which `text` fits `width` on one line.
QFont shrunkToFit(double size, QFont::Weight weight, const QString& text, double width) {
    // Tries five sizes in steps of 5 %: for 12.5 these are 12.5, 11.875, 11.25, 10.625 and 10. The
    // 1e-9 keeps the last one in reach when the repeated subtraction lands a hair under the limit.
    for (double s = size; s >= size * 0.8 - 1e-9; s -= size * 0.05) {
        QFont f = UiFont::font(s, weight);
        if (QFontMetricsF(f).horizontalAdvance(text) <= width) return f;
    }
    // Nothing fitted: the text is still too wide at this size, so the caller has to elide it.
    return UiFont::font(size * 0.8, weight);
}
// The policy for sections whose height follows from their width. Without the height-for-width flag
// the card's layout would not ask them for heightForWidth and would fall back on their size hints.
QSizePolicy widthLed() {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    return policy;
}

// 384 - 2 * 16 = 352, the width the size hints assume.
constexpr double contentWidth = BriefingCard::width - 2 * BriefingCard::padding;

} // namespace

// BriefingLeader

void BriefingLeader::paint(QPainter& p) const {
    // The overlay goes on using the same painter, so pen, brush and hints are put back at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const auto points = BriefingCard::leaderPoints(from_, to_);
    QColor line = colour_;
    // The line takes 80 % of the colour's own alpha, so a translucent colour stays translucent;
    // the dot below uses the colour unchanged.
    line.setAlphaF(float(colour_.alphaF() * 0.8));
    p.setPen(QPen(line, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(points.data(), int(points.size()));
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    const double r = BriefingCard::leaderDotRadius;
    p.drawEllipse(from_, r, r);
    p.restore();
}

// Has to cover everything paint() touches, because the overlay repaints and tests against this
// rectangle. The margin of 2.5 + 1 = 3.5 holds the dot and half the 1.2 pen; normalized() is
// needed because the card's end may lie above the row's.
QRectF BriefingLeader::bounds() const {
    const double r = BriefingCard::leaderDotRadius + 1;
    return QRectF(from_, to_).normalized().adjusted(-r, -r, r, r);
}

// The header: badge, title and summary, close button.

class SystemBriefingPanel::Header : public ThemedWidget {
  public:
    explicit Header(QWidget* parent) : ThemedWidget(parent) {
        setSizePolicy(widthLed());
        close_ = new CloseButton(this);
        close_->setToolTip(BriefingCard::closeHelp);
        close_->setAccessibleName("Close");
    }
    void set(const BriefingCard::Card& card) {
        // A changed text may need another height; a new level, tone or badge needs no more than a
        // repaint.
        const bool relaid = q(card.title) != title_ || q(card.summary) != summary_;
        title_ = q(card.title);
        summary_ = q(card.summary);
        level_ = card.level;
        summaryTone_ = card.summaryTone;
        badge_ = card.badge;
        if (relaid) updateGeometry();
        update();
    }
    QAbstractButton* closeButton() const { return close_; }
    static QFont titleFont() { return UiFont::tracked(12.5, QFont::Bold, 1); }
    static QFont summaryFont() { return UiFont::font(11.5, QFont::Medium); }
    // What is left beside the badge, the close button and the gaps: 352 - 77 = 275. The text
    // starts at 33 and so ends at 308, clear of the button at 330. The floor of 40 keeps wrapping
    // sensible in a tiny widget.
    static double textWidth(double width) { return std::max(width - 22 - 11 - 11 - 11 - 22, 40.0); }
    int heightForWidth(int width) const override {
        const double text = QFontMetricsF(titleFont()).height() + 3 +
                            wrappedHeight(summaryFont(), summary_, textWidth(width));
        // A short text must not make the header lower than the 22-point badge and close button.
        return ceilInt(std::max(22.0, text));
    }
    QSize sizeHint() const override { return QSize(int(contentWidth), heightForWidth(int(contentWidth))); }

  protected:
    // The header has no layout, so the button is pinned to the top right corner by hand on each
    // resize.
    void resizeEvent(QResizeEvent*) override { close_->setGeometry(width() - 22, 0, 22, 22); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MissionColors& m = ThemeRuntime::mission();
        p.setPen(Qt::NoPen);
        p.setBrush(missionTone(level_));
        p.drawEllipse(QRectF(0, 0, 22, 22));
        Symbols::paint(p, QRectF(0, 0, 22, 22), badge_, missionColour(m.top), 10);
        const double x = 22 + 11, w = textWidth(width());
        const QFontMetricsF titleMetrics(titleFont());
        p.setFont(titleFont());
        p.setPen(missionColour(m.ink));
        p.drawText(QPointF(x, titleMetrics.ascent()), titleMetrics.elidedText(title_, Qt::ElideRight, w));
        // The box starts under the title by the same 3 points that heightForWidth adds. Its height
        // is open-ended because the widget was already sized for the wrapped summary.
        drawWrapped(p, summaryFont(), missionTone(summaryTone_), QRectF(x, titleMetrics.height() + 3, w, 1e6),
                    summary_);
    }

  private:
    // "xmark" in a 22-point circle over the tile colour.
    class CloseButton : public PointerButton {
      public:
        using PointerButton::PointerButton;
        QSize sizeHint() const override { return QSize(22, 22); }
        double focusRadius() const override { return 11; }

      protected:
        void paintContent(QPainter& p) override {
            const MissionColors& m = ThemeRuntime::mission();
            const QRectF box(0, 0, 22, 22);
            p.setPen(Qt::NoPen);
            p.setBrush(missionColour(m.tile, 0.9));
            p.drawEllipse(box);
            Painting::strokeInside(p, box, 11, missionColour(m.tileBorder), 1);
            Symbols::paint(p, box, "xmark", missionColour(m.dull), 9);
        }
    };
    CloseButton* close_;
    QString title_, summary_;
    MissionTone level_ = MissionTone::green, summaryTone_ = MissionTone::dull;
    std::string badge_ = "checkmark";
};

// A text that wraps as it needs.
class SystemBriefingPanel::Wrapped : public ThemedWidget {
  public:
    Wrapped(QFont font, MissionTone colour, QWidget* parent)
        : ThemedWidget(parent), font_(std::move(font)), colour_(colour) {
        setSizePolicy(widthLed());
    }
    void setText(const QString& text) {
        // An unchanged text returns early, which spares the whole card a new layout when a fresh
        // reading says the same thing.
        if (text == text_) return;
        text_ = text;
        setAccessibleName(text_);
        updateGeometry();
        update();
    }
    int heightForWidth(int width) const override { return ceilInt(wrappedHeight(font_, text_, width)); }
    QSize sizeHint() const override { return QSize(int(contentWidth), heightForWidth(int(contentWidth))); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawWrapped(p, font_, missionTone(colour_), QRectF(rect()), text_);
    }

  private:
    QFont font_;
    MissionTone colour_;
    QString text_;
};

// The figures in two columns: the caption over the value.
class SystemBriefingPanel::Metrics : public ThemedWidget {
  public:
    explicit Metrics(QWidget* parent) : ThemedWidget(parent) { setSizePolicy(widthLed()); }
    void set(const std::vector<BriefingCard::Metric>& metrics) {
        if (metrics == metrics_) return;
        // The height depends on the number of rows alone, so going from 3 to 4 figures (two rows
        // both times) repaints without a new layout.
        const bool relaid = (metrics.size() + 1) / 2 != (metrics_.size() + 1) / 2;
        metrics_ = metrics;
        if (relaid) updateGeometry();
        update();
    }
    static QFont labelFont() { return MissionLabel::font(8.5); }
    static QFont valueFont() { return UiFont::font(12.5, QFont::Medium); }
    // Uses the full value size of 12.5. A value that shrunkToFit makes smaller still gets this
    // height, so the rows stay aligned.
    static double cellHeight() {
        return QFontMetricsF(labelFont()).height() + 2 + QFontMetricsF(valueFont()).height();
    }
    int heightForWidth(int) const override {
        const size_t rows = (metrics_.size() + 1) / 2;
        // Three figures make two rows: two cells and one gap of 10. Zero is handled first because
        // rows - 1 is unsigned and would wrap round to a huge number.
        return rows == 0 ? 0 : ceilInt(double(rows) * cellHeight() + double(rows - 1) * 10);
    }
    QSize sizeHint() const override { return QSize(int(contentWidth), heightForWidth(0)); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MissionColors& m = ThemeRuntime::mission();
        // Two equal columns with 14 between them: at 352 each is 169 wide and the second starts at
        // 183.
        const double column = (width() - 14) / 2.0;
        const QFontMetricsF labelMetrics(labelFont());
        for (size_t i = 0; i < metrics_.size(); ++i) {
            const auto& metric = metrics_[i];
            const double x = i % 2 == 0 ? 0 : column + 14;
            const double y = double(i / 2) * (cellHeight() + 10);
            p.setFont(labelFont());
            p.setPen(missionColour(m.faint));
            p.drawText(QPointF(x, y + labelMetrics.ascent()),
                       labelMetrics.elidedText(q(metric.label).toUpper(), Qt::ElideRight, column));
            const QString value = q(metric.value);
            // The value shrinks first, to 80 % at the lowest, and is elided below if that was not
            // enough.
            const QFont font = shrunkToFit(12.5, QFont::Medium, value, column);
            const QFontMetricsF valueMetrics(font);
            p.setFont(font);
            p.setPen(instrument(metric.tint));
            p.drawText(QPointF(x, y + labelMetrics.height() + 2 + valueMetrics.ascent()),
                       valueMetrics.elidedText(value, Qt::ElideRight, column));
        }
    }

  private:
    std::vector<BriefingCard::Metric> metrics_;
};

// A row of the overall briefing's systems list; pressing it shows that system.
class SystemBriefingPanel::SystemLine : public PointerButton {
  public:
    explicit SystemLine(QWidget* parent) : PointerButton(parent) {
        // The height is fixed because both texts are elided to one line, so the width cannot
        // change it.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void set(const BriefingCard::SystemLine& line) {
        if (line == line_) return;
        line_ = line;
        setAccessibleName(q(line.title) + ": " + q(line.summary));
        update();
    }
    // Read when the row is clicked rather than when it is connected: rows are reused, and the same
    // widget may stand for another system after the next set().
    SystemTopic topic() const { return line_.topic; }
    static QFont titleFont() { return UiFont::tracked(10, QFont::DemiBold, 0.5); }
    static QFont summaryFont() { return UiFont::font(10.5); }
    QSize sizeHint() const override {
        return QSize(int(contentWidth), ceilInt(5 + QFontMetricsF(titleFont()).height() + 1 +
                                                QFontMetricsF(summaryFont()).height() + 5));
    }
    double focusRadius() const override { return 7; }

  protected:
    void paintContent(QPainter& p) override {
        const MissionColors& m = ThemeRuntime::mission();
        const QRectF box(rect());
        p.fillPath(Painting::roundedRect(box, 7), missionColour(m.tile, 0.5));
        p.setPen(Qt::NoPen);
        p.setBrush(missionTone(line_.dot));
        p.drawEllipse(QRectF(8, height() / 2.0 - 4, 8, 8));
        // Text starts after the 8 margin, the 8 dot and a 9 gap, at 25. Taking off the space for
        // the chevron leaves 296 at a width of 352.
        const double x = 8 + 8 + 9, w = width() - x - 6 - 9 - 8 - 8;
        const QFontMetricsF titleMetrics(titleFont()), summaryMetrics(summaryFont());
        p.setFont(titleFont());
        p.setPen(missionColour(m.ink));
        p.drawText(QPointF(x, 5 + titleMetrics.ascent()),
                   titleMetrics.elidedText(q(line_.title), Qt::ElideRight, w));
        p.setFont(summaryFont());
        p.setPen(missionTone(line_.summaryTone));
        p.drawText(QPointF(x, 5 + titleMetrics.height() + 1 + summaryMetrics.ascent()),
                   summaryMetrics.elidedText(q(line_.summary), Qt::ElideRight, w));
        Symbols::paint(p, QRectF(width() - 8 - 9, 0, 9, height()), "chevron.right", missionColour(m.faint),
                       8.5);
    }

  private:
    BriefingCard::SystemLine line_;
};

// What contributes most: the caption, the note when there is nothing, a block per contributor.
class SystemBriefingPanel::Contributors : public ThemedWidget {
  public:
    explicit Contributors(QWidget* parent) : ThemedWidget(parent) { setSizePolicy(widthLed()); }
    void set(const BriefingCard::Card& card) {
        // Compares just the parts this section shows, so a change elsewhere in the card causes no
        // layout here.
        if (card.contributorsTitle == title_ && card.note == note_ && card.contributors == rows_) return;
        title_ = card.contributorsTitle;
        note_ = card.note;
        rows_ = card.contributors;
        updateGeometry();
        update();
    }
    static QFont titleFont() { return MissionLabel::font(9.5); }
    static QFont noteFont() { return UiFont::font(11); }
    static QFont nameFont() { return UiFont::font(11.5, QFont::Medium); }
    static QFont detailFont() { return UiFont::font(10); }
    static QFont valueFont() { return UiFont::font(11.5, QFont::DemiBold); }

    // The widths of the name and the detail in a block `width` wide, beside the value.
    struct Columns {
        double name = 0, detail = 0, value = 0;
    };
    // Shares out one line. The value gets its full width, the detail at most 45 % of the rest, and
    // the name what remains. In a block of 352 with a value 40 wide, room is 306, a long detail
    // gets 137.7 and the name 306 - 137.7 - 8 = 160.3. The floors of 20 and 10 keep widths
    // positive when the value nearly fills the block.
    static Columns columns(const BriefingCard::Contributor& c, double width) {
        Columns out;
        out.value = QFontMetricsF(valueFont()).horizontalAdvance(q(c.value));
        const double room = std::max(width - out.value - 6, 20.0);
        if (c.detail) {
            out.detail = std::min(QFontMetricsF(detailFont()).horizontalAdvance(q(*c.detail)), room * 0.45);
            out.name = std::max(room - out.detail - 8, 10.0);
        } else {
            out.name = room;
        }
        return out;
    }
    // The name may take two lines; detail and value stay on its first line and add no height. A
    // bar adds a gap of 4 and its own 4, and a contributor without a bar adds nothing.
    double blockHeight(const BriefingCard::Contributor& c, double width) const {
        const double name = wrappedHeight(nameFont(), q(c.name), columns(c, width).name, 2);
        return name + (BriefingCard::barWidth(c.fraction, width) ? 4 + 4 : 0);
    }
    // Walks the same steps as paintEvent: title, then 8 and the note, then 8 and a block per
    // contributor. A gap changed in one place has to change in the other, or the last row is
    // clipped.
    int heightForWidth(int width) const override {
        double h = QFontMetricsF(titleFont()).height();
        if (note_) h += 8 + wrappedHeight(noteFont(), q(*note_), width);
        for (const auto& c : rows_)
            h += 8 + blockHeight(c, width);
        return ceilInt(h);
    }
    QSize sizeHint() const override { return QSize(int(contentWidth), heightForWidth(int(contentWidth))); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MissionColors& m = ThemeRuntime::mission();
        const double w = width();
        const QFontMetricsF titleMetrics(titleFont());
        p.setFont(titleFont());
        p.setPen(missionColour(m.dull));
        p.drawText(QPointF(0, titleMetrics.ascent()), q(title_).toUpper());
        double y = titleMetrics.height();
        if (note_) {
            y += 8;
            drawWrapped(p, noteFont(), missionColour(m.faint), QRectF(0, y, w, 1e6), q(*note_));
            y += wrappedHeight(noteFont(), q(*note_), w);
        }
        // Metrics are built once, outside the loop, as the fonts are the same for all rows.
        const QFontMetricsF nameMetrics(nameFont()), detailMetrics(detailFont()), valueMetrics(valueFont());
        for (const auto& c : rows_) {
            y += 8;
            const Columns cols = columns(c, w);
            drawWrapped(p, nameFont(), missionColour(m.ink), QRectF(0, y, cols.name, 1e6), q(c.name), 2);
            // The detail and the value sit on the name's first baseline.
            const double baseline = y + nameMetrics.ascent();
            if (c.detail) {
                p.setFont(detailFont());
                p.setPen(missionColour(m.faint));
                p.drawText(QPointF(cols.name + 8, baseline),
                           detailMetrics.elidedText(q(*c.detail), Qt::ElideRight, cols.detail));
            }
            p.setFont(valueFont());
            p.setPen(missionColour(m.ink));
            p.drawText(QPointF(w - cols.value, baseline), q(c.value));
            // Advances by the wrapped height with the same width and two-line cap as blockHeight,
            // so a one-line name leaves no hole above its bar.
            y += wrappedHeight(nameFont(), q(c.name), cols.name, 2);
            // No value means no bar and no track either. Otherwise the full-width track is painted
            // first and the bar over it: at 352, a fraction of 0.25 gives 88, and a tiny one is
            // still 3 wide.
            if (auto bar = BriefingCard::barWidth(c.fraction, w)) {
                y += 4;
                p.fillPath(Painting::capsule(QRectF(0, y, w, 4)), missionColour(m.grid, 0.8));
                p.fillPath(Painting::capsule(QRectF(0, y, *bar, 4)), instrument(c.tint));
                y += 4;
            }
        }
    }

  private:
    std::string title_;
    std::optional<std::string> note_;
    std::vector<BriefingCard::Contributor> rows_;
};

// "What you can do" and a line per piece of advice.
class SystemBriefingPanel::Advice : public ThemedWidget {
  public:
    explicit Advice(QWidget* parent) : ThemedWidget(parent) { setSizePolicy(widthLed()); }
    void set(const std::vector<std::string>& advice) {
        if (advice == advice_) return;
        advice_ = advice;
        updateGeometry();
        update();
    }
    static QFont titleFont() { return MissionLabel::font(9.5); }
    static QFont lineFont() { return UiFont::font(11.5); }
    // The 9-point arrow and a gap of 8. Measuring and painting both wrap at the width less this,
    // 335 at 352.
    static constexpr double indent = 9 + 8;
    int heightForWidth(int width) const override {
        double h = QFontMetricsF(titleFont()).height();
        for (const auto& line : advice_)
            h += 7 + wrappedHeight(lineFont(), q(line), width - indent);
        return ceilInt(h);
    }
    QSize sizeHint() const override { return QSize(int(contentWidth), heightForWidth(int(contentWidth))); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MissionColors& m = ThemeRuntime::mission();
        const QFontMetricsF titleMetrics(titleFont()), lineMetrics(lineFont());
        p.setFont(titleFont());
        p.setPen(missionColour(m.dull));
        p.drawText(QPointF(0, titleMetrics.ascent()), QString(BriefingCard::adviceTitle).toUpper());
        double y = titleMetrics.height();
        for (const auto& line : advice_) {
            y += 7;
            // The arrow centred on the first line's x-height.
            const double mid = y + lineMetrics.ascent() - lineMetrics.xHeight() / 2;
            Symbols::paint(p, QRectF(0, mid - 4.5, 9, 9), "arrow.forward", missionTone(MissionTone::cyan), 9);
            drawWrapped(p, lineFont(), missionColour(m.ink), QRectF(indent, y, width() - indent, 1e6),
                        q(line));
            y += wrappedHeight(lineFont(), q(line), width() - indent);
        }
    }

  private:
    std::vector<std::string> advice_;
};

// The card

SystemBriefingPanel::SystemBriefingPanel(QWidget* parent) : ThemedWidget(parent) {
    setObjectName("systemBriefingPanel");
    setFixedWidth(int(BriefingCard::width));
    setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred));
    layout_ = new QVBoxLayout(this);
    // The same 16 as BriefingCard::padding; contentWidth relies on the two being equal.
    layout_->setContentsMargins(16, 16, 16, 16);
    layout_->setSpacing(14);
    header_ = new Header(this);
    explanation_ = new Wrapped(UiFont::font(12), MissionTone::dull, this);
    metrics_ = new Metrics(this);
    // Starts with an empty chart; setBriefing fills it and decides whether it shows.
    chart_ = new StripChartView(StripChart{}, this);
    systemsBox_ = new QWidget(this);
    systemsLayout_ = new QVBoxLayout(systemsBox_);
    systemsLayout_->setContentsMargins(0, 0, 0, 0);
    systemsLayout_->setSpacing(4);
    contributors_ = new Contributors(this);
    advice_ = new Advice(this);
    actionsBox_ = new QWidget(this);
    // The layout attaches itself to actionsBox_, and setBriefing reaches it through
    // actionsBox_->layout().
    new FlowLayout(8, std::nullopt, actionsBox_);
    // This order is the order on the card from top to bottom. A hidden part takes neither height
    // nor the spacing of 14, which is how an empty section closes up.
    for (QWidget* part : std::initializer_list<QWidget*>{header_, explanation_, metrics_, chart_, systemsBox_,
                                                         contributors_, advice_, actionsBox_})
        layout_->addWidget(part);
    // Calls this class's own close(), not QWidget::close(): it reports through onClose and hides
    // nothing itself.
    connect(header_->closeButton(), &QAbstractButton::clicked, this, [this] { close(); });
}

SystemBriefingPanel::~SystemBriefingPanel() {
    // By the time the base class hides a card destroyed while on show, this class's hideEvent no
    // longer runs, so the filter is given back here.
    if (claimsEscape_) qApp->removeEventFilter(this);
}

QAbstractButton* SystemBriefingPanel::closeButton() const {
    return header_->closeButton();
}

void SystemBriefingPanel::setBriefing(const SystemBriefing& briefing, const BriefingCard::ModelFacts& facts) {
    BriefingCard::Card next = BriefingCard::card(briefing, facts);
    // Done before the comparison below, because Card holds just a flag for the chart: new chart
    // data alone would leave the cards equal and be missed.
    if (briefing.chart) chart_->setChart(BriefingCard::cardChart(*briefing.chart));
    chart_->setVisible(next.chart);
    // hasCard_ lets the first briefing through even if its card equals a default-constructed one.
    // After that an equal card leaves the other sections untouched.
    if (hasCard_ && next == card_) return;
    hasCard_ = true;
    // Stored before the sections are filled, because the button handlers and paintEvent read card_
    // later.
    card_ = std::move(next);
    setAccessibleName(q(briefing.title) + " briefing");
    header_->set(card_);
    explanation_->setText(q(card_.explanation));
    metrics_->set(card_.metrics);
    metrics_->setVisible(!card_.metrics.empty());

    // The systems list and the buttons keep their widgets from one reading to the next.
    while (systems_.size() < card_.systems.size()) {
        auto* line = new SystemLine(systemsBox_);
        // Captures the widget rather than a topic, so a reused row opens the system it shows at
        // the time of the click.
        connect(line, &QAbstractButton::clicked, this, [this, line] {
            if (onAction) onAction(SystemBriefing::Action::show(line->topic()));
        });
        systemsLayout_->addWidget(line);
        systems_.push_back(line);
    }
    // The pool grows and is not shrunk: after five systems, a briefing with none leaves five
    // hidden rows ready for reuse. The cast holds because the loop above is what fills systems_
    // here, with SystemLine objects.
    for (size_t i = 0; i < systems_.size(); ++i) {
        const bool shown = i < card_.systems.size();
        if (shown) static_cast<SystemLine*>(systems_[i])->set(card_.systems[i]);
        systems_[i]->setVisible(shown);
    }
    systemsBox_->setVisible(!card_.systems.empty());

    contributors_->set(card_);
    contributors_->setVisible(card_.contributorsShown);
    advice_->set(card_.advice);
    advice_->setVisible(!card_.advice.empty());

    while (actions_.size() < card_.actions.size()) {
        auto* button = new StatusConsoleButton(QString(), {}, actionsBox_);
        // Taken before push_back, so it is the button's own place in actions_. The handler looks
        // up the action at that place when clicked, and the bounds check covers a card that has
        // since come to hold fewer actions.
        const size_t index = actions_.size();
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            if (index < card_.actions.size() && onAction) onAction(card_.actions[index].action);
        });
        actionsBox_->layout()->addWidget(button);
        actions_.push_back(button);
    }
    for (size_t i = 0; i < actions_.size(); ++i) {
        const bool shown = i < card_.actions.size();
        if (shown) {
            const auto& look = card_.actions[i].look;
            actions_[i]->setLabel(q(look.title), {.border = look.border,
                                                  .borderOpacity = 0.75,
                                                  .fontSize = 10,
                                                  .tracking = 0.8,
                                                  .padX = 12,
                                                  .padY = 7,
                                                  .opacity = look.enabled ? 1.0 : 0.45});
            // The label's opacity is just the look; this is what stops a disabled action from
            // taking clicks.
            actions_[i]->setEnabled(look.enabled);
        }
        actions_[i]->setVisible(shown);
    }
    actionsBox_->setVisible(!card_.actions.empty());
    updateGeometry();
    update();
}

// The layout adds up the visible sections, the gaps and the margins, so the answer is right only
// after setBriefing has set their visibility. The overlay calls the two in that order.
int SystemBriefingPanel::heightForWidth(int width) const {
    return layout_->heightForWidth(width);
}

QSize SystemBriefingPanel::sizeHint() const {
    return QSize(int(BriefingCard::width), heightForWidth(int(BriefingCard::width)));
}

// Asks to be closed. The card stays up until the owner acts on onClose; without a callback nothing
// happens.
void SystemBriefingPanel::close() {
    if (onClose) onClose();
}

void SystemBriefingPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MissionColors& m = ThemeRuntime::mission();
    const QRectF box(rect());
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, missionColour(m.tile));
    gradient.setColorAt(1, missionColour(m.top));
    p.fillPath(Painting::roundedRect(box, 3), gradient);
    Painting::strokeInside(p, box, 3, missionColour(m.tileBorder), 1);
    // The accent along the top edge in the level's colour, inset by 18 on both sides: 348 wide on
    // a card of 384.
    p.fillPath(Painting::capsule(QRectF(18, 0, width() - 36, 2)), missionTone(card_.level));
}

// While shown, the card watches the keys of the whole application, so Escape works without the
// card having the focus. claimsEscape_ pairs each install with one removal.
void SystemBriefingPanel::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    if (!claimsEscape_) {
        claimsEscape_ = true;
        qApp->installEventFilter(this);
    }
}

void SystemBriefingPanel::hideEvent(QHideEvent* event) {
    ThemedWidget::hideEvent(event);
    if (claimsEscape_) {
        claimsEscape_ = false;
        qApp->removeEventFilter(this);
    }
}

// Returns true to swallow an Escape meant for the card and false to let everything else go its
// usual way.
bool SystemBriefingPanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Escape with Shift, Ctrl or another modifier is left alone; the keypad flag is masked out
    // because it does not change the key's meaning.
    if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // Only a key meant for this card's window, while no dialog or popup is over it.
    auto* widget = qobject_cast<QWidget*>(watched);
    // A key event also passes through here for the native window object, which is no QWidget and
    // is skipped, so one press is not handled twice. A card that is fading out is disabled and no
    // longer claims the key.
    if (!widget || widget->window() != window() || !isVisible() || !isEnabled()) return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    // Accepting the ShortcutOverride keeps Escape from firing a shortcut elsewhere; Qt then sends
    // it as an ordinary KeyPress, which is what closes the card.
    event->accept();
    // Repeats from a held key are swallowed but do not close, so one long press asks once.
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) close();
    return true;
}

// The overlay

BriefingOverlay::BriefingOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName("briefingOverlay");
    panel_ = new SystemBriefingPanel(this);
    fade_ = new QVariantAnimation(this); // owned: it never outlives the overlay it moves
    fade_->setDuration(150);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    // The animated value is the progress itself: 0 is gone, 1 is fully in place. Going out runs
    // the same animation backwards.
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    connect(fade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { step(value.toDouble()); });
    connect(fade_, &QVariantAnimation::finished, this, &BriefingOverlay::finished);
    // Hidden explicitly, so that isHidden() in present() tells that the overlay still has to be
    // shown.
    hide();
}

bool BriefingOverlay::animating() const {
    return fade_->state() == QAbstractAnimation::Running;
}

// Shows a briefing, or refreshes and moves the one on show. It may be called again at any time:
// the contents and the place are always renewed, but the fade starts only when the card was not
// already presenting. The row is in the overlay's coordinates.
void BriefingOverlay::present(const SystemBriefing& briefing, const BriefingCard::ModelFacts& facts,
                              const QRectF& row, bool animated) {
    // Covers the parent completely, and comes first because the placement below uses height().
    if (parentWidget() && geometry() != parentWidget()->rect()) setGeometry(parentWidget()->rect());
    panel_->setBriefing(briefing, facts);
    // Measured after setBriefing, since the new contents decide the height and the height decides
    // the place.
    panelHeight_ = panel_->heightForWidth(int(BriefingCard::width));
    const auto place = DashboardLayout::placeBriefing(row, panelHeight_, height());
    place_ = QRect(place.panelOrigin.toPoint(), QSize(int(BriefingCard::width), int(panelHeight_)));
    leaderFrom_ = place.leaderFrom;
    leaderTo_ = place.leaderTo;
    leaderColour_ = missionTone(BriefingCard::levelTone(briefing.level));
    // The placement can keep the card hidden while the overlay stays presented; paintEvent then
    // leaves out the shadow and the leader too.
    panel_->setVisible(place.visible);
    if (!presenting_) {
        // Coming in (or back while it was going): clicks land here again.
        presenting_ = true;
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        panel_->setEnabled(true);
        if (animated) {
            run(QAbstractAnimation::Forward);
        } else {
            // stop() does not emit finished, so the progress is set by hand.
            fade_->stop();
            progress_ = 1;
        }
        if (isHidden()) {
            show();
            raise();
        }
    }
    // Applies the new place at the current progress, so a refresh in mid-fade moves the card
    // without a jump in opacity.
    step(progress_);
}

// Takes the card away, fading or at once. A second animated call while it is already going changes
// nothing.
void BriefingOverlay::dismiss(bool animated) {
    if (!presenting_) {
        // A fade-out is under way and the caller wants it over now. Stopping emits no finished
        // signal, hence the direct call to restore the resting state.
        if (!animated && !isHidden()) {
            fade_->stop();
            finished();
        }
        return;
    }
    // Cleared before the fade starts, because finished() reads it to tell which way the fade went.
    presenting_ = false;
    if (!animated || isHidden()) {
        fade_->stop();
        progress_ = 0;
        hide();
        step(0);
        return;
    }
    // Going: clicks pass through at once; the card fades out where it is.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Disabling the card also makes its event filter ignore Escape while it fades.
    panel_->setEnabled(false);
    run(QAbstractAnimation::Backward);
}

// Shared by both directions, so reversing is smooth: a card dismissed 60 ms into its entrance
// needs about 60 ms to go, not the full 150.
void BriefingOverlay::run(QAbstractAnimation::Direction direction) {
    // A fade under way turns round where it is; a stopped one starts from its end.
    fade_->setDirection(direction);
    if (fade_->state() != QAbstractAnimation::Running) fade_->start();
}

// Puts card, shadow and leader in the state for one progress value. Every change of progress or
// place ends here, so progress_, the card's geometry and the dirty region stay in step.
void BriefingOverlay::step(double progress) {
    progress_ = progress;
    const bool partial = progress < 1;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(panel_->graphicsEffect());
    // The effect makes the card and its children fade as one; shadow and leader are painted by the
    // overlay, which uses progress_ for its own opacity.
    if (partial && !effect) {
        effect = new QGraphicsOpacityEffect(panel_);
        panel_->setGraphicsEffect(effect);
    }
    if (!partial && effect) panel_->setGraphicsEffect(nullptr); // in place, the card paints directly
    if (effect && partial) effect->setOpacity(progress);
    update(dirty_); // where the card, its shadow and the leader were
    // Slides in from 6 points to the left: at 0.5 the card is 3 points short of its place, at 1
    // exactly on it.
    panel_->setGeometry(place_.translated(int(std::round(-6 * (1 - progress))), 0));
    // The shift actually applied, after rounding to whole pixels, so the leader moves with the
    // card. paintEvent works it out the same way.
    const QPointF shift(panel_->geometry().left() - place_.left(), 0);
    dirty_ =
        QRegion(panel_->geometry().adjusted(-32, -32, 32, 32)) |
        QRegion(
            BriefingLeader(leaderFrom_ + shift, leaderTo_ + shift, leaderColour_).bounds().toAlignedRect());
    update(dirty_);
}

// Reached when a fade ends in either direction, and directly from dismiss().
void BriefingOverlay::finished() {
    if (presenting_) {
        // Coming in is complete; a final step at 1 removes the opacity effect.
        step(1);
        return;
    }
    progress_ = 0;
    hide();
    // Undoes what dismiss() switched off for the fade, so the next present() starts from a usable
    // overlay.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    panel_->setEnabled(true);
    step(0);
}

void BriefingOverlay::paintEvent(QPaintEvent* event) {
    // Shadow and leader belong to the card, so they are not painted without it.
    if (panel_->isHidden() || progress_ <= 0) return;
    QPainter p(this);
    p.setOpacity(progress_);
    const QRectF card(panel_->geometry());
    // The shadow is blurred once per ratio, around a small card, and stretched to the card's size in
    // nine pieces: corners as they are, edges along, the middle both ways. A new card height costs
    // no new blur.
    const double ratio = devicePixelRatioF();
    constexpr double margin = 32; // the blur reaches 24 past the card, moved 6 down
    // Corner pieces of 32 + 24 = 56 in an image of 64 + 2 * 32 = 128 points leave a middle strip
    // of 16 to be stretched.
    constexpr double side = 64, corner = margin + 24, whole = side + 2 * margin;
    // Built on first use and again when the window moves to a screen with another pixel ratio; at
    // a ratio of 2 the image is 256 pixels square.
    if (shadow_.isNull() || shadow_.devicePixelRatio() != ratio) {
        shadow_ = QImage(QSize(int(whole * ratio), int(whole * ratio)), QImage::Format_ARGB32_Premultiplied);
        shadow_.setDevicePixelRatio(ratio);
        shadow_.fill(Qt::transparent);
        QPainter s(&shadow_);
        Painting::shadow(s, QRectF(margin, margin, side, side), 3, QColor(0, 0, 0, 89), 12, 0, 6);
    }
    const QRectF area = card.adjusted(-margin, -margin, margin, margin);
    // The nine pieces need an area larger than two corners, 112 points, both ways, which means a
    // card over 48. Below that the corners would overlap, and the shadow is left out.
    if (event->rect().intersects(area.toAlignedRect()) && area.width() > 2 * corner &&
        area.height() > 2 * corner) {
        // For a card of 384 the area is 448 wide, cut at 0, 56, 392 and 448 from its left edge;
        // the 16-point middle strip is stretched to 336.
        const double tx[] = {area.left(), area.left() + corner, area.right() - corner, area.right()};
        const double ty[] = {area.top(), area.top() + corner, area.bottom() - corner, area.bottom()};
        const double sx[] = {0, corner, whole - corner, whole};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                const QRectF target(QPointF(tx[column], ty[row]), QPointF(tx[column + 1], ty[row + 1]));
                // The target is in points, but the source rectangle counts the image's own pixels,
                // hence the ratio.
                const QRectF source(QPointF(sx[column], sx[row]) * ratio,
                                    QPointF(sx[column + 1], sx[row + 1]) * ratio);
                p.drawImage(target, shadow_, source);
            }
    }
    const QPointF shift(panel_->geometry().left() - place_.left(), 0);
    const BriefingLeader leader(leaderFrom_ + shift, leaderTo_ + shift, leaderColour_);
    if (event->rect().intersects(leader.bounds().toAlignedRect())) leader.paint(p);
}

void BriefingOverlay::mousePressEvent(QMouseEvent* event) {
    // A click beside the card: on a row it switches to that row (or closes its own), elsewhere it
    // closes the card. Nothing below takes it.
    event->accept();
    std::optional<SystemTopic> hit;
    // Frames are compared with the click in the overlay's own coordinates. If several contain it
    // the last one wins; without a callback the click counts as beside all rows.
    if (rowFrames)
        for (const auto& [topic, frame] : rowFrames())
            if (frame.contains(event->position())) hit = topic;
    // An empty hit means no row was under the click. What happens next is up to the callback;
    // nothing here closes or switches the card.
    if (onClickBeside) onClickBeside(hit);
}

} // namespace ostrilan::ui
