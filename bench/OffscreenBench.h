// What the screen benchmarks on the real model start with: the application on the off-screen
// platform with the renders' pinned font, the scratch folder they are given, and a turn of the main
// thread's loop as the window serves it.
#pragma once

#include <string>

#include <QApplication>

#include "ui/theme/UiFont.h"

namespace benchscreen {

// Made first in main: the platform is chosen before the application exists.
class Offscreen {
  public:
    Offscreen(int& argc, char** argv) : app_(argc, argv) { ostrilan::ui::UiFont::pinForOffscreen(); }

  private:
    struct Platform {
        Platform() { qputenv("QT_QPA_PLATFORM", "offscreen"); }
    } platform_;
    QApplication app_;
};

// The folder named first on the command line (HOME and the XDG folders inside it), else /tmp.
inline std::string scratch(int argc, char** argv) {
    return argc > 1 ? argv[1] : "/tmp";
}

// Three turns of the loop. Outside exec() the loop never deletes what deleteLater left; the
// window's loop does, on its next turn, and rows kept alive would still hear every signal.
inline void serve() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace benchscreen
