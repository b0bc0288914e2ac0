/*
 * Turns one LocalAIState into the words, numbers and switches of the local-AI screen. Each section
 * has a builder that takes the state and returns a plain look value, and smaller helpers supply
 * its rows, verdicts, times and percentages. Nothing here writes to the state or runs a command:
 * removal only describes the command, and primaryAction only names the task. Time is measured
 * against the state's own clock reading, so rows built from one state agree with each other.
 * Optional readings may be absent, and the builders then drop the fact or fall back to other
 * wording.
 */
#include "ui/screens/localai/LocalAIText.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <QDateTime>
#include <QLocale>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include "foundation/Fmt.h"

namespace ostrilan::ui::LocalAIText {

namespace {

using Verdict = LLMGuard::Fit::Verdict;
using Kind = PrimaryAction::Kind;
using Task = PrimaryAction::Task;
using Install = LocalAIState::InstallKind;

// Both the whole-number and the decimal sizes made here divide by 1024³, although their labels say
// GB.
constexpr int64_t gibibyte = 1'073'741'824;
const char* const dot = " \u00b7 ";

// Puts the separator only between parts that are present: {"7B", absent, "4,096 token context"}
// gives "7B · 4,096 token context", and no parts at all give an empty string.
std::string joinedPresent(const std::vector<std::optional<std::string>>& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!part) continue;
        if (!text.empty()) text += dot;
        text += *part;
    }
    return text;
}

// Keeps the fraction for the gauges, where wholeGiB would cut it: 5,905,580,032 bytes is 5.5 here
// and 5 there.
double gib(int64_t bytes) {
    return double(bytes) / double(gibibyte);
}

// The gauges call this to print their value, so 4.66 reads "4.7".
std::string oneDecimal(double value) {
    return fmt::format("{:.1f}", value);
}

} // namespace

std::string relativeTime(Date date, Date now) {
    // Positive means `date` lies ahead of `now`, negative that it has passed. Each time becomes a
    // double before the subtraction, because subtracting two far-apart clock values as integers
    // could overflow.
    const double seconds = std::chrono::duration<double>(date.time_since_epoch()).count() -
                           std::chrono::duration<double>(now.time_since_epoch()).count();
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Must stay sorted from largest to smallest, since the loop takes the first unit that fits. A
    // year counts as 365 days and a month as 30.
    static constexpr Unit units[] = {
        {31'536'000, UDAT_REL_UNIT_YEAR}, {2'592'000, UDAT_REL_UNIT_MONTH}, {604'800, UDAT_REL_UNIT_WEEK},
        {86'400, UDAT_REL_UNIT_DAY},      {3'600, UDAT_REL_UNIT_HOUR},      {60, UDAT_REL_UNIT_MINUTE},
        {1, UDAT_REL_UNIT_SECOND},
    };
    const double distance = std::fabs(seconds);
    if (distance < 1) return {};
    for (const Unit& unit : units) {
        if (distance < unit.seconds) continue;
        // Cuts down to whole units and never rounds up: 7,500 seconds skips year to day, then
        // 7,500 / 3,600 = 2.08 becomes 2 hours.
        const double amount = std::floor(distance / unit.seconds);
        UErrorCode status = U_ZERO_ERROR;
        icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                                 UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status)) return {};
        icu::UnicodeString text;
        // The sign picks the direction, since the distance has lost it: in English -2 hours reads
        // "2 hours ago" and 2 hours "in 2 hours".
        formatter.formatNumeric(seconds < 0 ? -amount : amount, unit.unit, text, status);
        if (U_FAILURE(status)) return {};
        std::string out;
        return text.toUTF8String(out);
    }
    return {};
}

// Zero or a negative reading gives 0. Memory just under a whole figure shows the lower one:
// 16,500,000,000 bytes is about 15.4 GiB and gives 15.
int64_t wholeGiB(int64_t bytes) {
    return bytes <= 0 ? 0 : bytes / gibibyte;
}

// ---- Header ----

