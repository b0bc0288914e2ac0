/*
 * Builds a job's one-line text, appending only the parts that are known.
 */
#include "readings/ProcessJob.h"

namespace ostrilan {

std::string ProcessJob::summary() const {
    std::string text = description.what;
    if (description.project) text += " · " + *description.project;
    // The list ascends, so the lowest listening port wins.
    std::optional<int> port = ports.empty() ? description.port : std::optional<int>(ports.front());
    if (port) text += " · port " + std::to_string(*port);
    return text;
}

} // namespace ostrilan
