// ostrilan-iconset <folder>: draws the app icon into the folder (the icon set's files and the
// hicolor theme's sizes), for `ostrilan-cli iconset`. A program of its own, so that the command
// line's other sub-commands do not load the painting libraries. Painting into images needs no
// display.
#include <QCoreApplication>

#include <cstdio>
#include <string>

#include "ui/windows/IconSet.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string folder = argc == 2 ? argv[1] : "";
    if (folder.empty() || folder.starts_with("--")) {
        std::fprintf(stderr, "ostrilan-cli: iconset takes one folder: ostrilan-cli iconset <folder>\n");
        return 64;
    }
    if (auto written = ostrilan::ui::IconSet::write(folder); !written) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
