// The keys every window of the program has: Ctrl+Q quits from each window but the main one (whose
// menu bar holds its own Quit) and Ctrl+W closes it; a modal dialog and a menu keep their own keys.
#include <functional>
#include <memory>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/windows/WindowKeys.h"

using namespace ostrilan::ui;

namespace {

bool equipped(QWidget& window) {
    return window.findChild<QAction*>(WindowKeys::quitName, Qt::FindDirectChildrenOnly) ||
           window.findChild<QAction*>(WindowKeys::closeName, Qt::FindDirectChildrenOnly);
}

TEST(WindowKeys, EverySecondaryWindowQuitsWithCtrlQAndClosesWithCtrlW) {
    QWidget main;
    int quits = 0;
    auto keys = std::make_unique<WindowKeys>(main, [&quits] { ++quits; });
    ASSERT_TRUE(uitest::activate(main));
    EXPECT_FALSE(equipped(main)) << "the main window's menu bar holds its Quit";

    struct Case {
        const char* what;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const std::vector<Case> cases = {
        {"a window of its own (the telemetry window)", [] { return std::make_unique<QWidget>(); }},
        {"a window the main one owns (Settings)",
         [&main] { return std::make_unique<QWidget>(&main, Qt::Window); }},
        {"a dialog that is not modal", [&main] { return std::make_unique<QDialog>(&main); }},
        {"a popup (the console)", [] { return std::make_unique<QWidget>(nullptr, Qt::Popup); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QWidget> window = c.make();
        window->resize(200, 120);
        if (window->windowType() == Qt::Popup)
            window->show(); // a popup takes the keys while it is open
        else
            ASSERT_TRUE(uitest::activate(*window));
        const int before = quits;
        uitest::pressKey(*window, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(quits, before + 1);
        uitest::pressKey(*window, Qt::Key_W, Qt::ControlModifier);
        EXPECT_FALSE(window->isVisible());
        // Shown again, it keeps one pair of keys (two would make each key ambiguous).
        window->show();
        EXPECT_EQ(window->actions().size(), 2);
        window->close();
    }
    // Once the watcher is gone, a window's key reaches nothing of it.
    QWidget late;
    ASSERT_TRUE(uitest::activate(late));
    keys.reset();
    uitest::pressKey(late, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, int(cases.size()));
}

TEST(WindowKeys, AModalDialogAndAMenuKeepTheirOwnKeys) {
    QWidget main;
    WindowKeys keys(main, [] {});
    ASSERT_TRUE(uitest::activate(main));
    QDialog modal(&main);
    modal.setModal(true);
    modal.show();
    EXPECT_FALSE(equipped(modal));
    modal.close();
    QMenu menu(&main);
    menu.addAction("Only item");
    menu.popup(QPoint(10, 10));
    EXPECT_FALSE(equipped(menu));
    EXPECT_EQ(menu.actions().size(), 1);
    menu.close();
}

} // namespace
