/*
 * Shows how a device's storage is divided. look() turns the device's reading into texts, parts and
 * legend entries, and the constructor builds either a message or the bar and its legend from them.
 * The bar paints its blocks and finds the one under the pointer with the same walk over the parts,
 * both through blockWidth(). Free space is not a block: it is what the blocks leave uncovered, and
 * it gets its own legend entry.
 */
#include "ui/screens/devices/StorageMap.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

#include "foundation/Fmt.h"
#include "ui/components/FlowLayout.h"
#include "ui/components/Spinner.h"
#include "ui/instruments/MissionTile.h"
#include "ui/screens/devices/ConsoleWidgets.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// The bar: one block per part, 1 apart, on the grid colour; each block's tooltip names it.
class StorageBar : public ThemedWidget {
  public:
    StorageBar(std::vector<DeviceStatus::Part> parts, int64_t total, QWidget* parent)
        : ThemedWidget(parent), parts_(std::move(parts)), total_(total) {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMouseTracking(true);
    }

  protected:
    // The background is painted first and the blocks over it, so the gaps and the free space show
    // the grid colour.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), consoleColor(MissionTone::grid));
        double x = 0;
        for (const auto& part : parts_) {
            const double w = StorageMap::blockWidth(width(), part.size, total_);
            p.fillRect(QRectF(x, 0, w, height()), consoleColor(part.color));
            x += w + 1;
        }
    }
    // Repeats the walk of paintEvent() to find the block under the pointer. The two must advance x
    // in the same way, or the tooltips would name the wrong part.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(e);
            double x = 0;
            for (const auto& part : parts_) {
                const double w = StorageMap::blockWidth(width(), part.size, total_);
                // The left edge belongs to the block and the right edge doesn't, so a pointer in
                // the gap between two blocks matches neither.
                if (help->pos().x() >= x && help->pos().x() < x + w) {
                    QToolTip::showText(help->globalPos(),
                                       QString::fromStdString(part.name + " " + Fmt::bytes(part.size)), this);
                    return true;
                }
                x += w + 1;
            }
            QToolTip::hideText();
            // Over a gap or the free space any tooltip still showing is hidden. Ignoring the event
            // lets Qt offer it to the parent widget, while returning true keeps the base class
            // from handling it.
            e->ignore();
            return true;
        }
        return ThemedWidget::event(e);
    }

  private:
    std::vector<DeviceStatus::Part> parts_;
    int64_t total_;
};

QWidget* legendItem(const StorageMap::Legend& item, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* square = new ConsoleFill(item.color, box);
    square->setFixedSize(7, 7);
    row->addWidget(square, 0, Qt::AlignVCenter);
    row->addWidget(new ConsoleText(QString::fromStdString(item.name).toUpper(), MissionTone::dull,
                                   UiFont::tracked(9.5, QFont::Medium, 1.1), box),
                   0, Qt::AlignVCenter);
    row->addWidget(new ConsoleText(QString::fromStdString(item.size), MissionTone::ink,
                                   UiFont::font(12, QFont::Light), box),
                   0, Qt::AlignVCenter);
    box->setAccessibleName(QString::fromStdString(item.name + ", " + item.size));
    if (item.help) box->setToolTip(QString::fromStdString(*item.help));
    return box;
}

} // namespace

// A part of 50 in a total of 200 on a bar 300 wide gets 75. A part too small to see, or of size 0,
// still gets a width of 1, and a total of 0 counts as 1 so that nothing is divided by zero.
double StorageMap::blockWidth(double width, int64_t size, int64_t total) {
    return std::max(1.0, width * double(size) / double(std::max<int64_t>(total, 1)));
}

// Leaves the help empty; look() fills it in for the parts, and the "Free" entry goes without.
StorageMap::Legend StorageMap::legend(const std::string& name, MissionTone color, int64_t bytes) {
    return {name, color, Fmt::bytes(bytes), std::nullopt};
}

// Either message is set and the parts, legend and total stay empty, or the reading is there and
// message is unset. The constructor relies on this to choose what to build.
StorageMap::Look StorageMap::look(const DevicesState& s, const MobileDevice& d) {
    Look l;
    // Set before the early return, so the spinner can show without a storage reading too. Once an
    // apps list is known, loading it again doesn't bring the spinner back.
    l.spinner = s.isLoading(DevicesModel::Part::apps, d.id) && !d.apps;
    if (!d.storage) {
        l.message = "The device didn't report its storage.";
        return l;
    }
    l.usedOfTotal = Fmt::bytes(DeviceStatus::used(*d.storage)) + " of " + Fmt::bytes(d.storage->total);
    l.parts = DeviceStatus::breakdown(d, *d.storage);
    l.total = d.storage->total;
    for (const auto& part : l.parts) {
        Legend item = legend(part.name, part.color, part.size);
        item.help = part.help;
        l.legend.push_back(std::move(item));
    }
    // Added last, to match the free space at the bar's right end, and in the grid tone the bar has
    // as its background.
    l.legend.push_back(legend("Free", MissionTone::grid, d.storage->free));
    return l;
}

StorageMap::StorageMap(const DevicesState& state, const MobileDevice& device, QWidget* parent)
    : QWidget(parent) {
    setObjectName("storageMap");
    const Look l = look(state, device);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(new MissionLabel("Storage map", 10.5, InstrumentColor::of(MissionTone::dull), this));
    header->addStretch(1);
    if (l.usedOfTotal)
        header->addWidget(new ConsoleText(QString::fromStdString(*l.usedOfTotal), MissionTone::faint,
                                          UiFont::font(11), this));
    if (l.spinner) header->addWidget(new Spinner(10, Tint(ThemeRuntime::mission().dull), this));
    column->addLayout(header);
    if (l.message) {
        column->addWidget(new ConsoleText(QString::fromStdString(*l.message), MissionTone::faint,
                                          UiFont::font(11.5), this));
        // The header and the message are already in the layout, so the widget is complete here
        // without a bar or legend.
        return;
    }
    auto* bar = new StorageBar(l.parts, l.total, this);
    // The bar is only painted, so its accessible name spells out the whole legend: the title, then
    // each entry's name and size, ending with the free space.
    std::string name = "Storage map";
    for (const auto& item : l.legend)
        name += ", " + item.name + " " + item.size;
    bar->setAccessibleName(QString::fromStdString(name));
    column->addWidget(bar);
    // One line where it fits; wrapped onto more where the map is narrow.
    auto* legendBox = new QWidget(this);
    // FlowLayout is given legendBox as its parent, and each item is created inside that box as
    // well, so the legend wraps on its own below the bar.
    auto* legendRow = new FlowLayout(22, 6, legendBox);
    for (const auto& item : l.legend)
        legendRow->addWidget(legendItem(item, legendBox));
    column->addWidget(legendBox);
}

} // namespace ostrilan::ui