std::string joinedNames(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        // The last name gets " and " whatever the count, so two names have no comma; with three,
        // the second gets ", " and the third " and ". A single name never reaches this.
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

// The cases go from the most specific down: no server, models in memory, models only installed,
// nothing. The server test comes first so that lists left in the state can't contradict the
// sentence about it not running.
std::string takeaway(const LocalAIState& state) {
    if (!state.running()) return "Ollama isn't running, so no model is using memory.";
    if (!state.loaded.empty()) {
        std::vector<std::string> names;
        for (const auto& model : state.loaded)
            names.push_back(model.name);
        const std::string verb = names.size() == 1 ? "is" : "are";
        return joinedNames(names) + " " + verb + " using " + Fmt::memory(state.loadedBytes()) + " of memory.";
    }
    if (!state.installed.empty()) {
        // A tight model isn't counted as fitting, while a loaded one is, because it already has
        // its memory.
        const auto fitting =
            std::count_if(state.fits.begin(), state.fits.end(), [](const LLMGuard::Fit& fit) {
                return fit.verdict == Verdict::loaded || fit.verdict == Verdict::fits;
            });
        // The verb takes its "s" only for "1 of 1 installed fits"; "1 of 3" and "0 of 1" both read
        // "installed fit".
        const size_t count = state.installed.size();
        return "No model is loaded. " + std::to_string(fitting) + " of " + std::to_string(count) +
               " installed fit" + (fitting == 1 && count == 1 ? "s" : "") + " right now.";
    }
    return "No model is loaded, and none is installed.";
}

// Without a GPU figure the sentence falls back to a rough share in words, so it still reads whole.
std::string whyItFreezes(std::optional<int64_t> gpuWorkingSet) {
    const std::string budget =
        gpuWorkingSet ? Fmt::memory(*gpuWorkingSet) : "about two thirds of your memory";
    return "Why this computer freezes when a model runs: a 7\u20138B model needs 5\u20137 GB free, plus more "
           "for long conversations. When that memory isn't free, Linux compresses and swaps your apps and "
           "everything stalls. And a model bigger than what the GPU may use (" +
           budget + ") partly runs on the CPU, which maxes out every core.";
}

// Picks one action by priority: getting the server up, then relieving short memory, then tuning.
// The order matters when several apply: with models loaded, memory short and settings not applied,
// the button unloads, and tuning is offered only once that case has passed.
PrimaryAction primaryAction(const LocalAIState& state) {
    if (!state.running()) {
        // Only the two kinds that can be started from here get a button. The others get text with
        // Task::none, and "none" leaves the switch for the sentence below it.
        switch (state.install) {
        case Install::service:
            return {
                Kind::button, "Start Ollama",
                "Ollama runs as a user service here, so this runs \u201csystemctl --user start ollama\u201d.",
                Task::start};
        case Install::program:
            return {Kind::button, "Start Ollama",
                    "Ollama has no service here, so this starts \u201collama serve\u201d in the background.",
                    Task::start};
        case Install::systemService:
            // A system unit is an administrator's to start; say what to run rather than fail.
            return {Kind::text,
                    "Ollama runs as a system service here. Start it with \u201csudo systemctl start "
                    "ollama\u201d.",
                    {},
                    Task::none};
        case Install::none:
            break;
        }
        return {Kind::text, "Ollama isn't installed, so there's nothing to start.", {}, Task::none};
    }
    // Both halves are needed: with no model loaded there is nothing to give back, and at normal
    // pressure loaded models are left alone.
    if (!state.loaded.empty() && state.snapshot.pressure != MemoryPressure::normal)
        return {Kind::button, "Unload all \u00b7 " + Fmt::memory(state.loadedBytes()),
                "Memory is short. Unloading gives the models' memory back; they load again the next time "
                "something asks for them.",
                Task::unloadAll};
    // The login environment never reaches a system service: nothing to tune from here.
    if (!state.settingsApplied && state.install != Install::systemService)
        return {Kind::button, "Tune Ollama for this computer",
                "Applies the recommended settings below and keeps them across restarts with a small login "
                "item.",
                Task::tune};
    // An empty action, Kind::none, means there is nothing to offer: the server runs, no unloading
    // is called for, and the settings are applied or out of reach.
    return {};
}

HeaderLook header(const LocalAIState& state) {
    HeaderLook look;
    look.running = state.running();
    // Reading the version is sound here because running() is true exactly when it holds a value.
    look.title = look.running ? "Local AI \u00b7 Ollama " + *state.version + " running"
                              : "Local AI \u00b7 Ollama not running";
    look.takeaway = takeaway(state);
    look.explanation = "A model shares the same " + std::to_string(wholeGiB(state.physicalMemory)) +
                       " GB as your apps. Ostrilan checks each one against what's free right now.";
    look.whyItFreezes = whyItFreezes(state.gpuWorkingSet);
    look.action = primaryAction(state);
    return look;
}

// ---- Dials ----

DialsLook dials(const LocalAIState& state) {
    DialsLook look;
    // Without a GPU figure the dial still needs a scale, so it uses all physical memory; the
    // caption then shows a dash in place of a GPU amount.
    const int64_t budget = state.gpuWorkingSet ? *state.gpuWorkingSet : state.snapshot.physical;
    look.loaded.title = "Models loaded";
    look.loaded.value = gib(state.loadedBytes());
    look.loaded.maxValue = gib(budget);
    look.loaded.unit = "GB";
    look.loaded.format = oneDecimal;
    look.loaded.zones = {{0.85, 1.0, InstrumentColor::of(MissionTone::red)}};
    look.loaded.size = 120;
    look.loaded.tint = InstrumentColor::of(MissionTone::pink);
    look.loaded.caption = "of " +
                          (state.gpuWorkingSet ? Fmt::memory(*state.gpuWorkingSet) : std::string("\u2014")) +
                          " the GPU may use";
    look.loadedHelp = "A model bigger than what the GPU may use partly runs on the CPU, which is slow and "
                      "heats the computer.";

    look.free.title = "Free now";
    // Value and scale come from the same snapshot, so the needle and its range describe one
    // moment.
    look.free.value = gib(state.snapshot.freeNow());
    look.free.maxValue = gib(state.snapshot.physical);
    look.free.unit = "GB free";
    look.free.format = oneDecimal;
    look.free.size = 120;
    look.free.tint = InstrumentColor::of(MissionTone::green);
    look.free.caption = "room for another model";
    look.freeHelp = "What Linux says a model gets without your apps being squeezed: free memory plus the "
                    "caches it can drop at once (MemAvailable, the \"available\" of free and the system "
                    "monitor).";

    look.readouts = {
        {"Context", Fmt::count(state.effectiveContext) + " tokens",
         "How much conversation Ollama keeps per model. Longer context needs more memory."},
        {"Context cache", state.effectiveCacheType,
         "How Ollama stores the context. Quantized caches (q8_0) take about half the memory."},
        {"Settings", state.settingsApplied ? "Tuned for this computer" : "Ollama's defaults",
         "See Ollama settings below."},
    };
    return look;
}

// ---- Loaded models ----

GpuSplit gpuSplit(int64_t size, std::optional<int64_t> sizeVRAM) {
    // Starts from the defaults, all on the GPU and 0 percent. They stand when the size is below 1
    // or the VRAM figure is absent, which also keeps a zero size out of the division.
    GpuSplit split;
    // Whole-number arithmetic: in floating point (1 − 0.71) × 100 cuts to 28.
    if (size >= 1 && sizeVRAM) {
        // 128 bits hold the products below: a size times 1,000 passes the 64-bit range from about
        // 9.2 × 10¹⁵ on.
        const __int128 whole = size;
        // Keeps the GPU's part between nothing and the whole model, so the CPU share stays within
        // 0 to 100 even if the server reports more VRAM than the model's size.
        const __int128 gpu = std::clamp<__int128>(*sizeVRAM, 0, whole);
        // From 99.9 percent on, the model counts as wholly on the GPU, so a tiny remainder raises
        // no warning. With size 10,000 and VRAM 7,100, 7,100,000 is below 9,990,000, so it is
        // split, and the CPU share is 2,900 × 100 / 10,000 = 29.
        split.allOnGPU = gpu * 1000 >= whole * 999;
        split.cpuPercent = int64_t((whole - gpu) * 100 / whole);
    }
    if (split.allOnGPU) {
        split.cpuPercent = 0;
        split.text = "all on the GPU";
        split.help = "Runs entirely on the GPU.";
    } else {
        split.text = std::to_string(split.cpuPercent) + "% on the CPU";
        split.help = "Part of the model didn't fit in GPU memory and runs on the CPU. That's slow and heats "
                     "the computer.";
    }
    return split;
}

// No date gives Kind::none and empty text, so the row says nothing about unloading.
Expiry expiry(std::optional<Date> expires, Date now) {
    if (!expires) return {};
    // In doubles: a date kept "forever" lies at the clock's far end.
    const double seconds = std::chrono::duration<double>(expires->time_since_epoch()).count() -
                           std::chrono::duration<double>(now.time_since_epoch()).count();
    // An expiry more than a year ahead is read as "keep forever"; exactly a year still counts as a
    // date.
    if (seconds > staysLoadedAfter)
        return {Expiry::Kind::staysLoaded, " \u00b7 stays loaded",
                "Loaded with keep_alive -1: it stays in memory until Ollama quits or you unload it."};
    // Less than a minute either way is "just now", which avoids counting seconds: 45 seconds ahead
    // gives "just now", 90 gives "in 1 minute" in English.
    std::string when = std::fabs(seconds) < 60 ? "just now" : relativeTime(*expires, now);
    // From a minute on, relativeTime comes back empty only when the formatter fails, and the text
    // must not end at "unloads".
    if (when.empty()) when = "just now";
    return {Expiry::Kind::unloads, " \u00b7 unloads " + when, {}};
}

LoadedLook loadedModels(const LocalAIState& state) {
    LoadedLook look;
    look.heading = "In memory now \u00b7 " + Fmt::memory(state.loadedBytes());
    look.unloadAll = state.loaded.size() >= 2;
    for (const auto& model : state.loaded) {
        LoadedRow row;
        row.name = model.name;
        // These stay absent when the server gave no details or context length, and joinedPresent
        // then leaves them out.
        std::optional<std::string> parameters, quantization, context;
        if (model.details) {
            parameters = model.details->parameterSize;
            quantization = model.details->quantizationLevel;
        }
        if (model.contextLength) context = Fmt::count(*model.contextLength) + " token context";
        row.facts = joinedPresent({parameters, quantization, context});
        row.gpu = gpuSplit(model.size, model.sizeVRAM);
        row.expiry = expiry(model.expiresDate(), state.now);
        row.size = Fmt::memory(model.size);
        // The name is the only link between a row and a running unload, so both must use the
        // server's exact spelling.
        row.busy = state.busy.contains(model.name);
        row.button = row.busy ? "Unloading\u2026" : "Unload";
        look.rows.push_back(std::move(row));
    }
    return look;
}

// ---- Installed models ----

VerdictLook verdictLook(Verdict verdict) {
    // The too-big verdict leaves the switch for the final return, so the function has a result on
    // every path, and a value outside the four cases would also read as not fitting.
    switch (verdict) {
    case Verdict::loaded:
        return {"Loaded", &ThemeColors::accent};
    case Verdict::fits:
        return {"Fits now", &ThemeColors::success};
    case Verdict::tight:
        return {"Tight", &ThemeColors::warning};
    case Verdict::tooBig:
        break;
    }
    return {"Won't fit now", &ThemeColors::danger};
}

// The leading "-" is refused because a command would take such a name for an option. Later dashes
// are fine: "qwen2.5:7b-instruct" passes, while "-f", "my model" and an empty name fail.
bool isRegistryName(const std::string& name) {
    if (name.empty() || name.front() == '-') return false;
    // Plain ASCII ranges don't change with the locale, as the C library's letter tests can.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == ':' || c == '/' || c == '-';
    });
}

