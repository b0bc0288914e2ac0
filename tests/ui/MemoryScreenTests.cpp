// The memory screen: every text, row and button of its seven sections as plain values with the
// boundary figures of their rules, its requests and confirmations against a real app model whose
// memory monitor reads a staged machine (real processes where a stop must really end one, or must
// not), and renders under pressure with a plan, during a relief run and after it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "ScreenTestHelpers.h"
#include "UiTestSupport.h"
#include "foundation/Fmt.h"
#include "platform/UserDefaults.h"
#include "ui/components/Buttons.h"
#include "ui/components/SwitchButton.h"
#include "ui/screens/memory/AdaptiveGrid.h"
#include "ui/screens/memory/AppMemoryRow.h"
#include "ui/screens/memory/AppsSection.h"
#include "ui/screens/memory/AutopilotPanel.h"
#include "ui/screens/memory/EntryActions.h"
#include "ui/screens/memory/InMemoryNow.h"
#include "ui/screens/memory/MemoryDials.h"
#include "ui/screens/memory/MemoryHeader.h"
#include "ui/screens/memory/MemoryView.h"
#include "ui/screens/memory/RowAction.h"
#include "ui/screens/memory/RunList.h"
#include "ui/screens/memory/StepActionRow.h"
#include "ui/screens/memory/SwapSection.h"
#include "ui/screens/memory/WhatToFree.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using ostrilan::testing::Bench;
using RunKind = MemoryRelief::Run::Status::Kind;
using Item = EntryActions::Item;

namespace {

using uitest::GiB;
using uitest::MiB;
using namespace std::chrono_literals;

// The pids count up from 4242 and each has the invented start time 7, so they suit only code that
// reads an entry and never one that signals. With members = 3 the job holds 4242, 4243 and 4244,
// and the root is the first of them. A count of 0 leaves a job with a root and no members.
ProcessJob job(std::string title, JobKind kind, size_t members = 1,
               std::optional<std::string> launcher = {}) {
    ProcessJob j;
    j.root = 4242;
    j.description = {title, "Vite dev server", kind, "shop", std::nullopt, title};
    j.launcher = std::move(launcher);
    for (size_t i = 0; i < members; ++i)
        j.members.push_back({int32_t(4242 + i), 7});
    return j;
}

// Wraps job() in the list entry a row is made from. The pids are copied from the job's members so
// that the two lists agree, and processCount is the same number. The figures in messages, such as
// "its 3 processes", therefore all stem from the one members argument.
AppMemoryUsage jobEntry(std::string id, std::string title, JobKind kind, int64_t memory, size_t members = 1) {
    AppMemoryUsage e;
    e.id = std::move(id);
    // The name is copied here because the title is moved into job() below; taking it after that
    // move would leave the entry with an unspecified name.
    e.name = title;
    e.memory = memory;
    e.processCount = int(members);
    e.job = job(std::move(title), kind, members);
    for (const auto& m : e.job->members)
        e.pids.push_back(m.pid);
    return e;
}

// An app entry has a bundle path and no job, which is what makes it something to quit or relaunch
// rather than to stop. Its id equals its bundle path, so "/opt/big" in a running-apps set or as a
// swap holder's id refers to the entry named "big".
AppMemoryUsage appEntry(std::string name, int64_t memory, int processes = 4) {
    AppMemoryUsage e;
    // The id is built before the name is moved out on the next line; the other order would give
    // "/opt/" followed by whatever the move left.
    e.id = "/opt/" + name;
    e.name = std::move(name);
    e.bundlePath = e.id;
    e.memory = memory;
    e.processCount = processes;
    return e;
}

// Builds a stop step whose texts all derive from the id: "vite" gives the title "Stop vite". The
// gain is stored as given and is unrelated to the job inside, so the tests can set sums and
// shortfalls to the byte.
ReliefStep planStep(std::string id, int64_t gain, bool recommended = false) {
    ReliefStep s;
    s.id = id;
    s.action = ReliefStep::StopJob{job(id, JobKind::devServer)};
    s.title = "Stop " + id;
    s.subject = id;
    s.detail = "Vite dev server · shop";
    s.consequence = "The dev server stops.";
    s.gain = gain;
    s.recommended = recommended;
    s.icon = ReliefStep::SymbolIcon{"server.rack"};
    return s;
}

// The common starting point: normal pressure, no swap in use and demand equal to the comfortable
// figure, so there is no shortfall. In use is 6 + 2 + 1 = 9 GiB and free plus cached is 2 + 3 = 5
// GiB, the figures the dials are checked against. The parts add up to 14 of the 16 GiB; nothing
// here relies on them filling the whole.
MemoryState state16() {
    MemoryState s;
    s.snapshot.physical = 16 * GiB;
    s.snapshot.appMemory = 6 * GiB;
    s.snapshot.wired = 2 * GiB;
    s.snapshot.compressed = GiB;
    s.snapshot.compressedOriginal = 3 * GiB;
    s.snapshot.compressedStore = true;
    s.snapshot.cached = 3 * GiB;
    s.snapshot.free = 2 * GiB;
    s.snapshot.swapTotal = 8 * GiB;
    // 85% of 16 GiB is 13.6 GiB, cut to 14,602,888,806 whole bytes. Tests add to this field rather
    // than repeat the number, so an excess of exactly one byte can be expressed.
    s.plan.comfortable = int64_t(16 * GiB * 0.85);
    s.plan.demand = s.plan.comfortable;
    // The diagnosis is a value computed from the snapshot as it stands now. A test that later
    // changes the pressure, the swap or the traffic has to make it again, or the texts would
    // describe the old reading.
    s.diagnosis = MemoryDiagnosis::make(s.snapshot, 0, 0);
    return s;
}

} // namespace

// ---- Row actions and their confirmation

TEST(MemoryRowAction, StopMessagesForOneAndThreeProcessesForcedAndNot) {
    // The two entries differ only in their member count, so a difference between the messages can
    // come only from the wording for one process and for several.
    const auto one = RowAction::stop(jobEntry("job:1", "vite", JobKind::devServer, 300 * MiB, 1), false);
    const auto three = RowAction::stop(jobEntry("job:3", "vite", JobKind::devServer, 300 * MiB, 3), false);
    ASSERT_TRUE(one && three);
    const std::string head =
        "Vite dev server · shop. The dev server stops. Start it again with the same command when "
        "you need it.";
    // 300 MiB reads as "300 MB": memory amounts are counted in binary units though labelled MB.
    // The count is dropped for a single process, "its process", and written out from two up.
    EXPECT_EQ(one->message(), head + " Stops its process and frees about 300 MB.");
    EXPECT_EQ(three->message(), head + " Stops its 3 processes and frees about 300 MB.");
    EXPECT_EQ(one->title(), "Stop vite?");
    EXPECT_EQ(one->confirmation(), (Confirmation{"Stop vite?", one->message(), "Stop vite", false}));
    EXPECT_EQ(one->id(), "job:1");

    const auto forced = RowAction::stop(jobEntry("job:1", "vite", JobKind::devServer, 300 * MiB, 3), true);
    ASSERT_TRUE(forced);
    // The forced stop gets an id of its own, so it can't be taken for the plain stop of the same
    // entry.
    EXPECT_EQ(forced->id(), "job:1:force");
    EXPECT_EQ(
        forced->confirmation(),
        (Confirmation{"Force vite to stop?",
                      "vite didn't stop when asked. Forcing it ends it at once, without letting it save or "
                      "clean up.",
                      "Force Stop", true}));

    // On the themed dialog: "Cancel", then the forced stop in the danger kind; a plain stop's button
    // is the primary one.
    const DialogLook look = dialogLook(MemoryView::dialog(forced->confirmation()));
    // A fatal check, because the lines below index the buttons and would read past the end of a
    // shorter list.
    ASSERT_EQ(look.buttons.size(), 2u);
    EXPECT_EQ(look.buttons[0].title, "Cancel");
    EXPECT_EQ(look.buttons[1].title, "Force Stop");
    EXPECT_EQ(look.buttons[1].kind, HButton::Kind::danger);
    EXPECT_EQ(look.buttons[0].kind, HButton::Kind::primary) << "Cancel, the default, is drawn so";
    EXPECT_EQ(dialogLook(MemoryView::dialog(one->confirmation())).buttons[1].kind, HButton::Kind::primary);
    // The focus index counts the content's own buttons, not the entries of look.buttons; that is
    // why it is 1 here while Cancel is at index 0 above.
    EXPECT_EQ(*look.focus, 1u) << "focus starts on Cancel (the content's second button)";

    // A build's symbol and sentence; a gain below a byte.
    const auto build = RowAction::stop(jobEntry("job:b", "cargo build", JobKind::buildTool, 0, 2), false);
    ASSERT_TRUE(build);
    EXPECT_EQ(build->step.icon, ReliefStep::Icon(ReliefStep::SymbolIcon{"hammer"}));
    EXPECT_EQ(build->step.consequence, "The build or check stops before it finishes.");
    // A gain of zero is still spelled out as "about 0 MB" rather than dropped from the sentence.
    EXPECT_TRUE(build->message().ends_with("Stops its 2 processes and frees about 0 MB."))
        << build->message();

    // No job, or a job this user may not signal: nothing to ask about.
    EXPECT_FALSE(RowAction::stop(appEntry("Firefox", GiB), false));
    // Only the signalable flag differs from a job that can be stopped, so the empty result comes
    // from that flag and not from the kind or the size.
    auto theirs = jobEntry("job:r", "ccache", JobKind::program, 300 * MiB);
    theirs.job->signalable = false;
    EXPECT_FALSE(RowAction::stop(theirs, false));

    // A quit step: its title with "?" above, its title on the button, the gain after the consequence.
    const auto quit = EntryActions::quit(appEntry("Firefox", GiB), {}, false);
    // The last argument chooses between quit and relaunch, and the list before it holds the job
    // entries searched for anything the app started. Both are neutral here, so the message carries
    // no caution.
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->confirmation(),
              (Confirmation{"Quit Firefox?",
                            "Quits normally and asks you to save anything unsaved. That frees about 1 GB.",
                            "Quit Firefox", false}));
}

// ---- Memory screen, header and dials

