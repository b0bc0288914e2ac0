// The Settings window's two costs a user could feel, against a 16 ms frame:
//  paint  — the Themes tab of the 660 x 620 window painted, the grid holding all 67 miniatures;
//  switch — a theme chosen on the Themes tab: the tab rebuilt in the new theme (all 67 miniatures
//           made again), laid out and painted.
// Usage: settings_bench [frames] (default 100). Prints "<step> <figure> <value>" lines (mean, p95 and
// slowest milliseconds) and fails when a step's slowest frame passes 16 ms of processor time.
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
#include <QLayout>

#include "FrameFigures.h"
#include "QuietModel.h"
#include "app/AppModel.h"
#include "appindex/AppIndex.h"
#include "ui/theme/ThemeLibrary.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/OstrilanMainView.h"
#include "ui/windows/OstrilanSettingsView.h"
#include "ui/windows/ThemePicker.h"

using namespace ostrilan;
using namespace ostrilan::ui;

using benchframes::cpuMs;

namespace {

AppModel::Dependencies quiet(const std::string& folder) {
    AppModel::Dependencies d = benchmodel::quiet(folder);
    OstrilanMainView::useThemes(d);
    return d;
}

bool report(const char* step, const std::vector<double>& times) {
    const benchframes::Figures f = benchframes::figures(times);
    benchframes::print(step, "", f);
    return f.max <= 16.0;
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UiFont::pinForOffscreen();
    const std::string folder = (std::filesystem::temp_directory_path() / "ostrilan-settings-bench").string();
    std::filesystem::create_directories(folder);
    bool ok = true;
    {
        AppModel model(quiet(folder));
        model.setThemeID("ostrilan");
        OstrilanSettingsView window(model, nullptr, SettingsTab::themes);
        window.show(); // its own fixed 660 x 620: the grid scrolls, painting the rows in view
        settle();
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        for (int i = 0; i < 5; ++i)
            window.render(&image); // warm the caches

        std::vector<double> paint;
        for (int i = 0; i < frames; ++i) {
            const double a = cpuMs();
            window.render(&image);
            paint.push_back(cpuMs() - a);
        }
        ok = report("paint", paint) && ok;

        const std::string ids[] = {"vossel-prism", "ostrilan"};
        std::vector<double> switching;
        for (int i = 0; i < frames; ++i) {
            const double a = cpuMs();
            model.setThemeID(ids[i % 2]);
            settle(); // the window's rebuild runs on the next turn
            window.layout()->activate();
            window.render(&image);
            switching.push_back(cpuMs() - a);
        }
        ok = report("switch", switching) && ok;
        std::printf("swatches %zu\n", qobject_cast<ThemePicker*>(window.content())->swatches().size());
    }
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
