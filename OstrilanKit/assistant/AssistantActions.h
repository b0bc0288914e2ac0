#pragma once
// The action lines at the end of an answer: split from the text the user sees, then matched
// against the running apps, developer jobs, loaded models and window sections. What comes out is
// only a button; nothing here, nor anything the model writes, acts by itself.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/AppSection.h"
#include "readings/AppMemoryUsage.h"

namespace ostrilan {

// One button under an answer. The identifiers are the memory monitor's entry ids and the names
// their `name` fields, not the names the model wrote.
struct AssistantAction {
    enum class Kind { quit, relaunch, stop, unload, open, reviewSafe };
    Kind kind = Kind::reviewSafe;
    std::string target; // quit, relaunch: the app's id; stop: the job's id; unload: the model's name
    std::string name;   // quit, relaunch, stop: the entry's name
    AppSection section = AppSection::overview; // open

    static AssistantAction quit(std::string appID, std::string name);
    static AssistantAction relaunch(std::string appID, std::string name);
    static AssistantAction stop(std::string jobID, std::string name);
    static AssistantAction unload(std::string model);
    static AssistantAction open(AppSection section);
    static AssistantAction reviewSafe();

    std::string id() const;
    std::string title() const;
    bool operator==(const AssistantAction& other) const;
};

namespace AssistantActions {

struct Request {
    std::string verb;     // lower-cased, markup trimmed
    std::string argument; // trimmed, in its own case; empty for a verb alone
    bool operator==(const Request&) const = default;
};

struct Split {
    std::string text; // the answer as shown
    std::vector<Request> requests;
};

inline constexpr std::string_view markup = "*_`";
inline constexpr size_t maxActions = 4;

// Linear in the answer's length; a last line that may be the start of an action line is held back.
Split split(std::string_view answer);

// At most four distinct actions, in the order of the requests that produced them.
std::vector<AssistantAction> resolve(const std::vector<Request>& requests,
                                     const std::vector<AppMemoryUsage>& apps,
                                     const std::vector<std::string>& loadedModels, bool canReviewSafe);

// `query` lower-cased; the entry found, or null.
const AppMemoryUsage* app(const std::string& query, const std::vector<AppMemoryUsage>& apps);
const AppMemoryUsage* job(const std::string& query, const std::vector<AppMemoryUsage>& apps);

// Unicode lower case of UTF-8 text.
std::string lower(std::string_view text);

} // namespace AssistantActions

} // namespace ostrilan

template <> struct std::hash<ostrilan::AssistantAction> {
    size_t operator()(const ostrilan::AssistantAction& action) const noexcept {
        size_t seed = 0;
        ostrilan::hashCombine(seed, static_cast<int>(action.kind));
        ostrilan::hashCombine(seed, action.target);
        ostrilan::hashCombine(seed, action.name);
        if (action.kind == ostrilan::AssistantAction::Kind::open)
            ostrilan::hashCombine(seed, std::string(ostrilan::AppSections::rawValue(action.section)));
        return seed;
    }
};
