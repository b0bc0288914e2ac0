/*
 * Runs one benchmark scenario from start to printed row inside a child process. runChild checks
 * the home folder, opens the instruction counter, builds the application and queues the work on
 * its event loop. There a Measurement builds a model, places its windows and chains timers for the
 * warm-up, the first reading and the second. An application-wide event filter adds layout passes
 * to the same count that the readings take. The order matters: the instruction counter has to be
 * open before Qt starts threads, and the windows have to be gone before the model they show.
 */
#include "ui/snapshot/UIBenchmarkChild.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/AppModel.h"
#include "conversation/AssistantModel.h"
#include "ui/screens/console/ConsoleTexts.h"
#include "ui/screens/console/ConsoleView.h"
#include "ui/snapshot/UIBenchmarkReadings.h"
#include "ui/windows/OstrilanMainView.h"
#include "ui/windows/StatusArea.h"
#include "ui/windows/TelemetryWindow.h"

namespace ostrilan::ui::UIBenchmark {

namespace {

// Counts the layout passes of widgets inside off-screen windows: each layout request a widget
// there handles is one pass of its layout.
class LayoutCounter : public QObject {
  public:
    using QObject::QObject;

  protected:
    // The filter sits on the application, so it also receives events meant for objects that are
    // not widgets; isWidgetType has to come before the static_cast. Widgets whose top-level window
    // is not an OffscreenWindow are left out of the count.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest && watched->isWidgetType() &&
            qobject_cast<OffscreenWindow*>(static_cast<QWidget*>(watched)->window()))
            ++layouts();
        // False lets the event travel on to its widget; true would swallow the request and the
        // layout would not run.
        return false;
    }
};

// Every OffscreenWindow constructor calls this, but only the first call installs a filter, since a
// second one would count each pass twice. Without an application nothing is remembered, so a later
// call can still install it.
void countLayouts() {
    static LayoutCounter* counter = nullptr;
    if (counter || !qApp) return;
    counter = new LayoutCounter(qApp);
    qApp->installEventFilter(counter);
}

// The menu-bar label as this desktop has it: the status-area icon's picture, which follows memory
// use and the loaded models. Like the label, it starts the model when it first shows.
class MenuBarLabel : public QLabel {
  public:
    explicit MenuBarLabel(AppModel& model) : model_(model), status_(model) {
        setAlignment(Qt::AlignCenter);
        connect(&model.memory(), &MemoryMonitor::changed, this, &MenuBarLabel::refresh);
        connect(&model.ollama(), &OllamaMonitor::changed, this, &MenuBarLabel::refresh);
        // Neither monitor has to report a change before the label has a picture.
        refresh();
    }

  protected:
    void showEvent(QShowEvent* event) override {
        QLabel::showEvent(event);
        model_.start();
    }

  private:
    // Drawn as the status area draws its icon, which exists only where the desktop has a status area.
    void refresh() {
        setPixmap(
            QPixmap::fromImage(StatusArea::labelImage(ConsoleTexts::symbol(model_.memory().snapshot()),
                                                      !model_.ollama().loaded().empty(), 22, palette())));
    }
    AppModel& model_;
    StatusArea status_;
};

// The off-screen platform says at every window that it ignores size hints; the rest is passed on.
QtMessageHandler passOn = nullptr;
// The text has to match exactly; everything else goes to the handler that was installed before
// this one, which runChild keeps in passOn.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
    if (passOn) passOn(type, context, message);
}

std::unique_ptr<AppModel> makeModel() {
    AppModel::Dependencies dependencies;
    OstrilanMainView::useThemes(dependencies);
    dependencies.makeAssistant = [] { return std::make_unique<AssistantModel>(); };
    return std::make_unique<AppModel>(std::move(dependencies));
}

// The five scenarios that are sections of the main window. The other four give nothing, and begin
// chooses their windows itself; a new scenario missing here would be hosted there as the label
// plus the console.
std::optional<AppSection> sectionOf(Scenario scenario) {
    switch (scenario) {
    case Scenario::overview:
        return AppSection::overview;
    case Scenario::telemetry:
        return AppSection::telemetry;
    case Scenario::history:
        return AppSection::history;
    case Scenario::memory:
        return AppSection::memory;
    case Scenario::localai:
        return AppSection::localAI;
    default:
        return std::nullopt;
    }
}

// Holds what a run needs between its timer steps: the model, the windows and the first reading.
// The timers use this object as their context, so none of them fires once it is gone.
class Measurement : public QObject {
  public:
    Measurement(Scenario scenario, Options options, pthread_t mainThread, std::function<void()> done)
        : scenario_(scenario), options_(std::move(options)), mainThread_(mainThread), done_(std::move(done)) {
    }

    // Places the windows, then waits. With the default options the first reading comes about 11 s
    // after the windows appear (10 s of warm-up and 1 s more), and the second one 30 s later.
    void begin() {
        model_ = makeModel();
        if (auto section = sectionOf(scenario_)) {
            model_->setSection(*section);
            place(new OstrilanMainView(*model_), {1280, 820}, true);
        } else if (scenario_ == Scenario::popout) {
            place(new TelemetryWindow(*model_, TelemetryTab::overview, std::nullopt), {1560, 960}, true);
        } else {
            place(new MenuBarLabel(*model_), {40, 22}, false);
            // The label goes in first and the console second; consoleClosed relies on the console
            // being the last window in the list.
            if (scenario_ != Scenario::menubar)
                place(new OstrilanMenuBarView(model_.get()), {OstrilanMenuBarView::consoleWidth, 830}, false);
        }
        after(options_.warmup, [this] {
            // The console has been live for the whole warm-up when it is hidden, while the label
            // stays shown. The extra second that follows keeps the work of hiding out of the
            // measured period.
            if (scenario_ == Scenario::consoleClosed) windows_.back()->orderOut();
            after(1, [this] {
                start_ = takeReading(mainThread_);
                after(options_.seconds, [this] { end(); });
            });
        });
    }

