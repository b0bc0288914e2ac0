#pragma once
// A top-level window's buffer made before its first paint. Qt makes a window's buffer (on X, shared
// memory that the X server reads) inside the first paint, and that paint then touches each page of
// it for the first time: about a fifth of the start-up's first frame. Made when the window is shown,
// its pages are brought in on a worker while the main thread goes on, so the first paint writes into
// memory already there. No pixel changes: bringing pages in leaves what they hold as it is.
#include <QWidget>

namespace ostrilan::ui::WindowBuffer {

// Sizes `window`'s buffer to the window, as its next paint would, and has its pages brought in on a
// worker. Does nothing for a widget that is not a shown window, on a platform other than X (and the
// off-screen one), or where the buffer is not memory of this process.
void prepare(QWidget& window);

} // namespace ostrilan::ui::WindowBuffer
