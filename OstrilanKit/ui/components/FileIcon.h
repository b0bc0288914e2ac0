#pragma once
// The icon the desktop shows for a file, folder or app, fetched once per path (`IconCache`), and
// which of a list of app names are running now (`runningAppNames`).
//
// An icon comes from the MIME database and the desktop's icon theme (an app's from its desktop
// entry first), then the platform's file icons; where those have none, and always on the
// off-screen platform (so renders are the same on every machine), from the
// bundled set. The cache only grows, for the life of the process; main thread only.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QIcon>

#include "platform/RunningApps.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class IconCache {
  public:
    static IconCache& shared();

    // The icon stored under `path` (exact bytes), or the desktop's icon for it, stored first.
    QIcon icon(const std::string& path);
    // An app's icon: the first "Icon=" of its desktop entries that gives one (a file, or a name in
    // the icon theme), else `icon(path)`. Stored under the app's path too.
    QIcon appIcon(const std::string& path, const std::vector<std::string>& desktopEntries);
    size_t lookups() const { return lookups_; } // how many paths were asked of the desktop

    // The bundled icon's kind for a path: "folder", "application", "image", … or "generic".
    static std::string bundledKind(const std::string& path);
    static QIcon bundledIcon(const std::string& kind);

  private:
    std::unordered_map<std::string, QIcon> cache_;
    size_t lookups_ = 0;
};

class FileIcon : public ThemedWidget {
    Q_OBJECT
  public:
    FileIcon(std::string path, double size, QWidget* parent = nullptr);
    // An app's icon (`IconCache::appIcon`).
    static FileIcon* forApp(std::string path, std::vector<std::string> desktopEntries, double size);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string path_;
    double size_;
    std::optional<std::vector<std::string>> desktopEntries_; // an app's
};

// The given names that belong to running apps (exact, case-sensitive), each once, in ascending order.
std::vector<std::string> runningAppNames(const std::vector<std::string>& among,
                                         const std::vector<platform::RunningApps::App>& running);
// The same against the apps running now.
std::vector<std::string> runningAppNames(const std::vector<std::string>& among);

} // namespace ostrilan::ui
