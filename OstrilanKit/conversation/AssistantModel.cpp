/*
 * Carries a question to a language model and its answer back into the conversation, one at a time.
 * ask() or retry() calls start(), which goes on through chooseModel(), prepare() and, when the
 * readings are stale, waitForTelemetry() to send(); finish(), fail() or cancel() closes the run
 * through endRun(). Slow work happens in the background and returns to the main thread, where a
 * step compares the run it captured with run_ and drops out if they differ. Around this, the code
 * keeps the provider and model settings, which providers have a key, the model lists and the Codex
 * sign-in, each with its own change signal.
 */
#include "conversation/AssistantModel.h"

#include <algorithm>
#include <utility>

#include <QPointer>
#include <QTimer>

#include "assistant/AIExplainer.h"
#include "assistant/AnswerHandoff.h"
#include "concurrency/BlockingFuture.h"
#include "concurrency/MainThread.h"
#include "conversation/AssistantContext.h"
#include "foundation/Text.h"
#include "memory/MemoryMonitor.h"
#include "memory/OllamaMonitor.h"
#include "platform/UserDefaults.h"
#include "scan/ScanOutcome.h"
#include "telemetry/TelemetryMonitor.h"

namespace ostrilan {

namespace {

// Added by cancel() to the part of an answer that had already arrived, as a Markdown paragraph of
// its own.
constexpr const char* stopMark = "\n\n*Stopped.*";
// finish() shows this as a failed turn when no text is left in the answer, so that retry() accepts
// it.
constexpr const char* noAnswer = "No answer came back. Try asking again.";
// Ollama has no app to open here: the server is started from a terminal or as a user service.
constexpr const char* ollamaNotRunning = "Ollama isn't running. Start it with \u201Collama serve\u201D or "
                                         "\u201Csystemctl --user start ollama\u201D";

// Cuts ASCII whitespace from both ends. "  hi\n" has its first kept character at 2 and its last at
// 3, so 3 - 2 + 1 = 2 characters remain. ask() and saveKey() depend on blank input coming back
// empty.
std::string trimmedText(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\n\r\v\f");
    // Text of nothing but whitespace has to leave here: the length below would otherwise be worked
    // out from npos.
    if (start == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\n\r\v\f");
    return text.substr(start, end - start + 1);
}

// A model that comes without a capability list counts as not having the capability.
bool hasCapability(const OllamaModel& model, const std::string& capability) {
    return model.capabilities && std::find(model.capabilities->begin(), model.capabilities->end(),
                                           capability) != model.capabilities->end();
}

} // namespace

// What one question gathers on its way from start() to endRun(). Pending callbacks share ownership
// of it, so it can outlive its turn as the current run; the identity of the pointer, not its
// contents, tells whether it still is.
struct AssistantModel::Run {
    AssistantProvider provider = AssistantProvider::ollama;
    // Not owned. It has to outlive the run, since endRun() and the destructor still reach through
    // it to release the telemetry.
    const BriefingSource* app = nullptr;
    std::string question;
    std::string model;
    // The label shown with the answer. It stays empty until prepare(), so fail() falls back to the
    // provider's title for errors that come earlier.
    std::string source;
    // Shared because the stream's sink keeps its own reference and can offer text after the run
    // has been let go.
    std::shared_ptr<AnswerHandoff> handoff = std::make_shared<AnswerHandoff>();
    // True only between attach() and detach(). Whoever detaches first clears it, so that the
    // monitor isn't released twice for one run.
    bool attached = false;    // a telemetry viewer
    bool memoryAsked = false; // a memory reading was taken for the fit before any sample came
    std::shared_ptr<QTimer> timer;
    // The swap report and the key, started in prepare() and awaited in send().
    QFuture<std::pair<std::optional<SwapReport>, std::optional<std::string>>> readings;
    // Empty until send() has started the stream, so cancel() and the destructor test it first.
    std::unique_ptr<AssistantStream::Answer> answer;
};

AssistantModel::AssistantModel(QObject* parent) : AssistantModel(Dependencies{}, parent) {}

// Fills in each function the caller left empty with the real one, so a caller can replace just the
// ones it needs. The clock is not filled in here; now() deals with its absence.
AssistantModel::AssistantModel(Dependencies d, QObject* parent)
    : QObject(parent), dependencies_(std::move(d)) {
    auto& d2 = dependencies_;
    if (!d2.key) d2.key = [](AssistantProvider p) { return AssistantKeychain::key(p); };
    if (!d2.setKey)
        d2.setKey = [](const std::string& key, AssistantProvider p) {
            return AssistantKeychain::setKey(key, p);
        };
    // The endpoints are copied into the function, because loadModels() calls it from a background
    // thread without access to this object.
    if (!d2.models)
        d2.models = [endpoints = d2.endpoints](AssistantProvider p, const std::optional<std::string>& key) {
            return AssistantStream::models(p, key, endpoints);
        };
    if (!d2.swapReport)
        d2.swapReport = [](const SwapInspector::Groups& g) { return SwapInspector::report(g); };
    if (!d2.codexStatus) d2.codexStatus = [] { return CodexCLI::status(); };
    if (!d2.codexFeatures) d2.codexFeatures = [] { return CodexCLI::features(); };
    if (!d2.chooseModel) d2.chooseModel = AIExplainer::chooseModel;
    if (!d2.stream)
        d2.stream = [](AssistantRequest request, AssistantStream::Sink sink) {
            return AssistantStream::start(std::move(request), std::move(sink));
        };
    // Reads the key of the stored provider at once, so that setupNeeded() can soon tell whether
    // one is missing.
    readKey(provider());
}

// Finds out once per provider whether a key exists. keysRead_ marks a read as begun, keysKnown_
// says its result has arrived, and keyed_ holds the providers that have a key. Keep the first two
// apart: between them the answer is unknown, which is not the same as no key.
void AssistantModel::readKey(AssistantProvider provider) {
    // Asking the keyring can start its daemon on the bus: only for a provider that keeps a key.
    if (!Assistant::needsKey(provider) || keysRead_.contains(provider)) return;
    // Only the yes or no comes back from the background; the key itself isn't kept here and is
    // fetched again when it is needed.
    auto reading =
        BlockingWork::future([key = dependencies_.key, provider] { return key(provider).has_value(); });
    keysRead_[provider] = MainThread::then(this, reading, [this, provider](bool found) {
        // A key saved or cleared while the read was under way wins over what the read found. If
        // the person clears the key and the read still saw the old one, adding it here would bring
        // it back.
        if (found && !savedBeforeRead_.contains(provider)) keyed_.insert(provider);
        keysKnown_.insert(provider);
        emit keyedChanged();
        // Repeats the loadModels() call that came too early. keysKnown_ was filled above, so this
        // time the call gets past its first check, and the reset keeps it from being repeated
        // again.
        if (modelsAfterKeys_ == provider) {
            modelsAfterKeys_.reset();
            loadModels(provider);
        }
    });
}

// Lets a caller wait for the current provider's read. Where none was begun, as for a provider
// without a key, the future is already finished.
QFuture<void> AssistantModel::keysRead() const {
    const auto reading = keysRead_.find(provider());
    return reading == keysRead_.end() ? QtFuture::makeReadyFuture() : reading->second;
}

// Stops what would go on without the model: the answer being streamed, its hold on the telemetry,
// and a Codex login.
AssistantModel::~AssistantModel() {
    if (run_ && run_->answer) run_->answer->cancel();
    if (run_ && run_->attached) run_->app->telemetry().detach();
    if (signIn_) signIn_->cancel();
}

// Sets the time written into the status text. The waits for telemetry use the system clock
// directly, so a replaced clock doesn't change them.
AssistantModel::Date AssistantModel::now() const {
    return dependencies_.now ? dependencies_.now() : std::chrono::system_clock::now();
}

// The fixed part of the instructions, put together on first use and then reused. send() appends
// the live status to it. The ACTION forms promised here are a contract with AssistantActions,
// which splits the requests off the answer and resolves them, so change both together.
const std::string& AssistantModel::systemPrompt() {
    static const std::string text = [] {
        const char* lines[] = {
            "You are the assistant inside Ostrilan, a Linux app that keeps this computer fast and its disk "
            "clear. You answer questions about this particular computer, using the live status below that "
            "Ostrilan measured a moment ago.",
            "",
            "How to answer:",
            "- Start with the direct answer, then the reasons, then what to do. Keep it short and use the "
            "numbers "
            "and app names from the status.",
            "- Don't repeat the status back. Quote only the few numbers that matter for the question.",
            "- Write for someone who isn't a systems engineer. Explain terms like swap or compressed memory "
            "in a "
            "few words when they matter.",
            "- If the status doesn't show something, say so instead of guessing.",
            "- Never claim you did something. Ostrilan only acts when the person clicks a button.",
            "- Files are only ever removed through Ostrilan's Review screen, which moves them to the Trash. "
            "Never "
            "suggest Terminal commands that delete, and never suggest turning off security features.",
            "",
            "Facts to rely on:",
            "- Compressed memory saves space: Linux packs memory apps haven't used lately so it takes less "
            "room, "
            "at a small CPU cost.",
            "- Swap is memory moved to disk. Parked swap costs nothing; it only slows the computer while "
            "memory is "
            "actively moving to and from disk (swap traffic).",
            "- Memory pressure, not \"free memory\", says whether the computer is short of memory. Little "
            "free "
            "memory is normal because Linux keeps files cached.",
            "- Removing files frees disk space; it doesn't make apps faster unless the disk is nearly full.",
            "- Programs started from the command line (dev servers, type checks, build daemons, databases) "
            "are "
            "listed by what they are. The Memory screen can stop them, and its Free up memory plan suggests "
            "what's been sitting idle.",
            "",
            "To offer an action, end the answer with lines like these, one per line, only when they help:",
            "ACTION: quit <app name exactly as in the status>",
            "ACTION: relaunch <app name exactly as in the status> (quits it and opens it again, fresh: for "
            "an app "
            "the person still uses that has grown over time)",
            "ACTION: stop <program name exactly as in the status, like next dev> (for a program started from "
            "the "
            "command line)",
            "ACTION: unload <loaded model name>",
            "ACTION: open <Overview, Storage, System Data, Duplicates, Apps, Telemetry, Memory, Local AI, "
            "Review or "
            "History>",
            "ACTION: review-safe (adds everything Ostrilan found safe to remove to Review)",
            "Each one appears as a button. Offer one only when it directly helps with the question, and "
            "don't "
            "mention these lines in the text.",
        };
        std::string out;
        for (const char* line : lines)
            out += std::string(line) + "\n";
        // The last line already ends in a newline; one more leaves an empty line before the
        // status.
        return out + "\n";
    }();
    return text;
}

// An unchanged draft emits nothing, so a slot that writes the same text back doesn't set off
// another round.
void AssistantModel::setDraft(std::string draft) {
    if (draft == draft_) return;
    draft_ = std::move(draft);
    emit draftChanged();
}

void AssistantModel::clearPartial() {
    // Has to be noted before the reset, after which there is no text left to compare with.
    const bool shown = !shown_.text().empty();
    shown_ = {};
    if (shown) emit partialChanged();
}

// On the main thread: whatever the stream added since the last look, split only where it is new.
void AssistantModel::receive(const std::shared_ptr<Run>& run) {
    // An update posted before the run ended can still arrive afterwards; it must not show up in
    // the next answer.
    if (run_ != run) return;
    AnswerHandoff::Update update = run->handoff->take();
    if (shown_.update(update.keep, update.more)) emit partialChanged();
}

void AssistantModel::setResponding(bool responding) {
    if (responding == isResponding_) return;
    isResponding_ = responding;
    emit isRespondingChanged();
}

// Reads the setting on each call. A stored name that is unknown, or a provider that is refused
// here, is passed over in favour of the default instead of being an error.
AssistantProvider AssistantModel::provider() const {
    if (auto raw = platform::UserDefaults::string(providerKey))
        if (auto p = Assistant::providerFromString(*raw); p && !refusal(*p)) return *p;
    // The on-device model never exists here, so the default is the local model server.
    return AppleIntelligence::unavailableReason() ? AssistantProvider::ollama : AssistantProvider::apple;
}

// A refused provider leaves the setting as it was. The key read begins before the signal, so a
// slot that calls keysRead() already gets the new provider's read.
bool AssistantModel::setProvider(AssistantProvider provider) {
    if (refusal(provider)) return false;
    platform::UserDefaults::setString(providerKey, Assistant::toString(provider));
    readKey(provider);
    emit providerChanged();
    return true;
}

// Says why a provider can't be chosen at all, or nothing if it can. Only the on-device one is ever
// refused; a missing key or a stopped server is a matter for setupNeeded().
std::optional<std::string> AssistantModel::refusal(AssistantProvider provider) {
    if (provider != AssistantProvider::apple || !AppleIntelligence::unavailableReason()) return std::nullopt;
    return std::string("Apple Intelligence doesn't run on Linux.");
}

std::vector<AssistantProvider> AssistantModel::choosableProviders() {
    std::vector<AssistantProvider> out;
    for (AssistantProvider p : Assistant::allProviders())
        if (!refusal(p)) out.push_back(p);
    return out;
}

// Each provider has a setting of its own, so switching back finds the earlier choice. Without one
// only Claude gets a fixed model; for the others chooseModel() decides what an empty result means.
std::optional<std::string> AssistantModel::chosenModel(AssistantProvider provider) const {
    if (auto stored = platform::UserDefaults::string(modelKeyPrefix + Assistant::toString(provider)))
        return stored;
    if (provider == AssistantProvider::claude) return std::string("claude-opus-5");
    return std::nullopt;
}

// Passing no model removes the setting, which brings the default back. The change is announced
// through providerChanged, as there is no separate signal for the model.
void AssistantModel::setChosenModel(const std::optional<std::string>& model, AssistantProvider provider) {
    const std::string key = modelKeyPrefix + Assistant::toString(provider);
    if (model)
        platform::UserDefaults::setString(key, *model);
    else
        platform::UserDefaults::remove(key);
    emit providerChanged();
}

// Stores the key first and returns on failure before any state here has changed, so the sets never
// claim a key that wasn't saved.
std::expected<void, AssistantKeychain::KeychainError> AssistantModel::saveKey(const std::string& key,
                                                                              AssistantProvider provider) {
    auto saved = dependencies_.setKey(key, provider);
    if (!saved) return saved;
    if (!keysRead_.contains(provider)) {
        // What was just saved is known: there is nothing left to read.
        keysRead_[provider] = QtFuture::makeReadyFuture();
        keysKnown_.insert(provider);
    } else if (!keysKnown_.contains(provider)) {
        savedBeforeRead_.insert(provider); // the read under way must not undo it
    }
    // Saving a blank key is how a key is removed.
    if (trimmedText(key).empty())
        keyed_.erase(provider);
    else
        keyed_.insert(provider);
    emit keyedChanged();
    // The list and the error were obtained with the previous key. Forgetting them makes
    // chooseModel() ask for a new list.
    offeredModels_.erase(provider);
    emit offeredModelsChanged();
    modelsError_.erase(provider);
    emit modelsErrorChanged();
    return saved;
}

// Fetches the models a provider offers for the stored key. A finished future doesn't mean there is
// a list: it is returned at once while the key is still being read, and also when there is no key.
// Look in offeredModels_ and modelsError_ for the result.
QFuture<void> AssistantModel::loadModels(AssistantProvider provider) {
    if (Assistant::needsKey(provider) && !keysKnown_.contains(provider)) {
        // Only one provider is remembered; a later call for another one takes its place.
        modelsAfterKeys_ = provider; // asked again once the keychain has answered
        readKey(provider);
        return QtFuture::makeReadyFuture();
    }
    if (!Assistant::needsKey(provider) || !keyed_.contains(provider)) return QtFuture::makeReadyFuture();
    auto key = dependencies_.key;
    auto models = dependencies_.models;
    using Result = std::expected<std::vector<std::string>, std::string>;
    // Copies of the two functions go to the background thread, and exceptions become an error text
    // there, so the continuation has a single result to examine.
    auto work = BlockingWork::future([key, models, provider]() -> Result {
        try {
            return models(provider, key(provider));
        } catch (const AnswerFailure& failure) {
            return std::unexpected(describe(failure.error));
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
    });
    // Success replaces the list and clears the old error. Failure records the error but keeps a
    // list loaded earlier, which can still be chosen from.
    return MainThread::then(this, work, [this, provider](const Result& result) {
        if (result) {
            offeredModels_[provider] = *result;
            emit offeredModelsChanged();
            modelsError_.erase(provider);
        } else {
            modelsError_[provider] = result.error();
        }
        emit modelsErrorChanged();
    });
}

// Asks for the sign-in state first and for the features only if Codex is installed, since there is
// nothing to question otherwise. Both fields are set before the signal, so setupNeeded() sees a
// matching pair.
QFuture<void> AssistantModel::refreshCodex() {
    auto status = dependencies_.codexStatus;
    auto features = dependencies_.codexFeatures;
    using Result = std::pair<CodexCLI::SignIn, std::optional<std::string>>;
    auto work = BlockingWork::future([status, features]() -> Result {
        CodexCLI::SignIn state = status();
        if (state.kind == CodexCLI::SignIn::Kind::notInstalled) return {state, std::nullopt};
        return {state, CodexCLI::refusal(features())};
    });
    return MainThread::then(this, work, [this](const Result& result) {
        codexSignIn_ = result.first;
        codexRefusal_ = result.second;
        emit codexChanged();
    });
}

// Runs the login in the background and publishes the sign-in address as soon as a line of output
// contains it. A second call while one is under way does nothing.
void AssistantModel::signInToCodex() {
    if (isSigningInToCodex_) return;
    isSigningInToCodex_ = true;
    codexSignInURL_.reset();
    emit codexChanged();
    // Shared with the background work, which passes the bare pointer on to the login; its copy
    // keeps the object alive even if this model is destroyed meanwhile.
    auto cancellation = std::make_shared<Cancellation>();
    signIn_ = cancellation;
    // The login can outlast the model, so the posted function tests this pointer on the main
    // thread before using it.
    QPointer<AssistantModel> guard(this);
    auto work = BlockingWork::future([cancellation, guard] {
        try {
            CodexCLI::run(
                {"login"}, std::nullopt, 600,
                [guard](const std::string& line, bool) {
                    if (auto url = CodexCLI::signInURL(line))
                        MainThread::post([guard, found = *url] {
                            if (!guard) return;
                            guard->codexSignInURL_ = found;
                            emit guard->codexChanged();
                        });
                },
                cancellation.get());
        } catch (...) {
            // The login's own result is not shown; the refreshed state says how it went.
        }
    });
    // The busy flag falls only after refreshCodex() has stored the new state. Clearing it earlier
    // would show the sign-in as over beside the old status.
    MainThread::then(this, work, [this] {
        MainThread::then(this, refreshCodex(), [this] {
            isSigningInToCodex_ = false;
            codexSignInURL_.reset();
            signIn_.reset();
            emit codexChanged();
        });
    });
}

// Only asks the login to stop. The flag and the address are cleared by the usual ending in
// signInToCodex().
void AssistantModel::cancelSignIn() {
    if (signIn_) signIn_->cancel();
}

// Tells what stands in the way of asking the current provider, or nothing. A state that hasn't
// been read yet also gives nothing, so no complaint appears before the facts are in.
std::optional<std::string> AssistantModel::setupNeeded(const BriefingSource& app) const {
    AssistantProvider p = provider();
    switch (p) {
    case AssistantProvider::apple:
        return AppleIntelligence::unavailableReason();
    case AssistantProvider::ollama:
        if (app.ollama().version()) return std::nullopt;
        return std::string(ollamaNotRunning) + ", or pick another provider.";
    case AssistantProvider::codex:
        // A refusal goes first, since signing in wouldn't remove it.
        if (codexRefusal_) return codexRefusal_;
        if (!codexSignIn_) return std::nullopt;
        if (codexSignIn_->kind == CodexCLI::SignIn::Kind::signedOut)
            return std::string("Sign in to Codex with your ChatGPT account in Settings \u25B8 Assistant.");
        if (codexSignIn_->kind == CodexCLI::SignIn::Kind::notInstalled)
            return std::string(CodexCLI::notInstalled);
        return std::nullopt;
    case AssistantProvider::claude:
    case AssistantProvider::openAI:
    case AssistantProvider::grok:
        break;
    }
    // Reports a missing key only once the read has finished and found none.
    if (keyed_.contains(p) || !keysKnown_.contains(p)) return std::nullopt;
    return AssistantError::missingKey(p).description();
}

// Blank questions, and questions asked during an answer, are ignored and leave the draft alone.
// The turn has to be added before start(), which looks for its question in the conversation.
void AssistantModel::ask(const std::string& question, const BriefingSource& app) {
    std::string text = trimmedText(question);
    if (text.empty() || isResponding_) return;
    setDraft({});
    turns_.push_back(
        AssistantTurn{Uuid::random(), AssistantTurn::Role::user, text, {}, std::nullopt, false, {}});
    emit turnsChanged();
    start(provider(), app);
}

// Asks the last question again after a failure. Only the failed reply is removed; the question
// stays and goes to the provider chosen now, which may be a different one.
void AssistantModel::retry(const BriefingSource& app) {
    if (isResponding_ || turns_.empty()) return;
    const auto& last = turns_.back();
    if (last.role != AssistantTurn::Role::assistant || !last.failed) return;
    if (std::none_of(turns_.begin(), turns_.end(),
                     [](const AssistantTurn& t) { return t.role == AssistantTurn::Role::user; }))
        return;
    turns_.pop_back();
    emit turnsChanged();
    start(provider(), app);
}

void AssistantModel::start(AssistantProvider provider, const BriefingSource& app) {
    setResponding(true);
    clearPartial();
    auto run = std::make_shared<Run>();
    run->provider = provider;
    run->app = &app;
    // Searches from the end, so after several questions the newest one is taken.
    for (auto it = turns_.rbegin(); it != turns_.rend(); ++it)
        if (it->role == AssistantTurn::Role::user) {
            run->question = it->text;
            break;
        }
    run_ = run;
    // Queued, so that ask() returns before a model is chosen and an early failure can't add its
    // turn inside that call. cancel() may come in between, hence the check.
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            if (run_ == run) chooseModel(run);
        },
        Qt::QueuedConnection);
}

// Settles the model's name by the provider's own rule, then hands over to prepare(). Some paths
// finish at once, others only after a list or a refresh has arrived.
void AssistantModel::chooseModel(std::shared_ptr<Run> run) {
    const AssistantProvider p = run->provider;
    // Captures by reference, so it may only be called within this function; the step that can run
    // later, fromList, holds copies.
    auto use = [&](std::string model) {
        run->model = std::move(model);
        prepare(run);
    };
    switch (p) {
    case AssistantProvider::apple:
        return use("on-device");
    case AssistantProvider::ollama:
        return ollamaModel(run);
    case AssistantProvider::claude:
        return use(chosenModel(p).value_or("claude-opus-5"));
    case AssistantProvider::codex: {
        auto chosen = chosenModel(p);
        // An empty stored name counts as no choice. "default" also tells prepare() to leave the
        // model out of the label.
        return use(chosen && !chosen->empty() ? *chosen : "default");
    }
    case AssistantProvider::openAI:
    case AssistantProvider::grok:
        break;
    }
    if (auto chosen = chosenModel(p)) return use(*chosen);
    // Takes the first model offered. If there is none, the run fails with the loading error, or
    // with a hint to pick a model when no error was recorded.
    auto fromList = [this, run, p] {
        if (run_ != run) return;
        auto offered = offeredModels_.find(p);
        if (offered != offeredModels_.end() && !offered->second.empty()) {
            run->model = offered->second.front();
            return prepare(run);
        }
        auto error = modelsError_.find(p);
        fail(run, AssistantError::noModel(error != modelsError_.end()
                                              ? error->second
                                              : "Pick a " + Assistant::title(p) +
                                                    " model in Settings \u25B8 Assistant."));
    };
    // A list that was loaded but is empty also counts as present: it leads to the hint and isn't
    // requested again.
    if (offeredModels_.contains(p)) return fromList();
    MainThread::then(this, loadModels(p), fromList);
}

// Picks an installed chat model that fits in memory. When the server's state or a memory reading
// is missing, it asks for a refresh, returns, and is called again from the start with the new
// values.
void AssistantModel::ollamaModel(std::shared_ptr<Run> run) {
    OllamaMonitor& ollama = run->app->ollama();
    if (!ollama.version()) {
        MainThread::then(this, ollama.refresh(), [this, run] {
            if (run_ != run) return;
            if (!run->app->ollama().version())
                return fail(run, AssistantError::unavailable(
                                     std::string(ollamaNotRunning) +
                                     ", or pick another provider in Settings \u25B8 Assistant."));
            ollamaModel(run);
        });
        return;
    }
    std::vector<OllamaModel> chat;
    for (const auto& m : ollama.installed())
        if (Assistant::isChatModel(m)) chat.push_back(m);
    std::optional<OllamaModel> model;
    // A chosen model that is no longer installed, or isn't a chat model, finds no match here, and
    // the automatic choice below takes over.
    if (auto chosen = chosenModel(AssistantProvider::ollama))
        for (const auto& m : chat)
            if (m.name == *chosen) model = m;
    if (!model) model = dependencies_.chooseModel(chat, run->app->preferredAIModel());
    if (!model)
        return fail(
            run,
            AssistantError::noModel(
                "No chat model is installed in Ollama. A small one is enough, e.g. ollama pull qwen3.5:4b"));
    MemoryMonitor& memory = run->app->memory();
    if (!memory.hasSample() && !run->memoryAsked) {
        // No reading yet (the window has only just opened): the fit is judged on one, never on
        // the empty figures, which would call every model too big.
        run->memoryAsked = true;
        MainThread::then(this, memory.refresh(), [this, run] {
            if (run_ == run) ollamaModel(run);
        });
        return;
    }
    // Only a verdict of too big stops the question; with the others the model is used.
    auto fit = ollama.fit(*model, memory.snapshot(), run->app->machine().gpuWorkingSet);
    if (fit.verdict == LLMGuard::Fit::Verdict::tooBig)
        return fail(run, AssistantError::notEnoughMemory(model->name, fit));
    run->model = model->name;
    prepare(run);
}

// Starts the slow readings, then decides whether the telemetry is recent enough to send at once.
// Running both side by side means the question waits for the slower of the two, not for their sum.
void AssistantModel::prepare(std::shared_ptr<Run> run) {
    const std::string title = Assistant::title(run->provider);
    run->source = run->provider == AssistantProvider::apple || run->model == "default"
                      ? title
                      : title + " \u00B7 " + run->model;
    // The swap report and the key are read off the main thread while the telemetry wait runs.
    auto groups = run->app->memory().processGroups();
    auto swapReport = dependencies_.swapReport;
    auto key = dependencies_.key;
    const AssistantProvider p = run->provider;
    run->readings = BlockingWork::future([groups, swapReport, key, p] {
        std::optional<std::string> k = Assistant::needsKey(p) ? key(p) : std::nullopt;
        return std::make_pair(swapReport(groups), k);
    });
    TelemetryMonitor& telemetry = run->app->telemetry();
    // A sample younger than telemetryFresh is good enough. Otherwise the run attaches as a viewer
    // and waits for a newer one.
    const auto started = std::chrono::system_clock::now();
    const auto& latest = telemetry.latest();
    if (latest && std::chrono::duration<double>(started - latest->date).count() < telemetryFresh)
        return send(run);
    telemetry.attach();
    run->attached = true;
    waitForTelemetry(run, started);
}

// Looks at the latest sample and either sends or sets a timer to look again. When telemetryWait
// has passed it sends with whatever is there, so absent telemetry delays a question but doesn't
// block it.
void AssistantModel::waitForTelemetry(std::shared_ptr<Run> run, Date started) {
    TelemetryMonitor& telemetry = run->app->telemetry();
    const auto current = std::chrono::system_clock::now();
    const auto& latest = telemetry.latest();
    // The sample must be dated more than 1.5 seconds after the wait began: with a start at 10.0,
    // one from 11.0 is passed over and one from 11.8 is taken.
    bool newer = latest && std::chrono::duration<double>(latest->date - started).count() > 1.5;
    if (newer || std::chrono::duration<double>(current - started).count() >= telemetryWait) {
        // Released and marked before sending, so that endRun() doesn't detach a second time.
        telemetry.detach();
        run->attached = false;
        return send(run);
    }
    run->timer = std::make_shared<QTimer>();
    run->timer->setSingleShot(true);
    connect(run->timer.get(), &QTimer::timeout, this, [this, run, started] {
        if (run_ == run) waitForTelemetry(run, started);
    });
    // Seconds to whole milliseconds: 0.25 would become 250.
    run->timer->start(int(telemetryPoll * 1000));
}

// Waits for the background readings, builds the request and starts the stream. The status is
// written only now, so it includes the sample just waited for.
void AssistantModel::send(std::shared_ptr<Run> run) {
    MainThread::then(this, run->readings, [this, run](const auto& readings) {
        if (run_ != run) return;
        const BriefingSource& app = *run->app;
        const AssistantProvider p = run->provider;
        AssistantRequest request;
        request.provider = p;
        request.model = run->model;
        request.key = readings.second;
        // The on-device model gets the shortened lists, and paths are let in only for a provider
        // that Assistant::isLocal() accepts.
        request.system =
            systemPrompt() + AssistantContext::status(app, readings.first, p == AssistantProvider::apple,
                                                      Assistant::isLocal(p), now());
        std::vector<AssistantMessage> messages;
        // Failed turns hold error messages, not something the assistant said, so the model doesn't
        // get to see them.
        for (const auto& turn : turns_)
            if (!turn.failed)
                messages.push_back(
                    {turn.role == AssistantTurn::Role::assistant ? "assistant" : "user", turn.text});
        size_t keep = p == AssistantProvider::apple ? turnsSentOnDevice : turnsSent;
        // Drops the oldest messages first, so the current question at the end is kept. With 9
        // messages and a limit of 6, the first 3 go.
        if (messages.size() > keep) messages.erase(messages.begin(), messages.end() - long(keep));
        request.messages = std::move(messages);
        if (p == AssistantProvider::ollama)
            for (const auto& m : app.ollama().installed())
                if (m.name == run->model && hasCapability(m, "thinking")) request.thinks = true;
        request.endpoints = dependencies_.endpoints;
        // Uses the address the monitor's client talks to, so the question reaches the same server
        // whose models were listed.
        request.endpoints.ollama = app.ollama().client().baseURL();

        // The callbacks copy only the shared pointer; the QPointer inside is read on the main
        // thread, where it tells whether the model still exists.
        auto guard = std::make_shared<QPointer<AssistantModel>>(this);
        // The sink holds the run weakly: the run holds the answer that holds the sink.
        std::weak_ptr<Run> weak = run;
        AssistantStream::Sink sink;
        sink.element = [guard, weak, handoff = run->handoff](const std::string& soFar, size_t kept) {
            // One update waits at a time; the pieces that come meanwhile join it.
            if (!handoff->offer(soFar, kept)) return;
            MainThread::post([guard, weak] {
                AssistantModel* self = guard->data();
                if (auto run = weak.lock(); self && run) self->receive(run);
            });
        };
        sink.finished = [guard, weak](const std::optional<AnswerError>& failure) {
            MainThread::post([guard, weak, failure] {
                AssistantModel* self = guard->data();
                auto run = weak.lock();
                // After cancel() the stream may still report its end. The turn has been dealt with
                // by then, so a second one must not be added.
                if (!self || !run || self->run_ != run) return;
                self->finish(run, failure);
            });
        };
        run->answer = dependencies_.stream(std::move(request), std::move(sink));
    });
}

// Turns the complete answer into a turn with its action buttons. A failure reported by the stream
// goes to fail(), and the text received so far is not kept.
void AssistantModel::finish(std::shared_ptr<Run> run, const std::optional<AnswerError>& failure) {
    if (failure) return fail(run, *failure);
    const BriefingSource& app = *run->app;
    const std::string question = AssistantActions::lower(run->question);
    // Matches parts of words too: "cleanup" counts through "clean". The result matters only for
    // the on-device provider, see below.
    bool diskWord = false;
    for (const char* word : {"disk", "space", "storage", "delete", "clean", "remove", "free up", "full"})
        if (question.find(word) != std::string::npos) {
            diskWord = true;
            break;
        }
    const ScanOutcome* outcome = app.outcome();
    // Adding everything safe to Review can be offered only if a scan found something safe to
    // reclaim. The on-device provider must also have been asked about the disk.
    bool canReviewSafe =
        outcome && outcome->reclaimableSafe() > 0 && (diskWord || run->provider != AssistantProvider::apple);
    // Has to come before the split, which reads shown_; the final piece could be missing
    // otherwise.
    receive(run); // what came last, if it still waits
    auto split = AssistantActions::split(shown_.answer());
    std::vector<std::string> loaded;
    for (const auto& m : app.ollama().loaded())
        loaded.push_back(m.name);
    AssistantTurn turn{
        Uuid::random(), AssistantTurn::Role::assistant,
        split.text,     AssistantActions::resolve(split.requests, app.memory().apps(), loaded, canReviewSafe),
        run->source,    false,
        std::nullopt};
    // An answer without any text of its own is marked as failed, which lets retry() ask again.
    if (turn.text.empty()) {
        turn.text = noAnswer;
        turn.failed = true;
        turn.failure = AssistantFailure{};
    }
    turns_.push_back(std::move(turn));
    emit turnsChanged();
    endRun();
}

// Ends the run with the error as the assistant's turn. The failed mark opens it to retry() and
// keeps it out of later requests.
void AssistantModel::fail(std::shared_ptr<Run> run, const AnswerError& error) {
    turns_.push_back(AssistantTurn{Uuid::random(),
                                   AssistantTurn::Role::assistant,
                                   describe(error),
                                   {},
                                   run->source.empty() ? Assistant::title(run->provider) : run->source,
                                   true,
                                   AssistantFailure::of(error)});
    emit turnsChanged();
    endRun();
}

// Stops the answer and keeps what had been shown. That turn isn't marked as failed, so it goes
// along with later questions and can't be retried. If nothing had been shown, the question stays
// without a reply.
void AssistantModel::cancel() {
    auto run = run_;
    if (!run) return;
    if (run->answer) run->answer->cancel();
    if (run->timer) run->timer->stop();
    if (!shown_.text().empty()) {
        turns_.push_back(AssistantTurn{Uuid::random(),
                                       AssistantTurn::Role::assistant,
                                       std::string(shown_.text()) + stopMark,
                                       {},
                                       run->source,
                                       false,
                                       std::nullopt});
        emit turnsChanged();
    }
    endRun();
}

// Cancelling comes first, because it may still add the partial answer as a turn; clearing
// afterwards removes that too.
void AssistantModel::newConversation() {
    cancel();
    turns_.clear();
    emit turnsChanged();
    clearPartial();
}

// The common end of each run. run_ is emptied before anything is signalled, so late callbacks, and
// slots that look, find no run in progress. Callers add their turn beforehand, so the finished
// text is in the conversation before the partial one disappears.
void AssistantModel::endRun() {
    auto run = std::move(run_);
    run_.reset();
    if (run && run->attached) {
        run->app->telemetry().detach();
        run->attached = false;
    }
    setResponding(false);
    clearPartial();
}

// Places a ready question and answer in the conversation without a run. With an app the action
// lines are split off and resolved, though adding safe items to Review is not offered; without one
// the answer is shown exactly as given.
void AssistantModel::show(const std::string& question, const std::string& answer,
                          const std::optional<std::string>& source, const BriefingSource* app) {
    AssistantTurn reply{Uuid::random(), AssistantTurn::Role::assistant, answer, {}, source, false,
                        std::nullopt};
    if (app) {
        auto split = AssistantActions::split(answer);
        std::vector<std::string> loaded;
        for (const auto& m : app->ollama().loaded())
            loaded.push_back(m.name);
        reply.text = split.text;
        reply.actions = AssistantActions::resolve(split.requests, app->memory().apps(), loaded, false);
    }
    turns_.push_back(
        AssistantTurn{Uuid::random(), AssistantTurn::Role::user, question, {}, std::nullopt, false, {}});
    turns_.push_back(std::move(reply));
    emit turnsChanged();
}

// The counterpart of show() for an error. Its last turn is a failed reply after a question, which
// is what retry() requires.
void AssistantModel::showFailure(const std::string& question, const AnswerError& error,
                                 const std::optional<std::string>& source) {
    turns_.push_back(
        AssistantTurn{Uuid::random(), AssistantTurn::Role::user, question, {}, std::nullopt, false, {}});
    turns_.push_back(AssistantTurn{Uuid::random(),
                                   AssistantTurn::Role::assistant,
                                   describe(error),
                                   {},
                                   source,
                                   true,
                                   AssistantFailure::of(error)});
    emit turnsChanged();
}

} // namespace ostrilan
