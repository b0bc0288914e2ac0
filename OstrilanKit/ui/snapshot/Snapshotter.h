#pragma once
// The `snapshot` sub-command: a live application model in this process, staged through its own
// operations, and each requested screen, window or theme drawn off screen into a PNG file, one
// "wrote " or "failed " line per file on standard output. Main thread only.
#include <expected>
#include <string>
#include <vector>

#include <QSize>

class QWidget;

namespace ostrilan::ui::Snapshotter {

// Pixels per point of every capture.
inline constexpr int scale = 2;

// Settles the layouts of a widget tree that is not on screen: innermost first, so that each knows
// what its children need, then outermost first, as a shown window would.
void settleLayouts(QWidget& widget);

// Draws `view` at exactly `size` points (centred when it cannot be that small) in a frameless
// window that never reaches a screen, in the light or dark colour scheme (the scheme in force is
// put back afterwards), after letting it settle for "OSTRILAN_SNAPSHOT_SETTLE" seconds (0.6 when
// absent or no number), and writes it as PNG to `path`, replacing a file there. Transparent: what
// the view leaves unpainted stays clear, else it lies on the theme's window colour. The view is
// hosted for the call only and handed back without a parent. Fails with the write's own error
// description; creates no folder.
std::expected<void, std::string> render(QWidget& view, QSize size, const std::string& path, bool light,
                                        bool transparent);

// The run on a fresh application model: set-up, then every target in the run's order. Returns after
// the last capture, true when every target was known and written; the model keeps running until
// the process ends.
bool run(const std::string& outputDirectory, const std::vector<std::string>& sections, bool light,
         bool skipScan);

// `ostrilan-cli snapshot …` from the whole command line (the words after the program name): the
// output folder made (with its parents; a folder that can't be made is one "error: " line and
// status 1, before anything runs), the off-screen platform unless one was chosen, a throwaway home
// for the run, the application, the pinned font, the run. Exits 0 when every target was written,
// else 1.
int command(int& argc, char** argv, const std::vector<std::string>& words);

} // namespace ostrilan::ui::Snapshotter
