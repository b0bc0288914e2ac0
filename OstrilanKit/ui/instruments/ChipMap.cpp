/*
 * Lays a chip out flat and paints it tilted. `face` turns the model into rectangles in a square
 * whose corner is the origin, with `tileBlock` and `gauge` filling in the parts; it keeps no state
 * and runs at each paint. paintEvent then works in two kept layers: a background of slabs, pins
 * and outlines, and over a copy of it the loads, painted by paintLoads. Both use the same
 * rectangles and the same projection, which is what lands the tiles inside their outlines. Each
 * layer is reused while the key it was drawn from still matches.
 */
#include "ui/instruments/ChipMap.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "ui/components/Painting.h"
#include "ui/instruments/InstrumentPaint.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

QColor paint(const Color& c, double opacity = 1.0) {
    // The clamp is for opacities worked out from a load: a load of 1.2 would come to 1.116.
    return ThemeRuntime::resolve(c.opacity(c.alpha() * std::clamp(opacity, 0.0, 1.0)));
}

QFont labelFont() {
    return UiFont::font(6.5, QFont::Bold);
}

// Rotated by 45° about the centre, then flattened to 0.56 of its height, the centre moved to
// `centre`.
QTransform isometric(QPointF centre, double side) {
    // Qt applies the last call first: the square is centred on the origin, turned, flattened, then
    // moved. With a side of 100 its top left corner ends straight above `centre`, 39.6 up, and its
    // top right corner 70.7 to the right.
    QTransform t;
    t.translate(centre.x(), centre.y());
    t.scale(1, 0.56);
    t.rotate(45);
    t.translate(-side / 2, -side / 2);
    return t;
}

} // namespace

ChipTileBlock ChipMap::tileBlock(std::vector<double> loads, const QRectF& r, int columns, QString label) {
    ChipTileBlock block;
    block.outline = r;
    block.label = std::move(label);
    block.columns = std::max(columns, 1);
    block.loads = std::move(loads);
    // No loads would mean no rows and a division by zero below; the block keeps its outline and
    // label without tiles.
    if (block.loads.empty()) return block;
    const int c = block.columns;
    const int rows = int((block.loads.size() + size_t(c) - 1) / size_t(c));
    // Gaps of 3 stand around and between the tiles, and 8 more on top for the label. Three columns
    // in a width of 66 leave 54, so 18 each; 5 loads in 3 columns round up to 2 rows.
    const double tw = (r.width() - 3.0 * (c + 1)) / c;
    const double th = (r.height() - 3.0 * (rows + 1) - 8) / rows;
    block.tiles.reserve(block.loads.size());
    for (size_t i = 0; i < block.loads.size(); ++i) {
        const int col = int(i % size_t(c)), row = int(i / size_t(c));
        block.tiles.emplace_back(r.left() + 3 + (tw + 3) * col, r.top() + 8 + 3 + (th + 3) * row, tw, th);
    }
    return block;
}

ChipGauge ChipMap::gauge(const QRectF& q, double value, QString label) {
    const QRectF inner = q.adjusted(3, 3, -3, -3);
    const double f = value >= 0 ? std::min(value, 1.0) : 0; // not a number fails the test
    // The bar grows from the bottom: in an outline 46 high, a value of 0.25 fills 10 of the inner
    // 40. The value itself goes out unclamped, for the colour.
    return ChipGauge{
        q, std::move(label), value,
        QRectF(inner.left(), inner.bottom() - f * inner.height(), inner.width(), f * inner.height())};
}

