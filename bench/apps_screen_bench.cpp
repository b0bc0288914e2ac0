// The two Apps screens' redraw with their largest data, against a 16 ms frame:
//  apps       — 2,000 installed apps, each with related items; every frame changes the search (the
//               whole list refilters and resorts) or the selection, then the screen is laid out and
//               painted at the window's wide size;
//  background — 400 leftovers of the user's, 200 of root's and 60 restart loops; every frame puts one
//               leftover into Review or takes it out, and the screen is brought up to date and painted.
// Usage: apps_screen_bench [frames]   (default 200). Prints "<step> <figure> <value>" lines and fails
// when a step's 95th percentile of processor time reaches 16 ms.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <vector>

#include <QApplication>
#include <QImage>

#include "FrameFigures.h"
#include "QuietModel.h"
#include "app/AppModel.h"
#include "concurrency/BlockingFuture.h"
#include "ui/screens/apps/AppsView.h"
#include "ui/screens/background/BackgroundView.h"
#include "ui/theme/UiFont.h"

using namespace ostrilan;
using namespace ostrilan::ui;

using benchframes::cpuMs;
using benchframes::Figures;
using benchframes::figures;

namespace {

// Every field is worked out from the index, so each run measures the same list, apart from the
// dates, which count back from now. App 401 is 4,175,519 bytes (1,000,000 + 401 × 7,919) and was
// last used 101 days ago (100 + 401 % 400). Sizes strictly rise with the index while ages start
// over every 400 apps, so the two orders differ.
std::vector<InstalledApp> manyApps(int count) {
    std::vector<InstalledApp> apps;
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < count; ++i) {
        InstalledApp app;
        app.path = "/home/u/Applications/App " + std::to_string(i) + ".AppImage";
        app.name = "App " + std::to_string(i);
        app.version = "1." + std::to_string(i % 10);
        app.appSize = 1'000'000 + int64_t(i) * 7'919;
        app.lastUsed = now - std::chrono::hours(24 * (100 + i % 400));
        app.lastUsedEstimated = i % 3 == 0;
        for (int r = 0; r < 4; ++r)
            app.related.push_back({"/home/u/.config/app" + std::to_string(i) + "-" + std::to_string(r),
                                   "Settings", 4'096 * (r + 1), RelatedItem::Confidence::high, false});
        apps.push_back(std::move(app));
    }
    return apps;
}

LaunchdLeftover leftover(const std::string& path, LaunchdFolder folder, const std::string& label) {
    LaunchdLeftover l;
    l.plist.path = path;
    l.plist.folder = folder;
    l.plist.label = label;
    l.plist.program = "/opt/gone/" + label;
    l.plist.description = "Service " + label;
    return l;
}

// Builds 600 leftovers with distinct paths and labels. The plists are copied from the leftovers
// afterwards, so both lists describe the same services, and main later passes the plists to
// readLog.
BackgroundReport bigReport() {
    BackgroundReport report;
    for (int i = 0; i < 400; ++i)
        report.leftovers.push_back(leftover("/home/u/.config/systemd/user/u" + std::to_string(i) + ".service",
                                            LaunchdFolder::userUnits, "u" + std::to_string(i) + ".service"));
    for (int i = 0; i < 200; ++i)
        report.leftovers.push_back(leftover("/etc/systemd/system/s" + std::to_string(i) + ".service",
                                            LaunchdFolder::systemUnits,
                                            "s" + std::to_string(i) + ".service"));
    for (const auto& l : report.leftovers)
        report.plists.push_back(l.plist);
    report.date = std::chrono::system_clock::now();
    return report;
}

// Narrows the shared quiet dependencies further by answering that no helper is bundled. Both steps
// in main start from this.
AppModel::Dependencies quiet(const std::string& folder) {
    AppModel::Dependencies d = benchmodel::quiet(folder);
    d.helper.isBundled = [] { return false; };
    return d;
}

// Runs `frame` with indexes from 0 and times each change together with the event delivery and
// painting it causes. The view must have its final size beforehand, because the one image that
// every frame paints into takes its size here.
template <typename Frame> Figures measure(QWidget& view, int frames, Frame frame) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> cpu;
    for (int i = 0; i < frames; ++i) {
        const double start = cpuMs();
        frame(i);
        QCoreApplication::sendPostedEvents();
        // Deferred deletions need this explicit call: with no event loop running, the plain
        // sendPostedEvents above leaves them queued. Widgets dropped by a rebuild would otherwise
        // pile up from frame to frame, and their destruction would be missing from the figure.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        view.render(&image);
        cpu.push_back(cpuMs() - start);
    }
    return figures(cpu);
}

void print(const char* step, const Figures& f) {
    benchframes::print(step, "cpu_", f);
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    // Qt picks its platform while QApplication is constructed, so the variable has to be set
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UiFont::pinForOffscreen();
    const std::string folder = (std::filesystem::temp_directory_path() / "ostrilan-apps-bench").string();
    std::filesystem::create_directories(folder);
    bool ok = true;
    {
        auto d = quiet(folder);
        AppsModel::Dependencies a;
        const auto apps = manyApps(2'000);
        // The inventory hands back the prepared list, so the apps on the machine play no part in
        // the figures.
        a.inventory = [apps](const AppIndex&, const AppsModel::ProgressCallback&) { return apps; };
        a.workspace = [] { return std::vector<std::string>{}; };
        a.now = [] { return std::chrono::system_clock::now(); };
        d.apps = a;
        AppModel model(std::move(d));
        BlockingWork::wait(model.apps().scan(std::make_shared<AppIndex>(std::vector<AppIndex::Entry>{})));
        model.apps().setThresholdDays(0);
        AppsView view(model);
        view.resize(1000, 900);
        view.show();
        QCoreApplication::processEvents();
        // The changes repeat every four frames: 0 selects App 0, 1 searches for "App 1", 2 selects
        // App 2 while that search still stands, and 3 clears it. Of the 2,000 names, 1,111 contain
        // "App 1" (1, 10 to 19, 100 to 199 and 1000 to 1999), so the list swings between two large
        // sizes.
        const auto f = measure(view, frames, [&](int i) {
            if (i % 2)
                model.apps().setSearch(i % 4 == 1 ? "App 1" : "");
            else
                model.apps().setSelectedID(apps[size_t(i) % apps.size()].path);
        });
        // The count reflects whichever search came last. With 200 frames that is frame 199, and
        // 199 % 4 is 3, so the search is empty.
        std::printf("apps rows %zu\n", view.appRows().size());
        print("apps", f);
        ok &= f.p95 < 16;
    }
    {
        auto d = quiet(folder + "/b");
        const auto report = bigReport();
        d.backgroundScanner = [report] { return report; };
        AppModel model(std::move(d));
        BlockingWork::wait(model.background().scan(false));
        std::vector<CrashLoop> loops;
        for (int i = 0; i < 60; ++i) {
            CrashLoop loop;
            loop.label = "loop" + std::to_string(i) + ".service";
            loop.domain = i % 2 ? "user" : "system";
            loop.spawns = 5'000 - i;
            loop.lastExitCode = i % 3;
            loop.isUnit = true;
            loops.push_back(loop);
        }
        // The reader passed in ignores the plists it is given and returns the 60 prepared loops,
        // so the log's content is fixed too.
        model.background().readLog(
            report.plists,
            [loops](const std::vector<LaunchdPlist>&) -> std::expected<LogReport, Shell::Failure> {
                return LogReport{loops, false, true};
            });
        // Waits by running the event loop, so that work queued for the main thread can be
        // delivered before the state is looked at again.
        while (model.background().logState().kind != BackgroundModel::LogState::Kind::done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const auto items = report.cleanupItems(false, 1000, false);
        // Frames work in pairs on one item: 6 adds item 3 and 7 removes it again. The index wraps
        // around when there are more pairs than items, which requires a list that is not empty.
        auto toggle = [&](int i) {
            const auto& item = items[size_t(i / 2) % items.size()];
            if (i % 2)
                model.cleanup().remove(item.id);
            else
                model.cleanup().add({item});
        };
        {
            // The review queue's own share of a frame, with no screen to bring up to date.
            QWidget nothing;
            nothing.resize(10, 10);
            print("background-queue", measure(nothing, frames / 2 + 1, toggle));
        }
        // The screen is made only after the queue was measured, so that earlier figure contains no
        // work by this view.
        BackgroundView view(model);
        view.resize(1000, 900);
        view.show();
        QCoreApplication::processEvents();
        const auto f = measure(view, frames, toggle);
        // The paint alone, nothing changed: what the rest of a frame costs beside it.
        print("background-paint", measure(view, frames / 4 + 1, [](int) {}));
        std::printf("background rows %zu\n", view.leftoverRows().size());
        print("background", f);
        // Only the full redraw counts towards the verdict; the queue and paint figures are printed
        // to show where its time goes. Using &= keeps an earlier failure of the apps step.
        ok &= f.p95 < 16;
    }
    if (!ok) std::fprintf(stderr, "apps_screen_bench: a redraw takes 16 ms or more at the 95th percentile\n");
    return ok ? 0 : 1;
}
