// The local-AI and freeze-guard briefings.
#include "briefings/SystemBriefings.h"

#include <gtest/gtest.h>

#include "BriefingFixture.h"
#include "BriefingTestSupport.h"
#include "foundation/Fmt.h"

using namespace ostrilan;
using namespace briefingtest;
using Action = SystemBriefing::Action;

TEST(LocalAIBriefing, ServerOfflineStillJudgesInstalledModels) {
    Model model;
    model.setServer(true, {{"small", 1'000'000'000}});
    model.setServer(false, {});
    auto b = SystemBriefings::localAI(model, sampleAt());
    EXPECT_EQ(b.summary, "Ollama offline");
    EXPECT_EQ(b.level, StatusLevel::off);
    EXPECT_EQ(b.explanation, "Ollama isn't running, so no model is using memory.");
    EXPECT_EQ(b.metrics[0].value, "Offline");
    EXPECT_EQ(b.metrics[2].value, "—");
    // Available memory is the sample's 4 GB of cached files plus 3 GB free.
    EXPECT_EQ(b.metrics[3].value, "7 GB");
    EXPECT_EQ(b.contributorsTitle, "Installed models: would they fit now?");
    ASSERT_EQ(b.contributors.size(), 1u);
    // The model needs 1,572,880,000 bytes by the estimate in FitVerdictsAtTheirBounds. With the
    // 1,500,000,000 bytes of headroom that makes 3,072,880,000, well under the 7 GB available.
    EXPECT_EQ(b.contributors[0].value, "Fits now");
    // Sizes are shown in units of 1024: 1,000,000,000 / 1,048,576 = 953.67.
    EXPECT_EQ(b.contributors[0].detail, "953.7 MB on disk");
    EXPECT_EQ(b.actions, std::vector{Action::open(AppSection::localAI)});
}

// Size and graphics memory are equal, so no part is left for the CPU and neither the explanation
// nor the advice mentions slowness.
TEST(LocalAIBriefing, OneModelWhollyOnTheGraphicsProcessor) {
    Model model;
    model.setServer(true, {}, {{"llama3:8b", 5LL << 30, 5LL << 30}});
    auto b = SystemBriefings::localAI(model, sampleAt());
    EXPECT_EQ(b.summary, "llama3:8b · 5 GB");
    EXPECT_EQ(b.level, StatusLevel::good);
    EXPECT_EQ(b.explanation, "1 model is loaded, holding 5 GB of memory. Everything runs on the GPU.");
    EXPECT_EQ(b.metrics[0].value, "0.6.0");
    EXPECT_EQ(b.contributorsTitle, "In memory");
    ASSERT_EQ(b.contributors.size(), 1u);
    EXPECT_EQ(b.contributors[0].detail, "100% GPU");
    EXPECT_EQ(b.contributors[0].tint, InstrumentColor::of(MissionTone::pink));
    EXPECT_TRUE(b.advice.empty());
    EXPECT_EQ(b.actions, (std::vector{Action::unloadModels(), Action::open(AppSection::localAI)}));
}

TEST(LocalAIBriefing, SpillingModelsAndPressure) {
    Model model;
    model.setServer(true, {},
                    {{"big", 10'000'000'000, 6'200'000'000}, {"nearly", 5'000'000'000, 4'997'500'000}});
    auto b = SystemBriefings::localAI(model, sampleAt(MemoryPressure::warning));
    EXPECT_EQ(b.level, StatusLevel::attention);
    // The total is 15,000,000,000 / 2^30 = 13.97. Only "big" is named, as "nearly" counts as
    // fitting.
    EXPECT_EQ(b.explanation,
              "2 models are loaded, holding 13.97 GB of memory. big didn't fit in GPU memory and "
              "partly runs on the CPU, which is slow and heats the computer.");
    ASSERT_EQ(b.contributors.size(), 2u);
    // 6.2 of 10 billion bytes are in graphics memory, which leaves 38%.
    EXPECT_EQ(b.contributors[0].detail, "38% on the CPU");
    // A full bar for 10 billion bytes on a machine with about 17.2 billion: loaded models are not
    // scaled to physical memory, while the installed ones are.
    EXPECT_DOUBLE_EQ(b.contributors[0].fraction, 1.0);
    EXPECT_EQ(b.contributors[1].detail, "100% GPU"); // 99.95 % in graphics memory does not spill
    EXPECT_EQ(b.advice,
              std::vector<std::string>{"Memory is tight: unloading gives it back to your apps right away."});
    EXPECT_EQ(b.actions, (std::vector{Action::unloadModels(), Action::open(AppSection::localAI)}));
}

TEST(LocalAIBriefing, FitVerdictsAtTheirBounds) {
    Model model;
    model.setServer(true, {{"m", 1'000'000'000}});
    // No shape: 30,000 bytes of cache per token per 10^9 bytes, 4096 tokens, one request.
    const int64_t required = 1'000'000'000 + 30'000LL * 4096 + 450'000'000;
    struct Case {
        int64_t available;
        MemoryPressure pressure;
        std::string value;
        MissionTone tint;
    };
    // Headroom of exactly 1,500,000,000 bytes still fits, and one byte less is tight. The same
    // amount under critical pressure becomes a refusal, and one byte below the requirement is
    // refused even at normal pressure.
    const std::vector<Case> cases = {
        {required + 1'500'000'000, MemoryPressure::normal, "Fits now", MissionTone::green},
        {required + 1'499'999'999, MemoryPressure::normal, "Tight", MissionTone::yellow},
        {required + 1'499'999'999, MemoryPressure::critical, "Won't fit now", MissionTone::red},
        {required - 1, MemoryPressure::normal, "Won't fit now", MissionTone::red},
    };
    for (const auto& c : cases) {
        auto sample = sampleAt(c.pressure);
        // With cached set to 0 below, available memory is exactly the number in the row.
        sample.memory.free = c.available;
        sample.memory.cached = 0;
        sample.memory.appMemory = 0;
        auto b = SystemBriefings::localAI(model, sample);
        ASSERT_EQ(b.contributors.size(), 1u);
        EXPECT_EQ(b.contributors[0].value, c.value) << c.available;
        EXPECT_EQ(b.contributors[0].tint, InstrumentColor::of(c.tint));
        // Installed models are drawn as a share of physical memory, here about 0.058, whatever the
        // verdict.
        EXPECT_DOUBLE_EQ(b.contributors[0].fraction, 1e9 / double(16LL << 30));
    }
}

// Six models go in and five come out, so the smallest, "m1", is the one dropped.
TEST(LocalAIBriefing, FirstFiveInstalledAndNoneInstalled) {
    Model model;
    std::vector<std::pair<std::string, int64_t>> installed;
    // Added smallest first, so finding m6 in front shows that the order isn't simply the server's.
    for (int i = 1; i <= 6; ++i)
        installed.emplace_back("m" + std::to_string(i), int64_t(i) * 1'000'000'000);
    model.setServer(true, installed);
    auto b = SystemBriefings::localAI(model, sampleAt());
    EXPECT_EQ(b.summary, "Standing by · no model loaded");
    EXPECT_EQ(b.level, StatusLevel::nominal);
    ASSERT_EQ(b.contributors.size(), 5u);
    EXPECT_EQ(b.contributors[0].name, "m6"); // the monitor lists the largest first

    // Replaces the earlier list. With nothing to judge, the title must be blank too, or a heading
    // would stand over no rows.
    model.setServer(true, {});
    auto none = SystemBriefings::localAI(model, sampleAt());
    EXPECT_EQ(none.contributorsTitle, "");
    EXPECT_TRUE(none.contributors.empty());
    EXPECT_FALSE(none.contributorsNote);
}

// Goes through the guard's states on one model, each step building on the switches left by the one
// before.
TEST(FreezeGuardBriefing, SwitchesAndEvents) {
    Model model;
    model.setServer(true, {});
    auto& ollama = model.ollama();
    // Warning pressure shows as "High" in the metrics but leaves the level good, as the level here
    // tells whether the guard is armed.
    auto armed = SystemBriefings::freezeGuard(model, sampleAt(MemoryPressure::warning));
    EXPECT_EQ(armed.summary, "Armed · warnings on");
    EXPECT_EQ(armed.level, StatusLevel::good);
    EXPECT_EQ(armed.explanation,
              "While a model is loaded, Ostrilan watches memory pressure. If it turns critical, "
              "Ostrilan warns you with a notification (at most every 5 minutes).");
    std::vector<std::pair<std::string, std::string>> metrics;
    // Flattened to pairs so that one comparison checks labels, values and their order.
    for (const auto& m : armed.metrics)
        metrics.emplace_back(m.label, m.value);
    EXPECT_EQ(metrics, (std::vector<std::pair<std::string, std::string>>{{"Warnings", "On"},
                                                                         {"Auto-unload", "Off"},
                                                                         {"Memory pressure", "High"},
                                                                         {"Models loaded", "0"}}));
    EXPECT_EQ(armed.contributorsTitle, "Recent events");
    EXPECT_EQ(armed.contributorsNote, "Nothing has happened since Ostrilan started.");
    EXPECT_EQ(armed.actions, (std::vector{Action::toggleGuard(), Action::toggleAutoUnload(),
                                          Action::open(AppSection::localAI)}));

    // The switches take effect at once; no refresh is awaited before the next briefing.
    ollama.setAutoUnload(true);
    EXPECT_EQ(SystemBriefings::freezeGuard(model, sampleAt()).summary, "Armed · auto-unload on");
    ollama.setGuardEnabled(false);
    auto off = SystemBriefings::freezeGuard(model, sampleAt());
    EXPECT_EQ(off.summary, "Disarmed");
    EXPECT_EQ(off.level, StatusLevel::off);
    // Auto-unload was switched on above, yet it reads "Off" because a disabled guard overrides it.
    EXPECT_EQ(off.metrics[1].value, "Off");
    EXPECT_EQ(off.explanation, "Turned off: nothing watches memory while a model is loaded.");

    // Taken once, so that the three event dates and the expected text are measured from the same
    // moment.
    const auto now = std::chrono::system_clock::now();
    // No model is loaded, yet each unloadAll leaves an event. They come back latest first, so
    // "Ahead" is at index 0.
    model.logEvent("Older", now - std::chrono::minutes(10));
    model.logEvent("Recent", now - std::chrono::seconds(30));
    model.logEvent("Ahead", now + std::chrono::hours(1));
    auto events = SystemBriefings::freezeGuard(model, sampleAt());
    ASSERT_EQ(events.contributors.size(), 3u);
    EXPECT_EQ(events.contributors[0].name, "Ahead");
    // A date in the future has no age, so a dash stands in for it.
    EXPECT_EQ(events.contributors[0].value, "—");
    EXPECT_EQ(events.contributors[1].value, "just now");
    EXPECT_EQ(events.contributors[2].value, Fmt::ago(now - std::chrono::minutes(10), now));
    // Keeps the line above from passing merely because Fmt::ago gave the same words for ten
    // minutes as for thirty seconds.
    EXPECT_NE(events.contributors[2].value, "just now");
    EXPECT_EQ(events.contributors[0].id, ollama.events()[0].id.toString());
    EXPECT_DOUBLE_EQ(events.contributors[0].fraction, 0);
    EXPECT_EQ(events.contributors[0].tint, InstrumentColor::of(MissionTone::violet));
    EXPECT_FALSE(events.contributorsNote);
}
