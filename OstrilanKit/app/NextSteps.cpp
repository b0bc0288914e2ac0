/*
 * Turns a record of memory, disk and scan readings into a short list of suggested actions with
 * their words. make builds the candidates in a fixed order, moves the urgent ones to the front,
 * cuts the list to the limit and then makes sure the disk access step survives the cut. The kinds
 * also convert to and from text through one table of names. No state is kept between calls.
 */
#include "app/NextSteps.h"

#include <algorithm>
#include <array>

#include "foundation/Fmt.h"

namespace ostrilan::NextSteps {

namespace {

// The order must match Kind, because toString indexes by the enumerator's value and kindFromString
// casts the position back.
constexpr std::array<std::string_view, 7> names{"freeMemory", "unloadModels",   "queueSafe",  "openReview",
                                                "scan",       "fullDiskAccess", "lookThrough"};

} // namespace

std::string_view toString(Kind kind) {
    return names[size_t(kind)];
}

std::optional<Kind> kindFromString(std::string_view text) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return Kind(i);
    return std::nullopt;
}

std::vector<Step> make(const Input& input, int limit) {
    bool diskUrgent = input.freeFraction < 0.1;
    std::vector<Step> built;
    if (input.pressure != MemoryPressure::normal || input.shortfall >= 1) {
        // Above 512 MiB, unloading models is offered ahead of freeing memory. Exactly 512 MiB
        // doesn't add it.
        if (input.loadedModelBytes > 536'870'912)
            built.push_back({Kind::unloadModels, "Unload local AI models",
                             "They load again the next time something asks for them.",
                             Fmt::memory(input.loadedModelBytes), true});
        std::string detail =
            input.shortfall >= 1
                ? "Apps need " + Fmt::memory(input.shortfall) +
                      " more than fits, so this computer is squeezing them and using the disk."
                : "Memory is running short. Pick what to quit or stop; everything comes back when you need "
                  "it.";
        // Shows what the recommended steps would free, or the shortfall when there is no such
        // figure. If both are zero the step has no amount.
        int64_t amount = input.recommendedGain > 0 ? input.recommendedGain : input.shortfall;
        built.push_back({Kind::freeMemory, "Free up memory", detail,
                         amount >= 1 ? std::optional(Fmt::memory(amount)) : std::nullopt,
                         input.pressure != MemoryPressure::normal});
    }
    // Files already queued come first: while any wait for review, the step to queue more is left
    // out.
    if (input.queuedBytes >= 1)
        built.push_back({Kind::openReview, "Finish the cleanup in Review",
                         "Check what's waiting, then move it to the Trash.", Fmt::bytes(input.queuedBytes),
                         diskUrgent});
    else if (input.reclaimableSafe >= 1)
        built.push_back(
            {Kind::queueSafe, "Remove files you won't miss",
             "Caches, logs and leftovers that rebuild themselves. Nothing goes until you review it.",
             Fmt::bytes(input.reclaimableSafe), diskUrgent});
    if (!input.hasScan)
        built.push_back(
            {Kind::scan,
             input.isScanning ? "Scanning this computer\u2026" : "Find out what's using your disk",
             "Takes about a minute and only reads. Nothing is removed without you.", std::nullopt,
             diskUrgent});
    if (!input.hasFullDiskAccess)
        built.push_back(
            {Kind::fullDiskAccess, "Give Ostrilan Full Disk Access",
             "This computer hides the Trash, Mail, Photos and some app folders without it. Ostrilan "
             "only reads.",
             input.unmeasured && *input.unmeasured >= 1
                 ? std::optional(Fmt::bytes(*input.unmeasured) + " hidden")
                 : std::nullopt,
             false});
    if (input.hasScan && input.reclaimableReview >= 1)
        built.push_back({Kind::lookThrough, "Look through large items",
                         "Old downloads, builds and models that might still matter, so Ostrilan asks first.",
                         Fmt::bytes(input.reclaimableReview), false});

    // The full list is kept beside the sorted copy so that the access step can still be found
    // after the cut.
    std::vector<Step> steps = built;
    // A stable sort keeps the build order within the urgent and the other steps.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step& a, const Step& b) { return a.urgent && !b.urgent; });
    // A negative limit would turn into a huge size_t and cut nothing.
    if (limit < 0) limit = 0;
    if (steps.size() > size_t(limit)) steps.resize(size_t(limit));
    auto access = std::find_if(built.begin(), built.end(),
                               [](const Step& step) { return step.kind == Kind::fullDiskAccess; });
    bool kept = std::any_of(steps.begin(), steps.end(),
                            [](const Step& step) { return step.kind == Kind::fullDiskAccess; });
    // With a limit of 3, urgent memory, review and scan steps push the access step to fourth
    // place, and here it replaces the scan step. An empty list stays empty.
    if (access != built.end() && !kept && !steps.empty()) steps.back() = *access;
    return steps;
}

} // namespace ostrilan::NextSteps
