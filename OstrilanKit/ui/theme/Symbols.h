#pragma once
// The symbols the screens name (such as "checkmark.shield.fill", "trash", "terminal"), drawn from
// the bootstrap-icons set. The table symbols.tsv beside this file maps each name to an icon; the
// mapped icons are compiled into the program's resources under ":/ostrilan/symbols/<name>.svg",
// so nothing is looked up in the desktop's icon theme. Symbols are drawn tinted, at any scale.
#include <string_view>

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace ostrilan::ui::Symbols {

// True when the table maps the name.
bool has(std::string_view name);
// The resource of the name; the "square" icon for a name the table does not map.
QString resource(std::string_view name);

// The symbol filling a `side` × `side` square centred in `box`, in `tint`.
void paint(QPainter& painter, const QRectF& box, std::string_view name, const QColor& tint, double side);
// The symbol as an image of `side` device-independent pixels at `devicePixelRatio`.
QImage image(std::string_view name, double side, double devicePixelRatio, const QColor& tint);
// The same for any SVG resource. Main thread only, as every view.
QImage svgImage(const QString& resource, double side, double devicePixelRatio, const QColor& tint);
// Reads and parses every symbol's drawing on a worker, once, so that the first frame and each
// screen's first opening draw their symbols without parsing them on the main thread; a symbol
// asked for before the worker reached it is parsed where it is asked. After the application object
// is made.
void prepare();

} // namespace ostrilan::ui::Symbols
