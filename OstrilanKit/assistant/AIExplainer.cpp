/*
 * Asks an Ollama model what a folder is and whether it can be deleted, and turns the reply into an
 * AIExplanation. evidence describes the folder in lines of text, explain sends them with a fixed
 * instruction and schema, and parse reads the answer leniently, since models don't always return
 * valid JSON. An answer parse can't use is asked for once more; failed requests and malformed
 * replies are not repeated. The result arrives through a shared QPromise, while evidence reads the
 * disk on its caller's thread.
 */
#include "assistant/AIExplainer.h"

#include "appindex/AppIndex.h"
#include "assistant/AssistantRecords.h"
#include "foundation/Fmt.h"
#include "foundation/Text.h"
#include "platform/Directory.h"
#include "platform/PathDisplay.h"
#include "tools/ProviderText.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <QPromise>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrilan {

// The model is written only when it is known; the other four keys are always present, as from_json
// needs them.
void to_json(Json& json, const AIExplanation& explanation) {
    json = Json::object();
    json["summary"] = explanation.summary;
    json["created_by"] = explanation.createdBy;
    json["safe_to_delete"] = explanation.safeToDelete;
    json["reason"] = explanation.reason;
    if (explanation.model) json["model"] = *explanation.model;
}

// Stricter than parse, which reads a model's free text: here four fields are required, no defaults
// are filled in, and only the model may be absent.
void from_json(const Json& json, AIExplanation& explanation) {
    if (!json.is_object()) throw DecodeError("An explanation is not a JSON object.");
    explanation.summary = json::requireString(json, "summary");
    explanation.createdBy = json::requireString(json, "created_by");
    explanation.safeToDelete = json::requireString(json, "safe_to_delete");
    explanation.reason = json::requireString(json, "reason");
    explanation.model = json::optionalString(json, "model");
}