TEST(MemoryScreen, PlanConfirmationNamesTheAmountAndEachStep) {
    // A single step lends its own title to the button, so the user reads "Stop vite" rather than a
    // count of one.
    const auto one = MemoryView::planConfirmation({planStep("vite", 300 * MiB)});
    EXPECT_EQ(one.title, "Free about 300 MB?");
    EXPECT_EQ(one.confirm, "Stop vite");
    EXPECT_EQ(one.message, "\u2022 Stop vite: The dev server stops.");
    const auto three = MemoryView::planConfirmation(
        {planStep("a", 1 * GiB), planStep("b", 512 * MiB), planStep("c", 512 * MiB)});
    // The title sums the gains of all steps: 1 GiB + 512 MiB + 512 MiB = 2 GiB. From two steps up
    // the button gives the count instead of a title, and the message has a bulleted line per step
    // with no newline after the last.
    EXPECT_EQ(three.title, "Free about 2 GB?");
    EXPECT_EQ(three.confirm, "Do 3 Steps");
    EXPECT_EQ(
        three.message,
        "\u2022 Stop a: The dev server stops.\n\u2022 Stop b: The dev server stops.\n\u2022 Stop c: The dev "
        "server stops.");
    EXPECT_EQ(MemoryView::planConfirmation({planStep("z", 0)}).title, "Free about 0 MB?");
    // A plan made of ordinary stops is not marked destructive; in the row actions above that flag
    // goes with the forced stop.
    EXPECT_FALSE(one.destructive);

    const auto segments = MemoryView::segments(state16().snapshot);
    // Position matters as well as content: app memory comes first and the cached files last, where
    // they are hatched to set them apart from memory that is in use.
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0].id, "app");
    EXPECT_EQ(segments[1].color, Tint(Color::rgb(0xB07CFF)));
    EXPECT_EQ(segments[2].color, Tint(Color::rgb(0xF6B73C)));
    EXPECT_TRUE(segments[3].hatched);
    EXPECT_EQ(segments[3].label, "Cached files");
}

// The header has two sources for its detail line: a sentence worked out from the plan's excess,
// and the diagnosis's own text. The first needs both a tight state and an excess of at least half
// a GiB; in any other case the diagnosis speaks.
TEST(MemoryScreen, HeaderExplainsTheExcessFromHalfAGibibyteWhenTight) {
    MemoryState s = state16();
    s.snapshot.pressure = MemoryPressure::warning;
    // Raising the pressure alone would leave the old diagnosis in place, so it is made again from
    // the changed snapshot.
    s.diagnosis = MemoryDiagnosis::make(s.snapshot, 0, 0);
    // 536,870,912 bytes is exactly 512 MiB, the smallest excess that earns the sentence. The
    // amount it tells the user to free is this excess, demand minus comfortable.
    s.plan.demand = s.plan.comfortable + 536'870'912;
    const std::string appsHold = "Apps hold " + Fmt::memory(s.plan.demand) +
                                 " on this 16 GB computer, so Linux "
                                 "squeezes and swaps the rest. Free about 512 MB and it all fits again.";
    EXPECT_EQ(MemoryHeader::look(s).detail, appsHold);
    // One byte less, 536,870,911, falls below the limit and the detail switches back to the
    // diagnosis, which shows the limit itself is included.
    s.plan.demand -= 1;
    EXPECT_EQ(MemoryHeader::look(s).detail, s.diagnosis.detail);

    // The same excess at normal pressure and level 1 is not tight: the diagnosis speaks.
    s = state16();
    s.snapshot.swapUsed = 2 * GiB;
    s.diagnosis = MemoryDiagnosis::make(s.snapshot, 0, 0);
    // The excess is now a full GiB, twice the limit, so only the state not being tight can keep
    // the sentence away.
    s.plan.demand = s.plan.comfortable + GiB;
    // Two GiB sitting in swap without traffic counts as parked. The check is fatal because the
    // expectations below mean nothing at another level.
    ASSERT_EQ(s.diagnosis.level, MemoryDiagnosis::Level::parked);
    EXPECT_EQ(MemoryHeader::look(s).detail, s.diagnosis.detail);
    EXPECT_EQ(MemoryHeader::look(s).verdict, "Memory is fine. Some of it is parked on disk.");
    // The comparison is of which theme colour is named, not of a resolved colour value, so it
    // holds whatever appearance is active.
    EXPECT_EQ(MemoryHeader::look(s).dot, &ThemeColors::success);

    // Swapping: the warning dot, the verdict, and tight whatever the pressure says.
    s.diagnosis = MemoryDiagnosis::make(s.snapshot, 2'000'000, 0);
    // The snapshot still says normal pressure, as the status line below confirms; only the
    // 2,000,000 given to the diagnosis has changed. Together with the 1 GiB excess left from
    // above, that is enough to bring the "Apps hold" sentence back.
    const auto swapping = MemoryHeader::look(s);
    EXPECT_EQ(swapping.dot, &ThemeColors::warning);
    EXPECT_EQ(swapping.verdict, "Memory is tight, and some of it is moving to disk.");
    EXPECT_TRUE(swapping.detail.starts_with("Apps hold ")) << swapping.detail;
    EXPECT_EQ(swapping.status, "Memory \u00b7 16 GB \u00b7 pressure Normal");
    // The other traffic figure, at 20,000,000, moves the verdict on to the most severe wording and
    // the dot from warning to danger.
    s.diagnosis = MemoryDiagnosis::make(s.snapshot, 0, 20'000'000);
    EXPECT_EQ(MemoryHeader::look(s).dot, &ThemeColors::danger);
    EXPECT_EQ(MemoryHeader::look(s).verdict, "Memory is slowing this computer down.");
}

// This Linux machine's reading: no swap, no compressed store (an unset zram device counts as
// none), and 2.14 GiB of shared memory inside Cached that no cache drop frees. "Free now" is the
// kernel's MemAvailable, the same figure free shows, and its help says so; there is no Compressed
// figure at all rather than "0.0 GB".
TEST(MemoryScreen, OnLinuxFreeNowIsMemAvailableAndNoCompressedFigure) {
    MemoryState s;
    // The total is written in KiB, as the kernel reports it. The factor is widened to 64 bits
    // first: the product, 25,274,454,016, would overflow a 32-bit int.
    s.snapshot.physical = 24682084 * int64_t(1024);
    s.snapshot.appMemory = 9 * GiB;
    s.snapshot.free = 2 * GiB;
    s.snapshot.cached = 8 * GiB; // 2.14 GiB of it shared memory
    // Deliberately different from free + cached, 2 + 8 = 10 GiB, so the dial's number reveals
    // which of the two sources it used.
    s.snapshot.available = 7 * GiB + GiB / 2;
    s.snapshot.compressedStore = false;
    const auto dials = MemoryDials::dials(s);
    EXPECT_EQ(dials[1].gauge.title, "Free now");
    EXPECT_DOUBLE_EQ(*dials[1].gauge.value, 7.5); // not free + cached (10)
    EXPECT_NE(dials[1].help.find("MemAvailable"), std::string::npos) << dials[1].help;
    EXPECT_EQ(dials[2].gauge.title, "Compressed");
    // The dial stays in its place but has no value at all, which is distinct from a reading of
    // zero.
    EXPECT_FALSE(dials[2].gauge.value);
    EXPECT_EQ(dials[0].help,
              "Memory apps and Linux are using, out of " + Fmt::memory(s.snapshot.physical) + ".");
    // The list of amounts goes further than the dial and leaves the compressed row out altogether.
    for (const auto& row : InMemoryNow::rows(s))
        EXPECT_NE(row.label, "Compressed");
}

// The dials are computed as plain values, so each change to the state is followed by a fresh call.
// The order is fixed: in use, free now, compressed, swap. Peaks come from the history, and
// captions from the peak, the size before compression or the traffic.
TEST(MemoryScreen, DialsFollowTheReadingAndTheSwapTraffic) {
    MemoryState s = state16();
    s.snapshot.swapUsed = 2 * GiB;
    s.snapshot.swapTotal = 2 * GiB;
    // One byte a second under the 1,000,000 at which swap counts as moving, hence "not moving"
    // below.
    s.swapOutRate = 999'999;
    auto dials = MemoryDials::dials(s);
    ASSERT_EQ(dials.size(), 4u);
    EXPECT_EQ(dials[0].gauge.title, "In use");
    // App, wired and compressed memory: 6 + 2 + 1 = 9 GiB. Cached files are not counted as in use.
    EXPECT_DOUBLE_EQ(*dials[0].gauge.value, 9.0);
    EXPECT_FALSE(dials[0].gauge.peak) << "no history, no peak";
    EXPECT_FALSE(dials[0].gauge.caption);
    EXPECT_EQ(dials[0].help, "Memory apps and Linux are using, out of 16 GB.");
    // With no available figure set in this state, free now is free + cached, 2 + 3 = 5 GiB.
    EXPECT_DOUBLE_EQ(*dials[1].gauge.value, 5.0);
    // The caption gives the size before compression, 3 GiB, while the memory it occupies is 1 GiB.
    EXPECT_EQ(*dials[2].gauge.caption, "3 GB squeezed");
    EXPECT_EQ(dials[3].gauge.maxValue, 8.0) << "a 2 GB swap file still shows an 8 GB dial";
    EXPECT_EQ(*dials[3].gauge.caption, "not moving");
    s.swapInRate = 1'000'000;
    // Traffic is in decimal units. The out rate is still 999,999, so "1.0" shows that the larger
    // direction is used; the sum, 1,999,999, would have read 2.0.
    EXPECT_EQ(*MemoryDials::dials(s)[3].gauge.caption, "moving 1.0 MB/s");
    s.snapshot.swapTotal = 12 * GiB;
    // Above 8 GB the dial's scale follows the real swap size; below that it stays at 8.
    EXPECT_EQ(MemoryDials::dials(s)[3].gauge.maxValue, 12.0);

    // The second entry is a copy of the current snapshot with its 2 GiB of swap in use, while the
    // first has none. The swap peak of 2.0 below therefore comes from the second entry.
    s.history = {state16().snapshot, s.snapshot};
    // This makes the older reading the higher one: 10 + 2 + 1 = 13 GiB against 9 now, so the peak
    // can't be confused with the current value.
    s.history[0].appMemory = 10 * GiB;
    dials = MemoryDials::dials(s);
    EXPECT_DOUBLE_EQ(*dials[0].gauge.peak, 13.0);
    EXPECT_EQ(*dials[0].gauge.caption, "peak 13.0 GB");
    EXPECT_DOUBLE_EQ(*dials[3].gauge.peak, 2.0);

    // Without zswap or zram there is no compressed reading at all.
    s.snapshot.compressedStore = false;
    // The amount is zeroed as well, as a machine without a compressed store would report it; the
    // flag decides that this reads as a dash and not as zero.
    s.snapshot.compressed = 0;
    dials = MemoryDials::dials(s);
    EXPECT_FALSE(dials[2].gauge.value);
    EXPECT_EQ(ArcGauge::valueText(dials[2].gauge), "\u2014");
}

