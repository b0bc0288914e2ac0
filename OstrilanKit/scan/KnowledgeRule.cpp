/*
 * Builds path rules and applies them to scan nodes. Matching has two parts: a pattern test on the
 * prepared path alone, and tests that look on the disk for names inside or beside the node. Texts
 * and command arguments are templates, and one renderer fills both from the node's name and path.
 * The matching and rendering methods change nothing in the rule, so many nodes can share one.
 */
#include "scan/KnowledgeRule.h"

#include <sys/stat.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "scan/ScanNode.h"

namespace ostrilan {

namespace {

void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
    size_t at = 0;
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        text.replace(at, placeholder.size(), value);
        // The search resumes after the inserted value, so a value that contains the placeholder is
        // not expanded again and the loop ends.
        at += value.size();
    }
}

// The path without its last component: "/a/b" gives "/a", "/a" gives "/".
std::string_view parentPath(std::string_view path) {
    // Trailing slashes go first, so "/a/b/" gives "/a" just as "/a/b" does; a lone "/" stays.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The last component: "/a/b" gives "b", "/" stays "/".
std::string_view lastComponent(std::string_view path) {
    // Without this case "/" would come out empty, since nothing follows its only slash.
    if (path == "/") return path;
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Existence as the file manager sees it: a link counts when its target exists.
bool exists(const std::string& path) {
    struct stat info;
    // Any failure of stat counts as absent, a folder that may not be searched included.
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

KnowledgeRule::KnowledgeRule(std::string id_, const std::vector<std::string>& patterns, std::string title_,
                             std::string explanation_, StorageCategory category_, SafetyLevel safety_,
                             RuleAction action_, RuleOptions options)
    : id(std::move(id_)), title(std::move(title_)), explanation(std::move(explanation_)), category(category_),
      safety(safety_), action(std::move(action_)), isContainer(options.container),
      listContainer(options.listContainer), provider(std::move(options.provider)), minSize(options.minSize),
      quitApps(std::move(options.quitApps)), quitOwner(options.quitOwner),
      containsAny(std::move(options.containsAny)), siblingAny(std::move(options.siblingAny)),
      gitAware(options.gitAware), enabled(std::move(options.enabled)) {
    globs.reserve(patterns.size());
    for (const auto& pattern : patterns)
        globs.emplace_back(pattern);
    // Calling an empty std::function throws, so a rule without a condition gets one that always
    // holds.
    if (!enabled) enabled = [] { return true; };
}

KnowledgeRule KnowledgeRule::container(std::string id, const std::vector<std::string>& patterns,
                                       StorageCategory category, std::string title,
                                       std::optional<std::string> explanation) {
    // The parameter hides the function of the same name, hence the qualified call.
    std::string text = explanation ? std::move(*explanation) : std::string(ostrilan::explanation(category));
    return KnowledgeRule(std::move(id), patterns, std::move(title), std::move(text), category,
                         SafetyLevel::keep, RuleAction::none(), RuleOptions{.container = true});
}

// One matching glob is enough; a rule without patterns matches nothing.
bool KnowledgeRule::matchesPatterns(const Glob::Path& path) const {
    for (const auto& glob : globs)
        if (glob.matches(path)) return true;
    return false;
}

// Both lists must pass when both are given, but one existing name satisfies a list. Each name
// tried costs a stat call, and the search stops at the first hit.
bool KnowledgeRule::passesFileTests(const ScanNode& node) const {
    if (!containsAny.empty()) {
        if (!node.isDirectory) return false;
        bool found = false;
        for (const auto& name : containsAny) {
            if (exists(node.path + "/" + name)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    if (!siblingAny.empty()) {
        // For "/a/b" the names are looked up in "/a".
        std::string folder(parentPath(node.path));
        bool found = false;
        for (const auto& name : siblingAny) {
            if (exists(folder + "/" + name)) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

std::string KnowledgeRule::render(std::string_view text, const ScanNode& node,
                                  const std::optional<std::string>& app) {
    std::string result(text);
    if (result.find('{') == std::string::npos) return result;
    replaceAll(result, "{name}", node.name);
    replaceAll(result, "{app}", app ? *app : node.name);
    // The parent's name is worked out only when the text asks for it: for "/a/b/c" it is "b".
    if (result.find("{parent}") != std::string::npos)
        replaceAll(result, "{parent}", lastComponent(parentPath(node.path)));
    replaceAll(result, "{path}", node.path);
    if (result.find("{asset}") != std::string::npos)
        replaceAll(result, "{asset}", prettyAssetName(node.name));
    return result;
}

std::optional<CommandSpec> KnowledgeRule::command(const ScanNode& node) const {
    if (action.kind != RuleAction::Kind::command || !action.commandSpec) return std::nullopt;
    // The rule's own command stays a template for the next node, so a copy is filled in; apart
    // from title and arguments it is left as it was.
    CommandSpec filled = *action.commandSpec;
    filled.title = render(filled.title, node);
    for (auto& argument : filled.arguments) {
        // An option written in the table, such as "--force", renders to itself and passes.
        // "{name}" for a folder named "-rf" changes into "-rf", and the whole command is dropped.
        std::string rendered = render(argument, node);
        // A folder named "-rf" must never reach a tool as an option.
        if (rendered != argument && rendered.starts_with('-') && !argument.starts_with('-'))
            return std::nullopt;
        argument = std::move(rendered);
    }
    return filled;
}

std::string KnowledgeRule::prettyAssetName(std::string_view name) {
    std::string_view rest = name;
    if (rest.starts_with("com_apple_MobileAsset_"))
        rest.remove_prefix(std::string_view("com_apple_MobileAsset_").size());
    if (rest.starts_with("UAF_")) rest.remove_prefix(4);
    // The prefix may be doubled: "UAF_UAF_Speech" gives "Speech".
    if (rest.starts_with("UAF_")) rest.remove_prefix(4);

    std::string spaced(rest);
    for (char& c : spaced)
        if (c == '_') c = ' ';

    std::string result;
    result.reserve(spaced.size() + 8);
    const auto* bytes = reinterpret_cast<const uint8_t*>(spaced.data());
    int32_t length = static_cast<int32_t>(spaced.size());
    int32_t i = 0;
    bool lastWasLower = false;
    bool first = true;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        // Steps over one whole code point; c is negative for malformed bytes, which are still
        // copied unchanged below.
        U8_NEXT(bytes, i, length, c);
        // A space goes only between a lowercase letter and an uppercase one: "FM GenerativeModels"
        // becomes "FM Generative Models", while "FM" stays together.
        if (!first && c >= 0 && u_isupper(c) && lastWasLower) result += ' ';
        result.append(spaced, static_cast<size_t>(start), static_cast<size_t>(i - start));
        lastWasLower = c >= 0 && u_islower(c);
        first = false;
    }
    // A name made up of nothing but prefixes, such as "UAF_", leaves no text and is returned
    // whole.
    return result.empty() ? std::string(name) : result;
}

} // namespace ostrilan
