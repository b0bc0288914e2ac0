#pragma once
// The dashboard's export of the last five minutes: gather the monitor's history, the busiest 25
// programs and the machine's facts first, ask where to save (a folder named after the time), write
// the three files there and show the folder in the file manager, or explain a failed write. The
// save question, the alert and the reveal are seams, so a test runs the whole flow.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "readings/MachineInfo.h"
#include "telemetry/ProgramLoadWindow.h"
#include "telemetry/TelemetrySample.h"
#include "ui/components/ThemedDialog.h"

namespace ostrilan::ui::DashboardExport {

inline constexpr const char* panelTitle = "Export telemetry";
inline constexpr const char* panelMessage =
    "Saves the last five minutes as a folder with telemetry.csv, programs.csv and machine.json.";
inline constexpr const char* panelPrompt = "Export";

struct Request {
    std::string title = panelTitle;
    std::string message = panelMessage;
    std::string prompt = panelPrompt;
    std::string proposedName; // "Ostrilan telemetry 2026-03-01 14.05"
};

struct Seams {
    // The chosen folder's full path; none when cancelled or without a location.
    std::function<std::optional<std::string>(const Request&)> choose;
    std::function<void(const DialogContent&)> alert;
    std::function<void(const std::string& folder)> reveal;
};

enum class Outcome { cancelled, written, failed };

// The alert of a failed write, with the system's description.
DialogContent failure(const std::string& folder, const std::string& error);

// Runs the export once; the data were gathered before the question was asked.
Outcome run(const Seams& seams, std::chrono::system_clock::time_point now, const MachineInfo& machine,
            const std::vector<TelemetrySample>& history,
            const std::vector<ProgramLoadWindow::Program>& programs);

} // namespace ostrilan::ui::DashboardExport
