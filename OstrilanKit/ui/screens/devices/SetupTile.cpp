/*
 * Builds two tiles of instructions out of fixed texts. The decisions are kept in static methods
 * that read the state: SetupTile::shown() says whether the setup tile is wanted, and
 * ConnectTile::note() whether a warning goes under the steps. Whoever creates a SetupTile has to
 * ask shown() first, since its constructor doesn't check.
 */
#include "ui/screens/devices/SetupTile.h"

#include <algorithm>
#include <cstdio>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/screens/devices/ConsoleWidgets.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

bool SetupTile::shown(const DevicesState& s) {
    return s.coreToolMissing();
}

// A sample state gets no note, whatever it says about usbmuxd. Otherwise the start command is
// chosen by whether the service manager runs.
std::optional<std::string> ConnectTile::note(const DevicesState& s) {
    if (s.muxerRunning == false && !s.isSample)
        return std::string(s.serviceManagerRunning ? muxerNote : muxerNoteWithoutSystemd);
    return std::nullopt;
}

// The state is unnamed because every text here is constant; the callback is handed on to the
// button.
SetupTile::SetupTile(const DevicesState&, std::function<void()> copy, QWidget* parent)
    : MissionTile(16, nullptr, parent) {
    setObjectName("setupTile");
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(
        new MissionLabel("Setup \u00b7 once", 10.5, InstrumentColor::of(MissionTone::dull), box));
    auto* explain = new ConsoleText(text, MissionTone::dull, UiFont::font(12.5), box);
    explain->setWordWrap(true);
    column->addWidget(explain);
    auto* command = new ConsoleText(installCommand, MissionTone::ink, UiFont::monospaced(12), box);
    // Lets the command be selected and copied by hand as well as with the button.
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    command->setObjectName("installCommand");
    column->addWidget(command);
    row->addLayout(column, 1);
    row->addSpacing(8);
    row->addWidget(new ConsoleButton("Copy install command", "doc.on.doc", true, false, std::move(copy), box),
                   0, Qt::AlignVCenter);
    setContent(box);
}

std::vector<std::string> ConnectTile::steps() {
    return {"Plug the iPhone or iPad into this computer with a cable.",
            "Unlock it, tap Trust, and enter its passcode.",
            "To use Wi\u2011Fi afterwards: turn on Wi\u2011Fi syncing for the device once, and keep it on "
            "the same "
            "network as this computer."};
}

// Pads to two digits: 3 gives "03" and 12 gives "12". The buffer has room for any 32-bit int, sign
// included.
std::string ConnectTile::number(int step) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", step);
    return text;
}

ConnectTile::ConnectTile(const DevicesState& state, QWidget* parent) : MissionTile(16, nullptr, parent) {
    setObjectName("connectTile");
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new MissionLabel("Establish link", 10.5, InstrumentColor::of(MissionTone::dull), box));
    int n = 1;
    for (const auto& step : steps()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new ConsoleText(QString::fromStdString(number(n++)), MissionTone::faint,
                                       UiFont::font(12, QFont::Light), box),
                       0, Qt::AlignTop);
        auto* text = new ConsoleText(QString::fromStdString(step), MissionTone::ink, UiFont::font(12.5), box);
        text->setWordWrap(true);
        row->addWidget(text, 1, Qt::AlignTop);
        column->addLayout(row);
    }
    // This n is the optional note and hides the step counter above; the condition tests whether
    // there is a note at all.
    if (auto n = note(state)) {
        auto* muxer = new ConsoleText(QString::fromStdString(*n), MissionTone::orange, UiFont::font(12), box);
        muxer->setObjectName("muxerNote");
        muxer->setWordWrap(true);
        column->addWidget(muxer);
    }
    setContent(box);
}

} // namespace ostrilan::ui
