#include "ui/windows/SectionScreens.h"

#include <string>

#include "ui/components/EmptyState.h"
#include "ui/screens/assistant/AssistantView.h"
#include "ui/screens/home/OverviewView.h"
#include "ui/screens/memory/MemoryView.h"
#include "ui/screens/review/ReviewView.h"
#include "ui/screens/storage/StorageView.h"
#include "ui/screens/systemdata/SystemDataView.h"

namespace ostrilan::ui {

namespace {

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
    case AppSection::assistant:
        return new AssistantView(model, parent);
    default: {
        auto* empty = new EmptyState(std::string(AppSections::symbol(section)),
                                     QString::fromStdString(std::string(AppSections::title(section))),
                                     screenNotReady, nullptr, parent);
        empty->setObjectName("notReady");
        return empty;
    }
    }
}

} // namespace

QWidget* makeSectionScreen(AppSection section, AppModel& model, QWidget* parent) {
    QWidget* screen = screenOf(section, model, parent);
    screen->setProperty(sectionScreenProperty, true);
    return screen;
}

} // namespace ostrilan::ui
