#pragma once
// The keys a Linux desktop gives every window of an application: Ctrl+Q quits the program from any
// of its windows and Ctrl+W closes a secondary one. The main window's menu bar holds its own Quit;
// every other window the program shows (Settings, the telemetry window, the console, a dialog that
// is not modal) gets both keys the first time it is shown, so a window made later needs nothing of
// its own. A modal dialog is answered first: it gets neither, and the windows behind it wait. A
// menu's keys choose its items, so a menu gets neither either.
#include <functional>

#include <QObject>
#include <QPointer>

class QWidget;

namespace ostrilan::ui {

class WindowKeys : public QObject {
    Q_OBJECT
  public:
    // Watches the application's windows while it lives; `main` is the main window. `quit` ends the
    // program (by default every window is asked to close, and the program ends with the last).
    explicit WindowKeys(QWidget& main, std::function<void()> quit = closeAll);
    ~WindowKeys() override;
    WindowKeys(const WindowKeys&) = delete;
    WindowKeys& operator=(const WindowKeys&) = delete;

    static void closeAll();

    // The actions a secondary window is given, children of it under these object names.
    static constexpr const char* quitName = "windowKeysQuit";
    static constexpr const char* closeName = "windowKeysClose";

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void equip(QWidget* window);
    QPointer<QWidget> main_;
    std::function<void()> quit_;
};

} // namespace ostrilan::ui
