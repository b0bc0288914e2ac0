/*
 * Turns the backup list of a DevicesState into a tile with a header, a note and one row per
 * backup. look does the deciding: it works out the totals, the header button and the row texts as
 * plain values, calling note and row on the way. The constructor then builds widgets from that
 * Look and wires the buttons to the Actions callbacks. Rows and backups are matched by index, so
 * look must keep the order of state.backups.
 */
#include "ui/screens/devices/BackupsTile.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "foundation/Checked.h"
#include "foundation/Fmt.h"
#include "ui/components/Buttons.h"
#include "ui/components/Spinner.h"
#include "ui/screens/devices/ConsoleWidgets.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// A fixed 18 by 18 square with the symbol drawn at size 13. The tone is kept instead of a colour,
// so each paint resolves it against the current theme.
class Glyph : public ThemedWidget {
  public:
    Glyph(std::string symbol, MissionTone tone, QWidget* parent)
        : ThemedWidget(parent), symbol_(std::move(symbol)), tone_(tone) {
        setFixedSize(18, 18);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Symbols::paint(p, QRectF(rect()), symbol_, consoleColor(tone_), 13);
    }

  private:
    std::string symbol_;
    MissionTone tone_;
};

// The row: its background in the grid colour at 35 % while the pointer is over it.
class BackupRowView : public QWidget {
  public:
    explicit BackupRowView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }
    bool hovering() const { return hovering_; }

  protected:
    // The flag is set before update() because paintEvent decides from it alone whether to fill the
    // background.
    void enterEvent(QEnterEvent*) override {
        hovering_ = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hovering_ = false;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        if (!hovering_) return;
        QPainter p(this);
        p.fillRect(rect(), consoleColor(MissionTone::grid, 0.35));
    }

  private:
    bool hovering_ = false;
};

// A backup without a product type counts as not an iPad, so row gives it the iPhone symbol and the
// iOS name.
bool isPad(const std::optional<std::string>& productType) {
    return productType && productType->starts_with("iPad");
}

} // namespace

// The order of the tests matters. An unreadable folder wins over everything else, and an empty
// list is reported as "No iPhone or iPad backups" after loading has finished, not while it is
// still running.
std::string BackupsTile::note(const DevicesState& s) {
    if (s.backupsUnreadable)
        return "Ostrilan isn't allowed to read the backups folder. Make it readable to you to see the "
               "backups in it.";
    if (!s.backupsLoaded) return "Measuring backups\u2026";
    if (s.backups.empty()) return "No iPhone or iPad backups on this computer.";
    return "Keep the newest backup of a device you still use, unless it backs up to iCloud.";
}

// Depends on its arguments alone, including now, so the same backup and time give the same Row.
// For sample data the file manager button is left out.
BackupsTile::Row BackupsTile::row(const DeviceBackup& b, bool queued, bool sample, Date now) {
    Row r;
    r.path = b.path;
    r.deviceName = b.deviceName;
    r.symbol = isPad(b.productType) ? "ipad" : "iphone";
    r.latest = b.isLatest;
    r.encrypted = b.isEncrypted;
    r.queued = queued;
    r.showInFileManager = !sample;
    std::vector<std::string> parts;
    if (b.osVersion)
        parts.push_back(std::string(isPad(b.productType) ? "iPadOS" : "iOS") + " " + *b.osVersion);
    if (b.date) parts.push_back("backed up " + Fmt::ago(*b.date, now));
    // The separator goes in front of every part but the first. A backup with just a version or
    // just a date therefore shows no stray dot, and one with neither has an empty detail.
    for (size_t i = 0; i < parts.size(); ++i)
        r.detail += (i ? " \u00b7 " : "") + parts[i];
    r.dateHelp = b.date ? Fmt::date(*b.date) : "";
    r.size = Fmt::bytes(b.size);
    r.buttonTitle = queued ? "In Review" : "Add to Review";
    r.buttonSymbol = queued ? "checkmark" : "plus";
    // Being queued is tested before being the newest, so a newest backup that is already in Review
    // says so instead of advising to keep it.
    r.buttonHelp = queued       ? "Already in Review"
                   : b.isLatest ? "The newest backup of " + b.deviceName +
                                      ". Keep it unless the device backs up to iCloud."
                                : "An older backup. The newest one of " + b.deviceName + " stays.";
    return r;
}

