/*
 * Lists a device's apps as painted rows with proportional bars. The static look() reduces the
 * devices state to a plain Look value, the constructor builds the widgets from it, and update()
 * compares a new Look with the stored one and changes only the tail of the list. Between calls,
 * rows_ holds one widget for each entry of look_.rows, in the same order, and update() relies on
 * that to find the rows it can keep. When update() returns false the tile is unchanged and its
 * owner has to make another one.
 */
#include "ui/screens/devices/AppsTile.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "foundation/Checked.h"
#include "foundation/Fmt.h"
#include "ui/components/Spinner.h"
#include "ui/screens/devices/ConsoleWidgets.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// One app: name over the detail line, the bar, and the total in a 74-point box; drawn in one go.
class AppRowView : public ThemedWidget {
  public:
    // `ruleAbove`: the list's 1-point rule drawn above the row, as part of it (a long list keeps
    // half the widgets). `height`: `rowHeight()`, measured once for a batch of rows.
    AppRowView(AppsTile::Row row, bool ruleAbove, int height, QWidget* parent)
        : ThemedWidget(parent), row_(std::move(row)), rule_(ruleAbove ? 1 : 0) {
        // The row paints its text itself and has no child labels, so the name and total are given
        // to assistive tools here.
        setAccessibleName(QString::fromStdString(row_.name + ", " + row_.total));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The rule adds to the height instead of taking from it, so rows with and without one have
        // the same room for their content.
        setFixedHeight(height + rule_);
        setToolTip(QString::fromStdString(row_.help));
    }
    static int rowHeight() {
        // Adds the two text lines, a gap of 2 and 7 points of space above and below; the 0.5 makes
        // the cast round to nearest. Line heights of 15.3 and 12.4 give 44.2, which becomes 44.
        return int(QFontMetricsF(UiFont::font(12.5, QFont::Medium)).height() +
                   QFontMetricsF(UiFont::font(10)).height() + 2 + 14 + 0.5);
    }
    QSize sizeHint() const override { return QSize(120 + 12 + 110 + 12 + 74, minimumHeight()); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (rule_) {
            p.fillRect(QRect(0, 0, width(), rule_), consoleColor(MissionTone::grid));
            // From here on y = 0 is the row's own top below the rule, which is why the rule is
            // also taken off the height.
            p.translate(0, rule_);
        }
        const int height = this->height() - rule_;
        const double totalBox = 74, bar = AppsTile::barWidth;
        // The 24 is the two gaps of 12 around the bar: a width of 500 leaves 292 for the names.
        // Below the hinted width of 328 the names keep 120, and the bar and total run past the
        // right edge.
        const double namesWidth = std::max(120.0, width() - totalBox - bar - 24);
        const QFont nameFont = UiFont::font(12.5, QFont::Medium), detailFont = UiFont::font(10);
        const QFontMetricsF nm(nameFont), dm(detailFont);
        const double top = 7;
        p.setFont(nameFont);
        p.setPen(consoleColor(MissionTone::ink));
        p.drawText(QRectF(0, top, namesWidth, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nm.elidedText(QString::fromStdString(row_.name), Qt::ElideRight, namesWidth));
        p.setFont(detailFont);
        p.setPen(consoleColor(MissionTone::faint));
        p.drawText(QRectF(0, top + nm.height() + 2, namesWidth, dm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   dm.elidedText(QString::fromStdString(row_.detail), Qt::ElideMiddle, namesWidth));
        // The bar is centred on the row's height, and the cyan block starts where the blue one
        // ends, so the two read as one filled length over the grid-coloured track.
        const double barX = namesWidth + 12, barY = (height - 3) / 2.0;
        p.fillRect(QRectF(barX, barY, bar, 3), consoleColor(MissionTone::grid));
        p.fillRect(QRectF(barX, barY, row_.blue, 3), consoleColor(MissionTone::blue));
        p.fillRect(QRectF(barX + row_.blue, barY, row_.cyan, 3), consoleColor(MissionTone::cyan));
        p.setFont(UiFont::font(14, QFont::Light));
        p.setPen(consoleColor(MissionTone::ink));
        p.drawText(QRectF(barX + bar + 12, 0, totalBox, height), Qt::AlignRight | Qt::AlignVCenter,
                   QString::fromStdString(row_.total));
    }

  private:
    AppsTile::Row row_;
    int rule_;
};

// A legend item: a 7 × 2 bar in the colour and the caption.
QWidget* legendDot(const QString& text, MissionTone tone, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* swatch = new ConsoleFill(tone, box);
    swatch->setFixedSize(7, 2);
    row->addWidget(swatch, 0, Qt::AlignVCenter);
    row->addWidget(new MissionLabel(text, 9, InstrumentColor::of(MissionTone::faint), box), 0,
                   Qt::AlignVCenter);
    return box;
}

} // namespace

// The app's total sets the filled length and its app share splits it. With a total of 40, appSize
// 30, biggest 80 and width 110, 55 is filled: 41.25 for the app and 13.75 for the data. The inner
// limits of 1 prevent division by zero, and the blue block is at least 1 wide, so an app of size 0
// gives {1, 0}.
std::pair<double, double> AppsTile::bar(const DeviceApp& app, double biggest, double width) {
    const double t = double(app.totalSize());
    const double filled = width * t / std::max(biggest, 1.0);
    const double a = double(app.appSize) / std::max(t, 1.0);
    return {std::max(filled * a, 1.0), std::max(filled * (1 - a), 0.0)};
}

AppsTile::Row AppsTile::row(const DeviceApp& app, double biggest) {
    Row r;
    r.id = app.id;
    r.name = app.name;
    r.detail = app.version ? "v" + *app.version + " \u00b7 " + app.id : app.id;
    r.total = Fmt::bytes(app.totalSize());
    r.help = "App " + Fmt::bytes(app.appSize) + " \u00b7 data " + Fmt::bytes(app.dataSize);
    std::tie(r.blue, r.cyan) = bar(app, biggest, barWidth);
    return r;
}

// Computes what the tile shows without making a widget, so update() can compare two results. The
// device's apps have to arrive sorted by total size, biggest first, because neither the scale nor
// the short list sorts them.
AppsTile::Look AppsTile::look(const DevicesState& s, const MobileDevice& d, bool showAll) {
    Look l;
    l.loading = s.isLoading(DevicesModel::Part::apps, d.id);
    const std::string settings = std::string("Settings \u25b8 General \u25b8 ") +
                                 (d.deviceClass == "iPad" ? "iPad" : "iPhone") + " Storage";
    l.foot = "Offload what you rarely use in " + settings + ".";
    l.footHelp =
        "Offloading removes the app but keeps its documents and data, and the app comes back with them "
        "when you tap it. Ostrilan doesn't remove apps from the device: that would delete their data for "
        "good.";
    // Without a list the reasons are tried in order: a running measurement comes before a missing
    // connection. When a list is already there, loading only adds the spinner and the old rows
    // stay.
    if (!d.apps) {
        l.message = l.loading       ? "Measuring apps\u2026"
                    : !d.connection ? "Connect the device to measure its apps."
                                    : "The device didn't list its apps.";
        return l;
    }
    const auto& apps = *d.apps;
    l.listed = true;
    int64_t sum = 0;
    // Plain signed addition would be undefined on overflow, so the sum goes through the saturating
    // helper.
    for (const auto& app : apps)
        sum = Checked::saturatedSum(sum, app.totalSize());
    l.detail = std::to_string(apps.size()) + " \u00b7 " + Fmt::bytes(sum);
    // Takes the first app as the scale for all bars. A bigger app further down would get a bar
    // longer than its track. An empty list must not reach front(), hence the separate case.
    const double biggest = apps.empty() ? 1.0 : std::max(1.0, double(apps.front().totalSize()));
    // With 12 apps the short form has 8 rows and "Show all 12", the long one 12 rows and "Show
    // fewer". With exactly 8 there is no button, since both forms are the same.
    const size_t shown = showAll ? apps.size() : std::min(apps.size(), shortList);
    for (size_t i = 0; i < shown; ++i)
        l.rows.push_back(row(apps[i], biggest));
    if (apps.size() > shortList)
        l.button = showAll ? "Show fewer" : "Show all " + std::to_string(apps.size());
    return l;
}

// Compares what only the constructor can set: heading, spinner, foot and whether a button exists.
// Rows and the button's title are left out because update() can change them. A field added to Look
// that the constructor draws belongs here too, or update() would leave it stale.
bool AppsTile::changesInPlace(const Look& from, const Look& to) {
    return from.listed && to.listed && from.detail == to.detail && from.loading == to.loading &&
           from.foot == to.foot && from.footHelp == to.footHelp && from.message == to.message &&
           from.button.has_value() == to.button.has_value();
}

bool AppsTile::update(const Look& next) {
    if (!list_ || !changesInPlace(look_, next)) return false;
    // Counts the rows that are equal from the start. Going from 8 rows to 12 keeps 8 and appends
    // 4, and going back deletes those 4. A change in the first row keeps none, so the whole list
    // is remade.
    size_t kept = 0;
    while (kept < rows_.size() && kept < next.rows.size() && look_.rows[kept] == next.rows[kept])
        ++kept;
    auto* layout = static_cast<QVBoxLayout*>(list_->layout());
    // Removed from the end, so that the layout shifts nothing that stays.
    while (rows_.size() > kept) {
        QWidget* row = rows_.back();
        // Taken out of rows_ before the delete, so the vector never holds a dead pointer.
        rows_.pop_back();
        layout->removeWidget(row);
        delete row;
    }
    if (next.rows.size() > kept) {
        // Each widget shown inside a visible window lays out every layout above it again: the new
        // rows are made while the list is hidden and shown with it, at once.
        const bool shown = list_->isVisible();
        if (shown) list_->hide();
        const int height = AppRowView::rowHeight();
        for (size_t i = kept; i < next.rows.size(); ++i) {
            // Only the very first row has no rule above it. Kept rows don't change position, so
            // theirs stays right.
            rows_.push_back(new AppRowView(next.rows[i], i > 0, height, list_));
            layout->addWidget(rows_.back());
        }
        if (shown) list_->show();
    }
    // Only the title changes. The button keeps the callback it got in the constructor, which
    // therefore has to serve both directions.
    if (button_ && next.button) button_->setTitle(*next.button);
    // Stored last, because the comparisons above need the look that is still on screen.
    look_ = next;
    return true;
}

AppsTile::AppsTile(const DevicesState& state, const MobileDevice& device, bool showAll,
                   std::function<void()> toggle, QWidget* parent)
    : MissionTile(14, nullptr, parent) {
    setObjectName("appsTile");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Kept as a member before any widget is made, as the baseline for the first update().
    look_ = look(state, device, showAll);
    const Look& l = look_;
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* trailing = new QWidget(box);
    auto* legend = new QHBoxLayout(trailing);
    legend->setContentsMargins(0, 0, 0, 0);
    legend->setSpacing(8);
    if (l.loading) legend->addWidget(new Spinner(10, Tint(ThemeRuntime::mission().dull), trailing));
    legend->addWidget(legendDot("App", MissionTone::blue, trailing));
    legend->addWidget(legendDot("Data", MissionTone::cyan, trailing));
    column->addWidget(new TileHeader("Apps by size", l.detail, trailing, box));
    // Without a list, list_ and button_ stay null and the toggle is never used; update() then
    // refuses, and the tile has to be made again once the apps are known.
    if (!l.listed) {
        column->addWidget(
            new ConsoleText(QString::fromStdString(l.message), MissionTone::faint, UiFont::font(11.5), box));
    } else {
        list_ = new QWidget(box);
        auto* rows = new QVBoxLayout(list_);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        // Measured once for the whole batch, since every row uses the same two fonts.
        const int height = AppRowView::rowHeight();
        for (size_t i = 0; i < l.rows.size(); ++i) {
            rows_.push_back(new AppRowView(l.rows[i], i > 0, height, list_));
            rows->addWidget(rows_.back());
        }
        column->addWidget(list_);
        auto* foot = new QHBoxLayout;
        foot->setSpacing(10);
        auto* hint =
            new ConsoleText(QString::fromStdString(l.foot), MissionTone::faint, UiFont::font(10.5), box);
        hint->setToolTip(QString::fromStdString(l.footHelp));
        hint->setWordWrap(true);
        foot->addWidget(hint, 1);
        if (l.button) {
            foot->addSpacing(8);
            button_ = new ConsoleButton(*l.button, std::nullopt, false, true, std::move(toggle), box);
            foot->addWidget(button_);
        }
        column->addLayout(foot);
    }
    column->addStretch(1);
    setContent(box);
}

} // namespace ostrilan::ui