  private:
    void place(QWidget* content, QSize size, bool titled) {
        OffscreenWindow* window = host(content, size, titled);
        if (!window) {
            std::printf("%s\n", onScreenSentence);
            std::fflush(stdout);
            // _Exit runs no destructors and flushes no streams, so the sentence has to be flushed
            // before it.
            std::_Exit(1);
        }
        windows_.push_back(window);
    }

    // Seconds become whole milliseconds, so 2.5 waits 2500 ms. A negative number waits 0, and so
    // does NaN, because std::max keeps its first argument when the comparison fails.
    void after(double seconds, std::function<void()> step) {
        const auto wait = std::chrono::milliseconds(std::llround(std::max(0.0, seconds) * 1000));
        QTimer::singleShot(wait, Qt::PreciseTimer, this, std::move(step));
    }

    void end() {
        // Taken before anything else, so that building and printing the row is not part of the
        // measured period. The footprint is read further down, while the windows and the model
        // still exist.
        const Reading finish = takeReading(mainThread_);
        std::optional<Date> latest;
        if (const auto& sample = model_->telemetry().latest()) latest = sample->date;
        const std::string telemetry = telemetryState(latest, std::chrono::system_clock::now());
        const std::string line = row(cells(scenario_, start_, finish, footprint(), telemetry));
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        for (OffscreenWindow* window : windows_)
            window->orderOut();
        // The contents refer to the model, so the windows are deleted before it is released.
        for (OffscreenWindow* window : windows_)
            delete window;
        windows_.clear();
        model_.reset();
        if (done_) done_();
        // This runs inside a callback bound to the object itself, so deletion is left to the event
        // loop.
        deleteLater();
    }

    Scenario scenario_;
    Options options_;
    pthread_t mainThread_;
    std::function<void()> done_;
    std::unique_ptr<AppModel> model_;
    std::vector<OffscreenWindow*> windows_;
    Reading start_;
};

} // namespace

OffscreenWindow::OffscreenWindow(bool titled)
    : QWidget(nullptr, titled ? Qt::Window : Qt::Window | Qt::FramelessWindowHint) {
    // Done before the window has any content, so no layout request from inside it is missed.
    countLayouts();
    // Never made active: it takes no part in window cycling and no keyboard focus from the user.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    auto* layout = new QVBoxLayout(this);
    // Without margins the content gets the full size passed to host, such as 1280 by 820.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void OffscreenWindow::orderIn() {
    show();
}

void OffscreenWindow::orderOut() {
    hide();
}

bool OffscreenWindow::isOnScreen() const {
    // windowHandle is null until the native window has been created, so it is tested before it is
    // used.
    return isVisible() && windowHandle() && windowHandle()->isExposed();
}

QRect screensUnion(const std::vector<QRect>& screens) {
    QRect all(0, 0, 0, 0);
    for (const QRect& screen : screens)
        all = all.isEmpty() ? screen : all.united(screen);
    return all;
}

QRect offscreenFrame(const std::vector<QRect>& screens, QSize size) {
    const QRect all = screensUnion(screens);
    // For one 1920 by 1080 screen at the origin and a 1280 by 820 window the corner is (-21280,
    // -20820), which leaves the window's right edge 20,000 points from the screen. Without screens
    // the same sum is made from the origin.
    return QRect(all.left() - size.width() - 20'000, all.top() - size.height() - 20'000, size.width(),
                 size.height());
}

// Each screen is tested by itself, because the union of several can cover gaps that no screen
// shows.
bool landsOnScreen(const std::vector<QRect>& screens, const QRect& frame) {
    for (const QRect& screen : screens)
        if (screen.intersects(frame)) return true;
    return false;
}

OffscreenWindow* host(QWidget* content, QSize size, bool titled) {
    auto* window = new OffscreenWindow(titled);
    window->layout()->addWidget(content);
    std::vector<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back(screen->geometry());
    window->setGeometry(offscreenFrame(screens, size));
    // frameGeometry takes in window decorations where they are known. The test comes before
    // orderIn, so a refused window never appears; deleting it also deletes the content, which the
    // layout has made its child.
    if (landsOnScreen(screens, window->frameGeometry())) {
        delete window;
        return nullptr;
    }
    window->orderIn();
    return window;
}

void measure(Scenario scenario, const Options& options, pthread_t mainThread, std::function<void()> done) {
    // It deletes itself once its row is out.
    (new Measurement(scenario, options, mainThread, std::move(done)))->begin();
}

int runChild(int argc, char** argv, const Options& options) {
    if (homeRefusal(currentHomeCheck())) {
        std::printf("%s\n", refusalSentence);
        std::fflush(stdout);
        return 1;
    }
    // Before any other thread starts, so that every thread's instructions are counted.
    InstructionCounter::open();
    // A background program with no window on the user's screens.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    passOn = qInstallMessageHandler(quietHandler);
    QApplication app(argc, argv);
    const pthread_t mainThread = ::pthread_self();
    // The zero delay starts the work once exec is running. QCoreApplication::exit does nothing
    // before that, so a direct call to runMicro would leave the loop without an end.
    QTimer::singleShot(0, &app, [&options, mainThread] {
        if (options.micro) {
            runMicro();
            QCoreApplication::exit(0);
        } else {
            // A child measures only the first scenario of its list, which must not be empty.
            measure(options.scenarios.front(), options, mainThread, [] { QCoreApplication::exit(0); });
        }
    });
    return QApplication::exec();
}

} // namespace ostrilan::ui::UIBenchmark
