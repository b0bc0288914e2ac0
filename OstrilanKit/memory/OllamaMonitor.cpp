/*
 * Keeps a picture of the Ollama server (version, models, their shapes, its settings) and acts on
 * memory pressure. Starting reads the settings, then polls; each round asks its questions in
 * sequence and the next is timed once it has ended. Slow work runs in the background on copied
 * values, and its results come back to this object through callbacks. Memory samples lead either
 * to a warning or to the same one-by-one unloading that a direct request uses, with one such run
 * at a time. Polled lists are stored through a compare-and-signal helper, so an unchanged answer
 * stays quiet.
 */
#include "memory/OllamaMonitor.h"

#include "foundation/Checked.h"

#include <algorithm>
#include <cstdlib>

#include <QPointer>
#include <QPromise>

#include "concurrency/BlockingFuture.h"
#include "concurrency/MainThread.h"
#include "foundation/Fmt.h"
#include "platform/Log.h"
#include "platform/PathDisplay.h"
#include "platform/UserDefaults.h"
#include "readings/MachineInfo.h"

namespace ostrilan {
namespace {

constexpr const char* guardEnabledKey = "guardEnabled";
constexpr const char* autoUnloadKey = "autoUnload";

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// An optional sign and one or more decimal digits, in the 64-bit range; anything else is nothing.
std::optional<int64_t> decimal(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return Checked::number<int64_t>(*text, 10, Checked::Plus::allowed);
}

} // namespace

// The state of one pass over the loaded models, shared by the callbacks that carry it from one
// unload to the next. `names` is fixed when the run begins, `next` is the position of the model to
// take next, and each finished name lands in `unloaded` or `failed`.
struct OllamaMonitor::UnloadAllRun {
    std::vector<std::string> names;
    size_t next = 0;
    std::vector<std::string> unloaded;
    std::vector<std::string> failed;
    Reason reason;
    std::function<void(const std::vector<std::string>&, const std::vector<std::string>&)> after;
    QPromise<void> promise;
};

OllamaMonitor::OllamaMonitor(QObject* parent) : OllamaMonitor(Dependencies{}, parent) {}

OllamaMonitor::OllamaMonitor(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {
    physicalMemory_ =
        dependencies_.physicalMemory ? *dependencies_.physicalMemory : MachineInfo::current().memory;
}

OllamaMonitor::~OllamaMonitor() {
    // Cancels a pending poll; between polls there is no timer to cancel, hence the test.
    if (pollTimer_) pollTimer_->invalidate();
}

// Stores first and signals afterwards, so a listener that reads the field sees the new value. An
// equal value causes no signal, which is what keeps repeated polls from waking the screens.
template <typename T> bool OllamaMonitor::assign(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    emit changed();
    return true;
}

void OllamaMonitor::setMessage(std::optional<std::string> message) {
    assign(message_, std::move(message));
}

int64_t OllamaMonitor::loadedBytes() const {
    int64_t total = 0;
    for (const auto& model : loaded_)
        total += model.size;
    return total;
}

OllamaMonitor::Date OllamaMonitor::now() const {
    return dependencies_.now ? dependencies_.now() : std::chrono::system_clock::now();
}

void OllamaMonitor::notify(const std::string& title, const std::string& body) {
    if (dependencies_.notify)
        dependencies_.notify(title, body);
    else
        Log::info("ollama", "Notification: " + title + ": " + body);
}

void OllamaMonitor::log(std::string text) {
    // Newest first: the entry goes in at the front, and the resize drops the oldest ones from the
    // back.
    events_.insert(events_.begin(), GuardEvent{Uuid::random(), now(), std::move(text)});
    if (events_.size() > maxEvents) events_.resize(maxEvents);
    emit changed();
}

// ---- Settings and the values derived from them ----

bool OllamaMonitor::settingsApplied(const std::vector<LLMGuard::Setting>& settings) {
    // The empty list is ruled out separately because `all_of` is true for it. A setting with no
    // current value counts as not applied.
    return !settings.empty() && std::all_of(settings.begin(), settings.end(), [](const LLMGuard::Setting& s) {
        return s.current && *s.current == s.recommended;
    });
}

LLMGuard::ServerFigures OllamaMonitor::serverFigures(const std::vector<LLMGuard::Setting>& settings) {
    auto current = [&](const std::string& key) -> std::optional<std::string> {
        for (const auto& entry : settings)
            if (entry.key == key) return entry.current;
        return std::nullopt;
    };
    LLMGuard::ServerFigures figures;
    // An unset or unreadable value falls back as well: a context of "8192" is used as given, while
    // "8k" becomes 4096.
    figures.context = decimal(current("OLLAMA_CONTEXT_LENGTH")).value_or(4096);
    figures.parallel = decimal(current("OLLAMA_NUM_PARALLEL")).value_or(1);
    auto flash = current("OLLAMA_FLASH_ATTENTION");
    // The cache type is looked up just when flash attention is on. With that variable at "0" or
    // unset, a configured cache type is ignored and the struct's own default stays.
    if (flash && (*flash == "1" || *flash == "true"))
        figures.cacheType = current("OLLAMA_KV_CACHE_TYPE").value_or("f16");
    return figures;
}

bool OllamaMonitor::settingsApplied() const {
    return settingsApplied(settings_);
}

int64_t OllamaMonitor::effectiveContext() const {
    return serverFigures(settings_).context;
}

int64_t OllamaMonitor::effectiveParallel() const {
    return serverFigures(settings_).parallel;
}

std::string OllamaMonitor::effectiveCacheType() const {
    return serverFigures(settings_).cacheType;
}

LLMGuard::ServerFigures OllamaMonitor::serverFigures() const {
    return serverFigures(settings_);
}

// Read from the defaults once and kept: the briefings and the guard read them at every redraw and
// every sample, which must not touch the disk.
bool OllamaMonitor::guardEnabled() const {
    // The guard counts as on until someone stores a choice; unloading on its own, below, counts as
    // off until chosen.
    if (!guardEnabled_) guardEnabled_ = platform::UserDefaults::boolean(guardEnabledKey).value_or(true);
    return *guardEnabled_;
}

void OllamaMonitor::setGuardEnabled(bool enabled) {
    platform::UserDefaults::setBoolean(guardEnabledKey, enabled);
    // The kept copy must change along with the stored one, since the getter doesn't go back to the
    // defaults once it is filled.
    guardEnabled_ = enabled;
    emit changed();
}

bool OllamaMonitor::autoUnload() const {
    if (!autoUnload_) autoUnload_ = platform::UserDefaults::boolean(autoUnloadKey).value_or(false);
    return *autoUnload_;
}

void OllamaMonitor::setAutoUnload(bool enabled) {
    platform::UserDefaults::setBoolean(autoUnloadKey, enabled);
    autoUnload_ = enabled;
    emit changed();
}

QFuture<void> OllamaMonitor::refreshSettings() {
    // The worker gets copies and no `this`, so it can't touch members from its thread or outlive
    // the object it reads.
    const int64_t memory = physicalMemory_;
    const auto setup = dependencies_.setup;
    auto read = BlockingWork::future([memory, setup] {
        return LLMGuard::withCurrentValues(LLMGuard::recommendedSettings(memory), setup);
    });
    return MainThread::then(this, read, [this](std::vector<LLMGuard::Setting> settings) {
        // Set before the list is assigned, since that may signal and a listener could apply
        // settings straight away. It also marks a finished read whose list came out equal to the
        // old one.
        settingsRead_ = true;
        assign(settings_, std::move(settings));
    });
}

namespace {

// Sets the settings one by one, as applyForThisSession does all at once; the name of the first one
// this session did not take, or none.
std::optional<std::string> firstNotApplied(const std::vector<LLMGuard::Setting>& settings,
                                           const LLMGuard::Setup& setup) {
    // Single-element lists make it possible to name the refused setting. The search stops there:
    // if the second of three is refused, the first has been set and the third isn't tried.
    for (const auto& setting : settings)
        if (!LLMGuard::applyForThisSession({setting}, setup)) return setting.key;
    return std::nullopt;
}

// What failed, and whether the file for the next login (`file`, shown as given) was written.
std::string notAppliedMessage(const std::string& key, bool persisted, const std::string& file) {
    const std::string failed =
        "Ostrilan couldn't set " + key + " for this session: the user service manager didn't take it. ";
    if (persisted) return failed + "The settings are written to " + file + " and apply from the next login.";
    return failed + "Nothing was written for the next login; choose Apply and keep to write them there.";
}

} // namespace

QFuture<void> OllamaMonitor::applySettings(bool persist) {
    if (!settingsRead_) {
        // Nothing to apply yet: the list is filled by the first read.
        setMessage("Ostrilan hasn't read the Ollama settings yet. Try again in a moment.");
        return QtFuture::makeReadyFuture();
    }
    // `QPromise` can't be copied, so the nested callbacks share one through a pointer. If the last
    // holder goes away before `finish`, Qt cancels the future.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    struct Outcome {
        std::optional<std::string> refused; // the first setting this session didn't take
        std::optional<std::string> persistError;
        bool persisted = false;
    };
    const auto settings = settings_;
    const auto setup = dependencies_.setup;
    auto applied = BlockingWork::future([settings, setup, persist] {
        Outcome outcome;
        outcome.refused = firstNotApplied(settings, setup);
        // Runs even when the session refused a setting, because the file for the next login
        // doesn't depend on it. The message later tells the two outcomes apart.
        if (persist) {
            if (auto written = LLMGuard::persist(settings, setup); !written)
                outcome.persistError = written.error().description();
            else
                outcome.persisted = true;
        }
        return outcome;
    });
    const std::string file = Fmt::path(LLMGuard::loginItemPath(setup));
    MainThread::then(this, applied, [this, promise, file](Outcome outcome) {
        if (outcome.persistError) setMessage(outcome.persistError);
        // The list is read again before the promise finishes, so whoever waits on it sees the
        // current values. The closing message waits too; a write error was shown earlier and is
        // not replaced here, even if a setting was also refused.
        refreshSettings().then(this, [this, promise, outcome, file] {
            if (!outcome.persistError) {
                if (outcome.refused)
                    setMessage(notAppliedMessage(*outcome.refused, outcome.persisted, file));
                else if (version_)
                    setMessage("Settings applied. Restart Ollama to use them.");
                else
                    setMessage("Settings applied. They take effect next time Ollama starts.");
            }
            promise->finish();
        });
    });
    return promise->future();
}

QFuture<void> OllamaMonitor::removeSettings() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Before the first read the recommended list stands in, so removal, unlike applying, works
    // without waiting for it.
    const auto settings = settings_.empty() ? LLMGuard::recommendedSettings(physicalMemory_) : settings_;
    const auto setup = dependencies_.setup;
    auto removed = BlockingWork::future([settings, setup]() -> std::optional<std::string> {
        if (auto removed = LLMGuard::removePersisted(settings, setup); !removed)
            return removed.error().description();
        return std::nullopt;
    });
    MainThread::then(this, removed, [this, promise](std::optional<std::string> error) {
        if (error) setMessage(error);
        refreshSettings().then(this, [this, promise, error] {
            if (!error)
                setMessage("Removed Ostrilan's Ollama settings. Restart Ollama to go back to its defaults.");
            promise->finish();
        });
    });
    return promise->future();
}

