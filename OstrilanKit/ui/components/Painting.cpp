#include "ui/components/Painting.h"

#include <algorithm>
#include <cmath>

#include <QCache>
#include <QImage>
#include <QPainter>

#include "ui/theme/ThemeRuntime.h"

namespace ostrilan::ui::Painting {

double cornerRadius(double rounded, double square) {
    return ThemeRuntime::theme().corners == CornerStyle::square ? square : rounded;
}

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    return roundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& colour, double width) {
    if (colour.alpha() == 0) return;
    const double half = width / 2;
    const QRectF inner = rect.adjusted(half, half, -half, -half);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, width));
    painter.drawPath(roundedRect(inner, std::max(0.0, radius - half)));
    painter.restore();
}

void hatch(QPainter& painter, const QRectF& rect, const QColor& colour, double spacing) {
    const double step = std::max(spacing, 1.0);
    const double w = rect.width(), h = rect.height();
    QPainterPath path;
    for (double x = -h; x < w; x += step) {
        path.moveTo(rect.left() + x, rect.top() + h);
        path.lineTo(rect.left() + x + h, rect.top());
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(QPen(colour, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

namespace {

// A separable box blur run three times, close to a Gaussian of the same radius.
void blurAlpha(QImage& image, int radius) {
    if (radius < 1) return;
    const int w = image.width(), h = image.height();
    std::vector<int> line(std::max(w, h));
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[x] = qAlpha(row[x]);
            int sum = 0;
            for (int x = -radius; x <= radius; ++x)
                sum += line[std::clamp(x, 0, w - 1)];
            for (int x = 0; x < w; ++x) {
                row[x] = qRgba(0, 0, 0, sum / (2 * radius + 1));
                sum += line[std::min(x + radius + 1, w - 1)] - line[std::max(x - radius, 0)];
            }
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[y] = qAlpha(reinterpret_cast<QRgb*>(image.scanLine(y))[x]);
            int sum = 0;
            for (int y = -radius; y <= radius; ++y)
                sum += line[std::clamp(y, 0, h - 1)];
            for (int y = 0; y < h; ++y) {
                reinterpret_cast<QRgb*>(image.scanLine(y))[x] = qRgba(0, 0, 0, sum / (2 * radius + 1));
                sum += line[std::min(y + radius + 1, h - 1)] - line[std::max(y - radius, 0)];
            }
        }
    }
}

} // namespace

namespace {

// What a shadow's image depends on; where it is drawn does not change it.
struct ShadowKey {
    double width, height, cornerRadius, blur, ratio;
    QRgb colour;
    friend bool operator==(const ShadowKey&, const ShadowKey&) = default;
};

size_t qHash(const ShadowKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.width, key.height, key.cornerRadius, key.blur, key.ratio, key.colour);
}

// The shadows drawn lately, so that a widget repainted (a toast over a screen that redraws, a tile
// hovered) blurs its shadow once rather than on every paint. Bounded in bytes; one per thread, as
// painting on images may happen off the main thread.
QCache<ShadowKey, QImage>& shadowCache() {
    thread_local QCache<ShadowKey, QImage> cache(1024 * 1024);
    return cache;
}

QImage shadowImage(const ShadowKey& key, double margin) {
    QImage mask(std::max(1, int(std::ceil((key.width + 2 * margin) * key.ratio))),
                std::max(1, int(std::ceil((key.height + 2 * margin) * key.ratio))),
                QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(key.ratio, key.ratio);
        p.fillPath(roundedRect(QRectF(margin, margin, key.width, key.height), key.cornerRadius), Qt::black);
    }
    // A blur "radius" as the design gives it is about two standard deviations; three box passes of
    // half-width r give a deviation of about r.
    blurAlpha(mask, int(std::lround(key.blur * key.ratio / 2)));
    {
        QPainter p(&mask);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), QColor::fromRgba(key.colour));
    }
    mask.setDevicePixelRatio(key.ratio);
    // Kept in the cache: a copy, without the engine that painted the image and its buffers.
    return mask.copy();
}

} // namespace

void shadow(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& colour, double blur,
            double dx, double dy) {
    if (colour.alpha() == 0 || rect.isEmpty()) return;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double margin = std::ceil(blur * 2);
    const QRectF area = rect.adjusted(-margin, -margin, margin, margin).translated(dx, dy);
    const ShadowKey key{rect.width(), rect.height(), cornerRadius, blur, ratio, colour.rgba()};
    auto& cache = shadowCache();
    if (const QImage* kept = cache.object(key)) {
        painter.drawImage(area.topLeft(), *kept);
        return;
    }
    auto* made = new QImage(shadowImage(key, margin));
    painter.drawImage(area.topLeft(), *made);
    cache.insert(key, made, qsizetype(made->sizeInBytes())); // too large for the cache: deleted here
}

void focusRing(QPainter& painter, const QRectF& rect, double radius) {
    const auto& colors = ThemeRuntime::colors();
    painter.save();
    painter.setOpacity(1);
    strokeInside(painter, rect, radius, ThemeRuntime::resolve(colors.accent), 2);
    strokeInside(painter, rect.adjusted(2, 2, -2, -2), std::max(0.0, radius - 2),
                 ThemeRuntime::resolve(colors.panel), 1);
    painter.restore();
}

void surface(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& border) {
    painter.fillPath(roundedRect(rect, radius), fill);
    strokeInside(painter, rect, radius, border);
}

} // namespace ostrilan::ui::Painting
