#pragma once
// The app side's client of the root helper ostrilan-helper: whether it can be used, installing and
// removing it, and one operation as one exchange over the helper's socket.
#include <future>
#include <stdexcept>
#include <string>

#include "OstrilanPrivileged/PrivilegedOperation.h"
#include "OstrilanPrivileged/PrivilegedOutcome.h"

namespace ostrilan::PrivilegedHelper {

enum class Availability { notBundled, notRegistered, requiresApproval, enabled, notFound };
const char* toString(Availability availability);

// The installed helper's state as its systemd units show it, with the values the app model maps:
// 0 not registered (no units), 1 enabled, 2 requires approval (installed but not enabled),
// 3 not found (enabled, but its program, service unit or trust file is missing).
enum class ServiceStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };
ServiceStatus status();

// notBundled without the bundled helper; otherwise the status's case (an unknown value: notRegistered).
Availability availability(bool bundled, int statusValue);

// Installing or removing the helper failed; what() is a sentence for the user.
struct RegistrationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The folder that carries the helper: libexec/ostrilan in the running program's installed tree, or
// <program's folder>/../lib/ostrilan/helper in a build folder.
std::string bundleFolder();

// True when the bundle folder (`folder`, or bundleFolder()) holds the helper's executable, its two
// systemd units and its polkit actions.
bool isBundled();
bool isBundled(const std::string& folder);
// isBundled, and the installed helper's status is enabled.
bool isEnabled();

// How the helper's own install program (the bundled ostrilan-helper --install / --uninstall) is run:
// directly as root, else through pkexec, which asks for an administrator.
struct Installer {
    std::string bundle; // empty: bundleFolder()
    std::string client; // the program the helper will serve; empty: this program
    std::string pkexec = "/usr/bin/pkexec";
    bool alwaysAsk = false; // through pkexec even as root
};

// Installs the bundled helper (its program, units, polkit actions and the trust file naming the
// client) and enables its socket unit; nothing is left half-installed. Throws RegistrationError.
void registerHelper(const Installer& installer = {});
// Disables and removes what registerHelper installed. The future holds RegistrationError.
std::future<void> unregisterHelper(const Installer& installer = {});

// One exchange with the helper, waiting at most `timeout` seconds. Never throws: every failure is
// an outcome with `ok` false and a sentence.
PrivilegedOutcome perform(const PrivilegedOperation& operation, double timeout);

} // namespace ostrilan::PrivilegedHelper
