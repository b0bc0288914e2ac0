/*
 * Judges a device's state row by row and sums the rows up. items() turns the readings into rows
 * with a text, a level and a help text. summary() then counts the levels in those rows instead of
 * reading the device again, so a changed threshold in items() reaches the total by itself. The
 * constructor runs them in that order but puts the summary on top.
 */
#include "ui/screens/devices/SystemsChecklist.h"

#include <cstdio>

#include <QVBoxLayout>

#include "foundation/Checked.h"
#include "foundation/Fmt.h"
#include "ui/instruments/InstrumentRows.h"
#include "ui/screens/devices/DeviceStatus.h"

namespace ostrilan::ui {

using Kind = DeviceReport::Kind;
using Part = DevicesModel::Part;

// Link, Storage, Battery and Stability get a row in every case, with the level off where there is
// no reading. Charge and Thermal are left out when their value is missing, and Backups while the
// list isn't loaded and no latest backup is found.
std::vector<SystemsChecklist::Item> SystemsChecklist::items(const DevicesState& s, const MobileDevice& d) {
    std::vector<Item> out;
    // A problem reading the device comes before the connection test, so it is shown for an offline
    // device too. The text is copied into the row, which keeps no pointer to the state.
    if (const std::string* problem = s.problem(d.id))
        out.push_back({"Link", "Can't read it", StatusLevel::attention, *problem});
    else if (!d.connection)
        out.push_back({"Link", "Offline \u00b7 seen " + Fmt::ago(d.lastSeen, s.now), StatusLevel::off,
                       "Connect it with a cable, or on the same Wi\u2011Fi, to read it again."});
    else
        out.push_back(
            {"Link",
             std::string(*d.connection == MobileDevice::Connection::usb ? "USB" : "Wi\u2011Fi") +
                 " \u00b7 read " + Fmt::ago(s.refreshedAt, s.now),
             StatusLevel::nominal,
             "Ostrilan reads the device every time it changes, and every few seconds while this screen "
             "is open."});

    if (!d.storage) {
        out.push_back({"Storage", "Not reported", StatusLevel::off, "The device didn't report its storage."});
    } else {
        const double u = DeviceStatus::usedShare(*d.storage);
        StatusLevel level = StatusLevel::nominal;
        // A total below 1 gives no meaningful share, so the level stays nominal. Otherwise the
        // limits themselves are still within the better level: a used share of 0.90 is nominal,
        // 0.95 needs attention and 0.98 is critical.
        if (d.storage->total >= 1)
            level = u > 0.97 ? StatusLevel::critical : u > 0.9 ? StatusLevel::attention : level;
        out.push_back({"Storage", Fmt::bytes(d.storage->free) + " free of " + Fmt::bytes(d.storage->total),
                       level, "iOS slows down and can't update below about 10% free."});
    }

    const auto& b = d.battery;
    // A battery reading without a health value ends up here as well; the charge and temperature
    // below are tested on their own and can still get their rows.
    if (!b || !b->health) {
        out.push_back({"Battery", "Health not reported", StatusLevel::off,
                       "This device didn't report its battery's capacity."});
    } else {
        // Health is a fraction, and exactly 0.8 doesn't count as worn. The test uses the value
        // itself, not the percentage shown.
        const bool worn = *b->health < 0.8;
        std::string detail = std::to_string(DeviceStatus::percent(*b->health)) + "% of new";
        if (b->cycleCount) detail += " \u00b7 " + Fmt::count(*b->cycleCount) + " cycles";
        out.push_back(
            {"Battery", detail, worn ? StatusLevel::attention : StatusLevel::nominal,
             worn ? "Worn: it holds under 80% of its original charge, the point where Apple suggests "
                    "replacing it. iOS may slow the device down at peak load to avoid shutdowns."
                  : "Normal wear. Apple suggests a replacement once it holds less than 80% of its "
                    "original charge."});
    }
    if (b && b->level) {
        const char* how = b->isCharging ? "charging" : b->isPluggedIn ? "plugged in" : "on battery";
        // A low level matters only when unplugged: 15% on battery needs attention, 15% plugged in
        // is nominal, and so is exactly 20%.
        out.push_back({"Charge", std::to_string(*b->level) + "% \u00b7 " + how,
                       *b->level < 20 && !b->isPluggedIn ? StatusLevel::attention : StatusLevel::nominal,
                       "How full the battery is right now."});
    }
    if (b && b->temperature) {
        const double t = *b->temperature;
        // The word here and the level below repeat the same limits and must change together. Both
        // use the unrounded value: 34.96 is printed as "35.0" but still counts as nominal, while
        // 35 is warm and 40 is hot.
        const char* word = t >= 40 ? "hot" : t >= 35 ? "warm" : "nominal";
        char text[64];
        std::snprintf(text, sizeof text, "%.1f \u00b0C \u00b7 %s", t, word);
        out.push_back(
            {"Thermal", text,
             t >= 40   ? StatusLevel::critical
             : t >= 35 ? StatusLevel::attention
                       : StatusLevel::nominal,
             "Batteries wear fastest when they're warm. Above 35 \u00b0C, let it cool before heavy use or "
             "fast charging."});
    }

    if (!d.reports) {
        out.push_back({"Stability",
                       s.isLoading(Part::reports, d.id) ? "Copying reports\u2026" : "Reports not read",
                       StatusLevel::off, "Ostrilan copies the device's crash reports when it's connected."});
    } else {
        const auto recent = DeviceStatus::recent(*d.reports, s.now);
        const int r = DeviceStatus::count(recent, Kind::restart);
        const int m = DeviceStatus::count(recent, Kind::memory);
        // Empty when there is no top crasher, which then counts as 0 below. Otherwise second is
        // that process's number of reports.
        const auto top = DeviceStatus::topCrasher(recent);
        const int c = top ? top->second : 0;
        // One restart is enough for critical. Without any, it takes 20 memory reports or three
        // from the top crasher to need attention, so a few scattered reports leave the row
        // nominal.
        StatusLevel level = r > 0               ? StatusLevel::critical
                            : (m > 19 || c > 2) ? StatusLevel::attention
                                                : StatusLevel::nominal;
        std::string detail;
        // Restarts take the place of the total: with one restart among 12 reports the text is "1
        // unexpected restart", not "12 reports in 30 days".
        if (recent.empty())
            detail = "No problems in 30 days";
        else if (r > 0)
            detail = std::to_string(r) + " unexpected restart" + (r == 1 ? "" : "s");
        else
            detail =
                std::to_string(recent.size()) + " report" + (recent.size() == 1 ? "" : "s") + " in 30 days";
        out.push_back({"Stability", detail, level,
                       "Crashes, apps running out of memory, unexpected restarts and heavy CPU use, from the "
                       "reports the device kept."});
    }

    const std::string backupsHelp = "Backups of this device on this computer. Older ones can go to Review.";
    if (s.backupsUnreadable) {
        out.push_back({"Backups", "Folder not readable", StatusLevel::off,
                       "Ostrilan isn't allowed to read the backups folder on this computer."});
    } else {
        const DeviceBackup* latest = nullptr;
        int64_t older = 0;
        // Kept apart from the sum, so that older backups whose sizes add up to 0 still count as
        // present.
        bool anyOlder = false;
        for (const auto& backup : s.backups) {
            if (backup.udid != d.id) continue;
            if (backup.isLatest) {
                // The first backup marked latest is the one used; a further one with the mark is
                // not added to the older ones.
                if (!latest) latest = &backup;
            } else {
                anyOlder = true;
                // Stops at the type's limit where a plain sum could overflow, which is undefined
                // for signed integers.
                older = Checked::saturatedSum(older, backup.size);
            }
        }
        if (latest) {
            if (anyOlder)
                out.push_back(
                    {"Backups", Fmt::bytes(older) + " of older ones", StatusLevel::attention, backupsHelp});
            else
                out.push_back(
                    {"Backups", "Last " + Fmt::ago(latest->date, s.now), StatusLevel::nominal, backupsHelp});
        } else if (s.backupsLoaded) {
            out.push_back({"Backups", "None on this computer", StatusLevel::off,
                           "This device hasn't been backed up to this computer, or it backs up to iCloud."});
        }
    }
    return out;
}

// Expects the rows that items() made for the same device. Rows with the level off aren't counted,
// so a missing reading doesn't spoil "All nominal".
SystemsChecklist::Item SystemsChecklist::summary(const DevicesState& s, const MobileDevice& d,
                                                 const std::vector<Item>& items) {
    Item sum{"All systems check", "", StatusLevel::nominal, ""};
    // Without a connection the rows describe an earlier state, so they aren't counted and the
    // summary says how old they are.
    if (!d.connection) {
        sum.detail = "As last seen " + Fmt::ago(d.lastSeen, s.now);
        sum.level = StatusLevel::off;
        return sum;
    }
    int n = 0;
    bool critical = false;
    for (const auto& item : items) {
        if (item.level == StatusLevel::attention || item.level == StatusLevel::critical) ++n;
        if (item.level == StatusLevel::critical) critical = true;
    }
    if (n > 0) {
        // One critical row and two that need attention give "3 need attention" at the critical
        // level: the number covers both, the level follows the worst.
        sum.detail = std::to_string(n) + (n == 1 ? " needs" : " need") + " attention";
        sum.level = critical ? StatusLevel::critical : StatusLevel::attention;
    } else {
        sum.detail = "All nominal";
    }
    return sum;
}

SystemsChecklist::SystemsChecklist(const DevicesState& state, const MobileDevice& device, QWidget* parent)
    : QWidget(parent) {
    setObjectName("systemsChecklist");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(13);
    // Computed before any row is added, because the summary stands first but is worked out from
    // the others.
    const auto list = items(state, device);
    const Item sum = summary(state, device, list);
    auto add = [&](const Item& item, bool withHelp) {
        auto* row = new StatusRow(item.title, item.detail, item.level, this);
        row->setAccessibleName(QString::fromStdString(item.title + ", " + item.detail));
        if (withHelp) row->setToolTip(QString::fromStdString(item.help));
        column->addWidget(row);
    };
    // The summary's help is empty, so it is added without a tooltip.
    add(sum, false);
    for (const auto& item : list)
        add(item, true);
    column->addStretch(1);
}

} // namespace ostrilan::ui
