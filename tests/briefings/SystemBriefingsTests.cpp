// The briefing set, the overall verdict, list joining and the busiest apps.
#include "briefings/SystemBriefings.h"

#include <gtest/gtest.h>

#include <iostream>

#include "BriefingFixture.h"
#include "BriefingTestSupport.h"

using namespace ostrilan;
using namespace briefingtest;
using Action = SystemBriefing::Action;

namespace {

// The variable exists only so that the call runs during static initialization, since an
// environment has to be registered before the tests are started. GoogleTest takes ownership of the
// object, so nothing here may delete it.
const auto* const application = ::testing::AddGlobalTestEnvironment(new testapp::ApplicationEnvironment);

// Fills just the topic, title and level, which is all the tests of the overall verdict need. The
// other fields keep their defaults.
SystemBriefing at(SystemTopic topic, std::string title, StatusLevel level) {
    SystemBriefing b;
    b.topic = topic;
    b.title = std::move(title);
    b.level = level;
    return b;
}

// Reduces a set to its topics, so one comparison covers both which briefings are there and in what
// order.
std::vector<SystemTopic> topicsOf(const std::vector<SystemBriefing>& set) {
    std::vector<SystemTopic> topics;
    for (const auto& b : set)
        topics.push_back(b.topic);
    return topics;
}

} // namespace

// Looping over allCases means a topic added there is checked without touching this test. Text that
// matches no topic, the empty string included, gives nullopt and not some default topic.
TEST(SystemTopic, RawValuesRoundTripAndUnknownTextGivesNone) {
    for (SystemTopic topic : SystemTopics::allCases)
        EXPECT_EQ(SystemTopics::fromRawValue(SystemTopics::rawValue(topic)), topic);
    EXPECT_EQ(SystemTopics::rawValue(SystemTopic::freezeGuard), "freezeGuard");
    EXPECT_EQ(SystemTopics::fromRawValue("localai"), std::nullopt);
    EXPECT_EQ(SystemTopics::fromRawValue(""), std::nullopt);
}

// Equal actions must have equal hashes or a hashed container would miss them. Different actions
// are compared only with operator==, since their hashes may collide.
TEST(SystemBriefingAction, EqualAndHashedByKindAndPayload) {
    std::hash<Action> hash;
    EXPECT_EQ(Action::open(AppSection::memory), Action::open(AppSection::memory));
    EXPECT_EQ(hash(Action::ask("Why?")), hash(Action::ask("Why?")));
    EXPECT_NE(Action::open(AppSection::memory), Action::open(AppSection::storage));
    EXPECT_NE(Action::ask("a"), Action::ask("b"));
    EXPECT_NE(Action::toggleGuard(), Action::toggleAutoUnload());
    EXPECT_NE(Action::show(SystemTopic::swap), Action::show(SystemTopic::fans));
    EXPECT_EQ(Action::show(SystemTopic::swap).topic(), SystemTopic::swap);
    // An accessor for a payload that this kind of action doesn't carry gives nullopt.
    EXPECT_EQ(Action::unloadModels().question(), std::nullopt);
}

// Commas separate all but the last two entries, which are joined by "and" without a comma before
// it.
TEST(SystemBriefingsList, JoinsInEnglish) {
    EXPECT_EQ(SystemBriefings::list({}), "");
    EXPECT_EQ(SystemBriefings::list({"memory"}), "memory");
    EXPECT_EQ(SystemBriefings::list({"a", "b"}), "a and b");
    EXPECT_EQ(SystemBriefings::list({"memory", "swap", "thermals"}), "memory, swap and thermals");
    EXPECT_EQ(SystemBriefings::gb(12.345), "12.3 GB");
}

TEST(OverallBriefing, NominalWhenNothingNeedsAttentionAndOffLast) {
    // Local AI is passed second but must come out last, because it is off. The other two keep
    // their order.
    auto overall = SystemBriefings::overall({at(SystemTopic::memory, "Memory pressure", StatusLevel::nominal),
                                             at(SystemTopic::localAI, "Local AI", StatusLevel::off),
                                             at(SystemTopic::power, "Power", StatusLevel::good)});
    EXPECT_EQ(overall.topic, SystemTopic::overall);
    EXPECT_EQ(overall.title, "All systems check");
    EXPECT_EQ(overall.summary, "Nominal");
    // One system is nominal, one good and one off, and the verdict is still good: a switched-off
    // system doesn't pull it down.
    EXPECT_EQ(overall.level, StatusLevel::good);
    EXPECT_EQ(overall.explanation,
              "Everything is within normal limits. Open any system for what it measures and "
              "what's behind its reading.");
    EXPECT_EQ(overall.tooltip, "A summary of every system below. Click for the details.");
    // No action is offered at this stage; the question to ask is put in by SystemBriefings::all.
    EXPECT_TRUE(overall.actions.empty());
    EXPECT_EQ(topicsOf(overall.systems),
              (std::vector{SystemTopic::memory, SystemTopic::power, SystemTopic::localAI}));
}

