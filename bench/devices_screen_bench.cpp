// The devices screen's redraw with the largest data it shows: two devices, 400 apps listed in
// full, 1,500 crash reports of 30 days and 40 backups. Each frame rebuilds the console's column
// from the model, lays it out and paints it at the wide size; then, on screen, "Show fewer" and
// "Show all" are pressed in turn, each press and the repaint after it timed (goal 16 ms). Prints
// "devices-screen <figure> <value>" lines and fails when the 95th percentile of a frame's processor
// time reaches 16 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLayout>

#include "FrameFigures.h"
#include "QuietModel.h"
#include "app/AppModel.h"
#include "appindex/AppIndex.h"
#include "concurrency/BlockingFuture.h"
#include "ui/screens/devices/DevicesView.h"
#include "ui/theme/UiFont.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using namespace benchframes;

namespace {

const std::string phoneID = "00008140-001A2B3C4D5E801E";
const std::string padID = "00008103-000E3D1A0C11001E";

AppModel::Dependencies staged(const std::string& folder, Date now) {
    AppModel::Dependencies d = benchmodel::quiet(folder);
    DevicesModel::Dependencies v;
    v.missingTools = [] { return std::vector<std::string>{}; };
    v.muxerRunning = [] { return true; };
    v.connected = [] {
        return std::vector<DeviceLink::Attached>{{phoneID, MobileDevice::Connection::usb},
                                                 {padID, MobileDevice::Connection::network}};
    };
    v.read = [](const std::string& udid, MobileDevice::Connection c, Date when) {
        MobileDevice m;
        m.id = udid;
        m.name = udid == phoneID ? "Ada's iPhone" : "Studio iPad";
        m.deviceClass = udid == phoneID ? "iPhone" : "iPad";
        m.productType = "iPhone17,1";
        m.osVersion = "26.1";
        m.connection = c;
        m.lastSeen = when;
        m.storage = DeviceStorage{512'000'000'000, 40'000'000'000};
        DeviceBattery b;
        b.level = 55;
        b.cycleCount = 640;
        b.designCapacity = 3561;
        b.fullChargeCapacity = 2900;
        b.health = 0.81;
        b.temperature = 33.5;
        m.battery = b;
        return DeviceLink::Reading{m, std::nullopt};
    };
    v.apps = [](const std::string&, MobileDevice::Connection) {
        std::vector<DeviceApp> apps;
        for (int i = 0; i < 400; ++i)
            apps.push_back({"com.example.app" + std::to_string(i), "App number " + std::to_string(i),
                            "1." + std::to_string(i), int64_t(4'000'000'000) / (i + 1),
                            int64_t(900'000'000) / (i + 2)});
        return std::optional<std::vector<DeviceApp>>(apps);
    };
    v.reports = [now](const std::string&, MobileDevice::Connection, const std::string&) {
        std::vector<DeviceReport> list;
        const auto& kinds = DeviceReport::allKinds();
        for (int i = 0; i < 1500; ++i)
            list.push_back({"r" + std::to_string(i), kinds[i % kinds.size()],
                            "Process" + std::to_string(i % 37), now - std::chrono::minutes(i * 28)});
        return std::optional<std::vector<DeviceReport>>(list);
    };
    v.listBackups = [now] {
        DeviceBackups::Listing listing;
        for (int i = 0; i < 40; ++i) {
            DeviceBackup b;
            b.path = "/backups/" + std::to_string(i);
            b.deviceName = i % 2 ? "Ada's iPhone" : "Studio iPad";
            b.udid = i % 2 ? phoneID : padID;
            b.size = int64_t(1'000'000'000) * (i + 1);
            b.date = now - std::chrono::hours(24 * i);
            b.osVersion = "26.0";
            listing.backups.push_back(b);
        }
        listing.backups = DeviceBackups::markLatest(listing.backups);
        return listing;
    };
    v.reveal = [](const std::string&) {};
    v.now = [now] { return now; };
    v.reportsRoot = folder + "/Device reports";
    v.watchInterval = 3600; // the watch that showing the view starts reads once, not again
    d.devices = v;
    return d;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 100;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UiFont::pinForOffscreen();
    const std::string folder =
        (std::filesystem::temp_directory_path() / "ostrilan-devices-screen-bench").string();
    std::filesystem::create_directories(folder);
    const Date now = std::chrono::system_clock::now();
    int status = 0;
    {
        AppModel model(staged(folder, now));
        BlockingWork::wait(model.devices().refreshBackups());
        BlockingWork::wait(model.devices().refresh());
        DevicesView view(model);
        view.setClock([now] { return now; });
        view.resize(1378, 937);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        auto frame = [&] {
            view.rebuild();
            view.layout()->activate();
            for (QWidget* child : view.findChildren<QWidget*>())
                if (child->layout()) child->layout()->activate();
            view.render(&image);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        for (int i = 0; i < 5; ++i)
            frame();
        // The apps tile shows all 400 from here on, as after "Show all".
        for (QAbstractButton* b : view.column()->findChildren<QAbstractButton*>())
            if (b->text().startsWith("Show all")) b->click();
        QCoreApplication::processEvents();
        Frames run;
        for (int i = 0; i < frames; ++i)
            run.time(frame);
        const Figures f = figures(run.wall), c = figures(run.cpu);
        // "Show fewer" and "Show all" pressed in turn (400 apps, then eight, then all): the turn that
        // takes the press and the repaint after it, as the window does them, on screen (a widget
        // shown inside a visible window lays out the layouts above it, a hidden one does not).
        // Once the view is shown its devices are watched: their first reading lands before.
        view.show();
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 500 || model.devices().isRefreshing())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto repaint = [&] {
            view.repaint();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        Frames toggles;
        int toggled = 0;
        for (int i = 0; i < 20; ++i) {
            QAbstractButton* button = nullptr;
            if (auto* tile = view.column()->findChild<AppsTile*>("appsTile"))
                for (QAbstractButton* b : tile->findChildren<QAbstractButton*>())
                    if (b->text() == "Show fewer" || b->text().startsWith("Show all")) button = b;
            if (!button) break;
            const bool before = view.showsAllApps();
            toggles.time([&] {
                button->click();
                QCoreApplication::processEvents(); // what the press asked for, coalesced
                repaint();
            });
            toggled += view.showsAllApps() != before ? 1 : 0;
        }
        const Figures t = figures(toggles.cpu), tw = figures(toggles.wall);
        std::printf("devices-screen reused_tiles %d\ndevices-screen toggles %d\n", view.reused(), toggled);
        std::printf("devices-screen show_all_toggle_cpu_mean_ms %.2f (goal 16)\ndevices-screen "
                    "show_all_toggle_cpu_max_ms %.2f (goal 16)\n",
                    t.mean, t.max);
        std::printf(
            "devices-screen show_all_toggle_mean_ms %.2f\ndevices-screen show_all_toggle_max_ms %.2f\n",
            tw.mean, tw.max);
        std::printf("devices-screen all_apps %d\n", view.showsAllApps() ? 1 : 0);
        print("devices-screen", "", f);
        print("devices-screen", "cpu_", c);
        if (c.p95 >= 16) {
            std::fprintf(
                stderr,
                "devices_screen_bench: a redraw takes %.2f ms of processor time at the 95th percentile "
                "(16 ms frame)\n",
                c.p95);
            status = 1;
        }
    }
    std::filesystem::remove_all(folder);
    return status;
}
