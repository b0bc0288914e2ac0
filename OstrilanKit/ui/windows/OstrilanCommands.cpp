/*
 * Builds the menu bar and keeps its changing items in step with the model. Plain functions turn a
 * section, a flag or an update state into titles, keys and messages; `build` wires the actions and
 * applies those functions in one `refresh` closure. That closure runs once at the end of the
 * set-up, then on the model's signals and whenever the File menu opens. The connections use the
 * bar as their context and end with it, but they hold the model by reference, so the model must
 * outlive the bar.
 */
#include "ui/windows/OstrilanCommands.h"
#include "ui/components/StdText.h"
#include "ui/windows/StatusArea.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include "app/AppModel.h"
#include "concurrency/MainThread.h"
#include "ui/components/AppStyle.h"
#include "ui/components/MenuText.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/windows/SettingsLink.h"

namespace ostrilan::ui::OstrilanCommands {

// The default also covers sections such as history. The title says nothing about whether a scan is
// possible; `refresh` settles that separately with `canScanCurrentScreen`.
std::string scanTitle(AppSection section) {
    switch (section) {
    case AppSection::duplicates:
        return "Look for Duplicates";
    case AppSection::apps:
        return "Look at My Apps";
    case AppSection::background:
        return "Look at Background Items";
    default:
        return "Scan This Computer";
    }
}

// Names what choosing the item will do, not how the sidebar stands now.
std::string sidebarTitle(bool collapsed) {
    return collapsed ? "Expand Sidebar" : "Collapse Sidebar";
}

// Both the menu item and the tooltip in `TopBar::state` take the key from here, so a change
// reaches the two together.
QKeySequence sidebarShortcut() {
    return QKeySequence(Qt::Key_F9);
}

// No second check can be asked for while one runs or an update is being fetched or installed.
// Every other state allows it, failed included, so the user can try again.
bool checkEnabled(UpdateModel::State::Kind kind) {
    using Kind = UpdateModel::State::Kind;
    return kind != Kind::checking && kind != Kind::downloading && kind != Kind::installing;
}

// With a feed version of "2.1" and `packageManaged` false this gives "Ostrilan 2.1 is available.
// Install it from the sidebar or Settings."
std::optional<std::string> checkToast(const UpdateModel::State& state, const std::string& displayVersion,
                                      bool packageManaged) {
    using Kind = UpdateModel::State::Kind;
    switch (state.kind) {
    case Kind::available:
        // The version is read from the feed below, so an available state without a feed gives no
        // toast.
        if (!state.feed) return std::nullopt;
        // The package manager's copy has nothing to install in the sidebar or Settings.
        return "Ostrilan " + state.feed->version + " is available. " +
               (packageManaged ? "Update it with your package manager."
                               : "Install it from the sidebar or Settings.");
    case Kind::failed:
        return state.message;
    case Kind::upToDate:
        return "Ostrilan " + displayVersion + " is up to date.";
    default:
        return std::nullopt;
    }
}

// The list is made on the first call and kept, so the reference stays valid and the titles are
// those of that first call.
const std::vector<GoItem>& goItems() {
    static const std::vector<GoItem> items = [] {
        // An empty sequence marks a section without a key, and `build` then sets none. Keys must
        // differ from each other and from the other menus' keys, since Qt triggers neither of two
        // actions that share one in the same window.
        const std::vector<std::pair<AppSection, QKeySequence>> order = {
            {AppSection::overview, QKeySequence(Qt::CTRL | Qt::Key_1)},
            {AppSection::storage, QKeySequence(Qt::CTRL | Qt::Key_2)},
            {AppSection::systemData, QKeySequence(Qt::CTRL | Qt::Key_3)},
            {AppSection::duplicates, QKeySequence(Qt::CTRL | Qt::Key_4)},
            {AppSection::developer, QKeySequence(Qt::CTRL | Qt::Key_5)},
            {AppSection::apps, QKeySequence(Qt::CTRL | Qt::Key_6)},
            {AppSection::background, QKeySequence(Qt::CTRL | Qt::Key_7)},
            {AppSection::memory, QKeySequence(Qt::CTRL | Qt::Key_8)},
            {AppSection::telemetry, QKeySequence(Qt::CTRL | Qt::Key_9)},
            {AppSection::localAI, QKeySequence()},
            {AppSection::devices, QKeySequence()},
            {AppSection::review, QKeySequence(Qt::CTRL | Qt::Key_0)},
            {AppSection::history, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0)},
            {AppSection::assistant, QKeySequence(Qt::CTRL | Qt::Key_K)},
        };
        std::vector<GoItem> list;
        for (const auto& [section, keys] : order)
            list.push_back({section, std::string(AppSections::title(section)), keys});
        return list;
    }();
    return items;
}

