#include "ui/components/WrappedText.h"

#include <algorithm>
#include <cmath>

#include <map>

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QTextLayout>

#include "ui/components/Accessibility.h"

namespace ostrilan::ui {

namespace {
// Widths beyond this are all one width: no text here is that wide.
constexpr int unbounded = 1 << 20;
} // namespace

struct WrappedText::Shaped {
    Shaped(const QString& text, const QFont& font)
        : layout(shown(text), font), leading(QFontMetrics(font).leading()) {
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.setCacheEnabled(true); // shaped once; another width only breaks the lines again
    }
    static QString shown(QString text) {
        text.replace(QLatin1Char('\n'),
                     QChar::LineSeparator); // a line break of the text, as a label keeps it
        return text;
    }

    // Breaks the lines at `width` (at least one word a line); the widest line and the height.
    QSize breakAt(int width) {
        width = std::clamp(width, 0, unbounded);
        if (brokenAt == width) return sizes[width];
        // The lines on whole pixels, the font's leading between them, as a wrapping label places them.
        qreal height = -leading, widest = 0;
        // The bottom of the last line's text unrounded (a line's height is rounded up): a label
        // centres its lines by it, to a fraction of a pixel.
        qreal exact = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            height = std::ceil(height + leading);
            line.setPosition(QPointF(0, height));
            exact = height + line.ascent() + line.descent();
            height += line.height();
            widest = std::max(widest, line.naturalTextWidth());
        }
        layout.endLayout();
        brokenAt = width;
        const QSize size(int(std::ceil(widest)), int(std::ceil(std::max<qreal>(height, 0))));
        sizes[width] = size;
        exactHeights[width] = exact;
        return size;
    }
    qreal exactHeightAt(int width) {
        sizeAt(width);
        return exactHeights[std::clamp(width, 0, unbounded)];
    }
    QSize sizeAt(int width) {
        const auto known = sizes.find(std::clamp(width, 0, unbounded));
        return known != sizes.end() ? known->second : breakAt(width);
    }

    QTextLayout layout;
    const qreal leading;
    int brokenAt = -1;          // the width the lines are broken at now
    std::map<int, QSize> sizes; // width → size, for the widths asked
    std::map<int, qreal> exactHeights;
    QSize hint, minimumHint;

    // The layout of `text` in `font`, made or found. Main thread only, as every widget.
    static std::shared_ptr<Shaped> of(const QString& text, const QFont& font) {
        static QHash<QString, std::shared_ptr<Shaped>> known;
        const QString key = font.key() + QChar(0) + text;
        if (auto at = known.constFind(key); at != known.constEnd()) return *at;
        if (known.size() >= 512) known.clear(); // texts come and go with the screens; keep it bounded
        auto made = std::make_shared<Shaped>(text, font);
        known.insert(key, made);
        return made;
    }
};

WrappedText::WrappedText(const QString& text, Tint colour, const QFont& font, QWidget* parent)
    : ThemedWidget(parent), colour_(colour) {
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::Label);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    Accessibility::classRole<WrappedText>(QAccessible::StaticText);
    setText(text);
}

WrappedText::~WrappedText() = default;

void WrappedText::setText(const QString& text) {
    if (shaped_ && text == text_) return;
    text_ = text;
    setAccessibleName(text);
    shaped_ = Shaped::of(text_, font());
    updateGeometry();
    update();
}

int WrappedText::heightForWidth(int width) const {
    return shaped_->sizeAt(width).height();
}

QSize WrappedText::sizeHint() const {
    Shaped& s = *shaped_;
    if (!s.hint.isValid()) {
        // A wrapping label's choice: 80 average characters wide, narrower for a short text.
        const QFontMetrics m(font());
        const int w = std::min(m.averageCharWidth() * 80, maximumWidth());
        QSize size = s.sizeAt(w);
        if (size.height() < 4 * m.lineSpacing() && size.width() > w / 2) size = s.sizeAt(w / 2);
        if (size.height() < 2 * m.lineSpacing() && size.width() > w / 4) size = s.sizeAt(w / 4);
        s.hint = size;
    }
    return s.hint;
}

QSize WrappedText::minimumSizeHint() const {
    Shaped& s = *shaped_;
    // As narrow as its widest word, as tall as one line.
    if (!s.minimumHint.isValid())
        s.minimumHint =
            QSize(s.sizeAt(0).width(), std::min(s.sizeAt(unbounded).height(), sizeHint().height()));
    return s.minimumHint;
}

void WrappedText::paintEvent(QPaintEvent*) {
    Shaped& s = *shaped_;
    const qreal textHeight = s.exactHeightAt(width());
    if (s.brokenAt != std::clamp(width(), 0, unbounded)) s.breakAt(width());
    QPainter p(this);
    p.setPen(colour_.resolve());
    // Centred in its box as a label centres its lines: by their unrounded height.
    s.layout.draw(&p, QPointF(0, std::max<qreal>(0, (height() - textHeight) / 2)));
}

} // namespace ostrilan::ui
