/*
 * Brings the application model into the state that a capture should show. `relief` and `review`
 * are meant for once per run, while `section` picks the staging for one section and waits for the
 * work it starts. The resulting state lives in the model, not here: the helpers read its scan
 * outcome or reports, choose what to show and hand the choice back through its setters.
 * Environment variables decide between a sample, a named item and a default.
 */
#include "ui/snapshot/SnapshotStaging.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <QEventLoop>
#include <QStringDecoder>
#include <QTimer>

#include "app/AppModel.h"
#include "concurrency/BlockingFuture.h"
#include "conversation/AssistantModel.h"
#include "foundation/Text.h"

namespace ostrilan::ui::SnapshotStaging {

namespace {

// Widened before the shift, so that multiples such as `2 * gib` are worked out in 64 bits.
constexpr int64_t gib = int64_t(1) << 30;

bool present(const Context& c, const char* name) {
    return c.environment(name).has_value();
}

// Runs a nested event loop rather than sleeping, so the models' tasks and timers go on. Code
// called from those events can change the model before this returns.
void pause(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The file's text when it can be read and is UTF-8.
std::optional<std::string> utf8File(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    // The decoded text is thrown away: only the decoder's error flag matters, and the original
    // bytes are returned.
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder(QByteArrayView(text.data(), qsizetype(text.size()))));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

void storage(AppModel& model, const Context& c) {
    const ScanOutcome* outcome = model.outcome();
    if (!outcome || !outcome->root) return;
    const std::string path = c.environment("OSTRILAN_SNAPSHOT_STORAGE_PATH").value_or(c.home + "/Library");
    ScanNode::Ptr node = outcome->root->find(path);
    if (!node) return;
    model.drill(node);
    auto children = node->sortedChildren();
    model.setSelectedNode(children.empty() ? nullptr : children.front());
}

void systemData(AppModel& model, const Context& c) {
    const ScanOutcome* outcome = model.outcome();
    if (!outcome) return;
    const auto actionable = outcome->actionable();
    if (actionable.empty()) return;
    // Points into `actionable`, so that list must live until the last use of `chosen`. The first
    // finding stays chosen when the wanted title matches none.
    const Finding* chosen = &actionable.front();
    if (auto title = c.environment("OSTRILAN_SNAPSHOT_FINDING"))
        for (const auto& finding : actionable)
            if (finding.title == *title) {
                chosen = &finding;
                break;
            }
    model.setExpandedFindings({chosen->id});
    // Stays null when the finding's first item has no path, the outcome has no root or the tree
    // lacks the path; the null is then passed on as the selection.
    ScanNode::Ptr node;
    if (!chosen->items.empty() && chosen->items.front().path && outcome->root)
        node = outcome->root->find(*chosen->items.front().path);
    model.setSelectedNode(node);
}

void duplicates(AppModel& model, const Context& c) {
    std::optional<std::vector<std::string>> folders;
    if (auto value = c.environment("OSTRILAN_SNAPSHOT_DUPLICATES"))
        folders = duplicateFolders(*value, c.home);
    auto& duplicates = model.duplicates();
    if (present(c, "OSTRILAN_DUPLICATES_SAMPLE")) {
        duplicates.loadSample(c.now());
        return;
    }
    // With folders named, the search runs each time, since an earlier result may come from other
    // folders. With none named, a finished search is kept.
    if (!folders && duplicates.hasScanned()) return;
    if (!folders)
        folders = {c.home + "/Downloads", c.home + "/Documents", c.home + "/Desktop", c.home + "/dev"};
    auto options = duplicates.options();
    options.roots = *folders;
    duplicates.setOptions(options);
    BlockingWork::wait(duplicates.scan(std::make_shared<DuplicateProgress>()));
}

void apps(AppModel& model) {
    auto& apps = model.apps();
    if (model.appIndex() && !apps.hasScanned()) BlockingWork::wait(apps.scan(model.appIndex()));
    const auto listed = apps.filtered();
    apps.setSelectedID(listed.empty() ? std::nullopt : std::optional<std::string>(listed.front().path));
}

void background(AppModel& model, const Context& c) {
    auto& background = model.background();
    if (present(c, "OSTRILAN_BACKGROUND_SAMPLE")) {
        background.loadSample(c.now());
        return;
    }
    if (!background.report()) BlockingWork::wait(background.scan(false));
}

void assistant(AppModel& model, const Context& c) {
    AssistantModel* assistant = c.assistant;
    if (!assistant) return;
    const auto question = c.environment("OSTRILAN_ASSISTANT_QUESTION");
    if (c.environment("OSTRILAN_ASSISTANT_FAILURE") == std::optional<std::string>("memory"))
        assistant->showFailure(question.value_or(failureQuestion), AnswerError(sampleMemoryFailure()),
                               "Ollama");
    // A sample answer takes precedence over a real question: with the path set, `question` is only
    // the text shown with the answer, and both ways out return before `ask`.
    if (auto path = c.environment("OSTRILAN_ASSISTANT_ANSWER")) {
        if (auto answer = utf8File(*path)) {
            assistant->show(question.value_or(answerQuestion), *answer, "Sample answer", &model);
            return;
        }
        // A sample answer was asked for: a file that cannot be read never turns into a real
        // question, which would send this computer's status to a provider.
        if (question && c.notice)
            c.notice("The sample answer " + *path + " could not be read as UTF-8 text; nothing was asked.");
        return;
    }
    if (question) {
        if (!Text::trimmed(*question).empty() && c.notice) {
            // Said before `ask`, so the person learns where the question goes before it is sent. A
            // blank question gets no such line.
            const AssistantProvider provider = assistant->provider();
            c.notice(Assistant::isLocal(provider)
                         ? "Asking " + Assistant::title(provider) + " on this computer."
                         : "Sending the question and a summary of this computer's status to " +
                               Assistant::title(provider) + ".");
        }
        assistant->ask(*question, model);
    }
    while (assistant->isResponding())
        pause(c.respondingPoll);
}

} // namespace

Environment processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name.c_str())) return std::string(value);
        return std::nullopt;
    };
}

