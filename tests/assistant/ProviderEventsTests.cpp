/*
 * Checks how streamed replies from the assistant providers are turned into events, from raw bytes
 * up to the parsed line. LineSplitter cuts the incoming pieces into lines under a byte cap,
 * dataPayload() takes the content out of a data line, and each provider's parse() maps one payload
 * to text, refusal, failure or skip. Payloads that aren't JSON are skipped, so stray output
 * doesn't end a stream. The request bodies and the ranking of offered models are tested alongside.
 */
#include <gtest/gtest.h>

#include "assistant/AssistantStream.h"
#include "assistant/CodexCLI.h"
#include "assistant/LineSplitter.h"

using namespace ostrilan;

namespace {
// Feeds the pieces in order and then calls finish() to release a last line that has no end. After
// the first refusal nothing more is fed and finish() is not called, but lines completed earlier
// are still returned. The default cap is far too large to matter.
std::vector<std::string> split(const std::vector<std::string>& pieces, int64_t cap = 1 << 30,
                               bool* fits = nullptr) {
    LineSplitter splitter(cap);
    std::vector<std::string> lines;
    bool ok = true;
    for (const auto& piece : pieces)
        ok = ok && splitter.feed(piece, lines);
    ok = ok && splitter.finish(lines);
    if (fits) *fits = ok;
    return lines;
}
} // namespace

TEST(LineSplitter, BreaksOnlyAtCarriageReturnsAndLineFeeds) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split({"a\nb\r\nc\rd"}), (V{"a", "b", "c", "d"}));
    // A CR LF pair split between two pieces is one break; empty lines are dropped.
    EXPECT_EQ(split({"a\r", "\nb\n\n\r\n", "c"}), (V{"a", "b", "c"}));
    // A line may be spread over several pieces; the splitter holds the beginning until the line
    // end arrives.
    EXPECT_EQ(split({"{\"t\":\"x", "y\"}\n"}), (V{"{\"t\":\"xy\"}"}));
    // VT, FF, NEL, LS and PS inside a JSON string stay in the payload.
    const std::string inside = "{\"t\":\"1\v2\f3\u00854\u20285\u20296\"}";
    EXPECT_EQ(split({inside + "\n"}), (V{inside}));
}

TEST(LineSplitter, TheCapCountsOneByteALineEnd) {
    bool fits = false;
    // Two lines of 9 bytes and their ends: 20 bytes.
    EXPECT_EQ(split({"123456789\n", "abcdefghi\n"}, 20, &fits).size(), 2u);
    EXPECT_TRUE(fits);
    // The second line is one byte longer: 10 + 11 = 21 exceeds 20. The first line was already
    // handed out and stays.
    EXPECT_EQ(split({"123456789\n", "abcdefghij\n"}, 20, &fits), (std::vector<std::string>{"123456789"}));
    EXPECT_FALSE(fits);
    // An unfinished line that can no longer fit is refused before it ends.
    LineSplitter splitter(10);
    std::vector<std::string> lines;
    // Ten bytes would fill the cap, but the line end still to come counts as an eleventh.
    EXPECT_FALSE(splitter.feed(std::string(10, 'x'), lines));
    EXPECT_TRUE(lines.empty());
}

