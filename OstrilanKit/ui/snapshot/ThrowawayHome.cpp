/*
 * Moves the process into a temporary home by changing environment variables, and back again when
 * the object goes. make() keeps a fixed order: create the folder, read the user's results path and
 * settings while the old variables still hold, point the variables inside, then write the copies.
 * point() records each earlier value in saved_, from which the destructor undoes the change. The
 * environment belongs to the whole process, so the change reaches code anywhere in it meanwhile.
 */
#include "ui/snapshot/ThrowawayHome.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <unistd.h>

#include "assistant/AssistantRecords.h"
#include "conversation/AssistantModel.h"
#include "platform/UserDefaults.h"
#include "platform/UserFolders.h"

extern char** environ;

namespace ostrilan::ui {

namespace fs = std::filesystem;

namespace {

// The chosen assistant provider and its models, as the user's settings hold them.
std::map<std::string, std::string> assistantSettings() {
    std::map<std::string, std::string> out;
    std::vector<std::string> keys = {AssistantModel::providerKey};
    for (AssistantProvider provider : Assistant::allProviders())
        keys.push_back(AssistantModel::modelKeyPrefix + Assistant::toString(provider));
    // A key without a value is left out, so make() writes only settings the user has.
    for (const auto& key : keys)
        if (auto value = platform::UserDefaults::string(key)) out[key] = *value;
    return out;
}

// Copies the regular files directly in `from` (not links, not folders) into `to`.
void copySavedFiles(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_directories(to, error);
    // A folder that can't be opened sets the error, and then nothing is copied.
    for (fs::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        // is_regular_file follows links, so a link to a file would pass without the second test.
        if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
        std::error_code ignored; // a file that cannot be copied is simply not shown
        fs::copy_file(it->path(), to / it->path().filename(), fs::copy_options::overwrite_existing, ignored);
    }
}

} // namespace

std::expected<std::unique_ptr<ThrowawayHome>, std::string> ThrowawayHome::make() {
    std::string temporary = "/tmp";
    // A relative TMPDIR is ignored, since HOME would then change meaning with the working
    // directory.
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') temporary = tmp;
    while (temporary.size() > 1 && temporary.back() == '/')
        temporary.pop_back();
    // mkdtemp fills in the six X characters in place, so afterwards this string is the real path.
    std::string pattern = temporary + "/ostrilan-snapshot-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return std::unexpected("Ostrilan could not make a temporary home folder in " + temporary + " (" +
                               std::strerror(errno) + "). Check that the folder exists and can be written.");

    // Read what is copied in before the variables move.
    const fs::path savedResults = fs::path(platform::applicationSupportDirectory()) / "Ostrilan";
    const auto settings = assistantSettings();

    std::unique_ptr<ThrowawayHome> home(new ThrowawayHome(pattern));
    home->point("HOME", pattern);
    home->point("XDG_CONFIG_HOME", pattern + "/.config");
    home->point("XDG_DATA_HOME", pattern + "/.local/share");
    home->point("XDG_CACHE_HOME", pattern + "/.cache");
    home->point("XDG_STATE_HOME", pattern + "/.local/state");
    std::vector<std::string> others;
    // Names are collected first and pointed later, because setenv may change the environ array
    // during the walk.
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        std::string name(text.substr(0, text.find('=')));
        if (name.starts_with("XDG_") && name.ends_with("_HOME") && !home->saved_.contains(name))
            others.push_back(name);
    }
    for (const auto& name : others) {
        // Drops the 4 characters of XDG_ and the 5 of _HOME: XDG_PROJECTS_HOME has 17, so 8 remain
        // and the folder is .local/projects.
        std::string folder = name.substr(4, name.size() - 9);
        for (char& c : folder)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        home->point(name, pattern + "/.local/" + folder);
    }

    copySavedFiles(savedResults, fs::path(pattern) / ".local/share/Ostrilan");
    for (const auto& [key, value] : settings)
        platform::UserDefaults::setString(key, value);
    return home;
}

void ThrowawayHome::point(const std::string& variable, const std::string& value) {
    const char* before = std::getenv(variable.c_str());
    // emplace keeps the first value, so pointing a variable twice still restores the original. An
    // empty optional marks a variable that was not set, which the destructor unsets again.
    saved_.emplace(variable, before ? std::optional<std::string>(before) : std::nullopt);
    ::setenv(variable.c_str(), value.c_str(), 1);
    std::error_code ignored;
    fs::create_directories(value, ignored);
}

ThrowawayHome::~ThrowawayHome() {
    for (const auto& [variable, before] : saved_) {
        if (before)
            ::setenv(variable.c_str(), before->c_str(), 1);
        else
            ::unsetenv(variable.c_str());
    }
    std::error_code ignored; // the folder mkdtemp made; remove_all does not follow links
    fs::remove_all(path_, ignored);
}

} // namespace ostrilan::ui
