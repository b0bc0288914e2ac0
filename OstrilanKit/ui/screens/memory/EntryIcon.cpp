/*
 * Draws an entry's picture: the icon of its bundle when the look has a path, otherwise a symbol on
 * a rounded tile. forStep and forEntry build the look, setLook swaps it in, and paintEvent reads
 * nothing else but the theme's colors.
 */
#include "ui/screens/memory/EntryIcon.h"

#include <cmath>

#include <QPainter>

#include "memory/ReliefPlanner.h"
#include "ui/components/FileIcon.h"
#include "ui/components/Painting.h"
#include "ui/theme/Symbols.h"

namespace ostrilan::ui {

EntryIcon::Look EntryIcon::forStep(const ReliefStep::Icon& icon) {
    Look l;
    if (const auto* app = std::get_if<ReliefStep::AppIcon>(&icon))
        l.path = app->bundle;
    else
        l.symbol = std::get<ReliefStep::SymbolIcon>(icon).name;
    l.radius = Painting::cornerRadius(5, 3);
    return l;
}

std::string EntryIcon::symbol(const AppMemoryUsage& entry) {
    return entry.job ? ReliefPlanner::jobSymbol(entry.job->description.kind) : "gearshape.2";
}

// The symbol is filled in even when there is a path, though painting prefers the path. Sizes scale
// together: at 24 the symbol is 11.52 and the corner radius 6.
EntryIcon::Look EntryIcon::forEntry(const AppMemoryUsage& entry, double size) {
    Look l;
    l.path = entry.bundlePath;
    l.symbol = symbol(entry);
    l.size = size;
    l.symbolSize = size * 0.48;
    l.radius = size * 0.25;
    return l;
}

EntryIcon::EntryIcon(Look look, QWidget* parent) : ThemedWidget(parent), look_(std::move(look)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// An equal look costs no repaint, and the layout is asked again only when the size differs.
void EntryIcon::setLook(Look look) {
    if (look == look_) return;
    const bool resized = look.size != look_.size;
    look_ = std::move(look);
    if (resized) updateGeometry();
    update();
}

QSize EntryIcon::sizeHint() const {
    const int side = int(std::ceil(look_.size));
    return QSize(side, side);
}

void EntryIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centers the exact size in the widget: a look of 22.5 in a widget of 23 leaves 0.25 on each
    // side.
    const QRectF box((width() - look_.size) / 2, (height() - look_.size) / 2, look_.size, look_.size);
    if (look_.path) {
        const QIcon icon = IconCache::shared().icon(*look_.path);
        const int side = int(std::ceil(look_.size));
        const QPixmap pixmap = icon.pixmap(QSize(side, side), devicePixelRatioF());
        // The source rectangle is in the pixmap's own pixels, which at a device ratio of 2 can be
        // 48 for a side of 24; the draw scales them into the box.
        p.drawPixmap(box, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
        return;
    }
    const auto& c = ThemeRuntime::colors();
    p.fillPath(Painting::roundedRect(box, look_.radius), ThemeRuntime::resolve(c.cardRaised));
    Symbols::paint(p, box, look_.symbol, ThemeRuntime::resolve(c.inkDull), look_.symbolSize);
}

} // namespace ostrilan::ui
