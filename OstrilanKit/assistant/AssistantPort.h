#pragma once
// The assistant model as the application model holds it: created once with the model and owned by
// it. The conversation's AssistantModel implements this; the front ends plug it in, and without one
// the application model holds none, so every user of `AppModel::assistant()` must accept a null.

namespace ostrilan {

class AssistantPort {
  public:
    virtual ~AssistantPort() = default;
};

} // namespace ostrilan
