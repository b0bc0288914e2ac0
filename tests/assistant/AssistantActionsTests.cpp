// The action lines of an answer: split from the shown text, resolved into at most four buttons.
#include <gtest/gtest.h>

#include "assistant/AnswerHandoff.h"
#include "assistant/AssistantActions.h"

using namespace ostrilan;
using Request = AssistantActions::Request;

namespace {

// The id is built before the name is moved from. It returns in the expected button ids, as in
// quit:/apps/Safari, and the bundle path is what lets the entry be found as an app.
AppMemoryUsage appEntry(std::string name) {
    AppMemoryUsage e;
    e.id = "/apps/" + name;
    e.name = std::move(name);
    e.bundlePath = e.id;
    return e;
}

// A job entry has no bundle path, so it can be matched as a job but not as an app. It can be found
// by its name or by its description.
AppMemoryUsage jobEntry(std::string name, std::vector<int> ports, std::string what = "Node program",
                        std::optional<std::string> project = std::nullopt) {
    AppMemoryUsage e;
    // Adding the first port, or 0 without one, keeps two jobs of the same name apart: job:node3000
    // and job:node5173. The name and the ports are read here before they are moved from below.
    e.id = "job:" + name + std::to_string(ports.empty() ? 0 : ports.front());
    e.name = std::move(name);
    ProcessJob job;
    job.description.what = std::move(what);
    job.description.project = std::move(project);
    job.ports = std::move(ports);
    e.job = job;
    return e;
}

// An action's id joins its kind and its target, so comparing ids checks the choice, the number and
// the order of buttons together.
std::vector<std::string> ids(const std::vector<AssistantAction>& actions) {
    std::vector<std::string> out;
    for (const auto& a : actions)
        out.push_back(a.id());
    return out;
}

} // namespace

TEST(AssistantActionsSplit, HidesActionLinesAndKeepsParagraphs) {
    struct Case {
        std::string answer;
        std::string shown;
        // A verb and its argument. The verb is put in lower case, while the argument keeps its
        // case but loses quotes and a final full stop.
        std::vector<Request> requests;
    };
    // List marks, asterisks and backquotes around an action line are ignored, but two spaces after
    // the dash leave it as ordinary text. The last line is hidden while it could still grow into
    // an action line, so a closing ACT is held back. ACT followed by another line is finished and
    // stays, as does Actually, which can no longer become ACTION. A bare ACTION: is hidden without
    // giving a request.
    const std::vector<Case> cases = {
        {"Safari holds 3 GB.\nACTION: quit Safari\nThat's all.",
         "Safari holds 3 GB.\nThat's all.",
         {{"quit", "Safari"}}},
        {"Look.\n- **ACTION: open System Data**", "Look.", {{"open", "System Data"}}},
        {"x\nACTION: unload 'llama3:8b'.", "x", {{"unload", "llama3:8b"}}},
        {"-  ACTION: quit Mail", "-  ACTION: quit Mail", {}},
        {"ACTION:", "", {}},
        {"ACTION: QUIT", "", {{"quit", ""}}},
        {"action: Restart Xcode 16", "", {{"restart", "Xcode 16"}}},
        {"- * ACTION: stop next dev", "", {{"stop", "next dev"}}},
        {"\n\nFirst.\n\nSecond.\n\n", "First.\n\nSecond.", {}},
        {"Partial answer\nACT", "Partial answer", {}},
        {"Partial answer\n**Action", "Partial answer", {}},
        {"Actually, yes.", "Actually, yes.", {}},
        {"ACT\nmore", "ACT\nmore", {}},
        {"• ACTION: `review-safe`", "", {{"review-safe", ""}}},
    };
    for (const auto& c : cases) {
        auto split = AssistantActions::split(c.answer);
        EXPECT_EQ(split.text, c.shown) << c.answer;
        EXPECT_EQ(split.requests, c.requests) << c.answer;
    }
}

