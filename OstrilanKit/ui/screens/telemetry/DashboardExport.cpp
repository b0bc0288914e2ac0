/*
 * Takes one export from the question to its outcome: asks for a folder through the seams, writes
 * the files there, then raises the alert that `failure` builds or reveals the folder, and tells
 * the caller how it ended. An unset alert or reveal is skipped without changing that result.
 */
#include "ui/screens/telemetry/DashboardExport.h"

#include <filesystem>

#include "telemetry/TelemetryExport.h"

namespace ostrilan::ui::DashboardExport {

DialogContent failure(const std::string& folder, const std::string& error) {
    DialogContent content;
    content.title = "Ostrilan couldn't export the telemetry";
    // Only the path's last part is shown: /data/Runs reads as “Runs”.
    content.message = "Writing \u201c" + std::filesystem::path(folder).filename().string() +
                      "\u201d failed: " + error + ". Choose a folder you can write to and export again.";
    content.buttons = {{"OK", DialogButton::Role::decline, true}};
    return content;
}

Outcome run(const Seams& seams, std::chrono::system_clock::time_point now, const MachineInfo& machine,
            const std::vector<TelemetrySample>& history,
            const std::vector<ProgramLoadWindow::Program>& programs) {
    Request request;
    request.proposedName = TelemetryExport::folderName(now);
    const std::optional<std::string> folder = seams.choose ? seams.choose(request) : std::nullopt;
    // An unset `choose`, no answer and an empty path all count as cancelled, before anything is
    // written.
    if (!folder || folder->empty()) return Outcome::cancelled;
    const auto written = TelemetryExport::write(*folder, machine, history, programs);
    if (!written) {
        if (seams.alert) seams.alert(failure(*folder, written.error()));
        return Outcome::failed;
    }
    if (seams.reveal) seams.reveal(*folder);
    return Outcome::written;
}

} // namespace ostrilan::ui::DashboardExport