// Attention and critical both count as needing attention, nominal and off don't, and the verdict
// takes the worst level. In the third case two attentions and one critical give 3 and critical.
TEST(OverallBriefing, CountsAndNamesWhatNeedsAttention) {
    struct Case {
        std::vector<SystemBriefing> briefings;
        std::string summary;
        StatusLevel level;
        std::string explanation;
        std::vector<SystemTopic> order;
    };
    const std::vector<Case> cases = {
        {{at(SystemTopic::memory, "Memory pressure", StatusLevel::attention),
          at(SystemTopic::swap, "Swap activity", StatusLevel::nominal)},
         "1 needs attention",
         StatusLevel::attention,
         "memory pressure needs attention. Open it for what's happening and what to do.",
         {SystemTopic::memory, SystemTopic::swap}},
        {{at(SystemTopic::swap, "Swap activity", StatusLevel::attention),
          at(SystemTopic::thermals, "Thermals", StatusLevel::nominal),
          at(SystemTopic::localAI, "Local AI", StatusLevel::attention)},
         "2 need attention",
         StatusLevel::attention,
         "swap activity and local ai need attention. Open each one for what's happening and what to do.",
         {SystemTopic::swap, SystemTopic::localAI, SystemTopic::thermals}},
        {{at(SystemTopic::memory, "Memory pressure", StatusLevel::attention),
          at(SystemTopic::freezeGuard, "Freeze guard", StatusLevel::off),
          at(SystemTopic::swap, "Swap activity", StatusLevel::attention),
          at(SystemTopic::storage, "Storage", StatusLevel::critical)},
         "3 need attention",
         StatusLevel::critical,
         "memory pressure, swap activity and storage need attention. Open each one for what's happening and "
         "what "
         "to do.",
         {SystemTopic::storage, SystemTopic::memory, SystemTopic::swap, SystemTopic::freezeGuard}},
    };
    for (const auto& c : cases) {
        auto overall = SystemBriefings::overall(c.briefings);
        EXPECT_EQ(overall.summary, c.summary);
        EXPECT_EQ(overall.level, c.level);
        // The sentence names the systems in the order they were passed, with their titles in lower
        // case. It switches between "it" and "each one" depending on the count.
        EXPECT_EQ(overall.explanation, c.explanation);
        // The list, unlike the sentence, is sorted by urgency: in the third case storage is named
        // last but listed first. Systems of equal level keep the order they were passed in.
        EXPECT_EQ(topicsOf(overall.systems), c.order);
    }
}

TEST(BusiestApps, KeepsTheBusiestFiveAtOnePercentOrMore) {
    Model model;
    // Quiet at 0.99 sits just below the bar of one percent and Idle at 0.5 well below, so two of
    // four remain. They are passed out of order to show the sorting.
    model.setApps({app("Idle", 10LL << 20, 0.5), app("Build", 2LL << 30, 250), app("Browser", 0, 40),
                   app("Quiet", 1LL << 30, 0.99)});
    SystemBriefing b;
    // Set beforehand to show that the note is replaced only when there is no busy app.
    b.contributorsNote = "kept";
    SystemBriefings::addBusiestApps(b, model, "Working the chip hardest");
    EXPECT_EQ(b.contributorsTitle, "Working the chip hardest");
    ASSERT_EQ(b.contributors.size(), 2u);
    EXPECT_EQ(b.contributors[0].name, "Build");
    EXPECT_EQ(b.contributors[0].id, "id.Build");
    EXPECT_EQ(b.contributors[0].value, "250% CPU");
    EXPECT_DOUBLE_EQ(b.contributors[0].fraction, 1.0);
    // Memory is counted in binary units: 2 << 30 bytes read as 2 GB, where the decimal units of
    // the disk sizes would give 2.15.
    EXPECT_EQ(b.contributors[0].detail, "2 GB");
    // The tint follows the load itself and not the rank: 0.625 is 250 / 400.
    EXPECT_EQ(b.contributors[0].tint, InstrumentColor::loadRamp(0.625));
    EXPECT_EQ(b.contributors[1].value, "40% CPU");
    // Bars are relative to the busiest app: 40 / 250 = 0.16.
    EXPECT_DOUBLE_EQ(b.contributors[1].fraction, 0.16);
    EXPECT_EQ(b.contributors[1].detail, "0 MB");
    EXPECT_EQ(b.contributorsNote, "kept"); // the caller's note stays when apps are shown
}