// ---- What to free

TEST(MemoryWhatToFree, NotesButtonAndRowsFollowThePlan) {
    // The note depends on three things in turn: whether the plan has steps, whether any is
    // recommended, and whether memory is tight. The test changes one at a time on the same state,
    // so the order of the blocks matters.
    MemoryState s = state16();
    EXPECT_EQ(WhatToFree::note(s), "Nothing to free right now.");
    EXPECT_FALSE(WhatToFree::suggestion(s));

    s.plan.steps = {planStep("a", 400 * MiB), planStep("b", 300 * MiB)};
    EXPECT_EQ(WhatToFree::note(s),
              "Memory is fine. If you need room for a model or a big build, these free the most.");
    EXPECT_FALSE(WhatToFree::suggestion(s)) << "nothing suggested, no button";
    // Demand still equals the comfortable figure, so it is the diagnosis alone that makes the
    // state tight here.
    s.diagnosis = MemoryDiagnosis::make(s.snapshot, 2'000'000, 0); // normal pressure, level 3: tight
    EXPECT_EQ(WhatToFree::note(s),
              "Nothing is idle enough to suggest. Pick what you can do without; each asks first.");

    s.plan.steps[0].recommended = true;
    // With one suggested step the button carries that step's title and gain; the 300 MiB of the
    // unsuggested step is not counted.
    EXPECT_EQ(*WhatToFree::suggestion(s), "Stop a \u00b7 400 MB");
    s.plan.demand = s.plan.comfortable; // no shortfall: "." even though tight
    EXPECT_EQ(WhatToFree::note(s), "Suggested steps are idle and come back on their own.");
    // The shortfall now equals the 400 MiB gain of the suggested step, and an exact match counts
    // as enough.
    s.plan.demand = s.plan.comfortable + 400 * MiB;
    EXPECT_EQ(
        WhatToFree::note(s),
        "Suggested steps are idle and come back on their own, and they're enough to fit everything again.");
    // A shortfall one byte larger than the gain takes the promise back: the note must never claim
    // that everything fits when the steps fall short.
    s.plan.demand += 1;
    EXPECT_EQ(WhatToFree::note(s), "Suggested steps are idle and come back on their own.");
    s.plan.steps[1].recommended = true;
    s.plan.steps[1].gain = 0;
    // From two suggested steps on, the button shows a count and the sum, here 400 + 0 MiB. A step
    // without gain is still counted.
    EXPECT_EQ(*WhatToFree::suggestion(s), "Do the 2 suggested \u00b7 400 MB");
    s.plan.steps[0].gain = 0;
    EXPECT_EQ(*WhatToFree::suggestion(s), "Do the 2 suggested \u00b7 0 MB");
    // An empty run is enough: the mere presence of a run hides the button, whatever the plan still
    // suggests.
    s.run = MemoryRelief::Run{};
    EXPECT_FALSE(WhatToFree::suggestion(s)) << "hidden while a run is on screen";

    ReliefStep tagged = planStep("db", GiB, true);
    tagged.caution = "Apps may use it";
    // The caution becomes a tag in capitals after the suggestion tag; the step itself keeps its
    // text in normal case.
    EXPECT_EQ(StepActionRow::tags(tagged), (std::vector<std::string>{"SUGGESTED", "APPS MAY USE IT"}));
    EXPECT_EQ(StepActionRow::verb(ReliefStep::UnloadModel{"llama3"}), "Unload");
    EXPECT_EQ(StepActionRow::verb(ReliefStep::RelaunchApp{"/opt/x"}), "Relaunch");
}

// The list shows at most six steps while folded. Six therefore need no toggle and a seventh brings
// one, and the rows are kept across updates rather than rebuilt.
TEST(MemoryWhatToFree, SixStepsShowAllSevenShowSixAndAToggle) {
    MemoryState s = state16();
    // Gains run from 1000 down to 500 MiB, so the steps are already ordered largest first, as in a
    // real plan.
    for (int i = 0; i < 6; ++i)
        s.plan.steps.push_back(planStep("s" + std::to_string(i), (10 - i) * 100 * MiB));
    WhatToFree section({});
    section.setState(s);
    EXPECT_EQ(section.rows().size(), 6u);
    EXPECT_EQ(section.toggle(), nullptr);

    s.plan.steps.push_back(planStep("s6", 100 * MiB));
    section.setState(s);
    ASSERT_EQ(section.rows().size(), 6u);
    ASSERT_NE(section.toggle(), nullptr);
    EXPECT_EQ(section.toggle()->text(), "Show 1 more");
    // The pointer is kept to compare identity afterwards. A rebuilt row would look the same but
    // lose its state, such as the keyboard focus.
    StepActionRow* first = section.rows().front();
    // A click on a Qt button runs its handlers before it returns, so the seven rows can be counted
    // on the next line without an event loop turn.
    section.toggle()->click();
    ASSERT_EQ(section.rows().size(), 7u);
    EXPECT_EQ(section.rows().front(), first) << "a step that stays keeps its row";
    EXPECT_EQ(section.toggle()->text(), "Show fewer");
    EXPECT_EQ(first->button()->text(), "Stop");
    // The visible text is only the verb; the accessible name adds the subject, so that a screen
    // reader can tell several "Stop" buttons apart.
    EXPECT_EQ(first->button()->accessibleName(), "Stop s0");
    EXPECT_EQ(first->button()->toolTip(), "The dev server stops.");

    // An empty plan with no run: the note and the text, no button.
    section.setState(state16());
    EXPECT_TRUE(section.rows().empty());
    // The section itself was never shown, so isVisible() would be false for any child.
    // isVisibleTo() asks whether the button would appear if the section did, which is the question
    // here.
    EXPECT_FALSE(section.suggestionButton()->isVisibleTo(&section));
    EXPECT_EQ(section.noteLabel()->text(), "Nothing to free right now.");
}

// ---- Relief run list

TEST(MemoryRunList, StatusesAndTheBannerOfAFinishedRun) {
    using Status = MemoryRelief::Run::Status;
    EXPECT_EQ(RunList::status({RunKind::done, "Stopped"}),
              (RunList::Status{"checkmark.circle.fill", 13, "Stopped", &ThemeColors::success, false}));
    EXPECT_EQ(RunList::status({RunKind::waiting}).text, "Waiting");
    EXPECT_EQ(RunList::status({RunKind::waiting}).symbol, "circle");
    // No symbol for a working step: its absence tells the list to draw the moving indicator
    // instead.
    EXPECT_FALSE(RunList::status({RunKind::working}).symbol) << "the progress indicator";
    EXPECT_EQ(RunList::status({RunKind::working}).text, "Working\u2026");
    const auto force = RunList::status({RunKind::needsForce});
    EXPECT_TRUE(force.forceStop);
    EXPECT_EQ(force.text, "Didn't stop when asked. Force it only if you're sure.");
    const auto failed = RunList::status(Status{RunKind::failed, "Didn't quit."});
    // A failed step and one that needs force look alike in symbol and tint. What sets them apart
    // is the forceStop flag, which decides whether a button is offered.
    EXPECT_EQ(failed.symbol, force.symbol);
    EXPECT_EQ(failed.tint, force.tint);
    EXPECT_FALSE(failed.forceStop);
    EXPECT_EQ(RunList::status({RunKind::skipped, "Had already stopped."}).tint, &ThemeColors::inkFaint);

    MemoryRelief::Run run;
    // The state before the run has 300 + 200 = 500 MiB free or cached. The banner's "Free now"
    // starts from that sum, not from the free figure alone.
    run.before.pressure = MemoryPressure::warning;
    run.before.free = 300 * MiB;
    run.before.cached = 200 * MiB;
    // Three ways to count, or not, towards the total: a done step with a gain, a done step without
    // one, and a skipped step whose 1 GiB must stay out.
    run.items = {{planStep("a", 700 * MiB), {RunKind::done, "Stopped"}},
                 {planStep("b", 0), {RunKind::done, "Stopped"}},
                 {planStep("c", GiB), {RunKind::skipped, "Had already stopped."}}};
    MemorySnapshot now;
    // Pressure is left at its default, which the banner reads as Normal, and cached stays zero, so
    // free now is 1 GiB.
    now.free = GiB;
    now.swapUsed = 0;
    EXPECT_FALSE(RunList::banner(run, now)) << "no banner while it runs";
    // The finish time is what marks a run as over; the items were already settled when the banner
    // was still absent above.
    run.finished = std::chrono::system_clock::now();
    const auto banner = RunList::banner(run, now);
    ASSERT_TRUE(banner);
    // The amount is the sum of the gains of the done steps, 700 + 0 MiB. It is not the rise in
    // free memory, which in this example is 1024 - 500 = 524 MiB.
    EXPECT_EQ(banner->title, "Gave back about 700 MB");
    EXPECT_EQ(banner->tint, &ThemeColors::success);
    EXPECT_EQ(
        banner->message,
        "Memory pressure High \u2192 Normal \u00b7 Free now 500 MB \u2192 1 GB \u00b7 Swap 0 MB \u2192 0 MB");
    // The only done step with a gain now counts as failed. The total falls to 0 and the banner
    // turns into a warning, although another step is still done.
    run.items[0].status = {RunKind::failed, "Didn't quit."};
    const auto nothing = RunList::banner(run, now);
    EXPECT_EQ(nothing->title, "Nothing was freed") << "a done step of gain 0 frees nothing";
    EXPECT_EQ(nothing->symbol, "exclamationmark.circle");
    EXPECT_EQ(nothing->tint, &ThemeColors::warning);

    // On screen: a line per step, "Force stop" only where it needs force.
    run.items.push_back({planStep("d", MiB), {RunKind::needsForce}});
    std::vector<std::string> forced;
    // The list reports back through two callbacks. The first is of no interest here; the second
    // receives the id of the step whose force button was pressed.
    RunList list({[] {}, [&](const std::string& id) { forced.push_back(id); }});
    list.setRun(run, now);
    ASSERT_EQ(list.shownLines().size(), 4u);
    EXPECT_EQ(list.shownLines()[2].second, "Had already stopped.");
    std::vector<HButton*> forceButtons;
    // Buttons are found by their text because the run is finished and the list holds others
    // besides. Exactly one match shows that the failed step got none.
    for (auto* b : list.findChildren<HButton*>())
        if (b->text() == "Force stop") forceButtons.push_back(b);
    ASSERT_EQ(forceButtons.size(), 1u);
    forceButtons[0]->click();
    EXPECT_EQ(forced, std::vector<std::string>{"d"});
}