TEST(AssistantHttp, ErrorBodiesAndDataLines) {
    using AssistantHttp::errorMessage;
    // The message is looked for in error.message, then in error itself if that is a string, then
    // in a top-level message. A body that isn't JSON is used as text.
    EXPECT_EQ(
        errorMessage(
            R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
        "invalid x-api-key");
    EXPECT_EQ(errorMessage(R"({"error":"model not found"})"), "model not found");
    EXPECT_EQ(errorMessage(R"({"error":7,"message":"nope"})"), "nope");
    EXPECT_EQ(errorMessage(""), "");
    const std::string page = "  \n<html>" + std::string(400, 'x');
    // The body is cut to 300 characters first and trimmed afterwards: two spaces and a line feed
    // go, leaving 297, which is the 6 of the tag plus 291.
    EXPECT_EQ(errorMessage(page), ("<html>" + std::string(291, 'x')));
    // Each byte that isn't valid UTF-8 becomes one replacement character.
    EXPECT_EQ(errorMessage("\xff\xfe bad"), "\uFFFD\uFFFD bad");

    using AssistantHttp::dataPayload;
    EXPECT_EQ(dataPayload("data:   {\"a\":1}  "), "{\"a\":1}");
    // Trimming covers the no-break space too, not just ASCII blanks. The [DONE] mark is passed on
    // as an ordinary payload and is left to parse() to skip.
    EXPECT_EQ(dataPayload("data:\t[DONE]\u00a0"), "[DONE]");
    EXPECT_EQ(dataPayload("event: message_start"), std::nullopt);
    EXPECT_EQ(dataPayload("id: 4"), std::nullopt);
    // The field name is matched with its exact case.
    EXPECT_EQ(dataPayload("Data: x"), std::nullopt);
}

TEST(ProviderEvents, Claude) {
    using ClaudeEvents::parse;
    EXPECT_EQ(parse(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}})"),
              StreamEvent::textOf("Hi"));
    EXPECT_EQ(parse(R"({"type":"content_block_delta","delta":{"type":"text_delta","text":""}})"),
              StreamEvent::textOf(""));
    EXPECT_EQ(parse(R"({"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"…"}})"),
              StreamEvent::skip());
    // A stop reason matters only when it is a refusal; a normal end produces no event of its own.
    EXPECT_EQ(parse(R"({"type":"message_delta","delta":{"stop_reason":"end_turn"}})"), StreamEvent::skip());
    EXPECT_EQ(parse(R"({"type":"message_delta","delta":{"stop_reason":"refusal"}})"), StreamEvent::refusal());
    // An error without a message still has to end in a failure, so a fixed text takes its place.
    EXPECT_EQ(parse(R"({"type":"error"})"), StreamEvent::failureOf("The request failed."));
    EXPECT_EQ(parse(R"({"type":"error","error":{"message":"Overloaded"}})"),
              StreamEvent::failureOf("Overloaded"));
    EXPECT_EQ(parse("[DONE]"), StreamEvent::skip());

    EXPECT_TRUE(ClaudeEvents::hasSafetyClassifiers("claude-opus-5-20260101"));
    EXPECT_FALSE(ClaudeEvents::hasSafetyClassifiers("CLAUDE-OPUS-5"));
    AssistantRequest request;
    request.model = "claude-opus-5-20260101";
    request.system = "";
    request.messages = {{"user", "Q"}};
    Json body = AssistantStream::claudeBody(request);
    // The fallbacks key is sent only for models that hasSafetyClassifiers() accepts; the other
    // model below gets a body without it.
    EXPECT_EQ(body["fallbacks"], "default");
    EXPECT_EQ(body["system"], "");
    EXPECT_EQ(body["max_tokens"], 64000);
    request.model = "claude-sonnet-4";
    EXPECT_FALSE(AssistantStream::claudeBody(request).contains("fallbacks"));
}

TEST(ProviderEvents, ChatCompletions) {
    using OpenAIEvents::parse;
    // Only the first choice is read; the text of the second is dropped.
    EXPECT_EQ(parse(R"({"choices":[{"delta":{"content":"A"}},{"delta":{"content":"B"}}]})"),
              StreamEvent::textOf("A"));
    EXPECT_EQ(parse(R"({"choices":[{"delta":{"content":null},"finish_reason":"stop"}]})"),
              StreamEvent::skip());
    EXPECT_EQ(parse(R"({"choices":[{"delta":{},"finish_reason":"content_filter"}]})"),
              StreamEvent::refusal());
    // Here an error counts only as an object. A plain string is skipped, unlike in the local
    // server's events, where the string is the failure.
    EXPECT_EQ(parse(R"({"error":"text","choices":[]})"), StreamEvent::skip());
    EXPECT_EQ(parse(R"({"error":{"code":1}})"), StreamEvent::failureOf("The request failed."));
    EXPECT_EQ(parse("not json"), StreamEvent::skip());
}

