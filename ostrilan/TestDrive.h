#pragma once
// A scripted run of the desktop program for the end-to-end test and the start-up benchmark; never
// a user-facing option (main.cpp starts it only when the test environment names a script).
//
// The script is one step a line; blank lines and lines starting with "#" are skipped. Each step
// waits on a condition (bounded by a generous limit), never on a time. Steps:
//   painted                  the main window has painted its first frame; prints "painted <unix ms>"
//   restored                 the saved scan is on the model and a frame was painted after; prints
//                            "restored <unix ms>"
//   click <name>             clicks the visible button whose accessible name or text is <name> (inside
//                            the open dialog while one is open)
//   click-first <prefix>     clicks the first visible button whose accessible name or text begins
//                            with <prefix> ("Show all"), the same way as click
//   click-row <text>         clicks the row showing <text> in a visible list (by its display text),
//                            scrolled into view first
//   double-click <text>      double-clicks that row the same way
//   select-app <name>        selects the installed app named <name> in the apps model, as the apps
//                            screen's list does; waits until the apps model lists it
//   menu <item>              chooses the main window's menu-bar item with that text once it is enabled
//                            ("Settings…")
//   theme <id>               the model's and the applied theme is <id> and the main window paints in it
//   exists <path>            the file <path> exists (absolute)
//   missing <path>           the file <path> does not exist
//   section <raw value>      the model's section becomes <raw value> ("review")
//   put-back <title>         puts back every history record titled <title> that can be, as the
//                            history's put-back does; waits until each is restored
//   text <text>              a visible label (or a drawn History entry) shows <text>
//   absent <text>            no visible label shows <text> and no visible widget is named <text>
//   unseen <text>            no visible widget of any open window shows <text> anywhere in its text,
//                            its accessible name or its window's title, in any case ("SOC TEMP"
//                            as a dial draws it finds "SoC temp")
//   named <name>             a visible widget has the accessible name <name> (a row: "vite, 300 MB")
//   in-view <name>           a visible widget named <name> (or a label or button showing it) lies
//                            wholly inside the visible part of its scroll areas, under nothing
//                            stacked above it (the assistant's ask bar)
//   dialog <title>           a dialog titled <title> is open (its buttons are then the ones clicked)
//   toast <text>             the window's toast shows <text>
//   tooltip <text>           a visible widget's tooltip is <text> (a drawn button's figures)
//   key <keys>               presses the keys in turn, as the keyboard would (shortcuts included),
//                            on the active window (the open dialog while one is open, else the
//                            program's window in front, such as Settings or the telemetry window,
//                            else the main window); keys are named as Qt writes them, one word
//                            each: "Tab", "Shift+Tab", "Space", "Return", "Escape", "Ctrl+Backspace"
//   tab-to <name>            presses Tab until the focused control's accessible name or text is
//                            <name>; fails after a whole round of the controls without it
//   focused <name>           the focused control's accessible name or text is <name>
//   stall-during-scan [dir]  starts a disk scan (of the folder <dir> in place of the data volume,
//                            when named), waits for its end and the first frame painted after
//                            its outcome was applied; prints "stall <ms> at <ms> of <ms> cpu <ms>
//                            busiest_cpu <ms>": the longest gap between two turns of the main
//                            thread's event loop meanwhile, when it ended after the start, how long
//                            that all took, the main thread's processor time in that turn and the
//                            most it used in any one turn, then the turns' own figures as
//                            beat-report gives them
//   telemetry-samples <n>    the telemetry monitor records <n> more readings; prints "samples <kept>
//                            <points>": the readings kept and the first visible chart's points
//   telemetry-viewers <n>    the telemetry monitor's viewer count is <n>
//   telemetry-stopped        the monitor has no viewer and no sampling loop; prints "stopped <readings>"
//   cpu                      prints "cpu <ms>": the processor time this program has used so far
//   beat [<ms>]              starts timing the main thread's turns (again), by a beat every 10 ms
//                            (or every <ms>, 1 to 1000)
//   beat-report <name>       prints "beat <name> <ms> cpu <ms> wall <ms> busiest_cpu <ms>": the
//                            longest gap between two beats since the last beat or beat-report (a turn,
//                            overstated by at most the beat), the processor time this program used
//                            and the time passed meanwhile, and the most processor time the main
//                            thread used between two beats; then " turn <ms> turn_cpu <ms>
//                            busiest_turn_cpu <ms>": the longest pass of the event loop from one
//                            poll for work to the next (exact, where the loop is GLib's), its
//                            processor time and the most any one pass used; then starts again
//   frame                    the main window paints a frame after the step began
//   history <look|whole>     the visible History screen shows the ledger's first look of a long
//                            history (or the whole history; "look" is met by the whole too) and a frame
//                            was painted after; prints "history <look|whole> <unix ms>"
//   scroll <name> <pages>    scrolls the visible scroll area whose object name is <name> down by a
//                            page, <pages> times, each once the frame of the one before was painted
//   memory-samples <n>       the memory monitor applies <n> more samples (woken by its signal, so the
//                            wait costs no processor time)
//   memory                   once the background work is idle (or after 5 s of it), prints "memory
//                            <KiB> heap <KiB> free <KiB> mapped <KiB>": the resident memory, the heap
//                            in use, the heap held free and the blocks mapped on their own
//   not-loaded <text>        no file whose path holds <text> is mapped into the program (a library
//                            or a plugin; read from /proc/self/maps); fails at once otherwise
//   exists <path>            a file or folder exists at <path> (what a spawned helper leaves)
//   window <title>           a top-level window titled <title> is on screen
//   close-window <title>     closes the top-level window titled <title>, then waits until it is gone
//   active <title>           the program's window in front (the open popup, else the active window)
//                            is titled <title>; one shown under that title is brought in front
//   pid <path>               writes this program's process id to <path> (a test then examines the
//                            running process, and removes the file for "missing <path>")
//   quit                     prints "quit <unix ms>" and ends the program with status 0
//   ends                     the program ends by other means (a key, a window's close, a signal)
//                            while this step waits; fails when it still runs after 30 s
// Each finished step prints "ok <step>" on stdout. A step that fails prints one line on stderr and
// ends the program with status 1.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QKeySequence>
#include <QObject>

