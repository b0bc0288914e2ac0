/*
 * Turns the app's state into plain values for the details column: texts, states and borrowed
 * pointers, with no widgets. `column` picks between an app, a node and a placeholder. `node` then
 * describes a scanned item by combining the nearest knowledge rule, the finding for its exact
 * path, the cleanup queue and the kept paths. `explain` does the same for the AI box, with one
 * overload reading the model and handing its values to the other, which decides the state. Nothing
 * is cached here, so a caller asks again after a change.
 */
#include "ui/screens/storage/InspectorText.h"

#include <algorithm>

#include "app/AppModel.h"
#include "assistant/OllamaClient.h"
#include "cleanup/CleanupItem.h"
#include "cleanup/CleanupQueue.h"
#include "foundation/Fmt.h"
#include "foundation/Text.h"
#include "memory/OllamaMonitor.h"
#include "platform/PathDisplay.h"
#include "scan/Exclusions.h"
#include "scan/KnowledgeRule.h"
#include "ui/screens/storage/StorageText.h"

namespace ostrilan::ui::InspectorText {

std::string placeholderText(AppSection section) {
    if (section == AppSection::apps) return "Select an app to see its data and when you last used it.";
    return "Select a folder to see what it is and whether it's safe to remove.";
}

// The placeholder is filled in first, so every early return still has something to show. The apps
// section never falls through to the selected node.
Column column(const AppModel& model) {
    Column c;
    c.placeholder = placeholderText(model.section());
    if (model.section() == AppSection::apps) {
        const auto& selected = model.apps().selectedID();
        if (!selected) return c;
        // The selected ID is matched against app paths. A selection whose app is no longer in the
        // list ends up at the placeholder.
        for (const auto& app : model.apps().apps())
            if (app.path == *selected) {
                c.content = Content::app;
                c.app = app;
                return c;
            }
        return c;
    }
    if (model.selectedNode()) {
        c.content = Content::node;
        c.node = model.selectedNode();
    }
    return c;
}

// Only an exact path matches, so a child of a found folder has no entry, and the first match wins.
// The result points into `findings` and is valid only while that vector is unchanged. Null
// findings give the same empty entry as no match.
FindingEntry findingEntry(const std::vector<Finding>* findings, const std::string& path) {
    if (!findings) return {};
    for (const auto& finding : *findings)
        for (const auto& item : finding.items)
            if (item.path && *item.path == path) return {&finding, &item};
    return {};
}

// The nearest rule wins: the node's own, else that of the closest ancestor with one. For /a/b/c
// with a rule only on /a, the result is that rule with /a as owner. The owner is a bare pointer,
// so the tree must outlive it.
EffectiveRule effectiveRule(const ScanNode& node) {
    if (node.rule) return {node.rule, &node};
    for (auto up = node.parentNode(); up; up = up->parentNode())
        if (up->rule) return {up->rule, up.get()};
    return {};
}

std::string addedToast(const FindingItem& item) {
    return "Added \u201C" + item.title + "\u201D to Review.";
}

namespace {

std::string caption(SafetyLevel level) {
    switch (level) {
    case SafetyLevel::safe:
        return "Safe to remove";
    case SafetyLevel::review:
        return "Review first";
    case SafetyLevel::keep:
        return "Keep";
    }
    return {};
}

} // namespace

Node node(const ScanNode& n, const std::vector<Finding>* findings, const CleanupQueue& queue,
          const std::vector<std::string>& keptPaths, Date now) {
    Node out;
    const EffectiveRule effective = effectiveRule(n);
    const KnowledgeRule* rule = effective.rule;
    // A container rule speaks of what lies inside, so it lends neither tile nor title, and the
    // subtitle falls back to the category.
    const bool specific = rule && !rule->isContainer;
    if (specific) {
        out.tileSymbol = std::string(symbol(rule->category));
        out.tileCategory = rule->category;
    }
    out.name = Text::validUtf8(n.name);
    out.subtitle = specific ? KnowledgeRule::render(rule->title, *effective.owner, effective.owner->ownerName)
                            : std::string(title(n.category));

    const FindingEntry entry = findingEntry(findings, n.path);
    if (entry) {
        // The queue is searched by the cleanup item's ID. An entry that yields no item counts as
        // not queued.
        const auto item = CleanupItem::from(*entry.item, *entry.finding);
        out.review = item && queue.contains(item->id) ? Node::Review::queued : Node::Review::add;
    }
    // Being kept takes precedence over having a finding. With /a in `keptPaths`, /a itself is
    // `keptHere`, while any other covered path is `kept`.
    if (Exclusions::covers(n.path, keptPaths))
        out.keep = std::find(keptPaths.begin(), keptPaths.end(), n.path) != keptPaths.end()
                       ? Node::Keep::keptHere
                       : Node::Keep::kept;
    else if (entry)
        out.keep = Node::Keep::neverOffer;

    if (rule) {
        out.recognised = true;
        out.explanation =
            KnowledgeRule::render(rule->explanation, *effective.owner, effective.owner->ownerName);
        // A container gets the keep badge whatever safety its rule states.
        if (rule->isContainer) {
            out.badge = SafetyLevel::keep;
            // The rule speaks of the folders inside; a file there is none of them.
            out.caption = n.isDirectory ? containerCaption : containerFileCaption;
        } else {
            out.badge = rule->safety;
            out.caption = caption(rule->safety);
            // A keep rule shows its badge regardless of findings. Other levels show it while there
            // are no findings at all, but once findings exist only for a path listed in them: a
            // safe folder without an entry has its badge and caption set, yet not shown.
            out.showsBadge = rule->safety == SafetyLevel::keep || !findings || entry;
        }
        // A different owner means the rule was inherited, so the text names the folder it came
        // from.
        if (effective.owner != &n)
            out.partOf = "Part of \u201C" + Text::validUtf8(effective.owner->name) + "\u201D (" +
                         Fmt::path(effective.owner->path) + ").";
        if (rule->action.kind == RuleAction::Kind::manual) out.manualHint = rule->action.hint;
        if (entry) {
            out.notes = entry.item->notes;
            out.blockedReason = entry.item->blockedReason;
        }
    } else {
        out.explanation = unknownFolder;
    }

    out.details.emplace_back("Size", Fmt::bytes(n.size));
    out.details.emplace_back("Files", StorageText::count(n.fileCount));
    // A time of zero or less counts as unknown and shows a dash, as does one that `dateOf` can't
    // convert.
    out.details.emplace_back("Last changed", [&] {
        auto changed = n.newestModified > 0 ? StorageText::dateOf(n.newestModified) : std::nullopt;
        return changed ? StorageText::age(*changed, now) : std::string("\u2014");
    }());
    out.details.emplace_back("Category", std::string(title(n.category)));
    // With an inherited rule, the owner's name comes from the folder holding the rule, even if the
    // node has a name of its own.
    const ScanNode& owner = effective.owner ? *effective.owner : n;
    if (owner.ownerName)
        out.details.emplace_back("Belongs to", *owner.ownerName +
                                                   (owner.ownerInstalled == false ? " (not installed)" : ""));
    if (n.unreadableCount >= 1)
        out.details.emplace_back("Unreadable", std::to_string(n.unreadableCount) + " folders");
    out.path = Fmt::path(n.path);
    out.explainBox = n.isDirectory;
    return out;
}

std::string explainNote(const std::vector<OllamaModel>& installed,
                        const std::optional<std::string>& preferred, bool local) {
    // Names the model a request would use: the preferred one when it is installed.
    std::string uses = "Uses the smallest model in Ollama";
    if (auto chosen = AIExplainer::chooseModel(installed, preferred)) {
        // When the chosen model isn't the preferred one, its name is set between commas: "Uses the
        // smallest model in Ollama, X, and only sends…".
        if (preferred && chosen->name == *preferred)
            uses = "Uses " + chosen->name + " in Ollama";
        else
            uses = "Uses the smallest model in Ollama, " + chosen->name + ",";
    }
    std::string note = uses + " and only sends file names and sizes to it.";
    if (local) note += " Nothing leaves this computer.";
    return note + " Ostrilan checks there's enough free memory first.";
}

// An answer wins over a running request, and the note about the model is built only when there is
// neither. The error is passed on in all three states.
Explain explain(const std::optional<AIExplanation>& answer, bool asking,
                const std::optional<std::string>& error, const std::vector<OllamaModel>& installed,
                const std::optional<std::string>& preferred, bool local) {
    Explain e;
    e.error = error;
    if (answer) {
        e.state = Explain::State::answered;
        e.summary = answer->summary;
        e.createdBy = answer->createdBy;
        e.reason = answer->reason;
        std::string verdict = answer->safeToDelete;
        // Case is ignored, so "Yes" counts as "yes", but anything else, such as "maybe" or an
        // empty verdict, lands on "isn't sure". The `unsigned char` parameter matters because
        // `tolower` is undefined for negative values.
        std::transform(verdict.begin(), verdict.end(), verdict.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (verdict == "yes") {
            e.pill = "AI: likely removable";
            e.pillTint = &ThemeColors::warning;
        } else if (verdict == "no") {
            e.pill = "AI: keep it";
            e.pillTint = &ThemeColors::danger;
        } else {
            e.pill = "AI isn't sure";
            e.pillTint = &ThemeColors::inkFaint;
        }
        e.credit = "Answered by " + answer->model.value_or("a local model") +
                   " on this computer. It's a hint, not a guarantee: check before removing anything.";
    } else if (asking) {
        e.state = Explain::State::asking;
    } else {
        e.note = explainNote(installed, preferred, local);
    }
    return e;
}

// The promise that nothing leaves the computer depends on the Ollama client's base URL being a
// loopback address.
Explain explain(const AppModel& model, const std::string& path) {
    const OllamaMonitor& ollama = model.ollama();
    return explain(model.explanation(path), model.aiRunning().contains(path), model.aiError(path),
                   ollama.installed(), model.preferredAIModel(),
                   OllamaClient::isLoopback(ollama.client().baseURL()));
}

} // namespace ostrilan::ui::InspectorText
