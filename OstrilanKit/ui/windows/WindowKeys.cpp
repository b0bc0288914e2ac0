/*
 * Adds quit and close shortcuts to secondary windows by filtering the application's events. The
 * application object has to exist when the watcher is built, or no filter is installed. From then
 * on `eventFilter` sees widgets being shown, `takesKeys` decides which windows qualify, and
 * `equip` gives each of those its two actions once.
 */
#include "ui/windows/WindowKeys.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

namespace ostrilan::ui {

namespace {

// The windows a user moves between: a plain window, a dialog, a tool window, a popup (the console).
bool takesKeys(QWidget* window) {
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Tool:
    case Qt::Popup:
        break;
    default:
        return false;
    }
    // Qt::Popup also covers menus, so they are told apart by class.
    return !window->isModal() && !qobject_cast<QMenu*>(window);
}

} // namespace

WindowKeys::WindowKeys(QWidget& main, std::function<void()> quit) : main_(&main), quit_(std::move(quit)) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

WindowKeys::~WindowKeys() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void WindowKeys::closeAll() {
    QApplication::closeAllWindows();
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget != main_ && takesKeys(widget)) equip(widget);
    }
    // The base class returns false, so the show event still reaches its window.
    return QObject::eventFilter(watched, event);
}

void WindowKeys::equip(QWidget* window) {
    // A window is shown again after each hide. The close action marks it as done; a second pair
    // with the same keys would make the shortcuts ambiguous, and Qt then triggers neither action.
    if (window->findChild<QAction*>(closeName, Qt::FindDirectChildrenOnly)) return;
    auto* quit = new QAction("Quit Ostrilan", window);
    quit->setObjectName(quitName);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::WindowShortcut);
    // Tied to this watcher: a key pressed once it is gone does nothing.
    connect(quit, &QAction::triggered, this, [this] { quit_(); });
    auto* close = new QAction("Close Window", window);
    close->setObjectName(closeName);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, window, &QWidget::close);
    window->addActions({quit, close});
}

} // namespace ostrilan::ui