// Pure function from state to what the tile shows. The button stays at none unless there is
// something older to queue, and the constructor relies on that to decide whether to create it.
BackupsTile::Look BackupsTile::look(const DevicesState& s) {
    Look l;
    if (!s.backups.empty()) {
        // Added up through Checked::saturatedSum instead of a plain +, because overflow of a
        // signed int64_t is undefined behaviour.
        int64_t sum = 0;
        for (const auto& b : s.backups)
            sum = Checked::saturatedSum(sum, b.size);
        l.detail = std::to_string(s.backups.size()) + " \u00b7 " + Fmt::bytes(sum);
    }
    l.progress = !s.backupsLoaded;
    // Leaves out the newest backups and those already queued. With five backups, two of them
    // newest and one older one queued, two remain, and the button reads "Add 2 older to Review"
    // with the size of those two.
    for (const auto& b : s.backups)
        if (!b.isLatest && !s.isQueued(b)) l.older.push_back(b);
    // An unreadable folder suppresses the button even if the state still holds backups from
    // before.
    if (!s.backupsUnreadable && !l.older.empty()) {
        int64_t sum = 0;
        for (const auto& b : l.older)
            sum = Checked::saturatedSum(sum, b.size);
        l.button = Button::older;
        l.buttonTitle =
            "Add " + std::to_string(l.older.size()) + " older to Review \u00b7 " + Fmt::bytes(sum);
        // The button loses its filled look while the core tool is missing, but it is still
        // offered.
        l.buttonPrimary = !s.coreToolMissing();
    }
    l.note = note(s);
    // One row per backup, in the same order. The constructor uses the row's index to look up the
    // backup in state.backups, so filtering or sorting here would make a row's button queue the
    // wrong one.
    for (const auto& b : s.backups)
        l.rows.push_back(row(b, s.isQueued(b), s.isSample, s.now));
    return l;
}

