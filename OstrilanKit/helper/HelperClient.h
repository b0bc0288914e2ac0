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

// The folder beside the running program that carries the helper: <program's folder>/../lib/ostrilan/helper.
std::string bundleFolder();

// True when the bundle folder holds the helper's executable and its two systemd units.
bool isBundled();
// isBundled, and the installed helper's status is enabled.
bool isEnabled();

// Installs the bundled helper (its program, units and the trust file naming this program) and
// enables its socket unit. Needs root; throws RegistrationError.
void registerHelper();
// Disables and removes what registerHelper installed. Needs root; the future holds RegistrationError.
std::future<void> unregisterHelper();

// One exchange with the helper, waiting at most `timeout` seconds. Never throws: every failure is
// an outcome with `ok` false and a sentence.
PrivilegedOutcome perform(const PrivilegedOperation& operation, double timeout);

} // namespace ostrilan::PrivilegedHelper
