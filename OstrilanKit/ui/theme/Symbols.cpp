#include "ui/theme/Symbols.h"

#include <cmath>

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QSvgRenderer>

namespace ostrilan::ui::Symbols {

QString resource(std::string_view name) {
    const QString path = QStringLiteral(":/ostrilan/symbols/") +
                         QString::fromUtf8(name.data(), qsizetype(name.size())) + ".svg";
    if (QFile::exists(path)) return path;
    return QStringLiteral(":/ostrilan/symbols/square.svg");
}

bool has(std::string_view name) {
    return QFile::exists(QStringLiteral(":/ostrilan/symbols/") +
                         QString::fromUtf8(name.data(), qsizetype(name.size())) + ".svg");
}

QImage svgImage(const QString& resource, double side, double devicePixelRatio, const QColor& tint) {
    const int pixels = std::max(1, int(std::ceil(side * devicePixelRatio)));
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    if (renderer.isValid()) {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, pixels, pixels));
        // The icon's shape is its alpha; the tint replaces its colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), tint);
    }
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

QImage image(std::string_view name, double side, double devicePixelRatio, const QColor& tint) {
    // A screen paints the same few symbols at the same sizes on every frame: each is read from its
    // SVG once. The cache is bounded by starting over.
    static QMutex lock;
    static QHash<QString, QImage> made;
    QMutexLocker guard(&lock);
    const QString key = QString::fromUtf8(name.data(), qsizetype(name.size())) + '|' +
                        QString::number(std::max(1, int(std::ceil(side * devicePixelRatio)))) + '|' +
                        QString::number(devicePixelRatio) + '|' + QString::number(tint.rgba(), 16);
    if (auto found = made.constFind(key); found != made.constEnd()) return *found;
    if (made.size() >= 1024) made.clear();
    return made.insert(key, svgImage(resource(name), side, devicePixelRatio, tint)).value();
}

void paint(QPainter& painter, const QRectF& box, std::string_view name, const QColor& tint, double side) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double scale = std::max(ratio * std::sqrt(std::abs(painter.transform().determinant())), 1.0);
    const QImage img = image(name, side, scale, tint);
    const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, img);
    painter.restore();
}

} // namespace ostrilan::ui::Symbols