std::vector<std::string> names(const std::string& value) {
    std::vector<std::string> out;
    // Trimming comes after the empty pieces are dropped: "a, b" gives "a" and "b", but a piece of
    // spaces alone stays as an empty name.
    for (std::string_view piece : Text::splitDropEmpty(value, ',')) {
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
            piece.remove_suffix(1);
        out.emplace_back(piece);
    }
    return out;
}

// With the home "/home/user", "~/dev" becomes "/home/user/dev": only the "~" is cut, so its slash
// joins the two parts. "~other" is kept as written.
std::vector<std::string> duplicateFolders(const std::string& value, const std::string& home) {
    std::vector<std::string> out;
    for (auto& piece : names(value)) {
        if (piece == "~")
            out.push_back(home);
        else if (piece.starts_with("~/"))
            out.push_back(home + piece.substr(1));
        else
            out.push_back(piece);
    }
    return out;
}

// The figures belong together and nothing here computes one from another: 3.64 GiB required
// against 1.3 GiB available is 2.34 GiB short, which is what `tooBig` says. Weights and cache
// alone make 3.2 GiB. Change one figure and the others need checking.
AssistantError sampleMemoryFailure() {
    LLMGuard::Fit fit;
    fit.model = "qwen3.5:4b";
    // 2.9, 0.3, 3.64 and 1.3 GiB, in whole bytes.
    fit.weights = 3'113'851'289;
    fit.kvCache = 322'122'547;
    fit.required = 3'908'420'239;
    fit.available = 1'395'864'371;
    fit.verdict = LLMGuard::Fit::Verdict::tooBig;
    fit.spillsToCPU = false;
    return AssistantError::notEnoughMemory("qwen3.5:4b", fit);
}

void relief(AppModel& model, const Context& c) {
    const auto value = c.environment("OSTRILAN_SNAPSHOT_RELIEF");
    if (!value) return;
    auto& relief = model.relief();
    // A copy, so the ids stay valid even if `setChoice` makes the model build a new plan.
    const auto steps = relief.plan().steps;
    if (*value == "picked") {
        for (size_t i = 0; i < steps.size() && i < 2; ++i)
            relief.setChoice(steps[i].id, true);
    } else if (*value == "done") {
        // Also a copy, so the model's own snapshot is untouched. It takes the present figures with
        // warning pressure and 2 GiB more swap: 1 GiB in use now becomes 3 GiB before the run.
        MemorySnapshot before = model.memory().snapshot();
        before.pressure = MemoryPressure::warning;
        before.swapUsed += 2 * gib;
        relief.showSampleRun(
            std::vector<ReliefStep>(steps.begin(), steps.begin() + std::min<size_t>(steps.size(), 4)),
            before);
    }
}

void review(AppModel& model, const Context& c) {
    const auto value = c.environment("OSTRILAN_SNAPSHOT_REVIEW");
    const ScanOutcome* outcome = model.outcome();
    if (!value || !outcome) return;
    const auto actionable = outcome->actionable();
    // The inner loop stops at the first match, so of two findings with one title only the earlier
    // is queued. A title that matches nothing is passed over.
    for (const auto& title : names(*value))
        for (const auto& finding : actionable)
            if (finding.title == title) {
                model.queue(finding, true);
                break;
            }
}

void devicesSample(AppModel& model, const Context& c) {
    if (present(c, "OSTRILAN_DEVICES_SAMPLE")) model.devices().loadSample(c.now());
}

void section(AppModel& model, AppSection section, const Context& c) {
    // There is no `default` case, so a compiler can warn when a new section has no decision here.
    // The last group is captured just as the model stands.
    switch (section) {
    case AppSection::overview:
    case AppSection::telemetry:
        if (c.telemetryWait) c.telemetryWait();
        break;
    case AppSection::storage:
        storage(model, c);
        break;
    case AppSection::systemData:
        systemData(model, c);
        break;
    case AppSection::duplicates:
        duplicates(model, c);
        break;
    case AppSection::apps:
        apps(model);
        break;
    case AppSection::background:
        background(model, c);
        break;
    case AppSection::memory:
        BlockingWork::wait(model.memory().refreshSwapReport());
        break;
    case AppSection::devices:
        devicesSample(model, c);
        break;
    case AppSection::assistant:
        assistant(model, c);
        break;
    case AppSection::developer:
    case AppSection::localAI:
    case AppSection::review:
    case AppSection::history:
        break;
    }
}

} // namespace ostrilan::ui::SnapshotStaging
