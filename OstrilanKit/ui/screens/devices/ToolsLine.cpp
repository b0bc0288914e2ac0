/*
 * Builds a tile with an orange dot, a wrapping sentence about the missing tools and a copy button.
 * The wording comes from static functions, so it can be had without creating a widget. The tile
 * does no copying itself: the button is given the caller's callback.
 */
#include "ui/screens/devices/ToolsLine.h"

#include <QHBoxLayout>

#include "ui/screens/devices/ConsoleWidgets.h"
#include "ui/screens/devices/DevicesState.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

// Joins the names with " and " before each one but the first, so "a" and "b" give "Install a and b
// to see...". The list needs at least one name for the sentence to read properly.
std::string ToolsLine::text(const std::vector<std::string>& missing) {
    std::string names;
    for (const auto& tool : missing)
        names += (names.empty() ? "" : " and ") + tool;
    return "Install " + names + " to see apps and crash reports too.";
}

std::string ToolsLine::copyHelp() {
    return std::string("Copies ") + installCommand + ", to paste into a terminal.";
}

ToolsLine::ToolsLine(const std::vector<std::string>& missing, std::function<void()> copy, QWidget* parent)
    : MissionTile(12, nullptr, parent) {
    setObjectName("toolsLine");
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new ConsoleDot(MissionTone::orange, 6, box), 0, Qt::AlignVCenter);
    auto* label =
        new ConsoleText(QString::fromStdString(text(missing)), MissionTone::dull, UiFont::font(12), box);
    label->setWordWrap(true);
    // The stretch of 1 gives the label the spare width, which keeps the button at the right edge.
    row->addWidget(label, 1);
    row->addSpacing(8);
    auto* button = new ConsoleButton("Copy install command", "doc.on.doc", false, true, std::move(copy), box);
    button->setToolTip(QString::fromStdString(copyHelp()));
    row->addWidget(button, 0, Qt::AlignVCenter);
    setContent(box);
}

} // namespace ostrilan::ui