// ---- Polling ----

void OllamaMonitor::start() {
    if (started_) return;
    started_ = true;
    // The first poll waits for the settings, so a fit worked out after it has the server's
    // configured figures.
    refreshSettings().then(this, [this] { pollOnce(); });
}

void OllamaMonitor::pollOnce() {
    // The timer is set when the refresh has ended, so the pause is counted from there: a slow
    // server stretches the cycle instead of piling up polls.
    refresh().then(this, [this] {
        // `QPointer` turns null when the object is destroyed, so a late tick does nothing.
        QPointer<OllamaMonitor> self(this);
        pollTimer_ = MainClock::after(dependencies_.pollInterval, [self] {
            if (self) self->pollOnce();
        });
    });
}

void OllamaMonitor::noteRefreshed() {
    // The first answer is news to the screens; a later poll that found the same server only moves
    // the date (read when a plan is made), and waking every screen for it every poll redraws nothing.
    const bool first = !lastRefresh_;
    lastRefresh_ = now();
    if (first) emit changed();
}

// Asks for the version, the installed models, the loaded models and then any unknown shapes, each
// after the previous answer. The future finishes on all paths, including when the server is
// silent, so polling and unloading can wait on it.
QFuture<void> OllamaMonitor::refresh() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const OllamaClient& server = dependencies_.client;
    MainThread::then(this, server.version(), [this, promise, server](std::optional<std::string> answer) {
        if (!answer) {
            // No version means no server, so nothing can be loaded. The installed list and the
            // shapes are kept from the last answer.
            assign(version_, std::optional<std::string>());
            noteRefreshed();
            assign(loaded_, {});
            promise->finish();
            return;
        }
        // The version is published only with the model list: a server read as running while its
        // models are not yet known would let a question fail for want of a model.
        auto installed = server.installedModels();
        MainThread::then(
            this, installed,
            [this, promise, server,
             version = std::move(*answer)](OllamaResult<std::vector<OllamaModel>> models) {
                // A failed answer leaves the previous list in place. Sorting comes before the
                // comparison in `assign`, and being stable it keeps equal sizes in the server's
                // order, so the same answer compares as unchanged.
                if (models) {
                    std::stable_sort(
                        models->begin(), models->end(),
                        [](const OllamaModel& a, const OllamaModel& b) { return a.size > b.size; });
                    assign(installed_, std::move(*models));
                }
                assign(version_, std::optional<std::string>(version));
                noteRefreshed();
                auto loaded = server.loadedModels();
                MainThread::then(this, loaded,
                                 [this, promise](OllamaResult<std::vector<OllamaLoadedModel>> list) {
                                     if (list) assign(loaded_, std::move(*list));
                                     // Shapes of the models not yet known, one after the other.
                                     auto names = std::make_shared<std::vector<std::string>>();
                                     // Shapes are kept by name, so a known model isn't asked about
                                     // again. One whose question failed or gave no shape stays in
                                     // this list at the next refresh.
                                     for (const auto& model : installed_)
                                         if (!shapes_.contains(model.name)) names->push_back(model.name);
                                     askShapes(promise, names, 0);
                                 });
            });
    });
    return promise->future();
}