ChipFace ChipMap::face(const ChipMapModel& model, double w, double h) {
    ChipFace face;
    const QRectF body(0, 0, w, h);
    const QRectF d = body.adjusted(0.12 * w, 0.12 * h, -0.12 * w, -0.12 * h);
    face.die = d;
    const double g = 0.03 * d.width();
    const QRectF p(d.left() + g, d.top() + g, d.width() - 2 * g, 0.44 * d.height());

    const size_t n = model.cores.size();
    // The first `e` cores are the efficiency ones. The count and the list may disagree, so it is
    // held to what the list has, or the iterators below would run past its end.
    const size_t e = size_t(std::clamp<long long>(model.efficiencyCores, 0, (long long)n));
    if (model.efficiencyCores <= 0) {
        // One kind of core: one block across the row, with no efficiency tiles that never light.
        std::vector<double> all = model.cores.empty() ? std::vector<double>{0, 0} : model.cores;
        // Half the cores rounded up, which makes two rows from two cores on: 10 cores stand in 5
        // columns, 7 in 4.
        const int columns = std::max(int((all.size() + 1) / 2), 1);
        face.performance = tileBlock(std::move(all), p, columns, QStringLiteral("CPU"));
    } else {
        std::vector<double> efficiency(model.cores.begin(), model.cores.begin() + ptrdiff_t(e));
        if (efficiency.empty()) efficiency = {0, 0};
        std::vector<double> performance(model.cores.begin() + ptrdiff_t(e), model.cores.end());
        // With all cores counted as efficiency ones this block shows them too, instead of standing
        // empty.
        if (performance.empty()) performance = model.cores;
        const QRectF eRect(p.left(), p.top(), 0.26 * p.width(), p.height());
        face.efficiency = tileBlock(std::move(efficiency), eRect, 1, QStringLiteral("E"));
        const int pColumns = std::max(int((performance.size() + 1) / 2), 1);
        face.performance =
            tileBlock(std::move(performance),
                      QRectF(eRect.right() + g, p.top(), p.right() - eRect.right() - g, p.height()), pColumns,
                      QStringLiteral("P"));
    }

    const QRectF l(d.left() + g, p.bottom() + g, d.width() - 2 * g, d.bottom() - p.bottom() - 2 * g);
    // Without a graphics processor the memory and disk gauges take the whole row.
    QRectF gRect(l.left(), l.top(), 0, l.height());
    if (model.gpuCores > 0) {
        // One load stands for all the tiles; at least 8 are drawn, even for a smaller `gpuCores`.
        const int k = std::max(model.gpuCores, 8);
        gRect.setWidth(0.64 * l.width());
        face.graphics = tileBlock(std::vector<double>(size_t(k), model.gpu), gRect, std::max((k + 1) / 2, 4),
                                  QStringLiteral("GPU"));
    }
    const double gap = model.gpuCores > 0 ? g : 0;
    const QRectF s(gRect.right() + gap, l.top(), l.right() - gRect.right() - gap, l.height());
    const QRectF mRect(s.left(), s.top(), s.width(), 0.62 * s.height());
    face.memory = gauge(mRect, model.memory, QStringLiteral("MEM"));
    face.disk = gauge(QRectF(s.left(), mRect.bottom() + g, s.width(), s.bottom() - mRect.bottom() - g),
                      model.disk, model.diskLabel);
    return face;
}