namespace {

// The check on request; the toast says how it ended. The bar is the context: a closed window's
// bar is never touched.
void checkForUpdatesNow(AppModel& model, QObject* context) {
    UpdateModel& updates = model.updates();
    MainThread::then(context, updates.check(false), [&model] {
        // Read only after the check has ended, because its final state decides the toast. A state
        // without a message shows nothing.
        const UpdateModel& updates = model.updates();
        const auto toast =
            checkToast(updates.state(), updates.displayVersion(), updates.managedByPackageManager());
        if (toast) model.showToast(*toast);
    });
}

} // namespace

QMenuBar* build(AppModel& model, QWidget* window) {
    auto* bar = new QMenuBar(window);
    bar->setObjectName("menuBar");
    // The bar is drawn by the platform style from its palette: it takes the theme's at each change
    // itself, so it never keeps a palette of the scheme before.
    bar->setPalette(AppStyle::themePalette());
    QObject::connect(&ThemeRuntime::notifier(), &ThemeNotifier::changed, bar,
                     [bar] { bar->setPalette(AppStyle::themePalette()); });
    // Turns null if the window is destroyed, so Settings is not opened over a window that is gone.
    const QPointer<QWidget> owner(window);

    // The app's own menu.
    QMenu* app = bar->addMenu("Ostrilan");
    QAction* check = app->addAction(checkForUpdates);
    QObject::connect(check, &QAction::triggered, bar, [&model, bar] { checkForUpdatesNow(model, bar); });
    QAction* prefs = app->addAction(settings);
    prefs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // Without a role of its own, Qt may go by an item's text and move it to the application menu
    // on macOS; this keeps it where it was added.
    prefs->setMenuRole(QAction::NoRole);
    QObject::connect(prefs, &QAction::triggered, bar, [&model, owner] {
        if (owner) SettingsLink::open(model, owner);
    });
    app->addSeparator();
    QAction* quit = app->addAction("Quit Ostrilan");
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::NoRole);
    // Each window gets a close event, which it can refuse; nothing here ends the application
    // directly.
    QObject::connect(quit, &QAction::triggered, bar, [] { QApplication::closeAllWindows(); });

    // File: the current screen's scan.
    QMenu* file = bar->addMenu("File");
    // The text is left empty here and set by the first `refresh`, as is the sidebar item's below.
    QAction* scan = file->addAction(QString());
    scan->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    QObject::connect(scan, &QAction::triggered, bar, [&model] {
        // Asked again at the moment of use, because the item's enabled state may be older than the
        // model's.
        if (model.canScanCurrentScreen()) (void)model.scanCurrentScreen(); // not awaited: the screens follow
    });

    // View: the sidebar.
    QMenu* view = bar->addMenu("View");
    QAction* sidebar = view->addAction(QString());
    sidebar->setShortcut(sidebarShortcut());
    QObject::connect(sidebar, &QAction::triggered, bar, [&model] { model.toggleSidebar(); });
    // The console, for desktops without a status area (and for everyone else too).
    QAction* console = view->addAction(StatusArea::menuTitle);
    QObject::connect(console, &QAction::triggered, bar, [] {
        // Without a status area object the item does nothing.
        if (StatusArea* area = StatusArea::instance()) area->toggleConsole();
    });

    // Go: one item per section.
    QMenu* go = bar->addMenu("Go");
    for (const GoItem& item : goItems()) {
        QAction* action = go->addAction(menuText(item.title));
        if (!item.shortcut.isEmpty()) action->setShortcut(item.shortcut);
        const AppSection section = item.section;
        QObject::connect(action, &QAction::triggered, bar, [&model, section] {
            // Choosing the section already on show does not set it again.
            if (model.section() != section) model.setSection(section);
        });
    }

    // Every shortcut works in the whole window, as the menus' own do.
    for (QAction* action : {check, prefs, quit, scan, sidebar})
        action->setShortcutContext(Qt::WindowShortcut);

    // Holds the actions by pointer, which is sound because they belong to the bar's menus and the
    // connections below end with the bar. The Go items and the console item are left out: nothing
    // about them changes.
    auto refresh = [&model, check, scan, sidebar] {
        check->setEnabled(checkEnabled(model.updates().state().kind));
        scan->setText(q(scanTitle(model.section())));
        scan->setEnabled(model.canScanCurrentScreen());
        sidebar->setText(q(sidebarTitle(model.sidebarCollapsed())));
    };
    // Gives the scan and sidebar items their first titles, before any signal has come.
    refresh();
    for (auto signal :
         {&AppModel::sectionChanged, &AppModel::isScanningChanged, &AppModel::sidebarCollapsedChanged,
          &AppModel::outcomeChanged, &AppModel::appIndexChanged})
        QObject::connect(&model, signal, bar, refresh);
    // The check item follows the update state, which changes apart from the model's own signals.
    QObject::connect(&model.updates(), &UpdateModel::changed, bar, refresh);
    QObject::connect(&model.duplicates(), &DuplicatesModel::changed, bar, refresh);
    // The apps' and background scans have no signal of their own here: a menu is right when it opens.
    QObject::connect(file, &QMenu::aboutToShow, bar, refresh);
    return bar;
}

} // namespace ostrilan::ui::OstrilanCommands
