/*
 * Puts one question to the assistant from the command line and prints the answer as plain text.
 * The short `ask` supplies a printer for standard output and hands over to the long one, which
 * builds an application model, waits for its readings, settles the provider and then runs an event
 * loop until the answer is in. A provider that refuses or still needs setup ends the run early,
 * with a hint made by `providerChoices`.
 */
#include "cli/AssistantQuestion.h"

#include <cstdio>

#include <QEventLoop>
#include <QTimer>

#include "concurrency/BlockingFuture.h"
#include "memory/MemoryMonitor.h"
#include "memory/OllamaMonitor.h"

namespace ostrilan::OstrilanCLI {

// The last separator is " or ", the earlier ones ", ": three choices read "A, B or C", two read "A
// or B", one stands alone.
std::string providerChoices(std::optional<AssistantProvider> other) {
    std::string out;
    auto choices = AssistantModel::choosableProviders();
    if (other) std::erase(choices, *other);
    for (size_t i = 0; i < choices.size(); ++i) {
        if (i) out += i + 1 == choices.size() ? " or " : ", ";
        out += Assistant::toString(choices[i]);
    }
    return "--provider=" + out;
}

void ask(const std::string& question, std::optional<AssistantProvider> provider) {
    ask(question, provider, {}, {}, [](const std::string& text) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    });
}

void ask(const std::string& question, std::optional<AssistantProvider> provider, AppModel::Dependencies app,
         AssistantModel::Dependencies assistantSeams, const std::function<void(const std::string&)>& print) {
    // Must be set before `app` is moved into the model. The lambda owns the seams, so it doesn't
    // depend on this call's parameter.
    app.makeAssistant = [seams = std::move(assistantSeams)]() -> std::unique_ptr<AssistantPort> {
        return std::make_unique<AssistantModel>(seams);
    };
    AppModel model(std::move(app));
    model.start();
    // These are waited for one after another, so the question isn't sent while a reading is still
    // under way.
    BlockingWork::wait(model.memory().refresh());
    BlockingWork::wait(model.ollama().refresh());
    BlockingWork::wait(model.refreshVolume());
    BlockingWork::wait(model.restoreSavedResults());

    auto* assistant = dynamic_cast<AssistantModel*>(model.assistant());
    if (!assistant) return;
    if (provider && !assistant->setProvider(*provider)) {
        print("Not ready: " + AssistantModel::refusal(*provider).value_or(""));
        print("To ask another provider, add " + providerChoices() + ".");
        return;
    }
    const AssistantProvider current = assistant->provider();
    print("Asking " + Assistant::title(current) + ": " + question);
    print("");
    // Both waits come before `setupNeeded`, so that it isn't asked while the Codex state or the
    // keys are still being read.
    if (current == AssistantProvider::codex) BlockingWork::wait(assistant->refreshCodex());
    BlockingWork::wait(assistant->keysRead());
    if (auto missing = assistant->setupNeeded(model)) {
        print("Not ready: " + *missing);
        print("To ask another provider, add " + providerChoices(current) + ".");
        return;
    }
    assistant->ask(question, model);
    // No limit of its own: the providers' request time-outs end a stalled answer.
    while (assistant->isResponding()) {
        // Runs this thread's Qt events for 200 ms, then checks again. A plain sleep here would
        // hold up events delivered to this thread.
        QEventLoop loop;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (assistant->turns().empty()) return;
    const AssistantTurn& turn = assistant->turns().back();
    print(turn.text);
    if (!turn.actions.empty()) {
        std::string titles;
        for (const auto& action : turn.actions)
            titles += (titles.empty() ? "" : " \u00B7 ") + action.title();
        print("");
        print("Buttons: " + titles);
    }
    if (turn.source) {
        print("");
        print("(" + *turn.source + ")");
    }
}

} // namespace ostrilan::OstrilanCLI