ChipMap::ChipMap(ChipMapModel model, QWidget* parent) : ThemedWidget(parent), model_(std::move(model)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChipMap::setModel(ChipMapModel model) {
    if (model == model_) return; // the same readings: nothing to paint
    const bool resized = model.side != model_.side;
    model_ = std::move(model);
    if (resized) updateGeometry();
    update();
}

QSize ChipMap::sizeHint() const {
    // A square turned by 45° is 1.414 sides wide and, flattened, 0.79 high; the rest leaves room
    // for the slabs, which hang up to 0.1 lower.
    return QSize(int(std::ceil(1.5 * model_.side)), int(std::ceil(1.05 * model_.side)));
}

void ChipMap::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MissionColors& m = ThemeRuntime::mission();
    const double s = model_.side;
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double w = s, h = s;
    const ChipFace f = face(model_, w, h);
    const QRectF square(0, 0, s, s);

    // What does not move with the loads (the glow, the slabs, the face with its pins and die, the
    // blocks' outlines) is drawn once per size, ratio, theme and set of cores, and copied.
    const double ratio = p.device()->devicePixelRatioF();
    // The core counts are here because they shape the blocks; the loads are not, so a new reading
    // leaves the background as it is.
    const BackgroundKey key{s,
                            width(),
                            height(),
                            ratio,
                            model_.cores.size(),
                            model_.efficiencyCores,
                            model_.gpuCores,
                            model_.diskLabel};
    if (background_.isNull() || key != backgroundKey_) {
        background_ = QPixmap((QSizeF(size()) * ratio).toSize());
        background_.setDevicePixelRatio(ratio);
        background_.fill(Qt::transparent);
        QPainter b(&background_);
        b.setRenderHint(QPainter::Antialiasing);
        // 1. The glow under the chip.
        {
            const QPointF c = centre + QPointF(0, 0.42 * s);
            QRadialGradient glow(c, 0.75 * s, c, 2);
            glow.setColorAt(0, paint(m.blue, 0.14));
            glow.setColorAt(1, paint(m.blue, 0));
            b.setPen(Qt::NoPen);
            b.setBrush(glow);
            b.drawEllipse(c, 0.8 * s, 0.275 * s);
        }
        // 2–3. The slabs, then the face, each projected.
        const QPainterPath slab = Painting::roundedRect(square, 0.07 * s);
        // The lowest first, so that each layer covers the one beneath and just its near edges
        // show.
        for (auto [colour, drop] : {std::pair{m.chipSlab, 0.1}, std::pair{m.chipBase, 0.05}}) {
            b.save();
            b.setTransform(isometric(centre + QPointF(0, drop * s), s), true);
            b.fillPath(slab, paint(colour));
            Painting::strokeInside(b, square, 0.07 * s, paint(m.tileBorder, 0.9), 1);
            b.restore();
        }
        // Stays set for the rest of the background: pins, die and outlines are all given in flat
        // coordinates.
        b.setTransform(isometric(centre, s), true);
        QLinearGradient body(0, 0, w, h);
        body.setColorAt(0, paint(m.chipFace));
        body.setColorAt(1, paint(m.chipFaceShade));
        b.fillPath(slab, body);
        b.setBrush(Qt::NoBrush);
        b.setPen(QPen(paint(m.tileBorder), 1));
        b.drawPath(Painting::roundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 0.07 * w));

        // Pins: one path, as they share a colour.
        QPainterPath pins;
        for (int i = 0; i < 14; ++i) {
            // Centred in fourteen equal steps: on a side of 140 the pins stand at 5, 15 and so on
            // to 135.
            const double c = (i + 0.5) / 14;
            pins.addRoundedRect(QRectF(w * c - 2, 4, 4, 7), 1, 1);
            pins.addRoundedRect(QRectF(w * c - 2, h - 11, 4, 7), 1, 1);
            pins.addRoundedRect(QRectF(4, h * c - 2, 7, 4), 1, 1);
            pins.addRoundedRect(QRectF(w - 11, h * c - 2, 7, 4), 1, 1);
        }
        b.fillPath(pins, paint(m.faint, 0.55));

        const QPainterPath die = Painting::roundedRect(f.die, 6);
        b.fillPath(die, paint(m.chipDie));
        b.strokePath(die, QPen(paint(m.dull, 0.35), 1));
        for (const QRectF* outline : {&f.efficiency.outline, &f.performance.outline, &f.graphics.outline,
                                      &f.memory.outline, &f.disk.outline})
            if (!outline->isEmpty())
                b.strokePath(Painting::roundedRect(*outline, 4), QPen(paint(m.tileBorder), 0.8));
        backgroundKey_ = key;
    }
    // The loads over it, kept as one picture until a load, the size or the theme changes.
    const LoadsKey loads{key, model_.cores, model_.gpu, model_.memory, model_.disk};
    if (face_.isNull() || !(loads == faceKey_)) {
        // A copy, so that the loads never mark the background, which the next reading starts from
        // again.
        face_ = background_.copy();
        face_.setDevicePixelRatio(ratio);
        QPainter l(&face_);
        l.setRenderHint(QPainter::Antialiasing);
        paintLoads(l, f, centre);
        l.end();
        faceKey_ = loads;
    }
    p.drawPixmap(QPointF(0, 0), face_);
}

void ChipMap::paintLoads(QPainter& p, const ChipFace& f, QPointF centre) const {
    const MissionColors& m = ThemeRuntime::mission();
    const double s = model_.side;

    // The tiles, the gauges' bars, and the labels over them.
    p.save();
    p.setTransform(isometric(centre, s), true);
    p.setFont(labelFont());
    // Drawing text at a point puts its baseline there, so adding the ascent brings the top of the
    // text to 2 below the outline's.
    const double ascent = QFontMetricsF(labelFont()).ascent();
    for (const ChipTileBlock* block : {&f.efficiency, &f.performance, &f.graphics}) {
        for (size_t i = 0; i < block->tiles.size(); ++i) {
            const double load = block->loads[i];
            const Color c = loadColor(load, m);
            const QPainterPath tile = Painting::roundedRect(block->tiles[i], 2);
            // An idle tile still shows at 0.18; half load gives 0.57 and full load 0.96.
            p.fillPath(tile, paint(c, 0.18 + 0.78 * load));
            p.strokePath(tile, QPen(paint(c, 0.9), 0.7));
        }
        if (block->label.isEmpty()) continue; // a part this computer doesn't have
        p.setPen(paint(m.dull));
        p.drawText(QPointF(block->outline.left() + 3, block->outline.top() + 2 + ascent), block->label);
    }
    for (const ChipGauge* g : {&f.memory, &f.disk}) {
        if (g->bar.height() > 0)
            p.fillPath(Painting::roundedRect(g->bar, 2), paint(loadColor(g->value, m), 0.75));
        p.setPen(paint(m.ink));
        p.drawText(QPointF(g->outline.left() + 3, g->outline.top() + 2 + ascent), g->label);
    }
    p.restore();
}

} // namespace ostrilan::ui
