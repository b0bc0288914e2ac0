/*
 * Turns a device's crash reports into plain data first and widgets second. look() picks one of
 * three bodies and, for the full one, narrows the reports to the recent ones and hands that same
 * list to kinds() and apps(). The constructor calls look() once and lays out the result, so a
 * changed state needs a new tile. The static methods take the current time from their arguments,
 * so their results can be checked without building a widget.
 */
#include "ui/screens/devices/ProblemsTile.h"

#include <algorithm>
#include <map>
#include <set>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "foundation/Fmt.h"
#include "ui/components/Spinner.h"
#include "ui/screens/devices/ConsoleWidgets.h"
#include "ui/screens/devices/DeviceStatus.h"
#include "ui/screens/devices/Timeline.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

using Kind = DeviceReport::Kind;

namespace {

// Works byte by byte, so it suits ASCII titles. The unsigned char parameter matters: std::tolower
// has undefined behaviour for a negative char, which a non-ASCII byte can be.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

// The cells follow the order of allKinds(), not their counts, so a kind keeps its place relative
// to the others as numbers change. Kinds without a report get no cell.
std::vector<ProblemsTile::Cell> ProblemsTile::kinds(const std::vector<DeviceReport>& recent) {
    std::vector<Cell> out;
    for (Kind kind : DeviceReport::allKinds()) {
        const int n = DeviceStatus::count(recent, kind);
        if (n > 0)
            out.push_back({kind, DeviceStatus::title(kind), DeviceStatus::explanation(kind), n,
                           DeviceStatus::color(kind)});
    }
    return out;
}

// Groups the reports by process name and returns the largest groups first, at most appsListed of
// them. With one report from A, then two from B and one from C, the result is B, A, C: B has the
// most, and A and C tie and keep the order they were first seen in.
std::vector<ProblemsTile::Group> ProblemsTile::apps(const std::vector<DeviceReport>& recent, Date now) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<const DeviceReport*>> groups;
    for (const auto& r : recent) {
        // Memory and restart reports are left out here, so the groups' counts can add up to less
        // than the tile's total.
        if (r.kind == Kind::memory || r.kind == Kind::restart) continue;
        if (!groups.count(r.process)) order.push_back(r.process);
        // The groups hold pointers into recent, which stays unchanged for the whole call; nothing
        // returned refers to it.
        groups[r.process].push_back(&r);
    }
    // The sort has to be stable, or processes with equal counts could change places between
    // rebuilds. Every name in order already has a group, so the lookups in the comparison insert
    // nothing into the map.
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
        return groups[a].size() > groups[b].size();
    });
    std::vector<Group> out;
    for (const auto& name : order) {
        if (out.size() == appsListed) break;
        const auto& list = groups[name];
        // A set, so that a process with many reports of one kind names that kind once.
        std::set<std::string> raw;
        // front() is valid because a group is created together with its first report. The loop
        // then takes the latest date, whatever order the reports came in.
        Date latest = list.front()->date;
        for (const auto* r : list) {
            raw.insert(DeviceReport::toString(r->kind));
            latest = std::max(latest, r->date);
        }
        std::string kinds;
        for (const auto& name : raw) { // sorted by the raw names
            if (!kinds.empty()) kinds += ", ";
            // The names in the set came from toString(), so this relies on kindFromString()
            // accepting each of them; a new kind has to work in both directions.
            kinds += lowered(DeviceStatus::title(*DeviceReport::kindFromString(name)));
        }
        out.push_back({name, kinds, Fmt::ago(latest, now), int(list.size())});
    }
    return out;
}

// Without reports the function returns early, leaving the detail empty and the button off. A list
// that was read but has nothing recent gives the clean body instead, with "0 reports" as its
// detail.
ProblemsTile::Look ProblemsTile::look(const DevicesState& s, const MobileDevice& d) {
    Look l;
    l.loading = s.isLoading(DevicesModel::Part::reports, d.id);
    if (!d.reports) {
        l.body = Body::message;
        // Loading is tested first, so a copy in progress is reported as such even when the device
        // has no connection.
        l.message = l.loading       ? "Copying reports\u2026"
                    : !d.connection ? "Connect the device to read its crash reports."
                                    : "The device didn't share its crash reports.";
        return l;
    }
    l.recent = DeviceStatus::recent(*d.reports, s.now);
    l.detail = std::to_string(l.recent.size()) + " reports";
    // Sample data gets no button, and neither does a list that is being copied again; in that case
    // the earlier reports stay on show beside the spinner.
    l.showReports = !l.loading && !s.isSample;
    if (l.recent.empty()) {
        l.body = Body::clean;
        l.message = "No crashes, memory problems or unexpected restarts.";
        return l;
    }
    l.body = Body::reports;
    l.cells = kinds(l.recent);
    l.groups = apps(l.recent, s.now);
    return l;
}

