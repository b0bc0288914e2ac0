#include "assistant/AssistantRecords.h"

#include <gtest/gtest.h>

#include "assistant/AssistantStream.h"

using namespace ostrilan;

TEST(AssistantProvider, RawValuesTitlesAndNeeds) {
    std::vector<std::string> raw;
    for (auto provider : Assistant::allProviders())
        raw.push_back(Assistant::toString(provider));
    EXPECT_EQ(raw, (std::vector<std::string>{"apple", "ollama", "claude", "codex", "openAI", "grok"}));
    for (const auto& value : raw)
        EXPECT_EQ(Assistant::toString(*Assistant::providerFromString(value)), value);
    EXPECT_EQ(Assistant::providerFromString("Claude"), std::nullopt);
    EXPECT_EQ(Assistant::providerFromString("openai"), std::nullopt);
    EXPECT_EQ(Assistant::title(AssistantProvider::codex), "Codex (ChatGPT sign-in)");
    EXPECT_TRUE(Assistant::needsKey(AssistantProvider::grok));
    EXPECT_FALSE(Assistant::needsKey(AssistantProvider::codex));
    EXPECT_TRUE(Assistant::isLocal(AssistantProvider::ollama));
    EXPECT_FALSE(Assistant::isLocal(AssistantProvider::codex));
    EXPECT_EQ(
        Assistant::privacyNote(AssistantProvider::grok),
        "Each question sends a summary of this computer's status to xAI: app names, sizes and readings. "
        "Never file contents, file paths or browsing data.");
}

TEST(AssistantError, Descriptions) {
    struct Case {
        AssistantError error;
        std::string text;
    } cases[] = {
        {AssistantError::missingKey(AssistantProvider::openAI),
         "Add your OpenAI API key in Settings ▸ Assistant."},
        {AssistantError::http(401, "invalid x-api-key"),
         "The API key was refused. Check it in Settings ▸ Assistant. (invalid x-api-key)"},
        {AssistantError::http(429, ""), "Too many requests for now. Wait a moment and ask again. ()"},
        {AssistantError::http(502, "<html>"),
         "The service is having trouble. Try again in a moment. (<html>)"},
        {AssistantError::http(404, "not found"), "not found"},
        {AssistantError::http(404, ""), "The request failed (404)."},
        {AssistantError::http(0, ""), "The request failed (0)."},
        {AssistantError::declined(),
         "The model declined to answer this one. Try rephrasing it, or ask another provider."},
        {AssistantError::tooLarge(), "The answer was unexpectedly large and was cut off."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.description(), c.text);
    // The key's name, not the title: "OpenAI API (GPT)" would say "API" twice.
    EXPECT_EQ(AssistantError::missingKey(AssistantProvider::openAI).text, "OpenAI");
    EXPECT_EQ(AssistantError::missingKey(AssistantProvider::claude).text, "Claude");
    EXPECT_EQ(Assistant::title(AssistantProvider::openAI), "OpenAI API (GPT)");
}

TEST(AssistantFailure, Classification) {
    using K = AssistantFailure::Kind;
    EXPECT_EQ(AssistantFailure::of(AssistantError::http(401, "")).kind, K::setup);
    EXPECT_EQ(AssistantFailure::of(AssistantError::http(403, "")).kind, K::setup);
    EXPECT_EQ(AssistantFailure::of(AssistantError::http(429, "")).kind, K::other);
    EXPECT_EQ(AssistantFailure::of(AssistantError::http(500, "")).kind, K::other);
    EXPECT_EQ(AssistantFailure::of(AssistantError::missingKey(AssistantProvider::claude)).kind, K::setup);
    EXPECT_EQ(AssistantFailure::of(TransportError{}).kind, K::other);
    LLMGuard::Fit fit;
    fit.required = 9'000'000'000;
    fit.available = 8'000'000'000;
    auto failure = AssistantFailure::of(AssistantError::notEnoughMemory("big", fit));
    EXPECT_EQ(failure,
              (AssistantFailure{K::notEnoughMemory, "big", 9'000'000'000, 8'000'000'000, 2'500'000'000}));
    fit.available = 12'000'000'000;
    EXPECT_EQ(AssistantFailure::of(AssistantError::notEnoughMemory("big", fit)).toFree, 0);
}

TEST(AssistantRecovery, IdsTitlesAndTheSmallerModel) {
    EXPECT_EQ((AssistantRecovery{AssistantRecovery::FreeAndRetry{{}, 0}}).title(), "Free 0 MB and ask again");
    EXPECT_EQ((AssistantRecovery{AssistantRecovery::ChooseWhatToFree{}}).title(),
              "Choose what to free\u2026");
    AssistantRecovery a{AssistantRecovery::UseModel{"qwen3:8b"}}, b{AssistantRecovery::UseModel{"qwen3:8b"}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.id(), "model:qwen3:8b");
    EXPECT_EQ((AssistantRecovery{AssistantRecovery::SwitchProvider{AssistantProvider::openAI}}).id(),
              "provider:openAI");

    auto model = [](std::string name, int64_t size, std::optional<std::vector<std::string>> capabilities = {},
                    std::optional<std::string> family = {}) {
        OllamaModel m;
        m.name = std::move(name);
        m.size = size;
        m.capabilities = std::move(capabilities);
        if (family) m.details = OllamaDetails{family, {}, {}, {}};
        return m;
    };
    using V = LLMGuard::Fit::Verdict;
    std::vector<OllamaModel> installed{model("big", 9),
                                       model("nomic-embed-text", 8),
                                       model("bge", 7, {}, "bert"),
                                       model("a", 5),
                                       model("b", 5),
                                       model("tight", 6),
                                       model("tools", 6, std::vector<std::string>{"tools"})};
    auto verdict = [](const OllamaModel& m) { return m.name == "tight" ? V::tight : V::fits; };
    EXPECT_EQ(AssistantRecovery::smallerModel("big", installed, verdict), "a");
    EXPECT_EQ(AssistantRecovery::smallerModel("big", installed, [](const OllamaModel&) { return V::tooBig; }),
              std::nullopt);
}

TEST(AppleIntelligence, UnavailableHereAndItsPrompt) {
    EXPECT_EQ(AppleIntelligence::unavailableReason(), "This computer can't run Apple Intelligence.");
    EXPECT_EQ(AppleIntelligence::prompt({}), "");
    EXPECT_EQ(AppleIntelligence::prompt({{"user", "Q"}}), "Q");
    std::vector<AssistantMessage> seven;
    for (int i = 1; i <= 7; ++i)
        seven.push_back({i % 2 ? "user" : "assistant", std::to_string(i)});
    EXPECT_EQ(AppleIntelligence::prompt(seven),
              "Earlier in this conversation:\nPerson: 3\nYou: 4\nPerson: 5\nYou: 6\n\nQuestion: 7");
}