BackupsTile::BackupsTile(const DevicesState& state, Actions actions, QWidget* parent)
    : MissionTile(14, nullptr, parent) {
    setObjectName("backupsTile");
    const Look l = look(state);
    // Created without a parent; setContent hands it to the tile once it is filled.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Holds the spinner and the button, either of which may be absent. TileHeader adds it to its
    // own layout, which makes the header its parent.
    auto* trailing = new QWidget(box);
    auto* trail = new QHBoxLayout(trailing);
    trail->setContentsMargins(0, 0, 0, 0);
    trail->setSpacing(8);
    if (l.progress) trail->addWidget(new Spinner(10, Tint(ThemeRuntime::mission().dull), trailing));
    if (l.button == Button::older) {
        // The click comes long after l is gone, so the lambda holds its own copies of the list and
        // the callback.
        auto older = l.older;
        auto queue = actions.queue;
        // ConsoleButton sees a lambda, which is never empty, so its own check for a missing action
        // can't help here. The lambda has to test queue itself, as calling an empty std::function
        // throws.
        trail->addWidget(new ConsoleButton(
            l.buttonTitle, "plus", l.buttonPrimary, true,
            [queue, older] {
                if (queue) queue(older);
            },
            trailing));
    }
    column->addWidget(new TileHeader("Backups on this computer", l.detail, trailing, box));
    auto* note = new ConsoleText(QString::fromStdString(l.note), MissionTone::dull, UiFont::font(11.5), box);
    note->setToolTip(noteHelp);
    note->setWordWrap(true);
    column->addWidget(note);
    if (!l.rows.empty()) {
        // The list layout has no parent until addLayout below, which is why the rules and row
        // views are given box as their parent right away.
        auto* list = new QVBoxLayout;
        list->setSpacing(0);
        for (size_t i = 0; i < l.rows.size(); ++i) {
            const Row& r = l.rows[i];
            // Copied for the lambda further down, which can run after the state reference has
            // stopped being valid.
            const DeviceBackup backup = state.backups[i];
            list->addWidget(ConsoleFill::rule(MissionTone::grid, box));
            auto* rowView = new BackupRowView(box);
            rowView->setAccessibleName(QString::fromStdString(r.deviceName + ", " + r.size));
            auto* row = new QHBoxLayout(rowView);
            row->setContentsMargins(4, 9, 4, 9);
            row->setSpacing(12);
            // The newest backup gets the strong ink symbol and the others a faint one, matching
            // the "Newest" label beside the name.
            row->addWidget(new Glyph(r.symbol, r.latest ? MissionTone::ink : MissionTone::faint, rowView), 0,
                           Qt::AlignVCenter);
            auto* names = new QVBoxLayout;
            names->setSpacing(3);
            auto* title = new QHBoxLayout;
            title->setSpacing(8);
            title->addWidget(new ConsoleText(QString::fromStdString(r.deviceName), MissionTone::ink,
                                             UiFont::font(12.5, QFont::Medium), rowView));
            if (r.latest)
                title->addWidget(
                    new MissionLabel("Newest", 8.5, InstrumentColor::of(MissionTone::green), rowView));
            if (r.encrypted)
                title->addWidget(
                    new MissionLabel("Encrypted", 8.5, InstrumentColor::of(MissionTone::blue), rowView));
            title->addStretch(1);
            names->addLayout(title);
            auto* detail = new ConsoleText(QString::fromStdString(r.detail), MissionTone::faint,
                                           UiFont::font(10.5), rowView);
            detail->setToolTip(QString::fromStdString(r.dateHelp));
            names->addWidget(detail);
            // The names column has the row's stretch, so it takes the spare width and pushes the
            // size and the buttons to the right edge.
            row->addLayout(names, 1);
            row->addSpacing(12);
            auto* size = new ConsoleText(QString::fromStdString(r.size), MissionTone::ink,
                                         UiFont::font(16, QFont::Light), rowView);
            size->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            row->addWidget(size, 0, Qt::AlignVCenter);
            if (r.showInFileManager) {
                auto show = actions.show;
                // r refers into the local Look, so the path is copied for the lambda instead of
                // captured through r.
                const std::string path = r.path;
                row->addWidget(new IconButton(
                                   "magnifyingglass", "Show in the file manager", false,
                                   [show, path] {
                                       if (show) show(path);
                                   },
                                   rowView),
                               0, Qt::AlignVCenter);
            }
            auto queue = actions.queue;
            // Queues a list of one backup, through the same callback as the header button, so the
            // receiver handles both alike.
            auto* button = new ConsoleButton(
                r.buttonTitle, r.buttonSymbol, false, true,
                [queue, backup] {
                    if (queue) queue({backup});
                },
                rowView);
            button->setToolTip(QString::fromStdString(r.buttonHelp));
            button->setAccessibleName(QString::fromStdString(r.buttonTitle + " " + r.deviceName));
            // A queued backup's button is disabled, which keeps a click from queuing it a second
            // time.
            button->setEnabled(!r.queued);
            auto* slot = new QHBoxLayout;
            slot->addStretch(1);
            slot->addWidget(button);
            auto* slotBox = new QWidget(rowView);
            slotBox->setLayout(slot);
            slot->setContentsMargins(0, 0, 0, 0);
            // "In Review" and "Add to Review" differ in width. The shared minimum of 128, with the
            // button pushed right by the stretch, keeps the size column lined up from row to row.
            slotBox->setMinimumWidth(128);
            row->addWidget(slotBox, 0, Qt::AlignVCenter);
            list->addWidget(rowView);
        }
        column->addLayout(list);
    }
    setContent(box);
}

} // namespace ostrilan::ui
