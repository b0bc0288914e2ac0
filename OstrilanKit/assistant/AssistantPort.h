#pragma once
// The assistant model as the application model holds it: created once with the model and owned by
// it. The assistant issue's model implements this; until then the application model holds none, and
// every user of `AppModel::assistant()` must accept a null.

namespace ostrilan {

class AssistantPort {
  public:
    virtual ~AssistantPort() = default;
};

} // namespace ostrilan
