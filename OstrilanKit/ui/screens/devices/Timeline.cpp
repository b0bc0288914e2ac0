/*
 * Turns a list of device reports into stacked daily bars with a hover summary. The constructor
 * sorts the reports into day columns once and takes the tallest column's total as the scale;
 * painting and tooltips then only read those two members. Later reports, or a new day, therefore
 * need a new widget. Days are compared as local calendar days, not as 24-hour spans. Painting and
 * hit testing each work out the column width from the widget's current width, so their formulas
 * must stay in step.
 */
#include "ui/screens/devices/Timeline.h"

#include <algorithm>
#include <ctime>

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "ui/instruments/MissionTile.h"
#include "ui/screens/devices/ConsoleWidgets.h"
#include "ui/screens/devices/DeviceStatus.h"

namespace ostrilan::ui {

using Kind = DeviceReport::Kind;

namespace {

// The local calendar day of a moment, as (year, day of the year).
std::pair<int, int> dayOf(Date date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&t, &local);
    return {local.tm_year, local.tm_yday};
}

// The local day `offset` calendar days from the day of `now`.
std::pair<int, int> dayFrom(Date now, int offset) {
    // The offset may take the day of the month to zero or below: on 3 March an offset of -5 gives
    // day -2, which mktime normalises to the right day in February.
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    local.tm_hour = 12; // midday, so a change of daylight saving time never moves the day
    local.tm_min = local.tm_sec = 0;
    local.tm_mday += offset;
    // A negative value makes mktime work out whether daylight saving applies on the target day,
    // instead of carrying over today's setting.
    local.tm_isdst = -1;
    std::time_t moved = std::mktime(&local);
    if (moved == std::time_t(-1)) return dayOf(now);
    std::tm back{};
    localtime_r(&moved, &back);
    return {back.tm_year, back.tm_yday};
}

// Vertical space in pixels between the bars and the axis labels; sizeHint and paintEvent both
// count it.
constexpr double axisGap = 5;

QFont axisFont() {
    return MissionLabel::font(8.5);
}

} // namespace

std::vector<Timeline::Counts> Timeline::columns(const std::vector<DeviceReport>& reports, Date now) {
    std::vector<Counts> out(days);
    std::map<std::pair<int, int>, int> index;
    // Column 0 gets offset -29 and column 29 gets offset 0, today. Today is written last, so it
    // keeps column 29 even if a failed mktime made an earlier offset fall back to today.
    for (int i = 0; i < days; ++i)
        index[dayFrom(now, i - (days - 1))] = i;
    // A report whose day is not in the index, older than the window or dated after today, is left
    // out.
    for (const auto& r : reports)
        if (auto it = index.find(dayOf(r.date)); it != index.end()) ++out[it->second][r.kind];
    return out;
}

int Timeline::peak(const std::vector<Counts>& columns) {
    // Starting at 1 keeps the scale usable as a divisor when there are no reports.
    int top = 1;
    for (const auto& c : columns) {
        int total = 0;
        for (const auto& [kind, n] : c)
            total += n;
        top = std::max(top, total);
    }
    return top;
}

// The pixel taken off leaves room for the gap between segments: 1 report at a peak of 4 gives 64 /
// 4 - 1 = 15. The floor of 2 keeps a rare kind visible beside a very high peak.
double Timeline::segmentHeight(int count, int peak) {
    return std::max(barsHeight * double(count) / double(std::max(peak, 1)) - 1, 2.0);
}

std::string Timeline::help(const Counts& counts, int daysAgo) {
    const std::string day = daysAgo == 0   ? "Today"
                            : daysAgo == 1 ? "Yesterday"
                                           : std::to_string(daysAgo) + " days ago";
    if (counts.empty()) return day + ": nothing";
    std::vector<std::pair<Kind, int>> entries;
    // Entries are gathered in allKinds order, and the stable sort by falling count keeps that
    // order between kinds with equal counts.
    for (Kind kind : DeviceReport::allKinds())
        if (auto it = counts.find(kind); it != counts.end()) entries.push_back(*it);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text = day + ": ";
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) text += ", ";
        std::string title = DeviceStatus::title(entries[i].first);
        // The lambda takes an unsigned char because std::tolower is undefined for negative char
        // values, which bytes outside ASCII can be.
        std::transform(title.begin(), title.end(), title.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        text += std::to_string(entries[i].second) + " " + title;
    }
    return text;
}

