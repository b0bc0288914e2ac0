/*
 * Turns a dotted job label into a readable name by looking for a known software maker in its first
 * two words. title() builds on vendor() and puts the maker before what follows those two words.
 * Labels without a known maker, or too short to have a rest, come back from title() unchanged.
 */
#include "apps/BackgroundNames.h"

#include "foundation/Text.h"

#include <map>
#include <vector>

namespace ostrilan::BackgroundNames {

namespace {

// Keys must be lower case, because lookUp() lowers the word before it searches. Several keys may
// share one name, as "logi" and "logitech" do.
const std::map<std::string, std::string>& vendors() {
    static const std::map<std::string, std::string> table = {{"adobe", "Adobe"},
                                                             {"slack", "Slack"},
                                                             {"microsoft", "Microsoft"},
                                                             {"jetbrains", "JetBrains"},
                                                             {"google", "Google"},
                                                             {"citrix", "Citrix"},
                                                             {"tenablesecurity", "Tenable"},
                                                             {"teamviewer", "TeamViewer"},
                                                             {"tenable", "Tenable"},
                                                             {"cisco", "Cisco"},
                                                             {"logi", "Logitech"},
                                                             {"sophos", "Sophos"},
                                                             {"logitech", "Logitech"},
                                                             {"malwarebytes", "Malwarebytes"},
                                                             {"docker", "Docker"},
                                                             {"parallels", "Parallels"},
                                                             {"oracle", "Oracle"},
                                                             {"vmware", "VMware"},
                                                             {"zoom", "Zoom"},
                                                             {"wacom", "Wacom"},
                                                             {"protonmail", "Proton"},
                                                             {"elgato", "Elgato"},
                                                             {"proton", "Proton"},
                                                             {"razer", "Razer"},
                                                             {"nordlocker", "NordLocker"},
                                                             {"corsair", "Corsair"},
                                                             {"tunnelbear", "TunnelBear"},
                                                             {"box", "Box"},
                                                             {"macfuse", "macFUSE"},
                                                             {"mozilla", "Mozilla"},
                                                             {"virtualbox", "VirtualBox"},
                                                             {"apple", "Apple"},
                                                             {"brother", "Brother"},
                                                             {"homebrew", "Homebrew"},
                                                             {"dropbox", "Dropbox"},
                                                             {"mysql", "MySQL"},
                                                             {"spotify", "Spotify"},
                                                             {"postgresql", "PostgreSQL"}};
    return table;
}

// Matches the whole word, not a part of it: "Adobe" is found through "adobe", "adobeupdater" is
// not.
std::optional<std::string> lookUp(std::string_view word) {
    auto found = vendors().find(Text::asciiLower(word));
    if (found == vendors().end()) return std::nullopt;
    return found->second;
}

} // namespace

// In a reversed domain name the maker is the second word: "com.adobe.ARMDCHelper" gives "Adobe".
// Gives nothing when no word is in the table, also for an empty label.
std::optional<std::string> vendor(const std::string& label) {
    auto pieces = Text::splitDropEmpty(label, '.');
    // Checked first because the second word may name the packaged software: "homebrew.mysql" would
    // otherwise give "MySQL".
    if (!pieces.empty() && pieces.front() == "homebrew") return "Homebrew";
    if (pieces.size() >= 2) {
        if (auto name = lookUp(pieces[1])) return name;
        // Covers labels that begin with the maker: in "docker.service" the word "service" is
        // unknown, so "docker" gives "Docker".
        return lookUp(pieces[0]);
    }
    // A label without a dot is looked up as it stands.
    return lookUp(label);
}

// "com.google.keystone.agent" becomes "Google keystone.agent", and "homebrew.mxcl.postgresql"
// becomes "Homebrew postgresql".
std::string title(const std::string& label) {
    auto maker = vendor(label);
    auto pieces = Text::splitDropEmpty(label, '.');
    // With fewer than three pieces nothing would follow the maker's name, so "docker.service"
    // keeps its full label.
    if (!maker || pieces.size() < 3) return label;
    std::string rest;
    // Starts after the two words vendor() looks at and puts the dots back between the others.
    // Empty pieces were dropped by the split, so doubled dots shrink to one.
    for (size_t i = 2; i < pieces.size(); ++i) {
        if (!rest.empty()) rest += '.';
        rest += pieces[i];
    }
    return *maker + " " + rest;
}

} // namespace ostrilan::BackgroundNames
