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

// The shown text of an answer as it streams in: after every update, `text()` is
// `split(answer()).text`, at a cost that grows with what arrives, not with the answer so far.
class StreamSplit {
  public:
    // The answer is now its first `keep` bytes, then `more`; true when the shown text changed.
    bool update(size_t keep, std::string_view more);
    const std::string& answer() const { return answer_; }
    std::string_view text() const;

  private:
    void advance();
    void commitLine(size_t end);
    void updateLastLine();
    void show(std::string_view piece);
    void withdrawLastLine();

    std::string answer_;
    size_t lineStart_ = 0; // the last line, which has no line end yet
    size_t scanned_ = 0;   // where the search for its line end goes on
    // The shown lines joined, and where their text starts and ends once trimmed.
    std::string body_;
    size_t shownLines_ = 0;
    size_t start_ = std::string::npos, end_ = 0;
    // The last line while it is shown: where it went into the body, and how much of it.
    bool lastShown_ = false, lastSettled_ = false;
    size_t mark_ = 0, startMark_ = std::string::npos, endMark_ = 0, lastBytes_ = 0;
    // What a withdrawal took from the body during one update, to tell whether the text changed.
    bool withdrew_ = false;
    size_t withdrawnAt_ = 0;
    std::string withdrawn_;
};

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
