#pragma once
// The names under which the root helper is installed and reached, shared by the app side and the
// daemon. Every string derives from the bundle prefix, a build setting both programs share.
#include <cstdint>

#ifndef OSTRILAN_BUNDLE_PREFIX
#error "OSTRILAN_BUNDLE_PREFIX must be defined by the build"
#endif

namespace ostrilan::HelperIdentity {

// The service name: the prefix of the socket and unit names and the daemon's log identity.
inline constexpr const char* machService = OSTRILAN_BUNDLE_PREFIX ".helper";
// The daemon's label in the system log; the same string as machService.
inline constexpr const char* label = machService;
// The key the app registers the daemon under (kept for the records that name it).
inline constexpr const char* plistName = OSTRILAN_BUNDLE_PREFIX ".helper.plist";
inline constexpr const char* appBundleID = OSTRILAN_BUNDLE_PREFIX ".Ostrilan";
inline constexpr int64_t protocolVersion = 1;
// Seconds the daemon stays without any connection before it exits.
inline constexpr int idleExitSeconds = 60;

// The stream socket the daemon listens on, created by the socket unit (or by the daemon itself).
inline constexpr const char* socketPath = "/run/" OSTRILAN_BUNDLE_PREFIX ".helper.sock";
// The systemd units that start the daemon on demand.
inline constexpr const char* socketUnit = OSTRILAN_BUNDLE_PREFIX ".helper.socket";
inline constexpr const char* serviceUnit = OSTRILAN_BUNDLE_PREFIX ".helper.service";
inline constexpr const char* unitFolder = "/etc/systemd/system";
inline constexpr const char* socketWantsLink =
    "/etc/systemd/system/sockets.target.wants/" OSTRILAN_BUNDLE_PREFIX ".helper.socket";
// The authorization service's declaration of the helper's actions, bundled and installed.
inline constexpr const char* policyFile = OSTRILAN_BUNDLE_PREFIX ".helper.policy";
inline constexpr const char* installedPolicy =
    "/usr/share/polkit-1/actions/" OSTRILAN_BUNDLE_PREFIX ".helper.policy";
// Where registration puts the daemon's executable: a root-owned folder nobody else can change.
inline constexpr const char* installedHelperFolder = "/usr/local/libexec/" OSTRILAN_BUNDLE_PREFIX ".helper";
inline constexpr const char* installedHelper =
    "/usr/local/libexec/" OSTRILAN_BUNDLE_PREFIX ".helper/ostrilan-helper";
// The root-owned file that names the one program the daemon serves (an absolute path, one line).
inline constexpr const char* trustFolder = "/etc/" OSTRILAN_BUNDLE_PREFIX ".helper";
inline constexpr const char* trustFile = "/etc/" OSTRILAN_BUNDLE_PREFIX ".helper/trusted-client";
// Beside it, the install program's record of the folders it made (one a line), removed with it.
inline constexpr const char* madeFoldersRecord = "/etc/" OSTRILAN_BUNDLE_PREFIX ".helper/made-folders";
// The daemon's root-only record of the items it moved to a Trash.
inline constexpr const char* stateFolder = "/var/lib/" OSTRILAN_BUNDLE_PREFIX ".helper";

// The user's Trash as both sides see it: the freedesktop Trash under the default data folder of
// the home folder. The daemon cannot know the user's XDG_DATA_HOME, so neither side uses it.
inline constexpr const char* trashBelowHome = "/.local/share/Trash";
inline constexpr const char* trashFilesBelowHome = "/.local/share/Trash/files";

} // namespace ostrilan::HelperIdentity