#include "app/AppModel.h"

class QWidget;

class TestDrive : public QObject {
    Q_OBJECT
  public:
    TestDrive(ostrilan::AppModel& model, QWidget& window, std::vector<std::string> steps);
    static std::vector<std::string> read(const std::string& path);
    // The model's disk scans walk the folder the last "stall-during-scan <dir>" named (the data
    // volume until one does), so that a benchmark measures the program on a tree it made.
    static void driveScans(ostrilan::AppModel::Dependencies& dependencies);
    void start();
    static constexpr int limitMilliseconds = 120'000;
    static constexpr int endsMilliseconds = 30'000; // for "ends": a quit takes a second or two
    // A step checks its condition on every turn for its first milliseconds, then every few.
    static constexpr int everyTurnMilliseconds = 20, pollMilliseconds = 4;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void next();
    void fail(const std::string& why);
    // Checks `done` on every turn of the event loop, after a while every few milliseconds, until it
    // holds, then moves on.
    void waitFor(std::function<bool()> done, std::string what);
    // The same, with the failure's text worked out when it fails.
    void waitFor(std::function<bool()> done, std::function<std::string()> what);
    // The window keys go to: the open dialog, else the program's active window, else the main window.
    QWidget& keyWindow() const;
    // Presses and releases `keys` on the key window once it is active, on the next turn of the
    // loop (a key that opens a dialog returns only when it closes); `pressed` is set first.
    // `last`: the step's ok is said before the key goes in, since the key may end the program.
    void press(const QKeySequence& keys, std::shared_ptr<bool> pressed, bool last = false);
    ostrilan::AppModel& model_;
    QWidget& window_;
    std::vector<std::string> steps_;
    size_t at_ = 0;
    bool saidOk_ = false; // the current step's ok was said already (before its last key)
    bool painted_ = false;
    uint64_t frames_ = 0; // frames the window has painted
    // The beat of "beat": its timer, the longest gap, the last beat, and when and at what processor
    // time the timing began.
    QObject* beat_ = nullptr;
    int64_t longestBeat_ = 0, beatCpu_ = 0, beatLast_ = 0, beatStart_ = 0;
    int64_t beatThreadCpu_ = 0, beatTurnCpu_ = 0; // the main thread's, in microseconds
};