// Only describes the removal as a review item; nothing runs here. It applies the same name test as
// fitRow, so a row that allows removal gets an item.
std::optional<CleanupItem> removal(const OllamaModel& model) {
    // The name reaches "ollama rm" as an argument: only the registry's own form of a name.
    if (!isRegistryName(model.name)) return std::nullopt;
    FindingItem item;
    // The model's name makes the item's id its own, while the finding's id below is shared by all
    // models removed this way.
    item.id = "ollama-" + model.name;
    item.title = model.name;
    item.detail = "Ollama model";
    item.size = model.size;
    item.command = CommandSpec{.title = "Remove " + model.name + " from Ollama",
                               .executable = "ollama",
                               .arguments = {"rm", model.name},
                               .environment = {},
                               .needsAdmin = false,
                               .requiresRunning = "Ollama"};
    item.safety = SafetyLevel::review;
    Finding finding;
    finding.id = "ollama-models";
    finding.title = "Ollama models";
    finding.category = StorageCategory::aiModels;
    finding.safety = SafetyLevel::review;
    finding.source = "Ollama";
    return CleanupItem::from(item, finding);
}

std::string removalToast(const std::string& name) {
    return "Added \u201collama rm " + name + "\u201d to Review.";
}

// Builds one row from a model and its own fit; passing another model's fit would give a wrong
// verdict without any error. The state adds only the apps to quit and whether the server answers.
FitRow fitRow(const OllamaModel& model, const LLMGuard::Fit& fit, const LocalAIState& state) {
    FitRow row;
    row.name = model.name;
    row.verdict = verdictLook(fit.verdict);
    std::optional<std::string> parameters, quantization;
    if (model.details) {
        parameters = model.details->parameterSize;
        quantization = model.details->quantizationLevel;
    }
    row.detail = joinedPresent({parameters, quantization, Fmt::bytes(model.size) + " on disk"});
    row.needs = "needs " + Fmt::memory(fit.required);
    row.needsHelp =
        Fmt::memory(fit.weights) + " for the weights + " + Fmt::memory(fit.kvCache) + " for the context";
    row.alwaysOpen = fit.verdict == Verdict::tooBig;
    row.message = fit.message();
    // Advice to quit apps is for models short of room now. One that exceeds the computer gets
    // none, since no amount of quitting would help.
    if ((fit.verdict == Verdict::tight || fit.verdict == Verdict::tooBig) && !fit.exceedsComputer()) {
        int64_t toFree = 0;
        // The goal is the model's need plus the room kept for apps, held at INT64_MAX if the sum
        // overflows.
        if (__builtin_add_overflow(fit.required, LLMGuard::roomForApps, &toFree)) toFree = INT64_MAX;
        // If the need were 6 GB, the room for apps 2 GB and 5 GB available, 3 GB would have to be
        // freed; with 10 GB available the difference is negative and becomes 0.
        toFree = std::max<int64_t>(toFree - fit.available, 0);
        auto apps = LLMGuard::appsToQuit(toFree, state.apps, {"Ollama", "Ostrilan"});
        // With no app to name, `quitting` stays unset instead of holding a sentence with a gap.
        if (!apps.empty()) {
            std::string names;
            for (const auto& app : apps) {
                if (!names.empty()) names += ", ";
                names += app.name + " (" + Fmt::memory(app.memory) + ")";
            }
            row.quitting = "Quitting " + names + " would make room.";
        }
    }
    // "ollama rm" asks the server, so the server must answer; and the name must be one it gave.
    if (!isRegistryName(model.name)) {
        // Tested before the server's state, because starting Ollama would not make such a name
        // acceptable.
        row.removeHelp =
            "Ostrilan won't pass this model's name to \u201collama rm\u201d. Remove it with Ollama "
            "yourself.";
    } else if (!state.running()) {
        row.removeHelp = "Start Ollama to remove it: \u201collama rm\u201d needs the server running.";
    } else {
        // The only branch that allows removal; the other two leave the default false and say why.
        row.canRemove = true;
        row.removeHelp = "Adds \u201collama rm " + model.name +
                         "\u201d to Review. Nothing is deleted until you confirm there.";
    }
    return row;
}