// ---- Autopilot panel

TEST(MemoryAutopilot, PermissionIsAskedOnceWhenTheFirstSwitchTurnsOn) {
    // The watch reports only a change from off to on. Its first update merely records where things
    // stand, so a user who turned a switch on earlier isn't asked again each time the panel opens.
    PermissionWatch watch;
    EXPECT_FALSE(watch.update(true)) << "a switch already on when the panel is first shown";
    // A new watch forgets what the earlier update recorded, so the table below starts again from a
    // first showing.
    watch = {};
    const std::vector<std::pair<bool, bool>> steps = {
        {false, false}, // first shown, both off
        {true, true},   // the first switch on: asks
        {true, false},  // the second one on too: the value stays true
        {false, false}, // both off
        {true, true},   // one on again: asks again
    };
    // Each call depends on the one before it, so the steps can't be reordered or run on their own.
    for (const auto& [anyOn, asks] : steps)
        EXPECT_EQ(watch.update(anyOn), asks);

    std::vector<MemoryRelief::Event> five;
    for (int i = 0; i < 5; ++i)
        five.push_back({Uuid::random(), std::chrono::system_clock::now(), "line " + std::to_string(i)});
    // The log keeps the first three events in the order given and sorts nothing, so the caller has
    // to pass them in the order to be shown.
    const auto shown = AutopilotPanel::log(five);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "line 0");
    EXPECT_EQ(shown[2].text, "line 2");
    EXPECT_EQ(AutopilotPanel::log({five[4]}).size(), 1u);
    EXPECT_FALSE(shown[0].time.empty());
}

// ---- In memory now

TEST(MemoryInMemoryNow, RowsHelpAndColumns) {
    EXPECT_EQ(InMemoryNow::wiredHelp({}),
              "Reserved by Linux itself (and loaded GPU models). Can't be compressed.");
    // The names are joined and the amounts added, 2 + 1 = 3 GiB. A holder of zero bytes is still
    // named, as the next check shows.
    EXPECT_EQ(InMemoryNow::wiredHelp({{"a", 2 * GiB}, {"b", GiB}}),
              "Includes a, b (3 GB). Can't be compressed.");
    EXPECT_EQ(InMemoryNow::wiredHelp({{"a", 0}}), "Includes a (0 MB). Can't be compressed.");

    MemoryState s = state16();
    // A negative amount can arise when free memory is worked out by subtraction. It must reach the
    // screen as "0 MB", which the last row below confirms.
    s.snapshot.free = -5;
    auto rows = InMemoryNow::rows(s);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2].label, "Compressed");
    EXPECT_EQ(rows[3].help, "Recently used files. Linux frees this first when needed.");
    InMemoryNow section({});
    section.setState(s);
    const auto texts = section.shownRows();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[4], (std::pair<QString, QString>{"Free", "0 MB"}));
    s.snapshot.compressedStore = false;
    rows = InMemoryNow::rows(s);
    // The rows close up when one is left out: the cached files move from index 3 to index 2, so
    // code must not assume fixed positions.
    ASSERT_EQ(rows.size(), 4u) << "no compressed row without zswap or zram";
    EXPECT_EQ(rows[2].label, "Cached files");

    // A width under one column still gives one, never zero. Otherwise n columns need n × 180 plus
    // (n - 1) × 24 for the gaps: two need 384 and five need 900 + 96 = 996, so a width one pixel
    // short of either gives one column fewer.
    EXPECT_EQ(AdaptiveGrid::columns(179, 180, 24), 1);
    EXPECT_EQ(AdaptiveGrid::columns(383, 180, 24), 1);
    EXPECT_EQ(AdaptiveGrid::columns(384, 180, 24), 2);
    EXPECT_EQ(AdaptiveGrid::columns(995, 180, 24), 4);
    EXPECT_EQ(AdaptiveGrid::columns(996, 180, 24), 5);
}

// ---- Swap section

