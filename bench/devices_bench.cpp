// The devices model's responsiveness: the longest stall of the main event loop during a refresh whose
// device tools take 5 s each, and the time to list a backups folder of 100,000 files. Runs as root in
// a private mount namespace (stand-in tools on a tmpfs over /opt), like the device tests.
#include "devices/DeviceBackups.h"
#include "devices/DevicesModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

static void tool(const std::string& name, const std::string& body) {
    std::string path = "/opt/homebrew/bin/" + name;
    // The temporary stream closes at the end of this statement, so the script is completely
    // written before it is made executable.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
}

int main(int argc, char** argv) {
    // The order matters: a namespace of its own first, then private propagation, so that the tmpfs
    // over /opt doesn't spread to the rest of the system. It goes away with the process, which is
    // why nothing is deleted at the end.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/opt", "tmpfs", 0, "mode=0755") != 0) {
        std::fprintf(stderr, "devices_bench needs root (a private mount namespace)\n");
        return 1;
    }
    fs::create_directories("/opt/homebrew/bin");
    fs::create_directories("/opt/home");
    ::setenv("HOME", "/opt/home", 1);
    ::setenv("XDG_CACHE_HOME", "/opt/home/.cache", 1);
    QCoreApplication app(argc, argv);

    const std::string udid = "00008140-001A2B3C4D5E801E";
    // Answers at once, and prints the identifier only for -l; the slow tools are the ones below.
    tool("idevice_id", "[ \"$1\" = -l ] && echo " + udid + "; exit 0");
    tool("ideviceinfo",
         "sleep 5; printf '<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>DeviceName</key>"
         "<string>Phone</string></dict></plist>'");
    // These wait as long and then fail, so the refresh also goes through its failure paths.
    for (const char* name : {"idevicediagnostics", "ideviceinstaller", "idevicecrashreport"})
        tool(name, "sleep 5; exit 1");

    ostrilan::DevicesModel model("/opt/home/devices.json");
    QElapsedTimer clock;
    clock.start();
    // last starts at the clock's zero, so the first gap also covers the work refresh() does before
    // it returns.
    qint64 last = 0, longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        qint64 now = clock.elapsed();
        // The stall is the longest gap between two ticks: ticks at 3 ms and 48 ms count as 45 ms.
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(1);
    auto done = model.refresh();
    // Events have to be processed while waiting, since the ticker fires only from this loop;
    // blocking on the future would silence it.
    while (!done.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("refresh: %.1f s in all, longest event-loop stall %lld ms (goal: at most 50 ms)\n",
                double(clock.elapsed()) / 1000.0, static_cast<long long>(longest));

    const std::string root = "/opt/home/Backup";
    for (int b = 0; b < 4; ++b) {
        std::string folder = root + "/backup-" + std::to_string(b);
        fs::create_directories(folder);
        std::ofstream(folder + "/Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Device Name</key>"
               "<string>Phone</string></dict></plist>";
        // 4 backups of 250 folders with 100 files each make the 100,000 files, apart from the four
        // Info.plist files.
        for (int sub = 0; sub < 250; ++sub) {
            std::string dir = folder + "/" + std::to_string(sub);
            fs::create_directories(dir);
            for (int f = 0; f < 100; ++f)
                std::ofstream(dir + "/" + std::to_string(f)) << "x";
        }
    }
    // The clock starts once the files exist, so creating them isn't counted.
    auto start = std::chrono::steady_clock::now();
    auto listing = ostrilan::DeviceBackups::list(root);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("backups listing of 100,000 files in %zu backups: %.3f s\n", listing.backups.size(), seconds);
    return 0;
}
