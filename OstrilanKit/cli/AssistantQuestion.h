#pragma once
// `ostrilan-cli ask`: one question to the assistant, with the same application model, status text
// and provider as the desktop program. The buttons the answer suggests are only listed.
#include <functional>
#include <optional>
#include <string>

#include "app/AppModel.h"
#include "assistant/AssistantRecords.h"
#include "conversation/AssistantModel.h"

namespace ostrilan {

namespace OstrilanCLI {

inline constexpr const char* defaultQuestion = "Give me a quick health check.";

// "--provider=ollama, claude, codex, openAI or grok": the providers that can be chosen here, but
// `other` when one is given.
std::string providerChoices(std::optional<AssistantProvider> other = std::nullopt);

// Prints to standard output; returns in every case.
void ask(const std::string& question, std::optional<AssistantProvider> provider);

// The same with the models' seams, printing each item through `print` (one line or block each).
void ask(const std::string& question, std::optional<AssistantProvider> provider, AppModel::Dependencies app,
         AssistantModel::Dependencies assistant, const std::function<void(const std::string&)>& print);

} // namespace OstrilanCLI

} // namespace ostrilan
