#pragma once
// The one-line tile that names the optional device tools that are missing and copies the install
// command.
#include <functional>
#include <string>
#include <vector>

#include "ui/instruments/MissionTile.h"

namespace ostrilan::ui {

class ToolsLine : public MissionTile {
    Q_OBJECT
  public:
    static std::string text(const std::vector<std::string>& missing);
    static std::string copyHelp();

    ToolsLine(const std::vector<std::string>& missing, std::function<void()> copy, QWidget* parent = nullptr);
};

} // namespace ostrilan::ui
