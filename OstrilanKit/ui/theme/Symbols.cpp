#include "ui/theme/Symbols.h"

#include <cmath>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QThread>

#include "concurrency/BlockingWork.h"

namespace ostrilan::ui::Symbols {

namespace {

// Each drawing's parsed document, kept for the program's life: reading and parsing a symbol's
// file is most of what drawing it costs, and a symbol is drawn again in each tint and size.
struct Parsed {
    std::mutex lock;
    QHash<QString, std::shared_ptr<QSvgRenderer>> documents;
};

Parsed& parsedDocuments() {
    // Never destroyed: the documents are objects of the application, which goes first.
    static auto* parsed = new Parsed;
    return *parsed;
}

std::shared_ptr<QSvgRenderer> document(const QString& resource) {
    Parsed& parsed = parsedDocuments();
    {
        const std::lock_guard held(parsed.lock);
        if (auto at = parsed.documents.constFind(resource); at != parsed.documents.constEnd()) return *at;
    }
    auto made = std::make_shared<QSvgRenderer>(resource);
    // Parsed on a worker, it is drawn on the main thread only.
    if (QCoreApplication* app = QCoreApplication::instance(); app && made->thread() != app->thread())
        made->moveToThread(app->thread());
    const std::lock_guard held(parsed.lock);
    return *parsed.documents.insert(resource, parsed.documents.value(resource, made));
}

} // namespace

void prepare() {
    static std::once_flag once;
    std::call_once(once, [] {
        BlockingWork::submit([] {
            for (QDirIterator at(QStringLiteral(":/ostrilan/symbols")); at.hasNext();)
                document(at.next());
        });
    });
}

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
    const std::shared_ptr<QSvgRenderer> renderer = document(resource);
    if (renderer->isValid()) {
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        renderer->render(&p, QRectF(0, 0, pixels, pixels));
        // The icon's shape is its alpha; the tint replaces its colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), tint);
    }
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

QImage image(std::string_view name, double side, double devicePixelRatio, const QColor& tint) {
    // Drawn once per name, size, ratio and tint: rendering the SVG again on every paint costs a
    // list of rows more than everything else it draws. Main thread only, as every view.
    static QHash<QString, QImage> drawn;
    const QString key = QString::fromUtf8(name.data(), qsizetype(name.size())) + QLatin1Char('/') +
                        QString::number(side) + QLatin1Char('/') + QString::number(devicePixelRatio) +
                        QLatin1Char('/') + QString::number(quint64(tint.rgba64()), 16);
    if (auto at = drawn.constFind(key); at != drawn.constEnd()) return *at;
    QImage made = svgImage(resource(name), side, devicePixelRatio, tint);
    if (drawn.size() > 2048) drawn.clear(); // themes and sizes come and go; keep it bounded
    drawn.insert(key, made);
    return made;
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
