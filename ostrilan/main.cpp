// The desktop program: one application model, the main window on it, one program per user.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "SingleInstance.h"
#include "TestDrive.h"
#include "app/AppModel.h"
#include "concurrency/BlockingFuture.h"
#include "concurrency/BlockingWork.h"
#include "concurrency/ExitGuard.h"
#include "concurrency/MainThread.h"
#include "conversation/AssistantModel.h"
#include "memory/Notifier.h"
#include "platform/InstallTree.h"
#include "platform/OpenFileLimit.h"
#include "platform/SessionBus.h"
#include "ui/theme/Symbols.h"
#include "ui/windows/AppIcon.h"
#include "ui/windows/OstrilanMainView.h"
#include "ui/windows/StatusArea.h"
#include "ui/windows/TelemetryWindow.h"
#include "ui/windows/WindowKeys.h"

int main(int argc, char** argv) {
    // The memory screen keeps a stat file of each process open between samples: thousands of them
    // on a busy machine. Before any thread starts; what this program starts gets the usual limit.
    ostrilan::platform::OpenFileLimit::raise();
    // The root helper serves this program only while all of its code comes from root's files, so
    // Qt's regular expressions run interpreted rather than compiled into memory made executable at
    // run time, whatever the environment asked for. Qt reads this once, at the first expression.
    ::setenv("QT_ENABLE_REGEXP_JIT", "0", 1);
    // Without a session bus the program runs without what needs one: none is started for it.
    ostrilan::platform::SessionBus::neverAutolaunch();
    // A native menu bar is asked of the session bus (a global menu's registrar) on the main thread
    // when the bar is made, before the first frame: the window keeps its own.
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ostrilan");
    QApplication::setDesktopFileName("org.ostrilan.Ostrilan");
    QApplication::setWindowIcon(ostrilan::ui::AppIcon::icon());

    // A program already running takes the arguments and raises its window.
    if (SingleInstance::handOver(arguments)) return EXIT_SUCCESS;
    // The copy an update replaced was kept until this one started.
    ostrilan::platform::InstallTree::removePreviousCopy();
    // The symbols' drawings are parsed on a worker while the window is built, not in its first frame.
    ostrilan::ui::Symbols::prepare();

    // This is the desktop program: the one that may post notifications and keep a login item.
    ostrilan::Notifier::declareDesktopProgram();
    int status = EXIT_SUCCESS;
    {
        ostrilan::AppModel::Dependencies dependencies;
        ostrilan::ui::OstrilanMainView::useThemes(dependencies);
        dependencies.makeAssistant = [] { return std::make_unique<ostrilan::AssistantModel>(); };
        dependencies.openHistoryInBackground = true; // the window comes up while it is read
        const char* script = std::getenv("OSTRILAN_TEST_DRIVE");
        if (script && *script) TestDrive::driveScans(dependencies);
        ostrilan::AppModel model(std::move(dependencies));
        ostrilan::ui::OstrilanMainView window(model);
        window.setWindowTitle("Ostrilan");
        // What refers to the model and the window is made after them and so goes before them; each
        // callback below lives in the object it is tied to, which goes before what it refers to.
        // Ctrl+Q in every window the program opens, Ctrl+W in each but the main one.
        ostrilan::ui::WindowKeys keys(window);

        SingleInstance instance;
        instance.listen([&model, &window](const SingleInstance::Arguments& later) {
            model.handleLaunchArguments(later);
            window.showNormal();
            window.raise();
            window.activateWindow();
        });

        model.handleLaunchArguments(arguments);
        window.resize(1180, 760);
        window.show();
        // The status-area icon asks the session bus and its host about itself where it is made: the
        // bus is reached and the host asked on a worker first, so the first frame waits on neither.
        // The continuation and the status area it makes both belong to `statusHost`.
        QObject statusHost;
        ostrilan::MainThread::then(
            &statusHost, ostrilan::BlockingWork::future(ostrilan::ui::StatusArea::reachHost),
            [&statusHost, &model] { new ostrilan::ui::StatusArea(model, &statusHost); });

        // Test-only: the end-to-end test and the start-up benchmark drive the program with a script.
        std::unique_ptr<TestDrive> drive;
        if (script && *script) {
            drive = std::make_unique<TestDrive>(model, window, TestDrive::read(script));
            drive->start();
        }
        // An exit() from inside the loop (Qt's own, when the X connection breaks) ends the process
        // at once rather than destroying the static objects under the workers that use them.
        ostrilan::ExitGuard::arm(true);
        status = QApplication::exec();
        ostrilan::ExitGuard::arm(false);
        // What was closed in the last turn (a window deleted on close) goes now, and a telemetry
        // window still open (the program ended other than by closing its windows) goes too, while
        // the model they show is still here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* top : QApplication::topLevelWidgets())
            delete qobject_cast<ostrilan::ui::TelemetryWindow*>(top);
    }
    // Work the model left running (a preflight pass, a volume reading) reads static tables that the
    // process destroys after main returns: let it end first.
    if (!ostrilan::BlockingWork::waitIdle(std::chrono::seconds(5))) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}