// Walks the names by calling itself from each answer, one request at a time. For two names it runs
// with index 0, 1 and 2, and the last call finishes the promise. A failed answer is skipped and
// doesn't stop the walk.
void OllamaMonitor::askShapes(std::shared_ptr<QPromise<void>> promise,
                              std::shared_ptr<std::vector<std::string>> names, size_t index) {
    if (index >= names->size()) {
        promise->finish();
        return;
    }
    const std::string name = (*names)[index];
    MainThread::then(
        this, dependencies_.client.shape(name),
        [this, promise, names, index, name](OllamaResult<std::optional<OllamaModelShape>> shape) {
            // Needs both an answer and a shape in it. The name is looked up again because another
            // refresh, such as the one after an unload, may have stored it meanwhile.
            if (shape && *shape && !shapes_.contains(name)) {
                shapes_.emplace(name, **shape);
                emit changed();
            }
            askShapes(promise, names, index + 1);
        });
}

// ---- Unloading ----

QFuture<bool> OllamaMonitor::unload(const std::string& name) {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // `insert` reports whether the name was new, so a second unload of the same model while the
    // first is running gives no extra signal.
    if (busy_.insert(name).second) emit changed();
    auto unloaded = dependencies_.client.unload(name);
    MainThread::then(this, unloaded, [this, promise, name](OllamaResult<void> result) {
        if (result)
            log("Unloaded " + name + ".");
        else
            setMessage(result.error().description());
        // The name stays busy until the loaded list is fresh; otherwise a screen could show the
        // model as idle and still loaded. `ok` holds the unload's own result, whatever the refresh
        // finds.
        refresh().then(this, [this, promise, name, ok = bool(result)] {
            if (busy_.erase(name)) emit changed();
            promise->addResult(ok);
            promise->finish();
        });
    });
    return promise->future();
}

