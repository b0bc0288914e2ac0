#pragma once
// The one place that gives the main panel each section's screen, created afresh on every entry.
#include "foundation/AppSection.h"

class QWidget;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

// The screen of `section`, marked with the property `sectionScreenProperty`; for a section whose screen is not built yet, an empty state naming it.
QWidget* makeSectionScreen(AppSection section, AppModel& model, QWidget* parent);

// Set on every screen this gives, so that a test can find the one on show.
inline constexpr const char* sectionScreenProperty = "sectionScreen";

// The message of a section that has no screen yet.
inline constexpr const char* screenNotReady = "This part of Ostrilan isn't ready yet.";

} // namespace ostrilan::ui
