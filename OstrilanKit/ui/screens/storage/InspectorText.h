#pragma once
// What the details column shows, as plain values tested without a display: which content the
// column holds, the folder and file inspector's regions, the app inspector's facts, rows and
// uninstall button, and the local-model box's state and texts.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appindex/InstalledApp.h"
#include "assistant/AIExplainer.h"
#include "assistant/OllamaModel.h"
#include "foundation/AppSection.h"
#include "scan/Finding.h"
#include "scan/ScanNode.h"
#include "ui/theme/ThemeColors.h"

namespace ostrilan {
class AppModel;
class CleanupQueue;
struct KnowledgeRule;
} // namespace ostrilan

namespace ostrilan::ui::InspectorText {

using Date = std::chrono::system_clock::time_point;

// What the column holds.
enum class Content { node, app, placeholder };
struct Column {
    Content content = Content::placeholder;
    std::string placeholder; // the placeholder's message
    ScanNode::Ptr node;
    std::optional<InstalledApp> app;
};
Column column(const AppModel& model);
std::string placeholderText(AppSection section);

// The finding item whose path is the node's, with its finding; the first in stored order.
struct FindingEntry {
    const Finding* finding = nullptr;
    const FindingItem* item = nullptr;
    explicit operator bool() const { return item != nullptr; }
};
FindingEntry findingEntry(const std::vector<Finding>* findings, const std::string& path);

// The caption of a container rule (one that speaks of the folders inside), for a folder and for a
// file inside one.
inline constexpr const char* containerCaption = "A general folder; look inside for specifics.";
inline constexpr const char* containerFileCaption =
    "A file in a general folder; check what it is before removing it.";

// The folder and file inspector, region by region.
struct Node {
    // Header tile: the category tile of the effective rule, else the file's own icon.
    std::optional<std::string> tileSymbol;
    StorageCategory tileCategory = StorageCategory::other;
    std::string name, subtitle;
    // Review button: absent without a finding entry.
    enum class Review { none, add, queued } review = Review::none;
    // Keep control: the kept notice (with "Offer again" when the path itself is kept), the "Never
    // offer this" button, or nothing.
    enum class Keep { none, kept, keptHere, neverOffer } keep = Keep::none;
    // "What is this".
    bool recognised = false;
    std::string explanation; // the rule's explanation, or the unknown-folder sentence
    SafetyLevel badge = SafetyLevel::keep;
    std::string caption; // beside the badge; a container rule's names a file apart from a folder
    // False for a "Safe"/"Review" rule the findings offer nothing of: no badge invites removing it.
    bool showsBadge = true;
    std::optional<std::string> partOf;
    std::optional<std::string> manualHint;
    std::vector<std::string> notes;
    std::optional<std::string> blockedReason;
    // Details.
    std::vector<std::pair<std::string, std::string>> details; // key, value
    std::string path;                                         // home as "~"
    bool explainBox = false;                                  // folders only
};
Node node(const ScanNode& node, const std::vector<Finding>* findings, const CleanupQueue& queue,
          const std::vector<std::string>& keptPaths, Date now);
// The rule of the node or of its nearest ancestor that has one, and that node.
struct EffectiveRule {
    const KnowledgeRule* rule = nullptr;
    const ScanNode* owner = nullptr;
};
EffectiveRule effectiveRule(const ScanNode& node);

inline constexpr const char* unknownFolder =
    "Ostrilan doesn't recognize this folder yet. Ask local AI below for a second opinion.";
inline constexpr const char* keptNotice = "You asked Ostrilan to leave this alone.";
inline constexpr const char* neverOfferHelp =
    "Take it out of the findings, Review and every later scan. Undo from here anytime.";
std::string addedToast(const FindingItem& item);

// The local-model box.
struct Explain {
    enum class State { idle, asking, answered } state = State::idle;
    // Answered.
    std::string summary, createdBy, reason, credit;
    std::string pill;
    Color ThemeColors::*pillTint = &ThemeColors::inkFaint;
    // Idle.
    std::string note;
    std::optional<std::string> error;
};
// `installed` and `preferred` name the model a request would use; `local` is whether the model
// server is on this computer's loopback interface.
Explain explain(const std::optional<AIExplanation>& answer, bool asking,
                const std::optional<std::string>& error, const std::vector<OllamaModel>& installed,
                const std::optional<std::string>& preferred, bool local);
Explain explain(const AppModel& model, const std::string& path);
std::string explainNote(const std::vector<OllamaModel>& installed,
                        const std::optional<std::string>& preferred, bool local);
inline constexpr const char* askTitle = "Ask local AI what this is";
inline constexpr const char* askingText = "Asking the local model\u2026";

} // namespace ostrilan::ui::InspectorText
