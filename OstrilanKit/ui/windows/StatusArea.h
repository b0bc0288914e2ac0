#pragma once
// The status-area face of the program: an icon (QSystemTrayIcon) whose picture and tooltip follow
// memory use, pressure and the loaded models, and whose click opens the console as a frameless
// popup next to it. Where the desktop has no status area the console opens from the main window's
// View menu instead, and the program says so once; a status area that appears later (its
// StatusNotifierWatcher registers on the session bus, or an X11 panel's tray manager takes the
// display's tray selection) is joined then. The symbol is drawn in the desktop palette's text colour
// inside an outline of its window colour, so that it reads on a light panel and on a dark one
// whichever palette the panel follows.
#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QAbstractNativeEventFilter;
class QSystemTrayIcon;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class OstrilanMenuBarView;

// The console's frameless popup; Escape or a click elsewhere closes it.
class ConsoleWindow : public QWidget {
    Q_OBJECT
  public:
    explicit ConsoleWindow(AppModel& model);
    OstrilanMenuBarView* console() const { return console_; }
    // Shows the popup beside `anchor` (the icon), or below the main window's menu without one.
    void openNear(std::optional<QRect> anchor);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    OstrilanMenuBarView* console_;
};

class StatusArea : public QObject {
    Q_OBJECT
  public:
    // `bus` is where a StatusNotifierWatcher is looked for (the session bus; a private one in tests).
    // Returns at once: the watcher is asked without waiting, and the icon joins when it answers.
    explicit StatusArea(AppModel& model, QObject* parent = nullptr,
                        QDBusConnection bus = QDBusConnection::sessionBus());
    ~StatusArea() override;
    static constexpr const char* menuTitle = "Status Console";
    static constexpr const char* noAreaNotice =
        "This desktop has no status area: open the console from View \u203a Status Console.";

    // Reaches the session bus and asks whether a status-area host is there, for a worker to call
    // before the icon is made on the main thread: making it asks both, and the bus may be slow to
    // come up (autolaunched) or its host slow to answer.
    static void reachHost();

    // The one status area of the program, if made.
    static StatusArea* instance();
    // Opens (or closes, when open) the console next to the icon, else below the main window's menu.
    void toggleConsole(std::optional<QRect> anchor = std::nullopt);
    ConsoleWindow* console() const { return console_; }
    QSystemTrayIcon* icon() const { return icon_; } // null while no status area has appeared

    // The symbol (and the model symbol beside it) at `side` pixels in `palette`'s colours.
    static QImage labelImage(const std::string& symbol, bool modelLoaded, int side, const QPalette& palette);
    static constexpr const char* watcherService = "org.kde.StatusNotifierWatcher";
    static constexpr int hostTimeoutMilliseconds = 5000;

  private slots:
    void join();

  private:
    // Asks the watcher whether a host is there; joins on a yes, else uses the XEmbed tray if any.
    void askForHost();
    void refreshIcon();
    void applyVisibility();
    AppModel& model_;
    QDBusConnection bus_;
    QSystemTrayIcon* icon_ = nullptr;
    QPointer<ConsoleWindow> console_;
    bool told_ = false;
    bool asking_ = false;
    std::unique_ptr<QAbstractNativeEventFilter> trayWatch_; // on X11: a tray manager that comes later
};

} // namespace ostrilan::ui
