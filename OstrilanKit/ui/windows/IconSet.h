#pragma once
// Writing the app icon to files: the ten PNG files of an icon set ("icon_16x16" … "icon_512x512@2x",
// 16 to 1024 pixels) and the hicolor theme's sizes that a Linux desktop looks up
// (hicolor/<n>x<n>/apps/org.ostrilan.Ostrilan.png for 16 … 512, and the scalable form). Each
// file is drawn at exactly its pixel size, at a scale of 2 pixels to the point, with a transparent
// margin of a tenth of the side on every edge. The scalable form is the same planet: an SVG that
// holds its 1024-pixel drawing, since the drawing clips (its ring passes behind the planet) and the
// SVG that Qt writes and reads here has no clipping.
#include <expected>
#include <string>
#include <vector>

#include <QIcon>
#include <QImage>

namespace ostrilan::ui::IconSet {

struct Entry {
    std::string name; // without ".png"
    int pixels;
};
// The icon set's ten files, in order.
const std::vector<Entry>& entries();
// The hicolor sizes, in pixels.
const std::vector<int>& hicolorSizes();
inline constexpr const char* iconName = "org.ostrilan.Ostrilan";

// The icon as one image of `pixels` square: the simple drawing at 32 and below.
QImage render(int pixels);

// The scalable form's SVG document.
std::string scalableSvg();
// The icon at the hicolor sizes up to `largest` pixels, for a window on a desktop whose icon theme
// lacks it. Each size is drawn when it is first asked for, not before.
QIcon icon(int largest = 512);

// Creates `folder` (and its parents) and writes every file into it, replacing files of the same
// names; stops at the first failure with a sentence naming the file. Earlier files stay.
std::expected<void, std::string> write(const std::string& folder);

} // namespace ostrilan::ui::IconSet