// peak_ is computed from columns_, so columns_ must stay declared before peak_ in the class:
// members are initialised in declaration order.
Timeline::Timeline(const std::vector<DeviceReport>& reports, Date now, QWidget* parent)
    : ThemedWidget(parent), columns_(columns(reports, now)), peak_(peak(columns_)) {
    setObjectName("timeline");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QSize Timeline::sizeHint() const {
    return QSize(days * 8, int(barsHeight + axisGap + QFontMetricsF(axisFont()).height() + 1));
}

// Three pixels a day still leave a visible bar: 90 wide, less 29 gaps of 2, is 32 for 30 columns,
// just over 1 pixel each.
QSize Timeline::minimumSizeHint() const {
    return QSize(days * 3, sizeHint().height());
}

// Each column owns its bar and the 2 pixel gap to its right. At a width of 238 a bar is 6 wide, so
// x = 17 gives 17 / 8, column 2. Positions past the last column give -1.
int Timeline::columnAt(double x) const {
    const double w = (width() - 2.0 * (days - 1)) / days;
    const int i = int(x / (w + 2));
    return i >= 0 && i < days ? i : -1;
}

void Timeline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double w = std::max((width() - 2.0 * (days - 1)) / days, 1.0);
    for (int i = 0; i < days; ++i) {
        const double x = i * (w + 2);
        // The y coordinate where the next segment ends; it moves up by each drawn height plus a 1
        // pixel gap, so absent kinds leave no hole.
        double bottom = barsHeight;
        const auto& kinds = DeviceReport::allKinds();
        for (Kind kind : kinds) { // crash at the bottom, restart at the top
            auto it = columns_[i].find(kind);
            if (it == columns_[i].end()) continue;
            const double h = segmentHeight(it->second, peak_);
            p.fillRect(QRectF(x, bottom - h, w, h), consoleColor(DeviceStatus::color(kind)));
            bottom -= h + 1;
        }
    }
    // Drawn after the bars, so the line lies over their lowest pixel row and also shows under
    // empty days.
    p.fillRect(QRectF(0, barsHeight - 1, width(), 1),
               ThemeRuntime::resolve(ThemeRuntime::mission().tileBorder));
    p.setFont(axisFont());
    p.setPen(consoleColor(MissionTone::faint));
    const QRectF axis(0, barsHeight + axisGap, width(), height() - barsHeight - axisGap);
    const QString labels[] = {"\u221230 D", "\u221220", "\u221210", "TODAY"};
    const QFontMetricsF m(axisFont());
    double used = 0;
    for (const auto& label : labels)
        used += m.horizontalAdvance(label);
    // The width left over is split evenly over the three spaces between the four labels, putting
    // the first at the left edge and the last at the right. In a narrow widget the space stops at
    // zero.
    const double gap = std::max((width() - used) / 3, 0.0);
    double x = 0;
    for (const auto& label : labels) {
        p.drawText(QRectF(x, axis.top(), m.horizontalAdvance(label) + 1, axis.height()),
                   Qt::AlignLeft | Qt::AlignTop, label);
        x += m.horizontalAdvance(label) + gap;
    }
}

bool Timeline::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        // This local hides the static help function, which is why the call below is qualified with
        // the class name.
        auto* help = static_cast<QHelpEvent*>(e);
        const int i = columnAt(help->pos().x());
        if (i >= 0 && help->pos().y() < barsHeight) {
            // Column 29 becomes 0 days ago, "Today", and column 0 becomes 29 days ago.
            QToolTip::showText(help->globalPos(),
                               QString::fromStdString(Timeline::help(columns_[i], days - 1 - i)), this);
        } else {
            QToolTip::hideText();
            e->ignore();
        }
        return true;
    }
    return ThemedWidget::event(e);
}

} // namespace ostrilan::ui
