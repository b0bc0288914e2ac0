#pragma once
// What the update views show for the update model's state, without a display: the status sentence
// under the version, the one control that follows the state, and the Updates group of the General
// tab. A copy that the package manager installed gets its updates from it: the views then say so
// and offer nothing to install.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ui/components/Buttons.h"
#include "update/UpdateModel.h"

namespace ostrilan::ui::UpdateText {

using Date = std::chrono::system_clock::time_point;

// "Version 2.1 is available (12.3 MB).", "Downloading 2.1…", "Last checked 5 minutes ago." …
std::string status(const UpdateModel::State& state, std::optional<Date> lastChecked, Date now);

struct Control {
    enum class Kind { button, spinner, progress };
    enum class Action { none, check, install };
    Kind kind = Kind::button;
    std::string title;
    HButton::Kind style = HButton::Kind::secondary;
    std::string tooltip;
    Action action = Action::none;
    double fraction = 0; // progress
    std::string percent; // progress: "13%"
    bool operator==(const Control&) const = default;
};
Control control(const UpdateModel::State& state, bool replaceable, bool packageManaged);

struct Group {
    std::string versionTitle; // "Version 2.0"
    std::string caption;      // the status sentence
    Control control;
    std::vector<std::string> notes; // in `inkFaint`, in order
    bool operator==(const Group&) const = default;
};

inline constexpr const char* automaticTitle = "Check automatically";
inline constexpr const char* automaticCaption =
    "Once a day. Ostrilan only asks the website which version is the newest.";
inline constexpr const char* packageManagerNote =
    "Ostrilan came from your package manager, so its updates come through it too: there is nothing to "
    "install here.";

Group group(const UpdateModel::State& state, std::optional<Date> lastChecked,
            const std::string& displayVersion, bool replaceable, bool packageManaged, Date now);

} // namespace ostrilan::ui::UpdateText
