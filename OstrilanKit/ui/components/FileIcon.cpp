#include "ui/components/FileIcon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QPainter>

#include "platform/DesktopEntry.h"
#include "ui/theme/Symbols.h"

namespace ostrilan::ui {

namespace {

bool offscreen() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

QString decoded(const std::string& path) {
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

// The file's type by its name and, for a regular file of the user's, its first bytes, read without
// changing its access time (which the apps screen reads as when an app was last opened). Where
// that can't be had (another user's file) only the name is matched: looking never changes a file.
QMimeType quietMimeType(const std::string& path, const QFileInfo& info) {
    const QMimeDatabase mimes;
    // Looked at before it is opened for reading: a device or a fifo is never opened.
    const int item = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat seen {};
    int fd = -1;
    if (item >= 0 && ::fstat(item, &seen) == 0 && S_ISREG(seen.st_mode)) {
        const std::string same = "/proc/self/fd/" + std::to_string(item);
        fd = ::open(same.c_str(), O_RDONLY | O_NOATIME | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (item >= 0) ::close(item);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) ::close(fd);
        return mimes.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    }
    return mimes.mimeTypeForFileNameAndData(info.fileName(), &file);
}

} // namespace

IconCache& IconCache::shared() {
    static IconCache cache;
    return cache;
}

std::string IconCache::bundledKind(const std::string& path) {
    const QString name = decoded(path);
    const QFileInfo info(name);
    if (name.endsWith(".app") || name.endsWith(".app/") || name.endsWith(".desktop") ||
        name.endsWith(".AppImage", Qt::CaseInsensitive))
        return "application";
    if (info.isDir()) return "folder";
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    const QString type = mime.name();
    if (type.startsWith("image/")) return "image";
    if (type.startsWith("audio/")) return "audio";
    if (type.startsWith("video/")) return "video";
    if (type == "application/pdf") return "pdf";
    if (mime.inherits("application/x-cd-image") || mime.inherits("application/x-raw-disk-image"))
        return "disc";
    if (mime.inherits("application/x-executable") || mime.inherits("application/x-sharedlib"))
        return "application";
    if (mime.inherits("application/x-archive") || mime.inherits("application/zip") ||
        mime.inherits("application/x-compressed-tar") || mime.inherits("application/x-tar") ||
        mime.inherits("application/gzip") || mime.inherits("application/x-xz") ||
        mime.inherits("application/x-7z-compressed"))
        return "archive";
    if (mime.inherits("text/x-csrc") || mime.inherits("application/x-shellscript") ||
        mime.inherits("text/x-python") || mime.inherits("application/javascript") ||
        mime.inherits("application/json") || mime.inherits("text/x-c++src"))
        return "code";
    if (mime.inherits("text/plain")) return "text";
    if (type == "application/octet-stream" && info.exists() && info.isExecutable()) return "application";
    return "generic";
}

QIcon IconCache::bundledIcon(const std::string& kind) {
    // Drawn once per kind: every path of a kind shares it, and a list of new paths would otherwise
    // render six images for each row. Main thread only, as every view.
    static std::unordered_map<std::string, QIcon> drawn;
    if (const auto found = drawn.find(kind); found != drawn.end()) return found->second;
    const QString resource = QStringLiteral(":/ostrilan/fileicons/") + QString::fromStdString(kind) + ".svg";
    QIcon icon;
    // Grey glyphs, as a file manager draws unthemed files; sized for the usual list and grid sizes.
    for (int side : {16, 24, 32, 48, 64, 128}) {
        const QImage image = Symbols::svgImage(resource, side, 1.0, QColor(0x8A, 0x8C, 0x9D));
        icon.addPixmap(QPixmap::fromImage(image));
    }
    drawn.emplace(kind, icon);
    return icon;
}

QIcon IconCache::icon(const std::string& path) {
    if (const auto found = cache_.find(path); found != cache_.end()) return found->second;
    ++lookups_;
    QIcon icon;
    const std::string kind = bundledKind(path);
    if (!offscreen()) {
        const QFileInfo info(decoded(path));
        const QMimeType mime = quietMimeType(path, info);
        icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
        if (icon.isNull() && kind == "folder") icon = QIcon::fromTheme(QStringLiteral("folder"));
        if (icon.isNull() && kind == "application")
            icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
        // The style's file icon is one page for every type: the bundled glyph of the type comes first.
        if (icon.isNull() && kind != "generic") icon = bundledIcon(kind);
        // By the kind alone: the provider's icon for a file reads its contents to type it.
        if (icon.isNull() && info.exists())
            icon = QFileIconProvider().icon(kind == "folder" ? QAbstractFileIconProvider::Folder
                                                             : QAbstractFileIconProvider::File);
    }
    if (icon.isNull()) icon = bundledIcon(kind);
    cache_.emplace(path, icon);
    return icon;
}

QIcon IconCache::appIcon(const std::string& path, const std::vector<std::string>& desktopEntries) {
    const std::string key = "app:" + path;
    if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
    QIcon icon;
    if (!offscreen()) {
        for (const auto& entryPath : desktopEntries) {
            const auto entry = platform::DesktopEntry::read(entryPath);
            if (!entry || !entry->icon) continue;
            const QString name = decoded(*entry->icon);
            if (name.startsWith('/'))
                icon = QFileInfo(name).isFile() ? QIcon(name) : QIcon();
            else
                icon = QIcon::fromTheme(name);
            if (!icon.isNull()) break;
        }
    }
    if (icon.isNull()) icon = this->icon(path);
    cache_.emplace(key, icon);
    return icon;
}

FileIcon* FileIcon::forApp(std::string path, std::vector<std::string> desktopEntries, double size) {
    auto* icon = new FileIcon(std::move(path), size);
    icon->desktopEntries_ = std::move(desktopEntries);
    return icon;
}

FileIcon::FileIcon(std::string path, double size, QWidget* parent)
    : ThemedWidget(parent), path_(std::move(path)), size_(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FileIcon::sizeHint() const {
    const int side = int(std::ceil(size_));
    return QSize(side, side);
}

void FileIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box((width() - size_) / 2, (height() - size_) / 2, size_, size_);
    const QIcon icon = desktopEntries_ ? IconCache::shared().appIcon(path_, *desktopEntries_)
                                       : IconCache::shared().icon(path_);
    const double ratio = devicePixelRatioF();
    const QPixmap pixmap = icon.pixmap(QSize(int(std::ceil(size_)), int(std::ceil(size_))), ratio);
    p.drawPixmap(box, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
}

std::vector<std::string> runningAppNames(const std::vector<std::string>& among,
                                         const std::vector<platform::RunningApps::App>& running) {
    std::set<std::string> names;
    for (const auto& app : running)
        if (!app.name.empty()) names.insert(app.name);
    std::set<std::string> kept;
    for (const auto& name : among)
        if (names.contains(name)) kept.insert(name);
    return {kept.begin(), kept.end()};
}

std::vector<std::string> runningAppNames(const std::vector<std::string>& among) {
    if (among.empty()) return {};
    return runningAppNames(among, platform::RunningApps::system().list());
}

} // namespace ostrilan::ui
