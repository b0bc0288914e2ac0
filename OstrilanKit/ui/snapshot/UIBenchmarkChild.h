#pragma once
// A bench-ui child: refuses to run outside a throwaway home, then on the off-screen platform (unless
// QT_QPA_PLATFORM names another) hosts the real screens in windows placed far outside every screen,
// which still count as shown and exposed for everything that watches their visibility, lets the
// monitors warm up, measures for a fixed time and prints one row; or with --micro times the
// samplers. Everything runs on the main thread.
#include <pthread.h>

#include <functional>
#include <vector>

#include <QRect>
#include <QSize>
#include <QWidget>

#include "ui/snapshot/UIBenchmark.h"

namespace ostrilan::ui::UIBenchmark {

// A window that stays off every screen: `orderIn` shows it without activating it, `orderOut` hides
// it. Every layout pass of a widget inside it adds one to `layouts()`.
class OffscreenWindow : public QWidget {
    Q_OBJECT
  public:
    explicit OffscreenWindow(bool titled);
    void orderIn();
    void orderOut();
    // Ordered in, and exposed as far as the window system tells.
    bool isOnScreen() const;
};

// The union of the screens' frames, from the empty rectangle at the origin.
QRect screensUnion(const std::vector<QRect>& screens);
// The frame of a window of `size` left of and below every screen, 20,000 points away from them.
QRect offscreenFrame(const std::vector<QRect>& screens, QSize size);
// Some screen would show part of `frame`.
bool landsOnScreen(const std::vector<QRect>& screens, const QRect& frame);

// Puts `content` (taken over) into a new off-screen window of `size`, with a title bar or without,
// and orders it in. Null, with nothing shown, when the window would land on a screen.
OffscreenWindow* host(QWidget* content, QSize size, bool titled);

inline constexpr const char* onScreenSentence = "The benchmark window would be on screen; stopping.";

// Hosts the scenario's windows on a fresh application model, warms up, measures and prints the row,
// then takes the windows off and releases them and the model, and calls `done`. Returns at once;
// the steps run on the main thread's event loop.
void measure(Scenario scenario, const Options& options, pthread_t mainThread, std::function<void()> done);

// Times the samplers and model calls one at a time and prints the table. Blocking, main thread.
void runMicro();

// The child's whole run; returns its exit status.
int runChild(int argc, char** argv, const Options& options);

} // namespace ostrilan::ui::UIBenchmark
