#include "ui/windows/IconSet.h"

#include <filesystem>
#include <system_error>

#include <QFile>
#include <QPainter>

#include "ui/windows/AppIcon.h"
#include "ui/windows/PlanetIcon.h"

namespace ostrilan::ui::IconSet {

namespace fs = std::filesystem;

const std::vector<Entry>& entries() {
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
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Laid out in points on a frame of p/2, drawn at 2 pixels to the point whatever the platform's
    // own device pixel ratio is, so the file is exactly p pixels wide.
    painter.scale(2, 2);
    const double frame = pixels / 2.0, margin = pixels * 0.05;
    painter.translate(margin, margin);
    PlanetIcon(frame - 2 * margin, pixels <= 32).paint(painter);
    painter.end();
    return image;
}

namespace {

std::expected<void, std::string> save(const QImage& image, const fs::path& file) {
    if (!image.save(QString::fromStdString(file.string()), "PNG"))
        return std::unexpected("Ostrilan couldn't write " + file.string() +
                               ". Check that the folder is writable.");
    return {};
}

} // namespace

std::expected<void, std::string> write(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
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
    // The scalable form is the program's bundled drawing.
    const fs::path scalable = hicolor / "scalable" / "apps";
    fs::create_directories(scalable, error);
    const QString target = QString::fromStdString((scalable / (std::string(iconName) + ".svg")).string());
    QFile::remove(target);
    if (error || !QFile::copy(AppIcon::bundled, target))
        return std::unexpected("Ostrilan couldn't write " + target.toStdString() +
                               ". Check that the folder is writable.");
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return {};
}

} // namespace ostrilan::ui::IconSet