namespace AIExplainer {
namespace {

constexpr size_t maxNames = 40;
constexpr size_t maxChildren = 10;
constexpr size_t maxTypes = 12;
constexpr size_t maxExtension = 12;
// Counts examined entries, including those at the uncounted fourth level, so it bounds the work
// done and not the number of files reported.
constexpr int maxWalked = 3000;
constexpr int deepestCounted = 3;
constexpr size_t answerShown = 160;
constexpr double generateTimeout = 180;

// A zero or negative size is shown as "0 KB" and never reaches Fmt::bytes.
std::string bytesText(int64_t size) {
    return size <= 0 ? "0 KB" : Fmt::bytes(size);
}

// The first `count` characters (code points) of UTF-8 text; a stray byte counts as one.
std::string firstCharacters(const std::string& text, size_t count) {
    size_t at = 0;
    for (size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        // Bytes of the form 10xxxxxx continue a character, so the cut doesn't land inside one: in
        // "é" (C3 A9) the second byte is taken along with the first.
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

// A name's extension in lower case, or nothing when it has none or a longer one than counted.
std::optional<std::string> countedExtension(const char* name) {
    std::string_view text(name);
    size_t dot = text.rfind('.');
    // A leading or trailing dot gives no extension: ".profile" and "name." yield nothing, while
    // "backup.tar.GZ" yields "gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
    icu::UnicodeString extension =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data() + dot + 1, int32_t(text.size() - dot - 1)));
    extension.toLower();
    // Measured in code points, not bytes, and after lowering, which can change the length.
    if (size_t(extension.countChar32()) > maxExtension) return std::nullopt;
    std::string lowered;
    extension.toUTF8String(lowered);
    return lowered;
}

// The listing usually knows the type already; only DT_UNKNOWN, which some file systems report,
// costs an fstatat. Links aren't followed, so a link to a folder is no folder here.
bool isFolderEntry(int parent, const dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_UNKNOWN) return false;
    struct stat info {};
    return ::fstatat(parent, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// Counts extensions over a depth-first walk of at most 3,000 entries; entries at depth 4 are
// examined but not counted, and nothing below them is read. Links are not followed. The listing
// is streamed, so a huge folder is never read whole.
std::map<std::string, int64_t> fileTypes(const std::string& path) {
    std::map<std::string, int64_t> counts;
    struct Level {
        // Owned by the stack: closed when its listing runs out, or after the loop if the walk
        // stops early.
        DIR* dir;
        int depth; // of the entries it gives
    };
    std::vector<Level> stack;
    int root = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return counts;
    // On success the descriptor belongs to the DIR and is closed with it; only on failure must it
    // be closed by hand. The same holds for each child below.
    DIR* rootDir = ::fdopendir(root);
    if (!rootDir) {
        ::close(root);
        return counts;
    }
    stack.push_back({rootDir, 1});
    int examined = 0;
    while (!stack.empty() && examined < maxWalked) {
        Level level = stack.back();
        const dirent* entry = ::readdir(level.dir);
        if (!entry) {
            ::closedir(level.dir);
            stack.pop_back();
            continue;
        }
        if (std::string_view name(entry->d_name); name == "." || name == "..") continue;
        ++examined;
        // A folder at depth 3 is still opened, so its entries reach this line. They have used up
        // part of the limit by now but are neither counted nor opened.
        if (level.depth > deepestCounted) continue;
        // Comes before the folder test, so folders count by their extension too: a folder
        // "Foo.app" adds one to "app".
        if (auto extension = countedExtension(entry->d_name)) ++counts[*extension];
        if (!isFolderEntry(::dirfd(level.dir), *entry)) continue;
        // Opened relative to the listing in progress, so the whole path isn't resolved again.
        // O_NOFOLLOW makes the call fail if the name has become a link since the test above.
        int child =
            ::openat(::dirfd(level.dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        if (DIR* childDir = ::fdopendir(child))
            stack.push_back({childDir, level.depth + 1});
        else
            ::close(child);
    }
    // Handles are left here only when the entry limit ended the walk.
    for (const Level& level : stack)
        ::closedir(level.dir);
    return counts;
}

// The regular expression of the tolerant reading: "key": true | false | "text (closing quote optional).
const icu::RegexPattern& fieldPattern() {
    // With the closing quote optional, a value cut off by the token limit is still caught:
    // {"summary": "Cache of np gives "Cache of np". Group 3 is the text between the quotes; for a
    // bare true or false only group 2 is set. DOTALL lets a backslash be followed by a line break.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UParseError where{};
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(u"\"([A-Za-z_]+)\"\\s*:\\s*(true|false|\"((?:[^\"\\\\]|\\\\.)*)\"?)",
                                       UREGEX_DOTALL, where, status));
        if (U_FAILURE(status)) std::abort(); // a constant pattern: failing to compile is a programming error
        return compiled;
    }();
    return *pattern;
}

// The fallback for text that isn't valid JSON. It picks up pairs wherever they stand, lowers the
// keys as parse does, and keeps the last value of a key that occurs twice.
std::map<std::string, std::string> scannedFields(const std::string& text) {
    std::map<std::string, std::string> fields;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(fieldPattern().matcher(input, status));
    if (U_FAILURE(status) || !matcher) return fields;
    while (matcher->find(status) && U_SUCCESS(status)) {
        std::string key, value;
        matcher->group(1, status).toUTF8String(key);
        // A negative start means group 3 took no part in the match, so the value is a bare true or
        // false, which parse later turns into "yes" or "no" for the deletion answer.
        int group = matcher->start(3, status) >= 0 ? 3 : 2;
        matcher->group(group, status).toUTF8String(value);
        if (U_FAILURE(status)) break;
        // The matched text is still escaped as in JSON, so written-out line breaks become spaces
        // and escaped quotes become plain ones.
        value = Providers::text::replacingAll(Providers::text::replacingAll(value, "\\n", " "), "\\\"", "\"");
        fields[Text::asciiLower(key)] = value;
    }
    return fields;
}

std::optional<std::string> field(const std::map<std::string, std::string>& fields, const std::string& key) {
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return it->second;
}

// The second request asks for shorter fields and raises num_predict from 700 to 900, so an answer
// cut short the first time has more room to finish. With stream off the reply is a single JSON
// object, which attempt relies on.
Json requestBody(const std::string& evidence, const OllamaModel& model, bool second) {
    Json body{
        {"model", model.name},
        {"prompt", second ? evidence + "\n\nKeep every field very short." : evidence},
        {"stream", false},
        {"keep_alive", "20s"},
        {"options", {{"temperature", 0.1}, {"num_ctx", 4096}, {"num_predict", second ? 900 : 700}}},
        {"system", systemInstruction()},
        {"format", schema()},
    };
    // Sent only to a model that lists the capability. When the capabilities are unknown, the field
    // is left out.
    if (model.capabilities && std::ranges::find(*model.capabilities, "thinking") != model.capabilities->end())
        body["think"] = false;
    return body;
}

// Makes one request and at most one repeat: explain passes second as false, and the reply handler
// passes true. The handler runs after this function has returned, so it holds copies of everything
// it needs.
void attempt(std::string evidence, OllamaModel model, OllamaClient client, bool second,
             std::shared_ptr<QPromise<Result>> promise) {
    // Adds the result and finishes the promise, so it must run once per explanation. A cancelled
    // request skips the reply handler; onCanceled then delivers an error, so that the caller isn't
    // left waiting.
    auto deliver = [promise](Result result) {
        promise->addResult(std::move(result));
        promise->finish();
    };
    // The body holds only valid UTF-8: the evidence is built from shown (escaped) names.
    client.request("api/generate", "POST", requestBody(evidence, model, second), generateTimeout)
        .then([evidence, model, client, second, promise, deliver](OllamaResult<std::string> body) {
            if (!body) return deliver(std::unexpected(Failure(body.error())));
            Json reply;
            try {
                reply = Json::parse(*body);
            } catch (const std::exception& e) {
                return deliver(std::unexpected(Failure(OllamaError::otherError(e.what()))));
            }
            // find is called only on an object; any other reply falls through to the badResponse
            // error.
            auto response = reply.is_object() ? reply.find("response") : reply.end();
            if (!reply.is_object() || response == reply.end() || !response->is_string())
                return deliver(std::unexpected(Failure(OllamaError::of(OllamaError::Kind::badResponse))));
            const std::string answer = response->get<std::string>();
            if (auto explanation = parse(answer)) {
                // parse can't know which model answered, so the name is added here.
                explanation->model = model.name;
                return deliver(std::move(*explanation));
            }
            // Returns without delivering, which keeps the promise open for the second attempt.
            if (!second) return attempt(evidence, model, client, true, promise);
            // The error carries the first 160 characters of the answer, cut between characters.
            deliver(std::unexpected(Failure(ExplainError{firstCharacters(answer, answerShown)})));
        })
        .onCanceled([deliver] {
            deliver(std::unexpected(
                Failure(OllamaError::otherError("Ostrilan's network thread isn't running."))));
        });
}

} // namespace

std::string ExplainError::description() const {
    return "The model's answer couldn't be understood. Try again, or pick a bigger model in Settings ▸ Local "
           "AI.";
}

// Each alternative of Failure needs a description() of its own; a new one without it won't compile
// here.
std::string description(const Failure& failure) {
    return std::visit([](const auto& error) { return error.description(); }, failure);
}

// The field names and the three answers are repeated in schema and parse, so a change here has to
// be made there as well. parse turns any other deletion answer into "unsure".
const std::string& systemInstruction() {
    static const std::string text =
        "You explain disk usage on a Linux computer. Always answer in English. You get evidence about one "
        "folder: its path, size, dates and some of its contents.\n"
        "Work out which app or tool most likely created it and whether deleting it is safe.\n"
        "\"yes\" only if it clearly holds caches, logs, temporary files, build output or data that is "
        "downloaded again automatically.\n"
        "\"no\" if it could hold the user's documents, settings, databases, keys or anything that can't be "
        "recreated.\n"
        "\"unsure\" if the evidence isn't enough. Never guess \"yes\".\n"
        "Be brief. Don't repeat the evidence back.\n"
        "summary: one or two short sentences (under 40 words) saying what the folder is.\n"
        "created_by: just the app or tool name (for example \"Codex CLI\" or \"Slack\"), or \"Unknown\".\n"
        "reason: one short sentence explaining the safe_to_delete answer.";
    return text;
}

// Goes out as the request's "format". Braces around key and value pairs build objects, while the
// plain strings under "enum" and "required" build arrays. parse doesn't check the maximum lengths.
const Json& schema() {
    static const Json value{
        {"type", "object"},
        {"properties",
         {
             {"summary", {{"type", "string"}, {"maxLength", 260}}},
             {"created_by", {{"type", "string"}, {"maxLength", 60}}},
             {"safe_to_delete", {{"type", "string"}, {"enum", {"yes", "no", "unsure"}}}},
             {"reason", {{"type", "string"}, {"maxLength", 220}}},
         }},
        {"required", {"summary", "created_by", "safe_to_delete", "reason"}},
    };
    return value;
}

// evidence looks for each of these directly inside the folder and lists the ones it finds in this
// order.
const std::vector<std::string>& markerNames() {
    static const std::vector<std::string> names{
        "Info.plist",    "package.json", "Cargo.toml", "Package.swift", ".git",         "config.json",
        "manifest.json", "LOCK",         "Cookies",    "IndexedDB",     "Local Storage"};
    return names;
}

// Writes one fact per line and leaves a line out when its fact is unknown or empty. Because line
// breaks separate the facts, names from the disk go through Text::lineSafe first.
std::string evidence(const std::string& path, int64_t size, int64_t fileCount, std::optional<Date> modified,
                     const std::vector<std::pair<std::string, int64_t>>& knownChildren) {
    std::vector<std::string> lines;
    lines.push_back("Path: " + Text::lineSafe(Fmt::path(path)));
    lines.push_back("Total size: " + bytesText(size) + " in " + Fmt::count(fileCount) + " files");
    if (modified) lines.push_back("Most recent change: " + Fmt::date(*modified));
    if (auto owner = AppIndex::ownerKey(path))
        lines.push_back("Top folder inside an app data folder: " + Text::lineSafe(*owner));

    // The whole list is read for the total but only its start is shown: 5,000 names give "Entries
    // (5000 total, first 40)". That 40 is written out in the text, so it must follow maxNames.
    const std::vector<std::string> names = Directory::names(path);
    std::vector<std::string> shown;
    for (size_t i = 0; i < names.size() && i < maxNames; ++i)
        shown.push_back(Text::lineSafe(names[i]));
    lines.push_back("Entries (" + std::to_string(names.size()) + " total, first 40): " + joined(shown, ", "));

    if (!knownChildren.empty()) {
        std::vector<std::string> items;
        // Takes the first ten as they come, so the caller has to pass the children largest first
        // for the label to be true.
        for (size_t i = 0; i < knownChildren.size() && i < maxChildren; ++i)
            items.push_back(Text::lineSafe(knownChildren[i].first) + " (" +
                            bytesText(knownChildren[i].second) + ")");
        lines.push_back("Largest items: " + joined(items, ", "));
    }

    const auto counts = fileTypes(path);
    if (!counts.empty()) {
        std::vector<std::pair<std::string, int64_t>> types(counts.begin(), counts.end());
        // Most frequent first; equal counts by name, so the text is the same from run to run.
        std::stable_sort(types.begin(), types.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        std::vector<std::string> items;
        for (size_t i = 0; i < types.size() && i < maxTypes; ++i)
            items.push_back("." + Text::lineSafe(types[i].first) + " ×" + std::to_string(types[i].second));
        lines.push_back("File types: " + joined(items, ", "));
    }

    std::vector<std::string> markers;
    // Adds a slash only where there is none, so the root folder stays "/".
    const std::string folder = path.ends_with('/') ? path : path + "/";
    for (const std::string& marker : markerNames()) {
        struct stat info {};
        // lstat looks at the name itself, so a link whose target is gone still counts. A marker
        // may be a file or a folder.
        if (::lstat((folder + marker).c_str(), &info) == 0) markers.push_back(marker);
    }
    if (!markers.empty()) lines.push_back("Contains: " + joined(markers, ", "));
    return joined(lines, "\n");
}

// The future is taken and the promise started before the request goes out, so a result can be
// delivered as soon as a handler runs. The handlers share the promise, which keeps it alive after
// this returns.
QFuture<Result> explain(const std::string& evidence, const OllamaModel& model, const OllamaClient& client) {
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    attempt(evidence, model, client, false, promise);
    return future;
}

// Gives nothing only when there is no summary or an empty one, which makes attempt ask again; the
// other fields have defaults. {"Summary": "npm cache", "safe": true} becomes that summary with
// "yes", creator "Unknown" and the stock reason.
std::optional<AIExplanation> parse(const std::string& answer) {
    std::string text = answer;
    // The 8 is the length of the closing tag. Cutting here keeps braces in the model's reasoning
    // from being mistaken for the answer.
    if (size_t end = text.find("</think>"); end != std::string::npos) text = text.substr(end + 8);
    text = Providers::text::replacingAll(Providers::text::replacingAll(text, "```json", ""), "```", "");
    // Drops an introduction before the object. Without any brace the text stays whole and goes to
    // the scan.
    if (size_t brace = text.find('{'); brace != std::string::npos) text = text.substr(brace);

    std::map<std::string, std::string> fields;
    // Text after the closing brace also makes this fail, so a complete object followed by a remark
    // is read by scannedFields instead.
    Json json = Json::parse(text, nullptr, false);
    if (json.is_object()) {
        for (const auto& [key, value] : json.items()) {
            std::string name = Text::asciiLower(key);
            // A null, a list or a nested object matches none of these cases and counts as missing.
            if (value.is_string())
                fields[name] = value.get<std::string>();
            else if (value.is_boolean())
                fields[name] = value.get<bool>() ? "yes" : "no";
            else if (value.is_number())
                fields[name] = value.dump();
        }
    } else {
        fields = scannedFields(text);
    }

    auto summary = field(fields, "summary");
    if (!summary || summary->empty()) return std::nullopt;
    // The shorter key "safe" is used only when "safe_to_delete" is missing. Any wording outside
    // the known answers, such as "probably", ends as "unsure", so a vague answer never turns into
    // "yes".
    std::string safe =
        Text::asciiLower(field(fields, "safe_to_delete").value_or(field(fields, "safe").value_or("unsure")));
    if (safe == "true")
        safe = "yes";
    else if (safe == "false")
        safe = "no";
    else if (safe != "yes" && safe != "no" && safe != "unsure")
        safe = "unsure";
    std::string createdBy =
        field(fields, "created_by").value_or(field(fields, "createdby").value_or("Unknown"));
    std::string reason = field(fields, "reason").value_or("The answer was cut short, so treat it as unsure.");
    return AIExplanation{*summary, std::move(createdBy), std::move(safe), std::move(reason), std::nullopt};
}

std::optional<OllamaModel> chooseModel(const std::vector<OllamaModel>& installed,
                                       const std::optional<std::string>& preferred) {
    // An installed model with exactly the preferred name is taken without the chat test. A
    // preferred model that isn't installed falls through to the automatic choice.
    if (preferred) {
        auto named =
            std::ranges::find_if(installed, [&](const OllamaModel& m) { return m.name == *preferred; });
        if (named != installed.end()) return *named;
    }
    // Points into installed, which outlives the loop, and is copied on return. Of two chat models
    // with the same size, the earlier one stays.
    const OllamaModel* smallest = nullptr;
    for (const OllamaModel& model : installed)
        if (Assistant::isChatModel(model) && (!smallest || model.size < smallest->size)) smallest = &model;
    if (!smallest) return std::nullopt;
    return *smallest;
}

} // namespace AIExplainer
} // namespace ostrilan
