/*
 * Maps a section to a newly created screen widget and marks the result with a property. Nothing is
 * cached here, so each call gives another widget; it belongs to `parent`, or to the caller when
 * `parent` is null.
 */
#include "ui/windows/SectionScreens.h"

#include <string>

#include "ui/components/EmptyState.h"
#include "ui/screens/apps/AppsView.h"
#include "ui/screens/assistant/AssistantView.h"
#include "ui/screens/background/BackgroundView.h"
#include "ui/screens/developer/DeveloperView.h"
#include "ui/screens/devices/DevicesView.h"
#include "ui/screens/duplicates/DuplicatesView.h"
#include "ui/screens/history/HistoryView.h"
#include "ui/screens/home/OverviewView.h"
#include "ui/screens/localai/LocalAIView.h"
#include "ui/screens/memory/MemoryView.h"
#include "ui/screens/review/ReviewView.h"
#include "ui/screens/storage/StorageView.h"
#include "ui/screens/systemdata/SystemDataView.h"
#include "ui/screens/telemetry/TelemetryDashboard.h"
#include "ui/windows/TelemetryWindow.h"

namespace ostrilan::ui {

namespace {

// Every path returns a widget, which makeSectionScreen() relies on when it sets the property
// without a null check. A section without a case of its own falls to `default`, so a newly added
// one shows the not-ready message until it gets a case here.
QWidget* screenOf(AppSection section, AppModel& model, QWidget* parent) {
    switch (section) {
    case AppSection::overview:
        return new OverviewView(model, parent);
    case AppSection::review:
        return new ReviewView(model, parent);
    case AppSection::storage:
        return new StorageView(model, parent);
    case AppSection::systemData:
        return new SystemDataView(model, parent);
    case AppSection::memory:
        return new MemoryView(model, parent);
    case AppSection::apps:
        return new AppsView(model, parent);
    case AppSection::background:
        return new BackgroundView(model, parent);
    case AppSection::devices:
        return new DevicesView(model, parent);
    case AppSection::localAI:
        return new LocalAIView(model, parent);
    case AppSection::telemetry: {
        auto* dashboard = new TelemetryDashboard(model, false, TelemetryTab::overview, std::nullopt, parent);
        // The callback keeps a reference to the model, so the model has to outlive the dashboard.
        dashboard->setOpenWindow([&model](const std::string& id) { openAppWindow(id, model); });
        return dashboard;
    }
    case AppSection::history:
        return new HistoryView(model, parent);
    case AppSection::duplicates:
        return new DuplicatesView(model, parent);
    case AppSection::developer:
        return new DeveloperView(model, parent);
    case AppSection::assistant:
        return new AssistantView(model, parent);
    default: {
        auto* empty = new EmptyState(std::string(AppSections::symbol(section)),
                                     QString::fromStdString(std::string(AppSections::title(section))),
                                     screenNotReady, nullptr, parent);
        // The object name sets this placeholder apart from a real screen, since both carry the
        // section property.
        empty->setObjectName("notReady");
        return empty;
    }
    }
}

} // namespace

// The property is set here, after the choice, so that no case can forget it and the empty state
// gets it too.
QWidget* makeSectionScreen(AppSection section, AppModel& model, QWidget* parent) {
    QWidget* screen = screenOf(section, model, parent);
    screen->setProperty(sectionScreenProperty, true);
    return screen;
}

} // namespace ostrilan::ui
