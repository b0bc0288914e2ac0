// The drawn app icon and `ostrilan-cli iconset`: the ring's arc and head, the simple variant, the
// rim's floor of one point, and every file written at its exact pixel size (read back), the hicolor
// sizes under the name the desktop entry asks for.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include <QImage>
#include <QImageReader>
#include <gtest/gtest.h>

#include "platform/Shell.h"
#include "ui/windows/IconSet.h"
#include "ui/windows/PlanetIcon.h"

using namespace ostrilan;
using namespace ostrilan::ui;

namespace fs = std::filesystem;

namespace {

struct TempFolder {
    std::string path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "ostrilan-icons-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

QSize pixelSize(const std::string& file) {
    QImageReader reader(QString::fromStdString(file));
    return reader.size();
}

} // namespace

TEST(PlanetIcon, TheBrightArcEndsAtPoint516At48Degrees) {
    for (bool simple : {false, true}) {
        const PlanetIcon icon(512, simple);
        const auto ring = icon.ringPoints();
        ASSERT_EQ(ring.size(), 721u);
        EXPECT_NEAR(ring.front().x(), ring.back().x(), 1e-9);
        const auto arc = PlanetIcon::prefix(ring, 0.64);
        ASSERT_EQ(arc.size(), 517u) << simple; // points 0 … 516
        const double angle =
            std::atan2(arc.back().y() / PlanetIcon::squash, arc.back().x()) * 180 / std::numbers::pi;
        EXPECT_NEAR(angle, 48, 0.5);
    }
    EXPECT_TRUE(PlanetIcon::prefix({}, 0.64).empty());
    EXPECT_EQ(PlanetIcon::prefix({{0, 0}, {1, 0}}, 1.0).size(), 2u); // the last index: every point
}

TEST(PlanetIcon, SimpleVariantAndTheRimsFloor) {
    EXPECT_GT(PlanetIcon(16, true).planetRadius(), PlanetIcon(16, false).planetRadius());
    EXPECT_GT(PlanetIcon(16, true).ringRadius(), PlanetIcon(16, false).ringRadius());
    EXPECT_DOUBLE_EQ(PlanetIcon(6.4, true).rimWidth(), 1.0); // 0.005 s is below a point
    EXPECT_DOUBLE_EQ(PlanetIcon(400, false).rimWidth(), 2.0);
    // A 16-pixel file is 6.4 points of tile at 2 pixels to the point, in its middle 80 %.
    const QImage small = IconSet::render(16);
    EXPECT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(small.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(small.pixel(8, 8)), 255);
    const QImage large = IconSet::render(1024);
    EXPECT_EQ(qAlpha(large.pixel(100, 512)), 0);   // the 10 % margin
    EXPECT_EQ(qAlpha(large.pixel(110, 512)), 255); // the tile's edge
}

TEST(IconSetCommand, WritesEveryFileAtItsPixelSizeAndTheHicolorTheme) {
    TempFolder folder;
    const std::string target = folder.path + "/new/Ostrilan.iconset";
    for (int run = 0; run < 2; ++run) { // a second run into the existing folder replaces the files
        const auto result = Shell::run(OSTRILAN_CLI_PATH, {"iconset", target}, 120);
        ASSERT_EQ(result.status, 0) << result.stderrText;
        EXPECT_EQ(result.stdoutText, "wrote " + target + "\n");
        EXPECT_EQ(result.stderrText, "");
    }
    for (const auto& entry : IconSet::entries())
        EXPECT_EQ(pixelSize(target + "/" + entry.name + ".png"), QSize(entry.pixels, entry.pixels))
            << entry.name;
    EXPECT_EQ(IconSet::entries().size(), 10u);

    // The installed desktop entry's icon name resolves in the hicolor folders written.
    const fs::path source = fs::path(OSTRILAN_TEST_FIXTURES).parent_path().parent_path().parent_path();
    std::ifstream in(source / "ostrilan" / "org.ostrilan.Ostrilan.desktop.in");
    ASSERT_TRUE(in.good()) << source;
    std::string line, icon;
    while (std::getline(in, line))
        if (line.starts_with("Icon=")) icon = line.substr(5);
    EXPECT_EQ(icon, IconSet::iconName);
    for (int size : IconSet::hicolorSizes()) {
        const std::string file = target + "/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                                 "/apps/" + icon + ".png";
        EXPECT_EQ(pixelSize(file), QSize(size, size)) << file;
    }
    EXPECT_TRUE(fs::is_regular_file(target + "/hicolor/scalable/apps/" + icon + ".svg"));
    EXPECT_GT(fs::file_size(target + "/hicolor/scalable/apps/" + icon + ".svg"), 100u);
}

// One icon: the scalable form, every hicolor size and the window's own fallback are the same
// planet (the scalable one read back at 256 pixels matches the 256-pixel file), not another drawing.
TEST(IconSetCommand, TheScalableFormAndEverySizeAreTheOnePlanet) {
    TempFolder folder;
    const auto result = Shell::run(OSTRILAN_CLI_PATH, {"iconset", folder.path}, 120);
    ASSERT_EQ(result.status, 0) << result.stderrText;
    const std::string hicolor = folder.path + "/hicolor/";
    const std::string svg = hicolor + "scalable/apps/" + IconSet::iconName + ".svg";
    QImageReader reader(QString::fromStdString(svg));
    reader.setScaledSize(QSize(256, 256));
    const QImage scalable = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(scalable.isNull()) << reader.errorString().toStdString();
    const QImage png = QImage(QString::fromStdString(hicolor + "256x256/apps/" + IconSet::iconName + ".png"))
                           .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(png.size(), QSize(256, 256));
    EXPECT_EQ(png, IconSet::render(256).convertToFormat(QImage::Format_ARGB32));
    // The planet's body at the centre, the dark tile near a corner, the transparent margin: the same
    // in both forms, to the scaling's rounding.
    for (const QPoint at : {QPoint(128, 131), QPoint(60, 200), QPoint(40, 40), QPoint(3, 3)}) {
        const QColor a = scalable.pixelColor(at), b = png.pixelColor(at);
        EXPECT_LE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                      std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha()),
                  40)
            << at.x() << "," << at.y();
    }
    EXPECT_EQ(IconSet::icon().availableSizes().size(), IconSet::hicolorSizes().size());
}

