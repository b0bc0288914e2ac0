#include "ui/windows/SectionScreens.h"

#include <string>

#include "ui/components/EmptyState.h"

namespace ostrilan::ui {

QWidget* makeSectionScreen(AppSection section, AppModel& /*model*/, QWidget* parent) {
    switch (section) {
    default: {
        auto* empty = new EmptyState(std::string(AppSections::symbol(section)),
                                     QString::fromStdString(std::string(AppSections::title(section))),
                                     screenNotReady, nullptr, parent);
        empty->setObjectName("notReady");
        return empty;
    }
    }
}

} // namespace ostrilan::ui
