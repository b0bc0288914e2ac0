#include "briefings/SystemBriefing.h"

#include <string>

#include "foundation/Hash.h"

namespace ostrilan {

namespace SystemTopics {

std::string_view rawValue(SystemTopic topic) {
    switch (topic) {
    case SystemTopic::overall:
        return "overall";
    case SystemTopic::memory:
        return "memory";
    case SystemTopic::swap:
        return "swap";
    case SystemTopic::thermals:
        return "thermals";
    case SystemTopic::fans:
        return "fans";
    case SystemTopic::storage:
        return "storage";
    case SystemTopic::power:
        return "power";
    case SystemTopic::localAI:
        return "localAI";
    case SystemTopic::freezeGuard:
        return "freezeGuard";
    }
    return "overall";
}

std::optional<SystemTopic> fromRawValue(std::string_view raw) {
    for (SystemTopic topic : allCases)
        if (rawValue(topic) == raw) return topic;
    return std::nullopt;
}

} // namespace SystemTopics

std::optional<AppSection> SystemBriefing::Action::section() const {
    if (const auto* value = std::get_if<AppSection>(&payload)) return *value;
    return std::nullopt;
}

std::optional<SystemTopic> SystemBriefing::Action::topic() const {
    if (const auto* value = std::get_if<SystemTopic>(&payload)) return *value;
    return std::nullopt;
}

std::optional<std::string> SystemBriefing::Action::question() const {
    if (const auto* value = std::get_if<std::string>(&payload)) return *value;
    return std::nullopt;
}

} // namespace ostrilan

size_t std::hash<ostrilan::SystemBriefing::Action>::operator()(
    const ostrilan::SystemBriefing::Action& action) const noexcept {
    using namespace ostrilan;
    size_t seed = 0;
    hashCombine(seed, static_cast<int>(action.kind));
    if (auto section = action.section()) hashCombine(seed, std::string(AppSections::rawValue(*section)));
    if (auto topic = action.topic()) hashCombine(seed, std::string(SystemTopics::rawValue(*topic)));
    if (auto question = action.question()) hashCombine(seed, *question);
    return seed;
}