// Without a folder the set is "Ostrilan.iconset" in the current folder, named as chosen.
TEST(IconSetCommand, WithoutAFolderWritesOstrilanIconsetHere) {
    TempFolder folder;
    const auto result = Shell::run(OSTRILAN_CLI_PATH, {"iconset"}, 120, {}, folder.path);
    ASSERT_EQ(result.status, 0) << result.stderrText;
    EXPECT_EQ(result.stdoutText, "wrote Ostrilan.iconset\n");
    for (const auto& entry : IconSet::entries())
        EXPECT_EQ(pixelSize(folder.path + "/Ostrilan.iconset/" + entry.name + ".png"),
                  QSize(entry.pixels, entry.pixels))
            << entry.name;
}

TEST(IconSetCommand, AFolderThatCannotBeMadeFailsWithAnErrorLineAndMistakesAreRefused) {
    TempFolder folder;
    std::ofstream(folder.path + "/file") << "x";
    const auto result = Shell::run(OSTRILAN_CLI_PATH, {"iconset", folder.path + "/file/inside"}, 60);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.stdoutText.starts_with("error: Ostrilan couldn't create the folder " + folder.path +
                                              "/file/inside"))
        << result.stdoutText;
    EXPECT_EQ(std::count(result.stdoutText.begin(), result.stdoutText.end(), '\n'), 1);
    // An option it doesn't have, or a second folder, is a mistake: the usage, and nothing written.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"iconset", "--light"}, {"iconset", "one", "two"}, {"iconset", ""}}) {
        const auto refused = Shell::run(OSTRILAN_CLI_PATH, words, 60, {}, folder.path);
        EXPECT_EQ(refused.status, 2) << words.back();
        EXPECT_EQ(refused.stdoutText, "");
        EXPECT_NE(refused.stderrText.find("ostrilan-cli iconset [<dir>]"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(folder.path + "/--light"));
    EXPECT_FALSE(fs::exists(folder.path + "/one"));
    const auto help = Shell::run(OSTRILAN_CLI_PATH, {"iconset", "--help"}, 60);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.stdoutText.find("ostrilan-cli iconset [<dir>]"), std::string::npos);
}