QFuture<void> OllamaMonitor::unloadAll(std::optional<std::string> reason) {
    // The text is the same whatever the outcome; without one, nothing is logged for the run as a
    // whole.
    return runUnloadAll([reason](const auto&, const auto&) { return reason; }, nullptr);
}

QFuture<void> OllamaMonitor::runUnloadAll(
    Reason reason,
    std::function<void(const std::vector<std::string>&, const std::vector<std::string>&)> after) {
    // A second caller joins the run in progress and gets its future; its own `reason` and `after`
    // are dropped.
    if (unloadAllRun_) return unloadAllRun_->promise.future();
    auto run = std::make_shared<UnloadAllRun>();
    // Names are copied up front because each unload ends in a refresh that may replace `loaded_`
    // while the run goes on.
    for (const auto& model : loaded_)
        run->names.push_back(model.name);
    run->reason = std::move(reason);
    run->after = std::move(after);
    run->promise.start();
    // Stored before the signal and before the first unload, so a request made by a listener joins
    // this run instead of starting another.
    unloadAllRun_ = run;
    emit changed();
    unloadNext(run);
    // Uses the local pointer: with nothing loaded, `unloadNext` has already ended the run and
    // cleared the member.
    return run->promise.future();
}

void OllamaMonitor::unloadNext(std::shared_ptr<UnloadAllRun> run) {
    if (run->next >= run->names.size()) {
        if (run->reason)
            if (auto text = run->reason(run->unloaded, run->failed)) log(*text);
        // Cleared before the signal and `after`, so either may start a new run. The promise
        // finishes last, once the log entry and notice are out.
        unloadAllRun_.reset();
        emit changed();
        if (run->after) run->after(run->unloaded, run->failed);
        run->promise.finish();
        return;
    }
    // The position moves on before the request is sent, so the callback below can simply call this
    // method again. A failure is recorded and the remaining models are still tried.
    const std::string name = run->names[run->next++];
    unload(name).then(this, [this, run, name](bool ok) {
        (ok ? run->unloaded : run->failed).push_back(name);
        unloadNext(run);
    });
}