InstalledLook installedModels(const LocalAIState& state) {
    InstalledLook look;
    look.context = "At " + Fmt::count(state.effectiveContext) + " tokens of context, " +
                   state.effectiveCacheType + " context cache";
    // Models found on disk count too, so a stopped server alone doesn't make the screen claim
    // there are none.
    look.nothing = state.installed.empty() && state.onDisk.empty();
    // Pairs the two lists by position and stops at the shorter, so a missing fit can't cause a
    // read past the end.
    for (size_t i = 0; i < state.installed.size() && i < state.fits.size(); ++i)
        look.rows.push_back(fitRow(state.installed[i], state.fits[i], state));
    if (!state.running() && !state.onDisk.empty()) {
        look.diskNote = true;
        // Disk rows carry only name and size: a fit is computed for the server's list alone.
        for (const auto& model : state.onDisk)
            look.disk.push_back({model.name, Fmt::bytes(model.size) + " on disk"});
    }
    return look;
}

// ---- Freeze guard ----

GuardLook guardPanel(const LocalAIState& state) {
    GuardLook look;
    // The explicit string is needed because two C strings can't be joined with +.
    look.heading = std::string("Freeze guard \u00b7 ") + (state.guardEnabled ? "armed" : "off");
    look.guardEnabled = state.guardEnabled;
    look.autoUnload = state.autoUnload;
    // Automatic unloading can be switched only while the guard is armed, but its stored choice is
    // still shown when the guard is off.
    look.autoUnloadEnabled = state.guardEnabled;
    look.idle = state.autoUnloadIdleModels;
    const QLocale locale = QLocale::system();
    // The events arrive newest first, so taking them from the front keeps the latest and drops the
    // oldest.
    for (size_t i = 0; i < state.events.size() && i < guardLogLines; ++i) {
        const auto& event = state.events[i];
        // Qt counts in milliseconds since the epoch, while the system clock may tick finer. The
        // QDateTime made from them is in local time, so the log shows the user's wall clock.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(event.date.time_since_epoch());
        const QTime time = QDateTime::fromMSecsSinceEpoch(ms.count()).time();
        look.log.push_back({locale.toString(time, QLocale::ShortFormat).toStdString(), event.text});
    }
    return look;
}

