#pragma once
// One turn of the conversation the assistant model keeps in memory.
#include <optional>
#include <string>
#include <vector>

#include "assistant/AssistantActions.h"
#include "assistant/AssistantRecords.h"
#include "foundation/Uuid.h"

namespace ostrilan {

struct AssistantTurn {
    enum class Role { user, assistant };
    Uuid id = Uuid::random();
    Role role = Role::user;
    std::string text; // the question, or the answer without its action lines
    std::vector<AssistantAction> actions;
    std::optional<std::string> source; // the provider and model that answered; none for questions
    bool failed = false;
    std::optional<AssistantFailure> failure;
    bool operator==(const AssistantTurn&) const = default;
};

} // namespace ostrilan