// The streamed split shows what splitting the whole answer so far shows, wherever the pieces are
// cut, and says whether that changed; a piece that rewrites the answer starts it over.
TEST(AssistantActionsStreamSplit, EveryCutShowsWhatTheWholeAnswerShows) {
    // Chosen for the hard places: blank lines at the start and the end, lines that hold only a
    // list mark, carriage returns, tabs and half-written action words.
    const std::vector<std::string> answers = {
        "Safari holds 3 GB.\nACTION: quit Safari\nThat's all.",
        "Look.\n- **ACTION: open System Data**\n\n\nMore\n",
        "\n\n  First.\n\nSecond.\n\n",
        "Partial answer\n**Action\nAct\n- ACT\n-  ACTION: quit Mail\n* ACTION: stop x\n",
        "- \n- A\n- ACTION: x\r\n\t\nACTION\nACTION:\nA",
        "\u2022 ACTION: `review-safe`\n\u2022 \u2022 x\n   \t  ",
    };
    for (const std::string& answer : answers) {
        // The cuts are made by bytes. A bullet takes three bytes in UTF-8, so the small steps also
        // split it in the middle.
        for (size_t step = 1; step <= 3; ++step) {
            AssistantActions::StreamSplit shown;
            std::string before;
            for (size_t at = 0; at < answer.size(); at += step) {
                // The first argument tells how many bytes of the answer so far are kept before the
                // piece is added. The last piece may be shorter than the step, as substr stops at
                // the end.
                const bool changed = shown.update(at, std::string_view(answer).substr(at, step));
                // The plain split of what has arrived serves as the measure, so the two ways of
                // splitting must agree after each piece and not just at the end.
                const std::string expected = AssistantActions::split(shown.answer()).text;
                ASSERT_EQ(shown.text(), expected) << answer << " @" << at << "/" << step;
                EXPECT_EQ(changed, expected != before) << answer << " @" << at;
                before = expected;
            }
            // The raw answer keeps the hidden lines too; only the shown text leaves them out.
            EXPECT_EQ(shown.answer(), answer);
        }
    }
    AssistantActions::StreamSplit shown;
    shown.update(0, "one\nACTION: quit A\ntwo");
    // Keeping 0 bytes discards the old answer, hidden action line included.
    EXPECT_TRUE(shown.update(0, "three"));
    EXPECT_EQ(shown.text(), "three");
    // Keeps th and adds ree, which gives three again, so nothing is reported as changed.
    EXPECT_FALSE(shown.update(2, "ree"));
    EXPECT_FALSE(shown.update(5, "\nACT")); // held back: it may become an action line
    // Nine bytes are three, the line break and ACT. With ually added the line can no longer become
    // an action, so the held text appears.
    EXPECT_TRUE(shown.update(9, "ually"));
    EXPECT_EQ(shown.text(), "three\nACTually");
    // Going back to five bytes and adding ACT hides the line again, and a text that shrinks counts
    // as a change too.
    EXPECT_TRUE(shown.update(5, "\nACT"));
    EXPECT_EQ(shown.text(), "three");
    EXPECT_EQ(shown.answer(), "three\nACT");
}

// Pieces offered while an update waits join it: one wake-up, and only what is new is held.
TEST(AssistantActionsStreamSplit, TheHandoffKeepsOneUpdateOfWhatIsNew) {
    AnswerHandoff handoff;
    // Each offer passes the whole answer and the number of leading bytes that are unchanged since
    // the offer before. True means that the receiver has to be woken.
    EXPECT_TRUE(handoff.offer("He", 0));
    EXPECT_FALSE(handoff.offer("Hello", 2));
    EXPECT_FALSE(handoff.offer("Hello there", 5));
    auto update = handoff.take();
    // The three offers kept 0, 2 and 5 bytes, but the receiver has seen none of them, so the
    // update must start from the lowest, 0.
    EXPECT_EQ(update.keep, 0u);
    EXPECT_EQ(update.more, "Hello there");
    EXPECT_TRUE(handoff.offer("Hello there!", 11));
    update = handoff.take();
    // The receiver already has the 11 bytes of the earlier update, so only the exclamation mark is
    // handed over.
    EXPECT_EQ(update.keep, 11u);
    EXPECT_EQ(update.more, "!");
    // A message that replaces the one before, then grows.
    EXPECT_TRUE(handoff.offer("Bye", 0));
    EXPECT_FALSE(handoff.offer("Bye now", 3));
    update = handoff.take();
    EXPECT_EQ(update.keep, 0u);
    EXPECT_EQ(update.more, "Bye now");
    // With nothing new waiting, the update keeps all 7 bytes of the last text and adds nothing, so
    // applying it changes nothing.
    update = handoff.take();
    EXPECT_EQ(update.keep, 7u);
    EXPECT_EQ(update.more, "");
}

