#pragma once
// The assistant model as the application model holds it: created once with the model and owned by
// it. The assistant issue's model implements this; until then the application model holds none, and
// every user of `AppModel::assistant()` must accept a null.
#include <optional>
#include <string>

namespace ostrilan {

class AssistantPort {
  public:
    virtual ~AssistantPort() = default;
};

// A local model's answer about one folder.
struct AIExplanation {
    std::string summary;
    std::string createdBy;
    std::string safeToDelete;
    std::string reason;
    std::optional<std::string> model;
    bool operator==(const AIExplanation&) const = default;
};

} // namespace ostrilan
