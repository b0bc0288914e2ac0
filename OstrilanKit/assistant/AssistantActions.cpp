/*
 * Turns the "ACTION:" lines of a model's answer into buttons and keeps them out of the shown text.
 * A whole answer goes through split, a growing one through StreamSplit, and both recognise a line
 * with cleaned and isActionLine. The requests from split then go to resolve, which lower-cases
 * each argument and looks it up among apps, jobs, loaded models or sections. A request that
 * matches nothing yields no action.
 */
#include "assistant/AssistantActions.h"

#include <algorithm>

#include <unicode/unistr.h>

#include "foundation/Text.h"

namespace ostrilan {

AssistantAction AssistantAction::quit(std::string appID, std::string name) {
    return {Kind::quit, std::move(appID), std::move(name), AppSection::overview};
}
AssistantAction AssistantAction::relaunch(std::string appID, std::string name) {
    return {Kind::relaunch, std::move(appID), std::move(name), AppSection::overview};
}
AssistantAction AssistantAction::stop(std::string jobID, std::string name) {
    return {Kind::stop, std::move(jobID), std::move(name), AppSection::overview};
}
AssistantAction AssistantAction::unload(std::string model) {
    return {Kind::unload, std::move(model), {}, AppSection::overview};
}
AssistantAction AssistantAction::open(AppSection section) {
    return {Kind::open, {}, {}, section};
}
// The member defaults already describe this action, so changing the default kind would change what
// this returns.
AssistantAction AssistantAction::reviewSafe() {
    return {};
}

// The name is left out, so two actions on one entry share an id even when their names differ,
// while operator== tells them apart.
std::string AssistantAction::id() const {
    switch (kind) {
    case Kind::quit:
        return "quit:" + target;
    case Kind::relaunch:
        return "relaunch:" + target;
    case Kind::stop:
        return "stop:" + target;
    case Kind::unload:
        return "unload:" + target;
    case Kind::open:
        return "open:" + std::string(AppSections::rawValue(section));
    case Kind::reviewSafe:
        break;
    }
    return "review-safe";
}

std::string AssistantAction::title() const {
    switch (kind) {
    case Kind::quit:
        return "Quit " + name;
    case Kind::relaunch:
        return "Relaunch " + name;
    case Kind::stop:
        return "Stop " + name;
    case Kind::unload:
        // The factory leaves the name empty for this kind; the target is the model's name and
        // serves as the label.
        return "Unload " + target;
    case Kind::open:
        return "Open " + std::string(AppSections::title(section));
    case Kind::reviewSafe:
        break;
    }
    return "Add safe items to Review";
}

// For open the section alone decides; for the other kinds it is only a filler set by the factories
// and is ignored.
bool AssistantAction::operator==(const AssistantAction& other) const {
    if (kind != other.kind) return false;
    if (kind == Kind::open) return section == other.section;
    return target == other.target && name == other.name;
}

namespace AssistantActions {

namespace {

// Kept in upper case, because lines are upper-cased before they are compared with it.
constexpr std::string_view prefix = "ACTION:";
constexpr std::string_view blanks = " \t";
constexpr std::string_view argumentTrim = " \"'<>.*_`";

// Works on bytes, so the set must be ASCII or it could cut a UTF-8 character apart. The result
// points into the given text and lives no longer than it.
std::string_view trimSet(std::string_view text, std::string_view set) {
    size_t start = text.find_first_not_of(set);
    if (start == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(set);
    return text.substr(start, end - start + 1);
}

std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// The list marker must go before the markup: trimming the asterisk of "* ACTION:" first would
// leave a blank in front of the prefix. "- **ACTION: quit Editor**" becomes "ACTION: quit Editor".
std::string_view cleaned(std::string_view line) {
    std::string_view text = trimSet(line, blanks);
    for (std::string_view marker : {std::string_view("- "), std::string_view("* "), std::string_view("• ")})
        if (text.starts_with(marker)) text.remove_prefix(marker.size());
    return trimSet(text, markup);
}

// Only the first seven bytes count, so a bare "ACTION:" is an action line too: split hides it but
// makes no request from it.
bool isActionLine(std::string_view clean) {
    return clean.size() >= prefix.size() && asciiUpper(clean.substr(0, prefix.size())) == prefix;
}

std::string withoutSpaces(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

} // namespace

// Lower-casing can change the length in bytes, so positions in the result need not fit the
// original text.
std::string lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

// Sorts each line into a request, a shown line or neither: "Hello", then "ACTION: quit Editor",
// gives the text "Hello" and the request quit with "Editor".
Split split(std::string_view answer) {
    Split result;
    std::vector<std::string_view> shown;
    size_t start = 0;
    for (;;) {
        size_t end = answer.find('\n', start);
        bool last = end == std::string_view::npos;
        std::string_view line = answer.substr(start, last ? std::string_view::npos : end - start);
        std::string_view clean = cleaned(line);
        if (isActionLine(clean)) {
            // Markup may also stand behind the colon: "**ACTION:** quit Editor" still has two
            // asterisks there once cleaned.
            std::string_view rest = trimSet(clean.substr(prefix.size()), " \t*_`");
            if (!rest.empty()) {
                // Without a space the whole rest becomes the verb and the argument stays empty, as
                // for "review-safe".
                size_t space = rest.find(' ');
                std::string_view first = rest.substr(0, space);
                std::string_view remainder =
                    space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
                result.requests.push_back({Text::asciiLower(trimSet(first, markup)),
                                           std::string(trimSet(remainder, argumentTrim))});
            }
        } else if (!(last && !clean.empty() && prefix.starts_with(asciiUpper(clean)))) {
            // An unfinished last line such as "Act" does not get here, as it may still grow into
            // an action line; the same word on an earlier line is shown.
            shown.push_back(line);
        }
        if (last) break;
        start = end + 1;
    }
    std::string text;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (i) text += '\n';
        text += shown[i];
    }
    // Hidden lines can leave blank ones at either end; these go, while blank lines inside the text
    // stay.
    result.text = std::string(trimSet(text, " \t\n\r"));
    return result;
}

namespace {

// Must hold the same characters as the last trim in split, or the streamed text would differ from
// it.
constexpr std::string_view trimmed = " \t\n\r";

// Whether `clean` is the start of "ACTION:" (of any case), as a last line still arriving may be.
bool mayBecomeActionLine(std::string_view clean) {
    if (clean.empty() || clean.size() > prefix.size()) return false;
    for (size_t i = 0; i < clean.size(); ++i) {
        const char c = clean[i] >= 'a' && clean[i] <= 'z' ? char(clean[i] - 'a' + 'A') : clean[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

// The view points into the body, so the next update can invalidate it. A start of npos means that
// nothing but blanks has been added.
std::string_view StreamSplit::text() const {
    if (start_ == std::string::npos) return {};
    return std::string_view(body_).substr(start_, end_ - start_);
}

bool StreamSplit::update(size_t keep, std::string_view more) {
    if (keep < answer_.size()) {
        // Rewritten, not grown: split again from the start.
        const std::string before(text());
        answer_.resize(keep);
        answer_.append(more);
        // The answer is moved out because the reset clears every field; put back, it is scanned
        // again from its first byte.
        std::string answer = std::move(answer_);
        *this = StreamSplit();
        answer_ = std::move(answer);
        advance();
        return text() != before;
    }
    answer_.append(more);
    const size_t start = start_, end = end_;
    withdrew_ = false;
    advance();
    // Without a withdrawal the body has only grown at its end, so unchanged marks mean unchanged
    // text.
    if (!withdrew_) return start != start_ || end != end_;
    // The body was cut back at `withdrawnAt_` and may have grown again: the same start and length
    // leave only the bytes from there on to compare.
    auto length = [](size_t from, size_t to) { return from == std::string::npos ? 0 : to - from; };
    if (start != start_ || length(start, end) != length(start_, end_)) return true;
    if (start_ == std::string::npos) return false;
    const size_t from = std::max(start, withdrawnAt_);
    // Text that ended before the cut was not touched by it.
    if (end <= from) return false;
    // With the cut at 10 and the text running from 0 to 14, bytes 10 to 14 of the body are
    // compared with the first 4 withdrawn.
    return std::string_view(body_).substr(from, end - from) !=
           std::string_view(withdrawn_).substr(from - withdrawnAt_, end - from);
}

void StreamSplit::advance() {
    for (;;) {
        const size_t end = answer_.find('\n', scanned_);
        if (end == std::string::npos) break;
        commitLine(end);
        lineStart_ = scanned_ = end + 1;
    }
    // These bytes hold no line end, so the next call searches only what arrives after them.
    scanned_ = answer_.size();
    updateLastLine();
}

// Blanks enter the body at once but move neither mark. After "Hi" the end is 2; a line end leaves
// it at 2, and "you" then moves it to 6, taking the line end in.
void StreamSplit::show(std::string_view piece) {
    const size_t at = body_.size();
    body_.append(piece);
    const size_t last = piece.find_last_not_of(trimmed);
    if (last == std::string_view::npos) return;
    if (start_ == std::string::npos) start_ = at + piece.find_first_not_of(trimmed);
    end_ = at + last + 1;
}

// Needed when a shown line turns out to be a request: "-" is shown, but "- A" may become an action
// line. The removed bytes are saved first, so that update can compare them with what replaces
// them.
void StreamSplit::withdrawLastLine() {
    if (!withdrew_) {
        withdrew_ = true;
        withdrawnAt_ = mark_;
        withdrawn_.assign(body_, mark_, std::string::npos);
    }
    body_.resize(mark_);
    start_ = startMark_;
    end_ = endMark_;
    lastShown_ = false;
    lastBytes_ = 0;
}

// Judges the line anew now that it is complete: a held-back "Act" is shown after all, and a shown
// line that became an action line is withdrawn.
void StreamSplit::commitLine(size_t end) {
    const std::string_view line = std::string_view(answer_).substr(lineStart_, end - lineStart_);
    const bool shown = !isActionLine(cleaned(line));
    if (lastShown_) {
        if (shown)
            show(line.substr(lastBytes_));
        else
            withdrawLastLine();
    } else if (shown) {
        // The line end goes before a line, not after it, so the lines are joined as in split.
        if (shownLines_) show("\n");
        show(line);
    }
    // Counts finished lines only; the open line uses this to know whether it needs a line end
    // before it.
    if (shown) ++shownLines_;
    lastShown_ = lastSettled_ = false;
    lastBytes_ = 0;
}

void StreamSplit::updateLastLine() {
    const std::string_view line = std::string_view(answer_).substr(lineStart_);
    bool shown = true;
    // A settled line skips the check, which reads the whole line, so a long line costs only its
    // new bytes.
    if (!lastSettled_) {
        const std::string_view clean = cleaned(line);
        shown = !isActionLine(clean) && !mayBecomeActionLine(clean);
        // Once its first bytes are known and shown, a line only grows at its end: it stays shown.
        lastSettled_ = shown && !clean.empty() && trimSet(line, blanks).size() >= 8;
    }
    if (!shown) {
        if (lastShown_) withdrawLastLine();
        return;
    }
    if (!lastShown_) {
        // Recorded before the joining line end is added, so that a withdrawal removes that as
        // well.
        mark_ = body_.size();
        startMark_ = start_;
        endMark_ = end_;
        if (shownLines_) show("\n");
        lastShown_ = true;
    }
    show(line.substr(lastBytes_));
    lastBytes_ = line.size();
}

// Exact names are tried over the whole list first, so "editor pro" finds "Editor Pro" even when
// "Editor" comes earlier.
const AppMemoryUsage* app(const std::string& query, const std::vector<AppMemoryUsage>& apps) {
    std::vector<const AppMemoryUsage*> candidates;
    for (const auto& entry : apps)
        if (entry.bundlePath) candidates.push_back(&entry);
    // An empty name would begin every argument, so it matches nothing, as with jobs.
    std::erase_if(candidates, [](const AppMemoryUsage* entry) { return entry->name.empty(); });
    for (const auto* entry : candidates)
        if (lower(entry->name) == query) return entry;
    // An empty query begins every name and would otherwise pick the first candidate.
    if (query.empty()) return nullptr;
    for (const auto* entry : candidates) {
        std::string name = lower(entry->name);
        // Either side may be the longer one: "edi" and "editor app" both find "Editor". The first
        // in list order wins.
        if (name.starts_with(query) || query.starts_with(name)) return entry;
    }
    return nullptr;
}

const AppMemoryUsage* job(const std::string& query, const std::vector<AppMemoryUsage>& apps) {
    std::vector<const AppMemoryUsage*> matches;
    size_t longest = 0;
    for (const auto& entry : apps) {
        // Another user's job is shown but never offered to stop.
        if (!entry.job || !entry.job->signalable) continue;
        std::string name = lower(entry.name);
        if (name.empty()) continue;
        // Text may follow the name, as in "server (port 3000)", but only after a space or bracket,
        // so "server2" does not match "server".
        if (query == name || query.starts_with(name + " ") || query.starts_with(name + "(")) {
            matches.push_back(&entry);
            longest = std::max(longest, entry.name.size());
        }
    }
    // The longest name is the closest match: for "dev server", a job named "dev" gives way to one
    // named "dev server".
    std::erase_if(matches, [&](const AppMemoryUsage* entry) { return entry->name.size() != longest; });
    if (matches.size() > 1) {
        // Among equally long names, only jobs whose project or port the query mentions stay.
        std::erase_if(matches, [&](const AppMemoryUsage* entry) {
            const auto& description = entry->job->description;
            if (description.project && query.find(lower(*description.project)) != std::string::npos)
                return false;
            // The job's own first port goes before the one in its description.
            std::optional<int> port =
                entry->job->ports.empty() ? description.port : entry->job->ports.front();
            return !(port && query.find("port " + std::to_string(*port)) != std::string::npos);
        });
    }
    if (matches.size() == 1) return matches.front();
    // Several left is ambiguous and gives null rather than a guess. None left, even because the
    // filter dropped them all, goes on to the descriptions.
    if (matches.size() > 1) return nullptr;
    const AppMemoryUsage* byWhat = nullptr;
    for (const auto& entry : apps) {
        if (!entry.job || !entry.job->signalable || lower(entry.job->description.what) != query) continue;
        // A second job with the same description is ambiguous too.
        if (byWhat) return nullptr;
        byWhat = &entry;
    }
    return byWhat;
}

std::vector<AssistantAction> resolve(const std::vector<Request>& requests,
                                     const std::vector<AppMemoryUsage>& apps,
                                     const std::vector<std::string>& loadedModels, bool canReviewSafe) {
    std::vector<AssistantAction> actions;
    for (const auto& request : requests) {
        const std::string query = lower(request.argument);
        const std::string& verb = request.verb;
        std::optional<AssistantAction> action;
        auto asApp = [&](const AppMemoryUsage* entry, bool relaunch) -> std::optional<AssistantAction> {
            if (!entry) return std::nullopt;
            return relaunch ? AssistantAction::relaunch(entry->id, entry->name)
                            : AssistantAction::quit(entry->id, entry->name);
        };
        auto asJob = [](const AppMemoryUsage* entry) -> std::optional<AssistantAction> {
            if (!entry) return std::nullopt;
            return AssistantAction::stop(entry->id, entry->name);
        };
        // Quit tries apps before jobs and stop the reverse, so either verb reaches both; relaunch
        // has no such fallback to jobs.
        if (verb == "quit") {
            action = asApp(app(query, apps), false);
            if (!action) action = asJob(job(query, apps));
        } else if (verb == "relaunch" || verb == "restart") {
            action = asApp(app(query, apps), true);
        } else if (verb == "stop") {
            action = asJob(job(query, apps));
            if (!action) action = asApp(app(query, apps), false);
        } else if (verb == "unload") {
            for (const auto& model : loadedModels)
                if (lower(model) == query) {
                    // Carries the name as loaded, not the lower-cased query.
                    action = AssistantAction::unload(model);
                    break;
                }
        } else if (verb == "open") {
            // Spaces are dropped on both sides, so a section title matches whether or not its
            // words are written together.
            std::string wanted = withoutSpaces(query);
            for (AppSection section : AppSections::all())
                if (wanted == withoutSpaces(lower(AppSections::title(section))) ||
                    wanted == withoutSpaces(lower(AppSections::rawValue(section)))) {
                    action = AssistantAction::open(section);
                    break;
                }
        } else if (verb == "review-safe" || verb == "reviewsafe") {
            if (canReviewSafe) action = AssistantAction::reviewSafe();
        }
        // Compared after matching, so quit and stop that end at the same app give one button.
        if (action && std::find(actions.begin(), actions.end(), *action) == actions.end())
            actions.push_back(*action);
    }
    // Cut only after repeats are dropped, so they take up no places.
    if (actions.size() > maxActions) actions.resize(maxActions);
    return actions;
}

} // namespace AssistantActions

} // namespace ostrilan
