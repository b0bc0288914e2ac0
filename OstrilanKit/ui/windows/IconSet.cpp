/*
 * Renders the planet icon at given pixel sizes, either as files or as a QIcon that draws on
 * demand. render() is the common source: write() saves its images as a named set and a hicolor
 * tree, scalableSvg() embeds one in an SVG, and the icon engine caches them as pixmaps. Failures
 * to write come back as a message for the user, and the first one ends the export.
 */
#include "ui/windows/IconSet.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include <fstream>

#include <QBuffer>
#include <QIconEngine>
#include <QPainter>

#include "ui/windows/PlanetIcon.h"

namespace ostrilan::ui::IconSet {

namespace fs = std::filesystem;

const std::vector<Entry>& entries() {
    // The number is the real pixel width, so an @2x name has twice the size it states:
    // icon_16x16@2x is 32 pixels wide.
    static const std::vector<Entry> list = {
        {"icon_16x16", 16},    {"icon_16x16@2x", 32},     {"icon_32x32", 32},    {"icon_32x32@2x", 64},
        {"icon_128x128", 128}, {"icon_128x128@2x", 256},  {"icon_256x256", 256}, {"icon_256x256@2x", 512},
        {"icon_512x512", 512}, {"icon_512x512@2x", 1024},
    };
    return list;
}

const std::vector<int>& hicolorSizes() {
    static const std::vector<int> sizes = {16, 22, 24, 32, 48, 64, 128, 256, 512};
    return sizes;
}

QImage render(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it is cleared before the planet is drawn over it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Laid out in points on a frame of p/2, drawn at 2 pixels to the point whatever the platform's
    // own device pixel ratio is, so the file is exactly p pixels wide.
    painter.scale(2, 2);
    // Both values are in points. For 128 pixels the frame is 64 and the margin 6.4, which leaves
    // 51.2 points, or 102.4 pixels, for the planet.
    const double frame = pixels / 2.0, margin = pixels * 0.05;
    painter.translate(margin, margin);
    PlanetIcon(frame - 2 * margin, pixels <= 32).paint(painter);
    // Painting has to be finished before the image is copied.
    painter.end();
    // An image keeps the engine that painted it, with the buffers it grew for the largest path,
    // for as long as it lives; a copy has none, and a window keeps its icon's sizes.
    return image.copy();
}

std::string scalableSvg() {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The SVG holds a bitmap: 1024 pixels across 512 units, so it stays sharp up to twice its
    // nominal size.
    render(1024).save(&buffer, "PNG");
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
           "width=\"512\" height=\"512\" viewBox=\"0 0 512 512\">\n"
           "  <image width=\"512\" height=\"512\" xlink:href=\"data:image/png;base64," +
           png.toBase64().toStdString() + "\"/>\n</svg>\n";
}

namespace {

// Draws the planet at a size only when it is asked for: the largest take most of the drawing, and
// a window asks for few of them, if any.
class PlanetEngine final : public QIconEngine {
  public:
    explicit PlanetEngine(int largest) : largest_(largest) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        // The longer side decides and the result is square: 48 by 32 gives 48 pixels, and an empty
        // size gives 1. Mode and state are ignored, so a disabled icon looks the same.
        const int pixels = std::clamp(std::max(size.width(), size.height()), 1, 1024);
        QPixmap& made = made_[pixels];
        if (made.isNull()) made = QPixmap::fromImage(render(pixels));
        return made;
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // Asks for device pixels: a 32-point rectangle at a ratio of 2 gets a 64-pixel drawing,
        // scaled into the same rectangle.
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        // With a largest size of 128 this lists 16 to 128 and leaves out 256 and 512. The limit
        // affects this list alone; pixmap() still draws larger sizes on request.
        for (int size : hicolorSizes())
            if (size <= largest_) sizes.push_back(QSize(size, size));
        return sizes;
    }
    // The copy takes the cached pixmaps along, so sizes already drawn are not drawn again.
    QIconEngine* clone() const override { return new PlanetEngine(*this); }
    QString key() const override { return QStringLiteral("OstrilanPlanet"); }

  private:
    int largest_;
    // Finished drawings by pixel width; an entry is made at the first request for its size.
    std::map<int, QPixmap> made_;
};

} // namespace

QIcon icon(int largest) {
    // QIcon takes ownership of the engine.
    return QIcon(new PlanetEngine(largest));
}

namespace {

std::expected<void, std::string> save(const QImage& image, const fs::path& file) {
    if (!image.save(QString::fromStdString(file.string()), "PNG"))
        return std::unexpected("Ostrilan couldn't write " + file.string() +
                               ". Check that the folder is writable.");
    return {};
}

} // namespace

// Existing files are overwritten. After a failure, the files already written stay in the folder.
std::expected<void, std::string> write(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    // The second test catches a path that is not a folder even when no error was reported.
    if (error || !fs::is_directory(folder))
        return std::unexpected("Ostrilan couldn't create the folder " + folder + ": " +
                               (error ? error.message() : std::string("it is not a folder")) + ".");
    for (const Entry& entry : entries())
        if (auto saved = save(render(entry.pixels), fs::path(folder) / (entry.name + ".png")); !saved)
            return saved;
    const fs::path hicolor = fs::path(folder) / "hicolor";
    for (int size : hicolorSizes()) {
        const fs::path apps = hicolor / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        fs::create_directories(apps, error);
        if (error)
            return std::unexpected("Ostrilan couldn't create the folder " + apps.string() + ": " +
                                   error.message() + ".");
        if (auto saved = save(render(size), apps / (std::string(iconName) + ".png")); !saved) return saved;
    }
    const fs::path scalable = hicolor / "scalable" / "apps";
    // An error here is not returned at once; it is checked together with the stream below and
    // reported as a failed write.
    fs::create_directories(scalable, error);
    const fs::path target = scalable / (std::string(iconName) + ".svg");
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << scalableSvg();
    // Closing flushes the buffered data, so a failure at that point still shows in the check
    // below.
    out.close();
    if (error || !out)
        return std::unexpected("Ostrilan couldn't write " + target.string() +
                               ". Check that the folder is writable.");
    // Sets read and write for the owner and read for everyone else, whatever the process's umask.
    // The outcome does not affect the result.
    fs::permissions(target,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    error);
    return {};
}

} // namespace ostrilan::ui::IconSet
