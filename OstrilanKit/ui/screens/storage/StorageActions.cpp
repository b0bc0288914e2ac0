/*
 * Hands an item's path to the desktop, either to the file manager or to the clipboard.
 */
#include "ui/screens/storage/StorageActions.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/AppModel.h"
#include "platform/FileManager.h"

namespace ostrilan::ui::StorageActions {

std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    // A slash at index 0 is the parent itself: "/a" gives "/", where substr(0, 0) would give an
    // empty text. "/a/b" gives "/a".
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

void reveal(const std::string& path) {
    platform::FileManager::showItem(path, parentFolder(path));
}

void copyPath(AppModel& model, const std::string& path) {
    QGuiApplication::clipboard()->setText(QString::fromUtf8(path.data(), qsizetype(path.size())));
    model.showToast("Copied the path.");
}

} // namespace ostrilan::ui::StorageActions