TEST(ProviderEvents, LocalServerAndItsBody) {
    using OllamaEvents::parse;
    EXPECT_EQ(parse(R"({"error":"model 'x' not found"})"), StreamEvent::failureOf("model 'x' not found"));
    // For the local server it is the other way round: an error object is ignored and the message
    // beside it is still read.
    EXPECT_EQ(parse(R"({"error":{"a":1},"message":{"content":"hi"}})"), StreamEvent::textOf("hi"));
    EXPECT_EQ(parse(R"({"message":{"content":"","thinking":"hmm"}})"), StreamEvent::skip());
    EXPECT_EQ(parse(R"({"done":true,"message":{"content":""}})"), StreamEvent::skip());

    AssistantRequest request;
    request.model = "qwen3:8b";
    request.system = "S";
    request.messages = {{"user", "Q"}};
    Json body = AssistantStream::ollamaBody(request);
    EXPECT_FALSE(body.contains("think"));
    // The system prompt travels as the first message here, while the Claude body has a separate
    // system key.
    EXPECT_EQ(body["messages"][0], (Json{{"role", "system"}, {"content", "S"}}));
    EXPECT_EQ(body["options"], (Json{{"num_ctx", 8192}}));
    EXPECT_EQ(body["keep_alive"], "2m");
    // The flag makes the key appear with the value false, which asks the server not to think.
    // Without the flag the key is left out altogether.
    request.thinks = true;
    EXPECT_EQ(AssistantStream::ollamaBody(request)["think"], false);
}

TEST(ProviderEvents, ModelOfferRule) {
    using AssistantStream::rankModels;
    using V = std::vector<std::string>;
    // Names without a suffix lead, then the latest alias, the mini models and last the dated
    // snapshot. Embedding, speech and moderation models are dropped, and so are "o" and "ox",
    // since an o needs a digit after it to count as a model.
    EXPECT_EQ(rankModels({"gpt-4o", "gpt-4o-mini", "gpt-4o-2024-08-06", "o3", "o3-mini", "chatgpt-4o-latest",
                          "text-embedding-3-small", "whisper-1", "omni-moderation-latest", "tts-1", "o", "ox",
                          "o1"},
                         AssistantProvider::openAI),
              (V{"gpt-4o", "o3", "o1", "chatgpt-4o-latest", "gpt-4o-mini", "o3-mini", "gpt-4o-2024-08-06"}));
    EXPECT_EQ(rankModels({"grok-4", "grok-3-mini", "grok-2-image"}, AssistantProvider::grok),
              (V{"grok-4", "grok-3-mini"}));
    // Version parts compare as numbers: 10 comes before 9, although as text it would sort the
    // other way. The date in 20250514 is not taken for a version, or that name would come first.
    EXPECT_EQ(rankModels({"claude-opus-4-9", "claude-opus-4-20250514", "claude-opus-4-10", "gpt-4o"},
                         AssistantProvider::claude),
              (V{"claude-opus-4-10", "claude-opus-4-9", "claude-opus-4-20250514"}));
    // These two providers get no models from this function, even when the second argument holds a
    // value.
    EXPECT_TRUE(AssistantStream::models(AssistantProvider::codex, std::string("k")).empty());
    EXPECT_TRUE(AssistantStream::models(AssistantProvider::ollama, std::nullopt).empty());
}

TEST(CodexEvents, Lines) {
    using CodexEvents::parse;
    // Text arrives as a whole, in a completed agent_message item; other completed items, such as
    // reasoning, are skipped.
    EXPECT_EQ(parse(R"({"type":"item.completed","item":{"type":"agent_message","text":"Hello"}})"),
              StreamEvent::textOf("Hello"));
    EXPECT_EQ(parse(R"({"type":"item.completed","item":{"type":"reasoning","text":"x"}})"),
              StreamEvent::skip());
    EXPECT_EQ(parse(R"({"type":"turn.failed"})"), StreamEvent::failureOf("Codex couldn't answer."));
    EXPECT_EQ(parse(R"({"type":"turn.failed","error":{"message":"quota"}})"),
              StreamEvent::failureOf("quota"));
    // The error event has its message at the top level, turn.failed has it inside error. A message
    // that isn't a string is treated as missing and gets the fixed text.
    EXPECT_EQ(parse(R"({"type":"error","message":5})"), StreamEvent::failureOf("Codex couldn't answer."));
    EXPECT_EQ(parse("plain text"), StreamEvent::skip());
}
