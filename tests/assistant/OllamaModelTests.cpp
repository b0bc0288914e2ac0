/*
 * Checks the decoding of Ollama's JSON replies into model types and the figures worked out from
 * them, without a server. A show reply becomes an OllamaModelShape, from which kvCacheBytes()
 * computes memory, and a loaded model's expiry text becomes a clock time on request. Incomplete
 * geometry and unreadable dates yield nullopt, while broken JSON and wrongly typed model lists
 * throw.
 */
#include "assistant/OllamaModel.h"

#include <gtest/gtest.h>

using namespace ostrilan;

namespace {

// The info text is placed in the reply as it stands, so it must be a complete JSON object.
std::optional<OllamaModelShape> shapeOf(const std::string& info) {
    return OllamaModelShape::fromShowReply(R"({"model_info":)" + info + "}");
}

} // namespace

TEST(OllamaModelShape, ReadsTheGeometryFromModelInfo) {
    // The geometry keys are prefixed with the architecture's name, so without general.architecture
    // the block count can't be found. The next line has the architecture but no block count, which
    // can't be replaced by a default either.
    EXPECT_EQ(shapeOf(R"({"llama.block_count":32})"), std::nullopt);
    EXPECT_EQ(shapeOf(R"({"general.architecture":"llama","llama.embedding_length":4096})"), std::nullopt);
    EXPECT_EQ(OllamaModelShape::fromShowReply(R"({"license":"x"})"), std::nullopt);
    EXPECT_EQ(OllamaModelShape::fromShowReply(R"([1])"), std::nullopt);
    EXPECT_THROW(OllamaModelShape::fromShowReply("not json"), Json::parse_error);

    // No head counts: one head, whole embedding per head.
    auto bare =
        shapeOf(R"({"general.architecture":"qwen2","qwen2.block_count":28,"qwen2.embedding_length":1024})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->kvHeads, 1.0);
    EXPECT_EQ(bare->keyLength, 1024);
    EXPECT_EQ(bare->maxContext, std::nullopt);

    auto derived = shapeOf(R"({"general.architecture":"llama","llama.block_count":32,
        "llama.attention.head_count":32,"llama.embedding_length":4096})");
    ASSERT_TRUE(derived);
    // 4096 / 32 heads = 128. With no head_count_kv, the number of KV heads falls back to
    // head_count, 32.
    EXPECT_EQ(derived->keyLength, 128);
    EXPECT_EQ(derived->valueLength, 128);
    EXPECT_EQ(derived->kvHeads, 32.0);

    auto perLayer = shapeOf(R"({"general.architecture":"gemma3","gemma3.block_count":4,
        "gemma3.attention.head_count_kv":[8,8,4,4],"gemma3.attention.key_length":256,
        "gemma3.attention.value_length":256,"gemma3.context_length":131072.9})");
    ASSERT_TRUE(perLayer);
    // A list gives one count per layer and is averaged: (8 + 8 + 4 + 4) / 4 = 6. An average need
    // not be whole, hence the floating-point type. The fractional context length is cut to 131072,
    // not rounded up.
    EXPECT_EQ(perLayer->kvHeads, 6.0);
    EXPECT_EQ(perLayer->keyLength, 256);
    EXPECT_EQ(perLayer->maxContext, 131072);
    // An empty list counts as missing.
    auto emptyList =
        shapeOf(R"({"general.architecture":"x","x.block_count":2,"x.attention.head_count_kv":[]})");
    ASSERT_TRUE(emptyList);
    EXPECT_EQ(emptyList->kvHeads, 1.0);
}

TEST(OllamaModelShape, KvCacheBytesByCacheType) {
    // Per token 32 layers × 8 heads × (128 + 128) = 65536 values, so 4096 tokens make 268435456.
    // At 2 bytes each f16 takes 536870912 bytes; q8_0 takes 34 bytes per 32 values and q4_0 takes
    // 18. Type names are case-sensitive: Q8_0 is unknown and counted as f16.
    const OllamaModelShape shape{32, 8.0, 128, 128, std::nullopt};
    struct Case {
        const char* type;
        int64_t bytes;
    } cases[] = {{"f16", 536'870'912},
                 {"q8_0", 285'212'672},
                 {"q4_0", 150'994'944},
                 {"Q8_0", 536'870'912},
                 {"", 536'870'912}};
    for (const auto& c : cases)
        EXPECT_EQ(shape.kvCacheBytes(4096, c.type), c.bytes) << c.type;
    // Absurd geometry saturates instead of overflowing.
    EXPECT_EQ((OllamaModelShape{int64_t(1) << 40, 1e6, 1 << 20, 1 << 20, std::nullopt})
                  .kvCacheBytes(1 << 20, "f16"),
              std::numeric_limits<int64_t>::max());
}

TEST(OllamaLoadedModel, ExpiryDates) {
    using namespace std::chrono;
    // Only the raw text is stored in the model; it is parsed when expiresDate() is called.
    auto at = [](const char* text) {
        OllamaLoadedModel model;
        model.expiresAt = text;
        return model.expiresDate();
    };
    const auto base = sys_days(year(2024) / 6 / 4);
    // The offset is taken off to reach UTC: 14:38 at -07:00 is 21:38. The fraction .837532961 is
    // cut to 837 milliseconds, where rounding would give 838.
    EXPECT_EQ(at("2024-06-04T14:38:31.837532961-07:00"),
              base + hours(21) + minutes(38) + seconds(31) + milliseconds(837));
    EXPECT_EQ(at("2024-06-04T14:38:31Z"), base + hours(14) + minutes(38) + seconds(31));
    EXPECT_EQ(at("2024-06-04T14:38:31.5+02:00"),
              base + hours(12) + minutes(38) + seconds(31) + milliseconds(500));
    EXPECT_EQ(at("tomorrow"), std::nullopt);
    EXPECT_EQ(at("2024-13-04T14:38:31Z"), std::nullopt);
    // Without a zone the moment is ambiguous, so no local time is assumed.
    EXPECT_EQ(at("2024-06-04T14:38:31.123"), std::nullopt);
    EXPECT_EQ(OllamaLoadedModel{}.expiresDate(), std::nullopt);
    // A date the clock cannot hold is a model kept loaded: the latest date the clock holds, on
    // either side of its range, so that it reads as pinned and never as expired.
    for (const char* kept :
         {"2318-03-02T10:15:00.123456789+01:00", "1677-01-01T00:00:00Z", "9999-12-31T23:59:59Z"})
        EXPECT_EQ(at(kept), system_clock::time_point::max()) << kept;
}

TEST(OllamaModel, DecodingRejectsWrongTypesAndIgnoresUnknownKeys) {
    // An explicit null for details counts the same as leaving the key out.
    EXPECT_EQ(decodeInstalledModels(R"({"models":[{"name":"a","size":1,"extra":{"x":1},"details":null}]})"),
              (std::vector<OllamaModel>{{"a", 1, std::nullopt, std::nullopt, std::nullopt}}));
    EXPECT_THROW(decodeInstalledModels(R"({"models":[{"name":"a"}]})"), DecodeError);
    // Optional means that the key may be absent, not that it may have another type.
    EXPECT_THROW(decodeInstalledModels(R"({"models":[{"name":"a","size":1,"capabilities":"completion"}]})"),
                 DecodeError);
    EXPECT_THROW(
        decodeLoadedModels(R"({"models":[{"name":"a","size":1,"details":{"context_length":"4k"}}]})"),
        DecodeError);
    // A reply without the models key is an error, not an empty list.
    EXPECT_THROW(decodeLoadedModels(R"({"nothing":[]})"), DecodeError);
}
