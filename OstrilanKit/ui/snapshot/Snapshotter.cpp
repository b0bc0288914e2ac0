/*
 * Carries out the whole `snapshot` command: `command` prepares the folder, the throwaway home and
 * the Qt application, `run` builds one model and walks the planned steps, and `render` turns each
 * view into a PNG. The steps share that one model, so what one of them sets is still there for the
 * next unless it is put back. A capture that fails is printed and remembered in `whole` while the
 * others go on, and the exit code tells at the end whether all of them worked.
 */
#include "ui/snapshot/Snapshotter.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLayout>
#include <QTimer>
#include <QWidget>

#include "app/AppModel.h"
#include "concurrency/BlockingFuture.h"
#include "conversation/AssistantModel.h"
#include "platform/Paths.h"
#include "ui/screens/console/ConsoleView.h"
#include "ui/snapshot/SnapshotPlan.h"
#include "ui/snapshot/SnapshotStaging.h"
#include "ui/snapshot/ThrowawayHome.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/OstrilanMainView.h"
#include "ui/windows/OstrilanSettingsView.h"
#include "ui/windows/TelemetryWindow.h"

namespace ostrilan::ui::Snapshotter {

namespace {

std::optional<std::string> variable(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

// Serves the main thread's events for `seconds`, so the models' tasks and timers go on meanwhile.
void pause(double seconds) {
    if (seconds <= 0) {
        QApplication::processEvents();
        return;
    }
    QEventLoop loop;
    // The cap of one day keeps the milliseconds within `int`: 86,400 × 1000 is 86,400,000, below
    // the limit of 2,147,483,647, while an environment value may be far larger.
    QTimer::singleShot(int(std::min(seconds, 86'400.0) * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The colour scheme for one capture; the one in force before afterwards.
class SchemeScope {
  public:
    explicit SchemeScope(bool light) : previous_(ThemeRuntime::colorScheme()) {
        ThemeRuntime::setColorScheme(light ? Appearance::light : Appearance::dark);
    }
    ~SchemeScope() { ThemeRuntime::setColorScheme(previous_); }
    SchemeScope(const SchemeScope&) = delete;
    SchemeScope& operator=(const SchemeScope&) = delete;

  private:
    std::optional<Appearance> previous_;
};

} // namespace

// Makes two passes over the layouts. `findChildren` lists a parent before its descendants, so the
// reverse walk goes from the inside out and lets inner size hints reach the outer layouts. The
// forward walk then hands the final sizes down from the outside in. One pass alone could leave
// widgets with sizes worked out from old hints.
void settleLayouts(QWidget& widget) {
    widget.ensurePolished();
    const QList<QWidget*> children = widget.findChildren<QWidget*>();
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        if ((*child)->layout()) (*child)->layout()->activate();
    if (widget.layout()) widget.layout()->activate();
    for (QWidget* child : children)
        if (child->layout()) child->layout()->activate();
}

// Borrows `view`: the caller keeps ownership and gets it back hidden and without a parent. `size`
// is in points, and an existing file at `path` is replaced.
std::expected<void, std::string> render(QWidget& view, QSize size, const std::string& path, bool light,
                                        bool transparent) {
    SchemeScope scheme(light);
    QWidget host;
    host.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.setFixedSize(size);
    view.setParent(&host);
    view.resize(size);
    // Matters when the view's own limits keep it from taking the full size: a view at most 660
    // wide in a host 1380 wide sits at x = 360.
    view.move((size.width() - view.width()) / 2, (size.height() - view.height()) / 2);
    view.show();
    host.show();
    settleLayouts(host);
    pause(SnapshotPlan::seconds(variable("OSTRILAN_SNAPSHOT_SETTLE"), 0.6));
    // Done again because events served during the pause can add widgets or change texts.
    settleLayouts(host);

    // The image has `scale` pixels to a point. At a scale of 2, 660 × 620 points make 1320 × 1240
    // pixels, and the ratio set next lets painting go on in points.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // `DrawChildren` alone leaves out the host's own background, so this fill is what shows
    // wherever the view paints nothing.
    image.fill(transparent ? QColor(Qt::transparent) : ThemeRuntime::resolve(ThemeRuntime::colors().window));
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    host.hide();
    view.hide();
    // Must come before `host` is destroyed: a widget deletes its children, and the caller's
    // pointer would then delete the view a second time.
    view.setParent(nullptr);

    // Encoded in memory first, so a failed encoding never truncates an existing file.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (image.isNull() || !writer.write(image))
        return std::unexpected("Ostrilan could not encode the picture as PNG (" +
                               writer.errorString().toStdString() + ")");
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::unexpected(file.errorString().toStdString());
    // A short write or a failed flush counts as a failure, so a full disk isn't reported as a
    // written picture.
    if (file.write(png) != png.size() || !file.flush())
        return std::unexpected(file.errorString().toStdString());
    return {};
}

bool run(const std::string& outputDirectory, const std::vector<std::string>& sections, bool light,
         bool skipScan) {
    AssistantModel* assistant = nullptr;
    AppModel::Dependencies dependencies;
    OstrilanMainView::useThemes(dependencies);
    // The model gets the owning pointer; the raw one only lets `run` reach the assistant, and
    // stays null if the factory is never called. The capture refers to a local, so the factory
    // must not be called after `run` returns.
    dependencies.makeAssistant = [&assistant] {
        auto made = std::make_unique<AssistantModel>();
        assistant = made.get();
        return made;
    };
    // The model keeps its monitors and loops until the process ends, as the app's would.
    AppModel& model = *new AppModel(std::move(dependencies));

    model.setAppearance(light ? AppearancePreference::light : AppearancePreference::dark);
    model.start();
    if (!skipScan) {
        std::fputs("scanning\u2026\n", stderr);
        std::fflush(stderr);
        BlockingWork::wait(model.scan());
    }
    BlockingWork::wait(model.refreshVolume());
    BlockingWork::wait(model.memory().refresh());
    pause(1);
    BlockingWork::wait(model.memory().refresh());
    BlockingWork::wait(model.ollama().refresh());
    BlockingWork::wait(model.ollama().refreshSettings());
    if (assistant) BlockingWork::wait(assistant->keysRead());

    SnapshotStaging::Context context;
    context.home = Paths::home();
    context.assistant = assistant;
    // Called anew for each step that needs telemetry: three window targets at the default of 20
    // seconds wait a minute in all.
    context.telemetryWait = [&model] {
        model.telemetry().attach();
        pause(SnapshotPlan::seconds(variable("OSTRILAN_TELEMETRY_SECONDS"), 20));
    };
    context.notice = [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    };
    SnapshotStaging::relief(model, context);

    const auto targets = SnapshotPlan::targets(sections);
    bool whole = true;
    // An unknown word makes the run count as failed but doesn't stop it: the known targets are
    // still captured.
    for (const auto& word : SnapshotPlan::unknownTargets(targets)) {
        whole = false;
        std::printf("%s\n", SnapshotPlan::unknownTargetLine(word).c_str());
        std::fflush(stdout);
    }
    const auto steps = SnapshotPlan::steps(targets);
    const auto sizes = SnapshotPlan::sizes(variable("OSTRILAN_SNAPSHOT_SIZE"));
    const std::filesystem::path folder = std::filesystem::absolute(outputDirectory);
    auto capture = [&](const SnapshotPlan::Step& step, std::unique_ptr<QWidget> view) {
        const std::string path = (folder / SnapshotPlan::fileName(step, light)).string();
        auto written = render(*view, SnapshotPlan::size(step, sizes), path, light, false);
        // `render` has detached the view, so this frees it, before the next step changes the model
        // it shows.
        view.reset();
        if (written)
            std::printf("wrote %s\n", path.c_str());
        else
            std::printf("failed %s: %s\n", step.word.c_str(), written.error().c_str());
        whole = whole && written;
        std::fflush(stdout);
    };

    using Kind = SnapshotPlan::Step::Kind;
    for (const auto& step : steps) {
        switch (step.kind) {
        case Kind::window:
            context.telemetryWait();
            capture(step, std::make_unique<TelemetryWindow>(model, step.tab));
            break;
        case Kind::briefing:
            context.telemetryWait();
            capture(step, std::make_unique<TelemetryWindow>(model, TelemetryTab::overview, step.topic));
            break;
        case Kind::settings:
            capture(step, std::make_unique<OstrilanSettingsView>(model, nullptr, step.settingsTab));
            break;
        case Kind::menuBar:
            context.telemetryWait();
            capture(step, std::make_unique<OstrilanMenuBarView>(&model));
            break;
        case Kind::theme: {
            // The theme is put back after the capture because later steps draw with the model's
            // theme. The section isn't: each later step that draws the main view sets its own.
            const std::string remembered = model.themeID();
            model.setThemeID(step.themeID);
            model.setSection(step.section);
            if (step.section == AppSection::overview || step.section == AppSection::telemetry)
                context.telemetryWait();
            else if (step.section == AppSection::devices)
                SnapshotStaging::devicesSample(model, context);
            capture(step, std::make_unique<OstrilanMainView>(model));
            model.setThemeID(remembered);
            break;
        }
        case Kind::reviewStaging:
            SnapshotStaging::review(model, context);
            break;
        case Kind::section:
            model.setSection(step.section);
            SnapshotStaging::section(model, step.section, context);
            capture(step, std::make_unique<OstrilanMainView>(model));
            break;
        }
    }
    return whole;
}

int command(int& argc, char** argv, const std::vector<std::string>& words) {
    // Must be set before the `QApplication` is built, which reads it. A platform already named in
    // the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto arguments = SnapshotPlan::arguments(
        std::vector<std::string>(words.begin() + std::min<size_t>(1, words.size()), words.end()));
    // The folder is made first, so that a name that can't be one is said once, before the scan.
    std::error_code folderError;
    std::filesystem::create_directories(arguments.outputDirectory, folderError);
    if (folderError || !std::filesystem::is_directory(arguments.outputDirectory)) {
        const std::string reason = folderError ? folderError.message() : "it is a file";
        std::printf("error: Ostrilan couldn't create the folder %s: %s.\n", arguments.outputDirectory.c_str(),
                    reason.c_str());
        std::fflush(stdout);
        return 1;
    }
    // Everything the run saves (the appearance, the scan, the models' snapshots) lands here.
    auto home = ThrowawayHome::make();
    if (!home) {
        std::fprintf(stderr, "%s\n", home.error().c_str());
        return 1;
    }
    QApplication application(argc, argv);
    UiFont::pinForOffscreen();
    const bool whole =
        run(arguments.outputDirectory, arguments.sections, arguments.light, arguments.skipScan);
    // `_Exit` below runs no destructors and may leave buffered output unwritten, so the streams
    // are flushed here and the throwaway home is reset by hand.
    std::fflush(stdout);
    std::fflush(stderr);
    // Saves the model started (the scan, the apps and duplicates snapshots) end before the folder
    // goes; the model's loops and the application then stop with the process, not one by one.
    BlockingWork::waitIdle(std::chrono::seconds(10));
    home->reset();
    std::_Exit(whole ? 0 : 1);
}

} // namespace ostrilan::ui::Snapshotter
