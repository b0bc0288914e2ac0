#pragma once
// One secret API key per hosted provider in the user's keyring (the freedesktop Secret Service),
// identified by the service "<bundle prefix>.assistant" and the provider's raw value as account.
// Nothing is ever kept anywhere else: without a Secret Service a read gives none and a save fails.
// The calls block until the service answers; call them off the main thread.
#include <expected>
#include <optional>
#include <string>

#include "assistant/AssistantRecords.h"

namespace ostrilan::AssistantKeychain {

struct KeychainError {
    int code = 0;        // the Secret Service's error code
    std::string message; // the sentence for the user
    bool operator==(const KeychainError&) const = default;
};

std::string service();                         // "org.ostrilan.assistant"
std::string label(AssistantProvider provider); // "Ostrilan: Claude API key"

// The stored key; none when there is none, it isn't UTF-8, or the keyring can't be reached.
std::optional<std::string> key(AssistantProvider provider);

// Stores the key trimmed of white space and line breaks, replacing the old one in one call, so a
// failed save leaves the old key in place. A key that is empty after trimming removes the stored one.
std::expected<void, KeychainError> setKey(const std::string& key, AssistantProvider provider);

} // namespace ostrilan::AssistantKeychain
