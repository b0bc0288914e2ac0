#include "ui/components/Painting.h"

#include <algorithm>
#include <cmath>
#include <vector>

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

void shadow(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& colour, double blur,
            double dx, double dy) {
    if (colour.alpha() == 0 || rect.isEmpty()) return;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double margin = std::ceil(blur * 2);
    const QRectF area = rect.adjusted(-margin, -margin, margin, margin).translated(dx, dy);
    // A shadow is blurred once for its size and look: the frames after draw the same image (a toast,
    // a tile, drawn again at every frame, would blur it again each time).
    struct Made {
        double width, height, ratio, radius, blur;
        QRgb colour;
        QImage image;
    };
    thread_local std::vector<Made> made;
    for (auto it = made.begin(); it != made.end(); ++it)
        if (it->width == rect.width() && it->height == rect.height() && it->ratio == ratio &&
            it->radius == cornerRadius && it->blur == blur && it->colour == colour.rgba()) {
            std::rotate(made.begin(), it, it + 1); // the most recent first
            painter.drawImage(area.topLeft(), made.front().image);
            return;
        }
    QImage mask(std::max(1, int(std::ceil(area.width() * ratio))),
                std::max(1, int(std::ceil(area.height() * ratio))), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.fillPath(roundedRect(QRectF(margin, margin, rect.width(), rect.height()), cornerRadius), Qt::black);
    }
    // A blur "radius" as the design gives it is about two standard deviations; three box passes of
    // half-width r give a deviation of about r.
    blurAlpha(mask, int(std::lround(blur * ratio / 2)));
    {
        QPainter p(&mask);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), colour);
    }
    mask.setDevicePixelRatio(ratio);
    painter.drawImage(area.topLeft(), mask);
    constexpr size_t kept = 24;
    if (made.size() >= kept) made.pop_back();
    made.insert(made.begin(),
                Made{rect.width(), rect.height(), ratio, cornerRadius, blur, colour.rgba(), std::move(mask)});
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