TEST(AssistantActionsResolve, MatchesNamesAsTheStatusTextWritesThem) {
    // Two jobs are called node, and one of them shares port 5173 with the Vite server, so neither
    // the name nor the port is enough alone.
    const std::vector<AppMemoryUsage> apps = {
        appEntry("Safari"),       appEntry("Music"),
        appEntry("Xcode"),        jobEntry("Vite dev server", {5173}, "Vite dev server"),
        jobEntry("node", {3000}), jobEntry("node", {5173}),
    };
    const std::vector<std::string> loaded = {"llama3:8b"};
    struct Case {
        Request request;
        std::vector<std::string> ids;
    };
    // Names match without regard to case and from either side: mus is the start of Music, and
    // Xcode is the start of xcode 16. Stop on an app becomes quit, and restart becomes relaunch.
    // Where two jobs fit, as with node, there is no button until the port tells them apart.
    // Unknown verbs, unknown targets and empty arguments give nothing.
    const std::vector<Case> cases = {
        {{"quit", "Safari"}, {"quit:/apps/Safari"}},
        {{"quit", "mus"}, {"quit:/apps/Music"}},
        {{"relaunch", "xcode 16"}, {"relaunch:/apps/Xcode"}},
        {{"restart", "Xcode"}, {"relaunch:/apps/Xcode"}},
        {{"reopen", "Xcode"}, {}},
        {{"stop", "safari"}, {"quit:/apps/Safari"}},
        {{"stop", "vite dev server (port 5173)"}, {"stop:job:Vite dev server5173"}},
        {{"stop", "node"}, {}},
        {{"stop", "node (port 5173)"}, {"stop:job:node5173"}},
        {{"quit", "Node program"}, {}}, // two jobs share that description: no guess
        {{"unload", "LLAMA3:8B"}, {"unload:llama3:8b"}},
        {{"unload", "mistral"}, {}},
        {{"open", "System Data"}, {"open:systemData"}},
        {{"open", "local ai"}, {"open:localAI"}},
        {{"open", "iPhone & iPad"}, {"open:devices"}},
        {{"open", "Nowhere"}, {}},
        {{"launch", "Safari"}, {}},
        {{"quit", ""}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(AssistantActions::resolve({c.request}, apps, loaded, true)), c.ids)
            << c.request.verb << " " << c.request.argument;

    auto unload = AssistantActions::resolve({{"unload", "llama3:8b"}}, apps, loaded, true);
    ASSERT_EQ(unload.size(), 1u);
    EXPECT_EQ(unload[0].title(), "Unload llama3:8b");
    // The title uses the app's own spelling and the verb that was settled on, not the words of the
    // request.
    EXPECT_EQ(AssistantActions::resolve({{"stop", "safari"}}, apps, loaded, true)[0].title(), "Quit Safari");
    EXPECT_EQ(AssistantActions::resolve({{"open", "local ai"}}, apps, loaded, true)[0].title(),
              "Open Local AI");
}

TEST(AssistantActionsResolve, AnEmptyAppNameMatchesNothing) {
    // An entry whose name is empty used to be the prefix of every argument.
    const std::vector<AppMemoryUsage> apps = {appEntry(""), appEntry("Safari")};
    EXPECT_EQ(ids(AssistantActions::resolve({{"quit", "Safari"}}, apps, {}, false)),
              std::vector<std::string>{"quit:/apps/Safari"});
    // Only the empty name could be the start of this argument, so any button here would come from
    // that entry.
    EXPECT_TRUE(AssistantActions::resolve({{"quit", "Anything at all"}}, apps, {}, false).empty());
    EXPECT_TRUE(AssistantActions::resolve({{"quit", ""}}, apps, {}, false).empty());
    // Programs without a bundle are never found as apps.
    AppMemoryUsage program = appEntry("python3");
    program.bundlePath.reset();
    EXPECT_TRUE(AssistantActions::resolve({{"quit", "python3"}}, {program}, {}, false).empty());
}

TEST(AssistantActionsResolve, AtMostFourDistinctInOrderAndReviewSafeOnlyWhenAllowed) {
    const std::vector<AppMemoryUsage> apps = {appEntry("Safari"), appEntry("Music"), appEntry("Xcode")};
    // Safari's second request repeats the first and the unknown verb is skipped, so neither uses
    // up a place. The verb reviewsafe counts the same as review-safe.
    const std::vector<Request> requests = {
        {"quit", "Safari"},  {"quit", "safari"}, {"unknown", "x"},  {"relaunch", "Music"},
        {"open", "Storage"}, {"reviewsafe", ""}, {"quit", "Xcode"}, {"open", "Review"},
    };
    EXPECT_EQ(ids(AssistantActions::resolve(requests, apps, {}, true)),
              (std::vector<std::string>{"quit:/apps/Safari", "relaunch:/apps/Music", "open:storage",
                                        "review-safe"}));
    // Without permission the review button is skipped and its place goes to Xcode. The limit
    // therefore counts the buttons made and not the requests read, and the last request falls
    // outside it both times.
    EXPECT_EQ(ids(AssistantActions::resolve(requests, apps, {}, false)),
              (std::vector<std::string>{"quit:/apps/Safari", "relaunch:/apps/Music", "open:storage",
                                        "quit:/apps/Xcode"}));
    auto safe = AssistantActions::resolve({{"review-safe", ""}}, apps, {}, true);
    ASSERT_EQ(safe.size(), 1u);
    EXPECT_EQ(safe[0].title(), "Add safe items to Review");
}

TEST(AssistantActionsResolve, AJobThisUserMayNotSignalGetsNoStopButton) {
    auto theirs = jobEntry("ccache", {}, "Program");
    // The job can still be seen, but a stop button for it could not work. It must be refused by
    // its name and also by its description, Program.
    theirs.job->signalable = false;
    const std::vector<AppMemoryUsage> apps = {theirs, jobEntry("vite", {5173}, "Vite dev server")};
    EXPECT_TRUE(AssistantActions::resolve({{"stop", "ccache"}}, apps, {}, false).empty());
    EXPECT_TRUE(AssistantActions::resolve({{"stop", "Program"}}, apps, {}, false).empty());
    // The second job leaves the flag at its default and gets its button, so the refusal concerns
    // the one job and not the whole list.
    EXPECT_EQ(ids(AssistantActions::resolve({{"stop", "vite"}}, apps, {}, false)),
              std::vector<std::string>{"stop:job:vite5173"});
}