TEST(MemorySwap, CaptionHoldersAndTheDailyEstimate) {
    // A default snapshot has no swap at all; the caption must cope with 0 of 0 without dividing.
    MemorySnapshot none;
    EXPECT_EQ(SwapSection::caption(none), "What's in swap \u00b7 0 MB of 0 MB");

    SwapReport report;
    report.writtenSinceBoot = 8'600'000'000;
    report.readSinceBoot = 0;
    const std::string tail = " read back. It shrinks as apps release memory; a restart empties it.";
    // One second short of a day there is no daily figure: a rate spread over a short uptime would
    // mislead.
    EXPECT_EQ(SwapSection::sinceStartup(report, 86'399),
              "Since startup: " + Fmt::bytes(8'600'000'000) + " written to swap, 0 KB" + tail);
    // 8.6 GB over two days is 4.3 GB a day. Traffic uses decimal units here, unlike the memory
    // amounts.
    EXPECT_EQ(SwapSection::sinceStartup(report, 2 * 86'400),
              "Since startup: " + Fmt::bytes(8'600'000'000) +
                  " written to swap (about 4.3 GB a day on your SSD), 0 KB" + tail);
    // 25.2 GB over two days is 12.6 GB a day, shown as 13: larger rates lose their decimal, while
    // 4.3 above kept it.
    report.writtenSinceBoot = 25'200'000'000;
    EXPECT_NE(SwapSection::sinceStartup(report, 2 * 86'400).find("(about 13 GB a day on your SSD)"),
              std::string::npos);
    // Spread over three days this is a fraction under 1,000,000,000 bytes a day, so the estimate
    // is left out although the uptime would allow it.
    report.writtenSinceBoot = 2'999'999'999;
    EXPECT_EQ(SwapSection::sinceStartup(report, 3 * 86'400).find("a day"), std::string::npos);
    report.writtenSinceBoot = 0;
    EXPECT_EQ(SwapSection::sinceStartup(report, 9 * 86'400),
              "Since startup: 0 KB written to swap, 0 KB" + tail);

    // Nine holders from 900 down to 100 MiB, three more than the section shows.
    for (int i = 0; i < 9; ++i)
        report.holders.push_back(
            {"id" + std::to_string(i), "app " + std::to_string(i), std::nullopt, (9 - i) * 100 * MiB, 1});
    const auto six = SwapSection::holders(report);
    ASSERT_EQ(six.size(), 6u);
    // Bars are scaled against the largest holder, so the first one is full.
    EXPECT_DOUBLE_EQ(six[0].fraction, 1.0);
    // With zero as the largest amount the scale would be zero too. It is raised to one byte, and 0
    // / 1 gives an empty bar instead of a division by zero.
    report.holders = {{"z", "zero", std::nullopt, 0, 1}};
    EXPECT_DOUBLE_EQ(SwapSection::holders(report)[0].fraction, 0.0) << "the scale is at least 1 byte";

    const auto now = std::chrono::system_clock::now();
    // The current time is passed in along with the report, so the age is exactly 30 seconds
    // however slowly the test runs.
    report.date = now - 30s;
    EXPECT_EQ(SwapSection::updated(report, now), "Updated just now");
    report.date = now - 5min;
    EXPECT_EQ(SwapSection::updated(report, now), "Updated " + Fmt::ago(report.date, now));

    MemoryState s = state16();
    // The state is decided in a fixed order: a report wins over everything, then a reading under
    // way, then a failure. With none of them set the section says it is reading.
    EXPECT_EQ(SwapSection::content(s), SwapSection::Content::reading);
    s.swapReportFailed = true;
    EXPECT_EQ(SwapSection::content(s), SwapSection::Content::failed);
    s.readingSwap = true;
    // The failure flag is still set from above; a new attempt hides the earlier failure while it
    // runs.
    EXPECT_EQ(SwapSection::content(s), SwapSection::Content::reading);
    // Both flags remain set, yet the older report stays on screen. A refresh or a failed one does
    // not blank what is already known.
    s.swapReport = report;
    EXPECT_EQ(SwapSection::content(s), SwapSection::Content::holders);
}

// ---- What a sample copies for the screen

// The first rows of the list in order, then the holders shown in swap that are further down (for
// their icons) in the holders' order; nothing for a holder already listed or no longer running, nor
// for a holder past those shown. The report keeps only the holders shown and all its figures.
TEST(MemoryState, CopiesOnlyWhatTheScreenShows) {
    // A hundred entries from 1000 down to 901 MiB, in the order the screen lists them. The copy
    // under test relies on that order and does not sort.
    std::vector<AppMemoryUsage> all;
    for (int i = 0; i < 100; ++i)
        all.push_back(appEntry("app" + std::to_string(i), (1000 - i) * MiB));
    auto report = [](std::vector<std::string> names) {
        SwapReport r;
        r.swapUsed = 3 * GiB;
        r.writtenSinceBoot = 7 * GiB;
        // The ids are formed as in appEntry, so a holder can be matched to its entry. "gone" has
        // no entry in the list and stands for a process that has ended.
        for (const auto& name : names)
            r.holders.push_back({"/opt/" + name, name, std::nullopt, 10 * MiB, 1});
        return r;
    };
    auto first = [&all](size_t n) { return std::vector<AppMemoryUsage>(all.begin(), all.begin() + long(n)); };
    struct Case {
        const char* name;
        size_t entries;
        std::optional<SwapReport> swap;
        std::vector<std::string> after; // the names copied after the list's first rows
    };
    const Case cases[] = {
        {"a short list whole", 12, std::nullopt, {}},
        {"a long list: its first rows", 100, std::nullopt, {}},
        {"holders further down", 100, report({"app3", "app50", "gone", "app99"}), {"app50", "app99"}},
        {"only the holders shown",
         100,
         report({"app40", "app41", "app42", "app43", "app44", "app45", "app46"}),
         {"app40", "app41", "app42", "app43", "app44", "app45"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = first(c.entries);
        const auto shown = MemoryState::shownEntries(list, c.swap);
        // The cap is 30 rows, so a list of 12 is copied whole and one of 100 is cut. In the third
        // case app3 lies within those rows and is not copied twice, while app50 and app99 are
        // added after them.
        const size_t rows = std::min(c.entries, AppsSection::cap);
        ASSERT_EQ(shown.size(), rows + c.after.size());
        // Whole entries are compared, not just names: the copies must carry everything a row
        // needs.
        EXPECT_EQ(std::vector<AppMemoryUsage>(shown.begin(), shown.begin() + long(rows)), first(rows));
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ(shown[rows + i].name, c.after[i]);
    }
    EXPECT_EQ(MemoryState::shownReport(std::nullopt), std::nullopt);
    const SwapReport many = report({"a", "b", "c", "d", "e", "f", "g", "h"});
    const auto kept = MemoryState::shownReport(many);
    ASSERT_TRUE(kept);
    SwapReport expected = many;
    // Only the list of holders is cut. The totals stay, since the caption and the text about
    // traffic since startup are made from them.
    expected.holders.resize(SwapSection::shownHolders);
    EXPECT_EQ(*kept, expected);
    // The shortened report has to give the very same rows as the full one, otherwise the copy
    // would change what the user sees.
    EXPECT_EQ(SwapSection::holders(*kept), SwapSection::holders(many));
}

// ---- Apps section and entry actions

TEST(MemoryApps, EightNineAndFortyFiveEntries) {
    auto list = [](int n) {
        std::vector<AppMemoryUsage> apps;
        for (int i = 0; i < n; ++i)
            apps.push_back(appEntry("app" + std::to_string(i), (100 - i) * MiB));
        return apps;
    };
    for (const auto& [n, shown, title, expanded, expandedTitle] :
         std::vector<std::tuple<int, size_t, std::optional<std::string>, size_t, std::optional<std::string>>>{
             {0, 0, std::nullopt, 0, std::nullopt},
             {8, 8, std::nullopt, 8, std::nullopt},
             {9, 8, "Show all 9", 9, "Show fewer"},
             {45, 8, "Show all 30", 30, "Show fewer"}}) {
        // Capping comes first and the title is made from the capped list. With 45 entries it
        // offers "Show all 30", which is what unfolding really shows, and not 45.
        const auto capped = AppsSection::capped(list(n));
        EXPECT_EQ(AppsSection::visible(capped, false).size(), shown) << n;
        EXPECT_EQ(AppsSection::toggleTitle(capped, false), title) << n;
        EXPECT_EQ(AppsSection::visible(capped, true).size(), expanded) << n;
        EXPECT_EQ(AppsSection::toggleTitle(capped, true), expandedTitle) << n;
    }
    // The reference divides the bars' lengths. With no entries, or only empty ones, it is 1 rather
    // than 0, so the division stays defined.
    EXPECT_EQ(AppsSection::reference({}), 1.0);
    EXPECT_EQ(AppsSection::reference({appEntry("zero", 0)}), 1.0);

    EXPECT_FALSE(AppMemoryRow::cpuWarns(80.0));
    // The warning uses the exact value and the text a rounded one: 80.4 warns and yet reads "80%
    // CPU", the same whole number as the limit.
    EXPECT_TRUE(AppMemoryRow::cpuWarns(80.4));
    EXPECT_EQ(AppMemoryRow::cpuText(80.4), "80% CPU");

    auto vite = jobEntry("job:v", "vite", JobKind::devServer, 0, 3);
    // The parts of the detail follow a fixed order: what and project, who started it, whose it is,
    // and the process count. A part that does not apply is skipped together with its separator.
    EXPECT_EQ(AppMemoryRow::detail(vite), "Vite dev server · shop \u00b7 3 processes");
    vite.job->launcher = "Code";
    EXPECT_EQ(AppMemoryRow::detail(vite), "Vite dev server · shop \u00b7 started by Code \u00b7 3 processes");
    // Another user's job says whose it is, as a process monitor's user column.
    vite.job->runBy = "nobody";
    EXPECT_EQ(AppMemoryRow::detail(vite),
              "Vite dev server · shop \u00b7 started by Code \u00b7 run by nobody \u00b7 3 processes");
    EXPECT_EQ(AppMemoryRow::detail(appEntry("One", 0, 1)), "1 process");
    EXPECT_EQ(AppMemoryRow::detail(appEntry("None", 0, 0)), "0 processes");

    // The rows, with their bars against the largest and a section that keeps them by id.
    MemoryState s = state16();
    s.apps = {appEntry("big", 400 * MiB), appEntry("half", 200 * MiB), appEntry("zero", 0)};
    // Only "/opt/big" counts as running, so only that row may offer to quit. The ids here are
    // matched against the entries' bundle paths.
    s.runningApps = {"/opt/big"};
    AppsSection section({});
    section.setState(s);
    ASSERT_EQ(section.rows().size(), 3u);
    AppMemoryRow* big = section.rows()[0];
    EXPECT_EQ(big->accessibleName(), "big, 400 MB");
    EXPECT_EQ(section.rows()[2]->accessibleName(), "zero, 0 MB");
    ASSERT_NE(big->button(), nullptr);
    EXPECT_EQ(big->button()->accessibleName(), "Quit big");
    EXPECT_EQ(section.rows()[1]->button(), nullptr) << "an app not running offers nothing";
    // Only the order changes. The section must move the existing rows by id; matching by position
    // would put another entry's data into the row that "big" had.
    std::swap(s.apps[0], s.apps[1]);
    section.setState(s);
    EXPECT_EQ(section.rows()[1], big) << "a row follows its entry";
}

// Both lists make their rows while the screen is still being built, off screen: every row and the
// toggle are then shown with the screen; a row made or moved while it is on screen shows at once,
// in the same turn, without waiting for the event loop.
TEST(MemoryApps, RowsMadeOffScreenShowWithTheScreenAndRowsMadeOnItAtOnce) {
    MemoryState s = state16();
    for (int i = 0; i < 9; ++i) {
        s.plan.steps.push_back(planStep("s" + std::to_string(i), (10 - i) * 100 * MiB));
        s.apps.push_back(appEntry("app" + std::to_string(i), (10 - i) * 100 * MiB));
    }
    // The screen owns both sections through Qt's parent link, so they are created with new and
    // never deleted here. It is not shown until both have their rows.
    QWidget screen;
    auto* column = new QVBoxLayout(&screen);
    auto* plan = new WhatToFree({}, &screen);
    auto* apps = new AppsSection({}, &screen);
    column->addWidget(plan);
    column->addWidget(apps);
    plan->setState(s);
    apps->setState(s);
    // The two sections have different row types, so each is reached through functions. The rows
    // and the toggle are fetched again at each use, because unfolding and reordering change them.
    struct List {
        const char* name;
        std::function<std::vector<QWidget*>()> rows;
        std::function<HButton*()> toggle;
        std::function<void()> expand;
        std::function<void()> reverse;
    };
    const List lists[] = {
        {"what to free", [plan] { return std::vector<QWidget*>(plan->rows().begin(), plan->rows().end()); },
         [plan] { return plan->toggle(); }, [plan] { plan->setShowAll(true); },
         [plan, s]() mutable {
             // The lambda is mutable and holds its own copy of the state, so reversing the steps
             // does not disturb the state the other list works on.
             std::reverse(s.plan.steps.begin(), s.plan.steps.end());
             plan->setState(s);
         }},
        {"apps", [apps] { return std::vector<QWidget*>(apps->rows().begin(), apps->rows().end()); },
         [apps] { return apps->toggle(); }, [apps] { apps->setShowAll(true); },
         [apps, s]() mutable {
             // The amounts are set to 100, 200 and so on up to 900 MiB before the list is
             // reversed. After the reversal they fall from 900 to 100 again, so the entries are
             // still ordered largest first while every id but the middle one has moved.
             for (size_t i = 0; i < s.apps.size(); ++i)
                 s.apps[i].memory = int64_t(i + 1) * 100 * MiB;
             std::reverse(s.apps.begin(), s.apps.end());
             apps->setState(s);
         }},
    };
    screen.resize(900, 1400);
    screen.show();
    for (const List& list : lists) {
        // No event loop turn is run between showing the screen and this check, so a row that
        // waited for a queued show would be caught.
        for (QWidget* row : list.rows())
            EXPECT_TRUE(row->isVisible()) << list.name << ": made off screen, shown with it";
        ASSERT_NE(list.toggle(), nullptr) << list.name;
        EXPECT_TRUE(list.toggle()->isVisible()) << list.name;
        // Unfolding creates the rows beyond the folded limit, three for the plan and one for the
        // apps, while the screen is already visible.
        list.expand();
        ASSERT_EQ(list.rows().size(), 9u) << list.name;
        list.reverse();
        for (QWidget* row : list.rows())
            EXPECT_TRUE(row->isVisible()) << list.name << ": made or moved on screen, shown at once";
        EXPECT_TRUE(list.toggle()->isVisible()) << list.name;
    }
}

// What an entry offers depends on whether it has a job, whether that job may be signalled, and for
// an app whether it runs and is not Ostrilan itself. The steps made from these offers and the
// copied command line are checked with the same entries.
TEST(MemoryEntryActions, OffersStepsAndTheCopiedCommand) {
    const auto job = jobEntry("job:v", "vite", JobKind::devServer, GiB);
    using Offer = EntryActions::Offer;
    // An offer has the menu's items in order, with an empty one for the separator, and then the
    // action on the row's own button.
    const Offer jobOffer{{Item::stop, Item::forceStop, std::nullopt, Item::copyCommand}, Item::stop};
    EXPECT_EQ(EntryActions::offer(job, false, false), jobOffer);
    auto both = job;
    both.bundlePath = "/opt/Code";
    EXPECT_EQ(EntryActions::offer(both, true, false), jobOffer)
        << "a job with a bundle offers the job's actions";
    const auto firefox = appEntry("Firefox", GiB);
    EXPECT_EQ(EntryActions::offer(firefox, true, false),
              (Offer{{Item::quit, Item::relaunch, std::nullopt, Item::showInFileManager}, Item::quit}));
    EXPECT_EQ(EntryActions::offer(firefox, false, false), Offer{}) << "not running: no menu, no button";
    EXPECT_EQ(EntryActions::offer(firefox, true, true), Offer{}) << "Ostrilan's own entry";
    auto theirs = job;
    theirs.job->signalable = false;
    // Another user's job keeps only the command to copy, which needs no signal, and has no button
    // on its row.
    EXPECT_EQ(EntryActions::offer(theirs, false, false), (Offer{{Item::copyCommand}, std::nullopt}));
    EXPECT_EQ(EntryActions::label(Item::forceStop, "vite"), "Force stop vite\u2026");
    EXPECT_EQ(EntryActions::label(Item::showInFileManager, "Firefox"), "Show in the file manager");

    // Relaunch: the gain is the larger of a quarter and all but 450 MiB.
    EXPECT_EQ(EntryActions::quit(appEntry("Big", GiB), {}, true)->step.gain, 601'882'624);
    // 400 MiB less 450 MiB would be negative, so the quarter, 100 MiB, is used. The gain thus
    // never drops below a quarter of the app's memory.
    EXPECT_EQ(EntryActions::quit(appEntry("Mid", 400 * MiB), {}, true)->step.gain, 104'857'600);
    const std::string base =
        "Quits it and opens it again, fresh, which gives back what it built up since it started. "
        "Anything running in it stops.";
    const std::string reopen = " It reopens your windows and tabs only if it's set to.";
    // The hints depend on the app's name, and not merely on how it begins: "Firefox Nightly" gets
    // both sentences, "Safari" only the one about windows, and "Firefox Lite" neither.
    EXPECT_EQ(EntryActions::quit(appEntry("Firefox Nightly", GiB), {}, true)->step.consequence,
              base + reopen + " about:unloads puts background tabs to sleep without a restart.");
    EXPECT_EQ(EntryActions::quit(appEntry("Safari", GiB), {}, true)->step.consequence, base + reopen);
    EXPECT_EQ(EntryActions::quit(appEntry("Firefox Lite", GiB), {}, true)->step.consequence, base);
    auto noBundle = firefox;
    noBundle.bundlePath.reset();
    // Without a bundle path there is nothing to open again or to identify as an app, so no step is
    // made, even for a plain quit.
    EXPECT_FALSE(EntryActions::quit(noBundle, {}, false));
    // An app that started a job is cautioned.
    auto started = jobEntry("job:s", "vite", JobKind::devServer, GiB);
    started.job->launcher = "Code";
    // The job is tied to the app by its launcher's name being equal to the entry's name, "Code".
    // Quitting the app could take the job with it, hence the caution.
    const auto code = EntryActions::quit(appEntry("Code", GiB), {started}, false);
    EXPECT_EQ(code->step.caution, "Started vite");

    // Copied for a POSIX shell: each argument quoted, the empty ones dropped.
    EXPECT_EQ(EntryActions::commandLine({"/usr/bin/node", "", "--inspect", "my app.js"}),
              "/usr/bin/node --inspect 'my app.js'");
    // Single quotes keep the shell from running the substitution. A quote inside an argument
    // closes the string, adds an escaped quote and opens it again, which gives 'it'\''s'.
    EXPECT_EQ(EntryActions::commandLine({"x", "$(rm -rf ~)", "it's"}), "x '$(rm -rf ~)' 'it'\\''s'");
    // An argument with an equals sign is quoted even without a space: at the start of a line a
    // shell would read A=1 as setting a variable rather than as a word.
    EXPECT_EQ(EntryActions::commandLine({"A=1", "b"}), "'A=1' b");
}

// ---- The screen on a real app model

namespace {

// The apps the staged machine runs: what the monitor lists off the main thread with each sample.
struct StagedApps : platform::RunningApps {
    // Filled by a test before it takes a sample. The monitor holds a pointer to this object, so
    // the object has to outlive the model.
    std::vector<App> apps;
    std::vector<App> list() const override { return apps; }
    // Quitting and launching are refused, so no step in these tests can reach a real application
    // on the machine that runs them.
    bool quit(const App&) override { return false; }
    bool launch(const std::string&) override { return false; }
};

// A child `sleep` of this test, in a group of its own, killed and reaped when the guard goes.
struct Sleeper {
    // Stays -1 when the spawn fails; the destructor takes that as nothing to kill.
    pid_t pid = -1;
    Sleeper() {
        // The strings are arrays of their own because argv takes pointers to writable characters,
        // which string literals are not.
        char program[] = "/usr/bin/sleep";
        char seconds[] = "600";
        char* argv[] = {program, seconds, nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // With the attribute's default group of 0 the child leads a new process group. A stop that
        // signals a whole group then hits the child alone and not the test.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // After a failed spawn the content of pid is not specified, so it is set back to -1.
        // Otherwise the destructor could signal an unrelated process.
        if (::posix_spawn(&pid, program, nullptr, &attributes, argv, environ) != 0) pid = -1;
        posix_spawnattr_destroy(&attributes);
        // Waits until /proc gives the child's start time, since the tests need the pid and the
        // start time together to name the process.
        ostrilan::testing::waitUntil([this] { return started().has_value(); });
    }
    // Nothing is sent once the child has been reaped: from then on the system may give its pid to
    // another process. Otherwise the child is killed and waited for, so that no zombie stays
    // behind.
    ~Sleeper() {
        if (pid > 0 && !reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The start time tells two processes apart that held the same pid one after the other. Empty
    // when the pid can't be read.
    std::optional<uint64_t> started() const {
        auto stat = ProcFs().stat(pid);
        if (!stat) return std::nullopt;
        return stat->started;
    }
    // Still running: not ended, not a zombie waiting to be reaped.
    bool running() {
        if (reaped) return false;
        int status = 0;
        // With WNOHANG the call returns 0 while the child runs and its pid once it has ended,
        // which also reaps it. That answer comes only once, so it is remembered in a flag for
        // later calls and for the destructor.
        if (::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
        return !reaped;
    }
    bool reaped = false;
};

// A job entry over the sleeper as a row would have seen it, at `started`.
AppMemoryUsage sleeperJob(const Sleeper& sleeper, uint64_t started, const std::string& title = "memory-hog",
                          JobKind kind = JobKind::program, int64_t memory = 300 * MiB) {
    AppMemoryUsage e;
    // Pid and start time are both part of the id, so the same pid with another start time is a
    // different entry and gets a different row.
    e.id = "job:" + std::to_string(sleeper.pid) + ":" + std::to_string(started);
    e.name = title;
    e.memory = memory;
    e.processCount = 1;
    e.pids = {sleeper.pid};
    ProcessJob j;
    j.root = sleeper.pid;
    j.description = {title, "Program", kind, "hog-project", std::nullopt, title};
    // The member carries the start time given by the caller, not the real one. That lets a test
    // describe a process which is no longer the one behind the pid.
    j.members = {{sleeper.pid, started}};
    e.job = j;
    return e;
}

// An app model whose memory monitor reads `sample` and whose relief engine's clock and timers are
// the bench's.
struct StagedMemory {
    // Declared first and so destroyed last: the model below keeps functions that use this clock,
    // and must go before it.
    Bench bench;
    // Shared with the function given to the monitor, so that a reading on another thread keeps the
    // data alive and sees what the test writes here between samples.
    std::shared_ptr<MemoryMonitor::Sample> sample = std::make_shared<MemoryMonitor::Sample>();
    // Held while the monitor copies `sample` off the main thread, and by a test that changes it while
    // a reading may be running.
    std::shared_ptr<std::mutex> sampleLock = std::make_shared<std::mutex>();
    std::shared_ptr<std::optional<SwapReport>> swap = std::make_shared<std::optional<SwapReport>>();
    StagedApps running;
    // Declared after the clock, the data and the running apps that it refers to, so it is
    // destroyed before them.
    std::unique_ptr<AppModel> model;
    // The monitor's clock stands an hour behind the one the relief engine uses. To the engine,
    // whatever the monitor sees in its first sample has thus been watched for an hour, long enough
    // to count as idle.
    std::chrono::system_clock::time_point watchedFrom = bench.clock.now - 1h;

    StagedMemory() {
        sample->snapshot = state16().snapshot;
        sample->snapshot.date = watchedFrom;
        // Swap counters are in pages, so the page size decides the bytes: at 4096, one page moved
        // is 4 KiB.
        sample->snapshot.pageSize = 4096;
        auto d = bench.dependencies();
        // The bench's services are copied, changed and put back into the dependencies before the
        // model is made, because the model takes them at construction.
        MemoryServices::Dependencies memory = *d.memory;
        memory.memory.sample = [s = sample, lock = sampleLock] {
            std::lock_guard<std::mutex> held(*lock);
            // The copy is made while the lock is still held, since the return value is built
            // before the guard goes out of scope. The caller then works on a copy no test can
            // change.
            return *s;
        };
        memory.memory.swapReport = [r = swap](const SwapInspector::Groups&) { return *r; };
        // A plain pointer into this object, and several functions here capture this as well, so a
        // StagedMemory must not be moved or copied once it is built.
        memory.memory.runningApps = &running;
        memory.memory.now = [this] { return watchedFrom; };
        memory.relief.now = [this] { return bench.clock.now; };
        // Timers go to the bench's clock and fire only when a test advances it. A run that waits
        // on one makes no progress through real time alone.
        memory.relief.after = [this](double seconds, std::function<void()> action) {
            return bench.clock.after(seconds, false, std::move(action));
        };
        memory.relief.notify = [](const std::string&, const std::string&) {};
        d.memory = memory;
        model = std::make_unique<AppModel>(d);
        // Takes a first reading at once, so a screen made from this model has data from the start
        // and a second sample can yield rates.
        sampleNow();
    }
    // Waits for the reading itself and then lets the event loop deliver what follows from it. A
    // view refreshed right afterwards shows the new sample.
    void sampleNow() {
        ostrilan::testing::await(model->memory().refresh());
        ostrilan::testing::settle();
    }
};

AppMemoryRow* rowFor(MemoryView& view, const std::string& id) {
    // Searches the rows the section shows now. An entry folded away behind the toggle gives null,
    // like one that doesn't exist.
    for (AppMemoryRow* row : view.apps()->rows())
        if (row->entry().id == id) return row;
    return nullptr;
}

} // namespace

// The row was built while the pid belonged to one process; by the time the stop is confirmed the
// pid belongs to another (here: the start time the row saw is not the running process's). The
// confirmed stop finds no process of the row's and signals nothing; the same row over the process
// it really saw stops it.
TEST(MemoryScreenStop, APidReusedBetweenClickAndConfirmIsNotSignalled) {
    StagedMemory staged;
    Sleeper sleeper;
    ASSERT_TRUE(sleeper.started());
    const uint64_t real = *sleeper.started();
    // One unit off the real start time is enough: the entry names the live pid but a different
    // process.
    staged.sample->apps = {sleeperJob(sleeper, real - 1)};
    staged.sampleNow();

    MemoryView view(*staged.model);
    std::vector<Confirmation> asked;
    // Replaces the dialog, records what was asked and agrees. The view must pass itself as the
    // parent, so that the real dialog would belong to it.
    view.setConfirm([&](const Confirmation& c, QWidget* parent) {
        EXPECT_EQ(parent, &view);
        asked.push_back(c);
        return true;
    });
    AppMemoryRow* row = rowFor(view, staged.sample->apps[0].id);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->button(), nullptr);
    EXPECT_EQ(row->button()->accessibleName(), "Stop memory-hog");
    row->button()->click();
    // The click stores the request and returns; the question comes later from the event loop. That
    // gap is why the process has to be checked again after the answer.
    ASSERT_TRUE(view.pending()) << "the click only asks";
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(sleeper.running());
    // Waiting runs the event loop, so both the question and the stop take place in here. The toast
    // is the last visible sign that the request was dealt with.
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return staged.model->toast().has_value(); }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Stop memory-hog?");
    EXPECT_EQ(asked[0].message,
              "Program · hog-project. The program stops. Anything it hasn't saved is lost. Stops "
              "its process and frees about 300 MB.");
    EXPECT_EQ(*staged.model->toast(), "memory-hog: Had already stopped.");
    EXPECT_FALSE(view.pending());
    // A signal sent wrongly might take a moment to end the process, so the check below waits a
    // little before it trusts that the sleeper lives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(sleeper.running()) << "the process that holds the pid now was signalled";

    // Cancel asks and does nothing.
    {
        // The stop's own re-read may still be running over the earlier sample.
        std::lock_guard<std::mutex> held(*staged.sampleLock);
        staged.sample->apps = {sleeperJob(sleeper, real)};
    }
    staged.sampleNow();
    view.refresh();
    // The old toast has to go, or the checks and the wait below would take it for the answer to
    // the next request.
    staged.model->dismissToast();
    view.setConfirm([](const Confirmation&, QWidget*) { return false; });
    // The row is looked up again because the corrected start time changes the entry's id, and a
    // new id means a new row. The earlier pointer must not be used.
    row = rowFor(view, staged.sample->apps[0].id);
    ASSERT_NE(row, nullptr);
    row->button()->click();
    ostrilan::testing::settle();
    EXPECT_FALSE(view.pending());
    EXPECT_FALSE(staged.model->toast());
    EXPECT_TRUE(sleeper.running());

    // Confirmed over the process the row saw: it ends, and the relief log says what came back.
    view.setConfirm([](const Confirmation&, QWidget*) { return true; });
    // The same row serves again after the cancel: declining leaves neither a pending request nor a
    // changed row behind.
    row->button()->click();
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return staged.model->toast().has_value(); }));
    EXPECT_EQ(*staged.model->toast(), "Stopped memory-hog.");
    // The toast may come before this test has reaped its child, so the end is waited for rather
    // than checked once.
    EXPECT_TRUE(ostrilan::testing::waitUntil([&] { return !sleeper.running(); }));
    ASSERT_FALSE(staged.model->relief().events().empty());
    // The relief log's first entry is the latest one, and it adds the amount that the toast leaves
    // out.
    EXPECT_EQ(staged.model->relief().events().front().text, "Stopped memory-hog: about 300 MB.");
}

// Runs the switches through the view and the stored settings together. The settings are shared by
// the whole process, so they are cleared before the view is made and again at the end.
TEST(MemoryScreenAutopilot, SwitchesStoreTheirKeysAndAskForPermissionOnce) {
    StagedMemory staged;
    ostrilan::testing::clearDefaults();
    MemoryView view(*staged.model);
    int asks = 0;
    // Counts the requests in place of the system's question, so the test shows when it would
    // appear without raising it.
    view.setRequestPermission([&] { ++asks; });
    SwitchButton* unload = view.autopilot()->unloadSwitch();
    SwitchButton* notify = view.autopilot()->notifySwitch();
    EXPECT_FALSE(unload->isChecked());
    EXPECT_FALSE(notify->isChecked());
    EXPECT_EQ(unload->accessibleName(), "Unload AI models that sit idle while memory is high");

    unload->click();
    ostrilan::testing::settle();
    EXPECT_EQ(platform::UserDefaults::boolean("autopilot.unloadIdleModels"), true);
    EXPECT_TRUE(unload->isChecked());
    // The click changed the state from no switch on to one on, which is the only change that asks.
    EXPECT_EQ(asks, 1);
    notify->click();
    ostrilan::testing::settle();
    EXPECT_EQ(platform::UserDefaults::boolean("autopilot.notifyWhenSlow"), true);
    EXPECT_EQ(asks, 1) << "the second switch does not ask again";
    // Both are turned off before settling, so the panel sees neither on. Only then does the next
    // click count as a first switch again.
    unload->click();
    notify->click();
    ostrilan::testing::settle();
    unload->click();
    ostrilan::testing::settle();
    EXPECT_EQ(asks, 2) << "both off, then one on: asks again";

    // A screen opened with a switch already on does not ask.
    MemoryView again(*staged.model);
    int againAsks = 0;
    // The unload switch is still on from above. The first refresh records that as the starting
    // point, so it does not count as a change.
    again.setRequestPermission([&] { ++againAsks; });
    again.refresh();
    EXPECT_EQ(againAsks, 0);
    ostrilan::testing::clearDefaults();
}

// The swap section reads its report on a timer that runs only while the section is on screen,
// because the reading is not needed by anything else in the view.
TEST(MemoryScreenSections, HistoryOpensTelemetryAndSwapIsReadWhileShown) {
    StagedMemory staged;
    SwapReport report;
    report.date = staged.bench.clock.now;
    report.holders = {{"job:x", "vite", std::nullopt, 600 * MiB, 2}};
    *staged.swap = report;
    MemoryView view(*staged.model);
    view.inMemoryNow()->historyButton()->click();
    ostrilan::testing::settle();
    EXPECT_EQ(staged.model->section(), AppSection::telemetry);

    // The view exists but was never shown, so merely building the screen must not start the
    // readings.
    EXPECT_FALSE(view.swap()->loop().isActive());
    view.resize(900, 700);
    view.show();
    // The report arrives without waiting out the interval: showing the section triggers a first
    // reading at once.
    ASSERT_TRUE(
        ostrilan::testing::waitUntil([&] { return staged.model->memory().swapReport().has_value(); }));
    EXPECT_TRUE(view.swap()->loop().isActive());
    // Milliseconds, as for any Qt timer: a new reading every half minute while shown.
    EXPECT_EQ(view.swap()->loop().interval(), 30'000);
    ostrilan::testing::settle();
    ASSERT_EQ(view.swap()->shownHolderRows().size(), 1u);
    EXPECT_EQ(view.swap()->shownHolderRows()[0], (std::pair<QString, QString>{"vite", "600 MB"}));
    view.hide();
    // Hiding stops the timer at once, with no event loop turn in between.
    EXPECT_FALSE(view.swap()->loop().isActive());
}

namespace {

// Fills in what a real job entry would carry beyond the helpers' defaults. The entry must have a
// job, since it is used here without a check. The time given is the job's age for the idle rule;
// the members' start times, which identify the processes, are left alone.
AppMemoryUsage described(AppMemoryUsage e, const std::string& what, const std::string& project, JobKind kind,
                         double cpu, std::chrono::system_clock::time_point started) {
    e.cpu = cpu;
    e.job->description.what = what;
    e.job->description.project = project;
    e.job->description.kind = kind;
    e.job->started = started;
    return e;
}

// Neither a job nor a bundle path: such an entry takes up a row in the list but can't be stopped
// or quit, so it never becomes a plan step.
AppMemoryUsage program(const std::string& name, int64_t memory, int processes = 1) {
    AppMemoryUsage e;
    e.id = name;
    e.name = name;
    e.memory = memory;
    e.processCount = processes;
    return e;
}

// Lays `widget` out at `size` until its word-wrapped texts settle, as the event loop would on screen.
using uitest::layOut;

// Renders the screen as it is on screen at `size`, and its whole column at that width.
void renderMemoryBoth(MemoryView& view, QSize size, const std::string& name, QColor window) {
    // The wrapped texts must have settled at this size first, or the picture would show heights
    // worked out for another width.
    layOut(view, size);
    uitest::render(view, size, name, window);
    // The scroll area's content is rendered on its own as well, because the first picture shows
    // only the part that fits into the window.
    QWidget* column = view.findChild<QScrollArea*>()->widget();
    // The width is what matters here; the height of 100 is provisional and is replaced once the
    // layout has worked with the real width.
    column->resize(size.width(), 100);
    if (column->layout()) column->layout()->activate();
    // Wrapped text makes the height depend on the width. heightForWidth() gives -1 for a widget
    // without such a rule, and then the size hint takes over.
    const int height = std::max(column->heightForWidth(size.width()), column->sizeHint().height());
    uitest::render(*column, QSize(size.width(), height), name + "-whole", window);
}

} // namespace

// The three moments the screen is for, through the models: memory under pressure with a plan of
// seven steps (three suggested), the run of the suggested steps while its first stop is working,
// and the finished run with its banner; each in both appearances at the window's smallest and a
// wide size.
TEST(MemoryScreenRender, UnderPressureWithAPlanDuringARunAndAfterIt) {
    StagedMemory staged;
    // Two real processes, so that the run later in the test really has something to end. The
    // remaining jobs exist only as entries.
    Sleeper vite, watcher;
    ASSERT_TRUE(vite.started() && watcher.started());
    const auto t0 = staged.watchedFrom;
    // Older than the hour for which the jobs have been watched, so their age doesn't stand in the
    // way of suggesting them. The cargo build, five minutes old and busy at 180% CPU, is the
    // contrast.
    const auto twoHoursBefore = t0 - 2h;
    auto viteJob = described(sleeperJob(vite, *vite.started(), "vite", JobKind::devServer, 900 * MiB),
                             "Vite dev server", "shop", JobKind::devServer, 0.4, twoHoursBefore);
    viteJob.job->ports = {5173};
    viteJob.job->launcher = "Code";
    auto tscJob =
        described(sleeperJob(watcher, *watcher.started(), "tsc --watch", JobKind::watcher, 420 * MiB),
                  "TypeScript watcher", "shop", JobKind::watcher, 0.1, twoHoursBefore);
    auto cargo = described(jobEntry("job:c", "cargo build", JobKind::buildTool, 1600 * MiB, 14),
                           "Cargo build", "engine", JobKind::buildTool, 180, t0 - 5min);
    // With no members left, no code path can signal the invented pids, which might belong to real
    // processes here.
    cargo.job->members.clear(); // not run here: nothing to signal
    auto gradle = described(jobEntry("job:g", "GradleDaemon", JobKind::buildDaemon, 700 * MiB),
                            "Gradle daemon", "android", JobKind::buildDaemon, 0, twoHoursBefore);
    gradle.job->members.clear();
    auto postgres = described(jobEntry("job:p", "postgres", JobKind::database, 610 * MiB, 7), "PostgreSQL",
                              "api", JobKind::database, 0.2, twoHoursBefore);
    postgres.job->members.clear();
    auto firefox = appEntry("Firefox", 2400 * MiB, 11);
    auto code = appEntry("Code", 1300 * MiB, 9);
    // Both apps count as running under the pids of the sleepers, so they have live processes
    // behind them. That is what lets Firefox and Code into the plan beside the five jobs.
    staged.running.apps = {{int32_t(vite.pid), std::nullopt, "Firefox", "/opt/Firefox"},
                           {int32_t(watcher.pid), std::nullopt, "Code", "/opt/Code"}};
    // Twelve entries, largest first, from 2400 down to 3 MiB. Five have a job and two a running
    // app, which accounts for the plan's seven steps; the five plain programs add none.
    staged.sample->apps = {firefox,
                           cargo,
                           code,
                           viteJob,
                           gradle,
                           postgres,
                           tscJob,
                           program("gnome-shell", 380 * MiB, 2),
                           program("Python", 250 * MiB, 3),
                           program("pipewire", 40 * MiB, 3),
                           program("bash", 12 * MiB, 4),
                           program("dash", 3 * MiB)};
    // A reference into the shared sample: each change below is what the monitor reads next, once
    // sampleNow() is called.
    MemorySnapshot& m = staged.sample->snapshot;
    m.physical = 16 * GiB;
    m.appMemory = 11 * GiB + 512 * MiB;
    m.wired = 2200 * MiB;
    m.compressed = 1800 * MiB;
    m.compressedOriginal = 4400 * MiB;
    m.compressedStore = true;
    m.cached = 900 * MiB;
    m.free = 350 * MiB;
    m.swapUsed = 3100 * MiB;
    m.swapTotal = 8 * GiB;
    m.pressure = MemoryPressure::warning;
    m.date = t0;
    staged.sampleNow();
    // The rate needs two readings, so the first is taken above at t0 and this one is dated 20
    // seconds later. Without the new date there would be no span to divide by.
    m.date = t0 + 20s;
    m.swapOuts = 29'297; // 6 MB/s over the 20 seconds, in 4 KiB pages
    staged.sampleNow();

    SwapReport report;
    // Taken from the real clock because the section shows the report's age against the present
    // time.
    report.date = std::chrono::system_clock::now();
    // The first two ids match entries of the list and the third doesn't, so the section has to
    // show a holder that has no row of its own.
    report.holders = {{firefox.id, "Firefox", firefox.bundlePath, 1200 * MiB, 11},
                      {viteJob.id, "vite", std::nullopt, 300 * MiB, 1},
                      {"gnome-software", "gnome-software", std::nullopt, 180 * MiB, 1}};
    report.swapUsed = m.swapUsed;
    report.swapTotal = m.swapTotal;
    report.writtenSinceBoot = 26'000'000'000;
    report.readSinceBoot = 9'000'000'000;
    *staged.swap = report;
    // Read directly instead of by showing the view, whose timer hasn't started yet.
    ostrilan::testing::await(staged.model->memory().refreshSwapReport());
    ostrilan::testing::settle();

    const ReliefPlan plan = staged.model->relief().plan();
    ASSERT_EQ(plan.steps.size(), 7u);
    const auto suggested = WhatToFree::suggested(plan);
    ASSERT_EQ(suggested.size(), 3u) << "vite, the watcher and the daemon sat idle for an hour";

    MemoryView view(*staged.model);
    // Declines by default, so that nothing can start by chance while the plan is being rendered.
    view.setConfirm([](const Confirmation&, QWidget*) { return false; });
    EXPECT_EQ(view.whatToFree()->rows().size(), 6u);
    EXPECT_EQ(view.whatToFree()->toggle()->text(), "Show 1 more");
    EXPECT_EQ(
        view.whatToFree()->suggestionButton()->text(),
        QString::fromStdString("Do the 3 suggested \u00b7 " + Fmt::memory(WhatToFree::gain(suggested))));
    EXPECT_EQ(view.header()->shown().verdict, "Memory is tight, and some of it is moving to disk.");
    EXPECT_EQ(view.apps()->toggle()->text(), "Show all 12");

    struct Size {
        QSize size;
        const char* name;
    };
    const Size sizes[] = {{QSize(818, 617), "smallest"}, {QSize(1378, 937), "wide"}};
    auto renderAll = [&](const std::string& moment, std::optional<Tint> probe) {
        for (auto appearance : {Appearance::dark, Appearance::light}) {
            // The scope sets the theme for this pass and has to be in place before the refresh, so
            // that the screen is drawn in its colours.
            uitest::ThemeScope theme("ostrilan", appearance);
            view.refresh();
            const QColor window = ThemeRuntime::colors().window.resolve(appearance);
            for (const auto& size : sizes) {
                const std::string name = "memory-" + moment + "-" + size.name +
                                         (appearance == Appearance::dark ? "-dark" : "-light");
                renderMemoryBoth(view, size.size, name, window);
            }
            if (probe) {
                // A check that the picture really has content: a pixel close to the expected
                // colour, within 6, must be found. It is done at the wide size only, and not at
                // all for moments without a colour to look for.
                const QImage image =
                    uitest::render(view, QSize(1378, 937), "memory-" + moment + "-probe", window);
                EXPECT_TRUE(uitest::contains(image, probe->color().resolve(appearance), 6)) << moment;
            }
        }
    };
    renderAll("plan", Tint(&ThemeColors::accentFill));

    // The suggested steps confirmed: while the first stop is under way the list shows it working.
    view.setConfirm([](const Confirmation&, QWidget*) { return true; });
    view.whatToFree()->suggestionButton()->click();
    // Handles the pending question directly rather than waiting for the event loop, and tells
    // whether the plan was confirmed and started.
    ASSERT_TRUE(view.confirmPlan());
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return staged.model->relief().run().has_value(); }));
    // Refers to the run inside the engine, so later changes to its steps show through. It must not
    // be used once the run has been dismissed.
    const auto& run = *staged.model->relief().run();
    ASSERT_EQ(run.items.size(), 3u);
    view.refresh();
    ASSERT_NE(view.whatToFree()->runList(), nullptr);
    // While a run is on screen it takes the place of the plan's rows, and the suggestion button is
    // hidden, so no second run can be started from here.
    EXPECT_TRUE(view.whatToFree()->rows().empty());
    EXPECT_FALSE(view.whatToFree()->suggestionButton()->isVisibleTo(view.whatToFree()));
    // The first stop involves a real process and may already be over by now. The picture is taken
    // only if the step is still working, so the test doesn't depend on that timing.
    if (run.items[0].status.kind == RunKind::working) renderAll("running", std::nullopt);

    // The stopped jobs leave the next readings; memory eases.
    staged.sample->apps = {firefox, cargo, code, postgres, program("gnome-shell", 380 * MiB, 2)};
    // Set through the same reference as before; the engine's own next reading picks it up, with a
    // later date so that it counts as newer.
    m.pressure = MemoryPressure::normal;
    m.free = 1700 * MiB;
    m.date = t0 + 40s;
    // Each pass moves the bench's clock on by two seconds, because the run's timers follow that
    // clock, while the processes end in real time. The loop needs both and stops once the run is
    // no longer running.
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] {
        const auto& now = staged.model->relief().run();
        if (now && !now->isRunning()) return true;
        staged.bench.clock.advance(2.0);
        return false;
    }));
    view.refresh();
    // Fetched again from the engine instead of using the earlier reference, since the run may have
    // been replaced as it went on.
    const auto& finished = *staged.model->relief().run();
    // In plan order, largest first: vite, the daemon (nothing of it runs here), the watcher.
    EXPECT_EQ(finished.items[0].status, (MemoryRelief::Run::Status{RunKind::done, "Stopped"}));
    EXPECT_EQ(finished.items[1].status,
              (MemoryRelief::Run::Status{RunKind::skipped, "Had already stopped."}));
    // The step skipped in between did not hold up the run: the watcher after it was still stopped.
    EXPECT_EQ(finished.items[2].status, (MemoryRelief::Run::Status{RunKind::done, "Stopped"}));
    // 900 + 420 = 1320 MiB from the two steps that were done. The daemon's 700 MiB were part of
    // the suggestion's total but not of what came back.
    EXPECT_EQ(RunList::banner(finished, staged.model->memory().snapshot())->title,
              "Gave back about " + Fmt::memory(1320 * MiB));
    // Asks the system rather than the run's own record: both sleepers have really ended.
    EXPECT_FALSE(vite.running());
    EXPECT_FALSE(watcher.running());
    ASSERT_NE(view.whatToFree()->runList()->bannerWidget(), nullptr);
    renderAll("after-run", Tint(&ThemeColors::success));

    // "Done" takes the run away and the plan's rows come back.
    for (auto* b : view.whatToFree()->runList()->findChildren<HButton*>())
        if (b->text() == "Done") b->click();
    // Lets the dismissal reach the model; after this the references to the run above are no longer
    // valid.
    ostrilan::testing::settle();
    EXPECT_FALSE(staged.model->relief().run());
    view.refresh();
    // With the run gone the list is removed altogether, not just hidden, and the rows are made
    // from the current plan.
    EXPECT_EQ(view.whatToFree()->runList(), nullptr);
    EXPECT_FALSE(view.whatToFree()->rows().empty());
}
