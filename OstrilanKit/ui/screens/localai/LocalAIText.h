#pragma once
// The local-AI screen's view logic: every text, row, colour and button of its six sections
// (header, dials, loaded models, installed models, freeze guard, server settings) as plain values
// of a `LocalAIState`. The widgets only lay these out.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/CleanupItem.h"
#include "ui/instruments/ArcGauge.h"
#include "ui/screens/localai/LocalAIState.h"
#include "ui/theme/ThemeColors.h"

namespace ostrilan::ui::LocalAIText {

using Date = std::chrono::system_clock::time_point;
using Token = Color ThemeColors::*;

// `date` relative to `now` in whole units of the largest that fits, either way ("in 4 minutes",
// "2 hours ago"), in the locale's full wording; empty within a second or without a formatter.
std::string relativeTime(Date date, Date now);

// Bytes in whole GiB, rounded down ("16" for a 16 GiB machine).
int64_t wholeGiB(int64_t bytes);

// ---- Header ----

struct PrimaryAction {
    enum class Kind { none, text, button };
    enum class Task { none, start, unloadAll, tune };
    Kind kind = Kind::none;
    std::string label; // the button's label, or the text shown in its place
    std::string help;  // the button's hover help
    Task task = Task::none;
    bool operator==(const PrimaryAction&) const = default;
};

struct HeaderLook {
    bool running = false; // the dot in `success`, else `inkFaint`
    std::string title, takeaway, explanation, whyItFreezes;
    PrimaryAction action;
    bool operator==(const HeaderLook&) const = default;
};

HeaderLook header(const LocalAIState& state);
std::string takeaway(const LocalAIState& state);
std::string whyItFreezes(std::optional<int64_t> gpuWorkingSet);
PrimaryAction primaryAction(const LocalAIState& state);
// "a", "a and b", "a, b and c".
std::string joinedNames(const std::vector<std::string>& names);

// ---- Dials ----

struct Readout {
    std::string label, value, help;
    bool operator==(const Readout&) const = default;
};

struct DialsLook {
    ArcGaugeModel loaded, free;
    std::string loadedHelp, freeHelp;
    std::vector<Readout> readouts;
};

DialsLook dials(const LocalAIState& state);

// ---- Loaded models ----

struct GpuSplit {
    bool allOnGPU = true;
    int64_t cpuPercent = 0; // whole percent on the CPU, cut toward zero
    std::string text, help;
    bool operator==(const GpuSplit&) const = default;
};

// Computed in integers: the share on the CPU is (size − VRAM) × 100 / size, rounded down.
GpuSplit gpuSplit(int64_t size, std::optional<int64_t> sizeVRAM);

struct Expiry {
    enum class Kind { none, staysLoaded, unloads };
    Kind kind = Kind::none;
    std::string text; // with its leading " · "
    std::string help;
    bool operator==(const Expiry&) const = default;
};

Expiry expiry(std::optional<Date> expires, Date now);
inline constexpr double staysLoadedAfter = 31'536'000; // a year, in seconds

struct LoadedRow {
    std::string name;
    std::string facts; // parameter size, quantization and context, joined with " · "; may be empty
    GpuSplit gpu;
    Expiry expiry;
    std::string size;
    bool busy = false;
    std::string button; // "Unload" or "Unloading…"
    bool operator==(const LoadedRow&) const = default;
};

struct LoadedLook {
    std::string heading;
    bool unloadAll = false; // two or more models
    std::vector<LoadedRow> rows;
    bool operator==(const LoadedLook&) const = default;
};

LoadedLook loadedModels(const LocalAIState& state);
inline constexpr const char* unloadHelp =
    "Gives its memory back now. It loads again the next time something asks for it.";

// ---- Installed models ----

struct VerdictLook {
    std::string label; // shown in capitals
    Token colour = &ThemeColors::success;
    bool operator==(const VerdictLook&) const = default;
};
VerdictLook verdictLook(LLMGuard::Fit::Verdict verdict);

struct FitRow {
    std::string name;
    VerdictLook verdict;
    std::string detail;                  // parameter size, quantization and size on disk, joined with " · "
    std::string needs;                   // "needs …"
    std::string needsHelp;               // weights and context
    bool alwaysOpen = false;             // won't fit: open from the start
    std::string message;                 // the fit's sentence
    std::optional<std::string> quitting; // "Quitting … would make room."
    bool canRemove = false;
    std::string removeHelp;
    bool operator==(const FitRow&) const = default;
};

struct DiskRow {
    std::string name, size;
    bool operator==(const DiskRow&) const = default;
};

struct InstalledLook {
    std::string context;  // "At 8,192 tokens of context, q8_0 context cache"
    bool nothing = false; // "No models installed."
    std::vector<FitRow> rows;
    bool diskNote = false;
    std::vector<DiskRow> disk;
    bool operator==(const InstalledLook&) const = default;
};

InstalledLook installedModels(const LocalAIState& state);
FitRow fitRow(const OllamaModel& model, const LLMGuard::Fit& fit, const LocalAIState& state);
inline constexpr const char* noModels = "No models installed.";
inline constexpr const char* diskNote =
    "Ollama isn't running, so these are read from disk. Start it to see whether each one fits.";

// A name the model registry could have given: letters, digits and "._:/-", not starting with "-".
bool isRegistryName(const std::string& name);
// The review item that removes `model` with "ollama rm"; nothing for a name not of the registry's form.
std::optional<CleanupItem> removal(const OllamaModel& model);
std::string removalToast(const std::string& name);

// ---- Freeze guard ----

struct LogRow {
    std::string time, text;
    bool operator==(const LogRow&) const = default;
};

struct GuardLook {
    std::string heading;
    bool guardEnabled = true, autoUnload = false, autoUnloadEnabled = true, idle = false;
    std::vector<LogRow> log; // the five newest, newest first
    bool operator==(const GuardLook&) const = default;
};

GuardLook guardPanel(const LocalAIState& state);
inline constexpr size_t guardLogLines = 5;

// ---- Server settings ----

struct SettingRow {
    std::string key, current, recommended, why;
    Token recommendedColour = &ThemeColors::accent;
    bool operator==(const SettingRow&) const = default;
};

struct SettingsLook {
    std::string heading, status;
    bool undo = false, restart = false, apply = true;
    std::optional<std::string> administrator; // in place of the apply buttons for a system service
    std::vector<SettingRow> rows;
    std::optional<std::string> message;
    bool operator==(const SettingsLook&) const = default;
};

SettingsLook settingsPanel(const LocalAIState& state);

} // namespace ostrilan::ui::LocalAIText