ProblemsTile::ProblemsTile(const DevicesState& state, const MobileDevice& device,
                           std::function<void()> reveal, QWidget* parent)
    : MissionTile(14, nullptr, parent) {
    setObjectName("problemsTile");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    const Look l = look(state, device);
    // Created without a parent; setContent() at the end hands it to the tile.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Stays null when there is neither a spinner nor a button, and the header is given that null.
    // The two can't both apply, as look() clears showReports while loading.
    QWidget* trailing = nullptr;
    if (l.loading) {
        trailing = new Spinner(10, Tint(ThemeRuntime::mission().dull), box);
    } else if (l.showReports) {
        auto* button = new ConsoleButton("Show reports", "folder", false, true, std::move(reveal), box);
        button->setToolTip(showReportsHelp);
        trailing = button;
    }
    column->addWidget(new TileHeader("Problems \u00b7 30 days", l.detail, trailing, box));
    switch (l.body) {
    case Body::message:
        column->addWidget(
            new ConsoleText(QString::fromStdString(l.message), MissionTone::faint, UiFont::font(11.5), box));
        break;
    case Body::clean: {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new ConsoleDot(MissionTone::green, 6, box), 0, Qt::AlignVCenter);
        row->addWidget(
            new ConsoleText(QString::fromStdString(l.message), MissionTone::dull, UiFont::font(12), box), 1);
        column->addLayout(row);
        break;
    }
    case Body::reports: {
        // Gets the same list and the same clock value as the tallies below, so the timeline and
        // the numbers describe the same reports.
        column->addWidget(new Timeline(l.recent, state.now, box));
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(18);
        grid->setVerticalSpacing(8);
        const int perRow = 2;
        for (size_t i = 0; i < l.cells.size(); ++i) {
            const auto& c = l.cells[i];
            auto* cell = new QWidget(box);
            auto* row = new QHBoxLayout(cell);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(7);
            auto* swatch = new ConsoleFill(c.color, cell);
            swatch->setFixedSize(7, 7);
            row->addWidget(swatch, 0, Qt::AlignVCenter);
            row->addWidget(new ConsoleText(QString::fromStdString(c.title).toUpper(), MissionTone::dull,
                                           UiFont::tracked(9.5, QFont::Medium, 1.1), cell));
            row->addStretch(1);
            row->addSpacing(4);
            row->addWidget(new ConsoleText(QString::number(c.count), MissionTone::ink,
                                           UiFont::font(14, QFont::Light), cell));
            cell->setToolTip(QString::fromStdString(c.help));
            cell->setAccessibleName(QString::fromStdString(c.title + ", " + std::to_string(c.count)));
            cell->setMinimumWidth(200);
            // Fills the grid row by row: with two per row, the fourth cell (i = 3) lands in row 1,
            // column 1.
            grid->addWidget(cell, int(i) / perRow, int(i) % perRow);
        }
        column->addLayout(grid);
        // The groups can be empty although there are reports, when all of them are memory or
        // restart reports; the caption is then left out too.
        if (!l.groups.empty()) {
            auto* list = new QVBoxLayout;
            list->setSpacing(0);
            auto* caption =
                new MissionLabel("Apps behind them", 9.5, InstrumentColor::of(MissionTone::faint), box);
            caption->setContentsMargins(0, 0, 0, 4);
            list->addWidget(caption);
            list->addSpacing(4);
            for (const auto& g : l.groups) {
                list->addWidget(ConsoleFill::rule(MissionTone::grid, box));
                auto* row = new QHBoxLayout;
                row->setContentsMargins(0, 6, 0, 6);
                row->setSpacing(10);
                row->addWidget(new ConsoleText(QString::fromStdString(g.name), MissionTone::ink,
                                               UiFont::font(12, QFont::Medium), box));
                row->addWidget(new ConsoleText(QString::fromStdString(g.kinds), MissionTone::faint,
                                               UiFont::font(10.5), box));
                row->addStretch(1);
                row->addSpacing(8);
                row->addWidget(new ConsoleText(QString::fromStdString(g.ago), MissionTone::faint,
                                               UiFont::font(10.5), box));
                auto* count = new ConsoleText(QString::number(g.count) + QString::fromUtf8("\u00d7"),
                                              MissionTone::ink, UiFont::font(13, QFont::Light), box);
                // A fixed width with right alignment lines the counts up from row to row.
                count->setFixedWidth(30);
                count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                row->addWidget(count);
                list->addLayout(row);
            }
            column->addLayout(list);
        }
        break;
    }
    }
    // Takes up spare height, so the content stays at the top when the tile is taller than it
    // needs.
    column->addStretch(1);
    setContent(box);
}

} // namespace ostrilan::ui