// ---- Server settings ----

SettingsLook settingsPanel(const LocalAIState& state) {
    SettingsLook look;
    look.heading = "Ollama settings for " + std::to_string(wholeGiB(state.physicalMemory)) + " GB";
    look.status = state.settingsApplied ? "Applied. Ollama is tuned for this computer."
                                        : "Recommended for this computer. Each setting says why on hover.";
    // Follows the saved file and not settingsApplied, so undo stays on offer as long as there is a
    // file to take back.
    look.undo = state.persisted;
    if (state.install == Install::systemService) {
        // Neither the login environment nor its file reaches a system service.
        look.apply = false;
        look.administrator =
            "Ollama runs as a system service here, so these settings can't reach it from Ostrilan. An "
            "administrator must set them in the service's drop-in (\u201csudo systemctl edit ollama\u201d), "
            "then run \u201csudo systemctl restart ollama\u201d.";
    } else {
        // A stopped server has nothing to restart, and for a system service `restart` keeps its
        // default of false.
        look.restart = state.running();
    }
    for (const auto& setting : state.settings) {
        SettingRow row;
        row.key = setting.key;
        // An unset value is shown as "default", since the server then uses its own.
        row.current = setting.current.value_or("default");
        row.recommended = setting.recommended;
        row.why = setting.why;
        // Success means the set value matches the recommendation character for character. An unset
        // value keeps the accent colour even if the server's own default happens to be the same.
        row.recommendedColour = setting.current && *setting.current == setting.recommended
                                    ? &ThemeColors::success
                                    : &ThemeColors::accent;
        look.rows.push_back(std::move(row));
    }
    look.message = state.message;
    return look;
}

} // namespace ostrilan::ui::LocalAIText