// ---- Fit and guard ----

LLMGuard::Fit OllamaMonitor::fit(const OllamaModel& model, const MemorySnapshot& memory,
                                 std::optional<int64_t> gpuBudget) const {
    std::optional<OllamaModelShape> shape;
    // A model whose shape hasn't arrived yet is still estimated, with an empty shape handed on.
    if (auto it = shapes_.find(model.name); it != shapes_.end()) shape = it->second;
    return LLMGuard::makeFit(model, shape, loaded_, serverFigures(), memory, gpuBudget);
}

void OllamaMonitor::handle(const MemorySnapshot& snapshot) {
    if (!guardEnabled()) return;
    if (loaded_.empty()) return;
    if (snapshot.pressure == MemoryPressure::normal) return;
    std::vector<std::string> names;
    for (const auto& model : loaded_)
        names.push_back(model.name);
    const std::string namesText = joined(names);

    // Critical pressure without automatic unloading falls through to the plain warning below, as
    // does the warning level.
    if (snapshot.pressure == MemoryPressure::critical && autoUnload()) {
        // One unload at a time; its notice comes when it has ended, naming what it really unloaded.
        if (unloadAllRun_) return;
        // Counts as a warning, so the plain one keeps quiet for the interval that follows. The
        // interval doesn't hold back this branch itself: another critical sample after the run can
        // start a new one.
        lastWarning_ = now();
        runUnloadAll(
            [](const std::vector<std::string>& unloaded,
               const std::vector<std::string>& failed) -> std::optional<std::string> {
                // Something was loaded when the run began, so at least one list has a name. In a
                // mixed result only the unloaded models are named.
                if (!unloaded.empty())
                    return "Memory was critical, so Ostrilan unloaded " + joined(unloaded) +
                           " to keep the computer responsive.";
                return "Memory was critical, but Ostrilan couldn't unload " + joined(failed) + ".";
            },
            [this](const std::vector<std::string>& unloaded, const std::vector<std::string>& failed) {
                if (!unloaded.empty()) {
                    notify("Unloaded " + joined(unloaded),
                           "Memory was critical. The model loads again the next time you use it.");
                } else if (!failed.empty()) {
                    // `message_` holds the error that the last failed unload left there; the fixed
                    // text covers the case where none is set.
                    notify("Couldn't unload " + joined(failed),
                           "Memory is critical. " + message_.value_or("Ollama didn't answer.") +
                               " Quit apps you don't need to free memory.");
                }
            });
        return;
    }

    const Date date = now();
    // The first warning has no earlier date and goes through. After that a sample must come more
    // than `warningInterval` later; one exactly that old is still held back.
    if (lastWarning_ && date - *lastWarning_ <= std::chrono::duration<double>(warningInterval)) return;
    // Set before logging and notifying, so both share the one limit and further samples under
    // pressure don't repeat them.
    lastWarning_ = date;
    const int64_t bytes = loadedBytes();
    const std::string size = bytes < 1 ? "0 KB" : Fmt::bytes(bytes);
    const std::string level = snapshot.pressure == MemoryPressure::critical ? "critical" : "high";
    log("Memory " + level + " while " + namesText + " was loaded (" + size + ").");
    notify("Memory is running low",
           namesText + " is using " + size +
               ". Unload it from Ostrilan's icon in the status area (panel) to free memory.");
}

} // namespace ostrilan