TEST(BusiestApps, SixthBusiestIsNotShownAndLoadIsCappedAtOne) {
    Model model;
    std::vector<AppMemoryUsage> apps;
    // Gives App0 to App5 loads of 10 to 15, all above one percent, so only the limit of five can
    // drop any of them.
    for (int i = 0; i < 6; ++i)
        apps.push_back(app("App" + std::to_string(i), 1 << 20, 10.0 + i));
    apps.push_back(app("Hot", 1 << 20, 800));
    model.setApps(apps);
    SystemBriefing b;
    SystemBriefings::addBusiestApps(b, model, "t");
    ASSERT_EQ(b.contributors.size(), 5u);
    EXPECT_EQ(b.contributors[0].name, "Hot");
    // On the scale of 400 the load of 800 would be 2, so the ramp is capped at 1.
    EXPECT_EQ(b.contributors[0].tint, InstrumentColor::loadRamp(1.0));
    // The order is Hot, App5, App4, App3, App2. App1 and App0 fall off the end.
    EXPECT_EQ(b.contributors[4].name, "App2");
    // The cap applies to the tint alone: the bar still divides by the full 800, so App5 gets 15 /
    // 800 = 0.01875.
    EXPECT_DOUBLE_EQ(b.contributors[1].fraction, 15.0 / 800);
}

// An app is running but stays under one percent, which must read the same as no busy app at all.
TEST(BusiestApps, NoneBusyGivesTheNote) {
    Model model;
    model.setApps({app("Idle", 1 << 20, 0.2)});
    SystemBriefing b;
    SystemBriefings::addBusiestApps(b, model, "Keeping the chip busy");
    EXPECT_TRUE(b.contributors.empty());
    EXPECT_EQ(b.contributorsNote, "Nothing is working the chip right now.");
}

TEST(SystemBriefingsAll, WithoutFansPowerOrVolumeSixBriefingsEachAskingFirst) {
    Model model;
    model.setServer(false, {});
    // The warning is the one thing wrong in this sample. It gives the overall count of 1 and
    // decides how the memory question is worded.
    auto sample = sampleAt(MemoryPressure::warning);
    std::vector<TelemetrySample> history(3, sample);
    auto set = SystemBriefings::all(model, sample, history, std::nullopt);
    EXPECT_EQ(topicsOf(set),
              (std::vector{SystemTopic::overall, SystemTopic::memory, SystemTopic::swap,
                           SystemTopic::thermals, SystemTopic::localAI, SystemTopic::freezeGuard}));
    for (const auto& b : set) {
        // Stops the test on an empty list, because calling front() on the next line would be
        // undefined then.
        ASSERT_FALSE(b.actions.empty()) << SystemTopics::rawValue(b.topic);
        EXPECT_EQ(b.actions.front(), Action::ask(SystemBriefings::question(b.topic, sample)));
    }
    // The overall briefing has the question as its only action.
    EXPECT_EQ(set[0].actions, std::vector{Action::ask("Give me a quick health check of this computer.")});
    EXPECT_EQ(set[1].actions.front(),
              Action::ask("Why is memory pressure high right now, and what should I do?"));
    EXPECT_EQ(set[0].summary, "1 needs attention");
    // The copies nested in the overall briefing must not carry the question, which belongs to the
    // outer set.
    for (const auto& inner : set[0].systems)
        for (const auto& action : inner.actions)
            EXPECT_NE(action.kind, Action::Kind::ask) << SystemTopics::rawValue(inner.topic);
    // Checks nothing: it prints the texts so that they can be read in the test log.
    std::cout << describe(set);
}

TEST(SystemBriefingsAll, FansStorageAndPowerJoinInOrderWhenRead) {
    Model model;
    model.setServer(true, {{"llama3:8b", 4'700'000'000}}, {{"llama3:8b", 4'700'000'000, 4'700'000'000}});
    model.setApps({app("Browser", 3LL << 30, 120, 14), app("Editor", 1LL << 30, 8, 3)});
    // A volume in the model is what brings in the storage briefing. The fans and power briefings
    // come from the readings put into the sample below.
    model.volume_ = VolumeInfo{1'000'000'000'000, 300'000'000'000, 0, {}, 320'000'000'000};
    model.setOutcome(
        {{StorageCategory::userFiles, 400'000'000'000}, {StorageCategory::caches, 20'000'000'000}});
    auto sample = sampleAt();
    sample.fans = {{2400, 6000}};
    sample.power = PowerReading{std::nullopt, true, 80, true};
    sample.systemWatts = 23.46;
    sample.temperatures.soc = 61.2;
    sample.thermalState = ThermalState::fair;
    // More samples than a chart keeps, so the cut to 300 shows.
    std::vector<TelemetrySample> history(400, sample);
    auto set = SystemBriefings::all(model, sample, history, SwapReport{});
    // Fans, storage and power take fixed places between thermals and local AI; they aren't
    // appended at the end.
    EXPECT_EQ(topicsOf(set),
              (std::vector{SystemTopic::overall, SystemTopic::memory, SystemTopic::swap,
                           SystemTopic::thermals, SystemTopic::fans, SystemTopic::storage, SystemTopic::power,
                           SystemTopic::localAI, SystemTopic::freezeGuard}));
    for (const auto& b : set) {
        // A briefing may come without a chart, and dereferencing the empty optional would be
        // undefined.
        if (!b.chart) continue;
        for (const auto& series : b.chart->series)
            EXPECT_EQ(series.values.size(), 300u) << b.chart->title; // the newest 300 samples
    }
    std::cout << describe(set);
}
