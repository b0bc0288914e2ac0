// What history_fuzz takes in place of the executor (cleanup/CleanupExecutor.cpp reaches the whole
// kit: the root helper, the scan, the models). The target only reads: no put-back is made, and a
// record's original place is taken to hold nothing, so the run does not depend on this machine's files.
#include <cstdlib>

#include "cleanup/CleanupExecutor.h"

namespace ostrilan {

CleanupExecutor::Helper CleanupExecutor::Helper::system() {
    return {[] { return false; },
            [](const PrivilegedOperation&, double) -> PrivilegedOutcome { std::abort(); }};
}

void CleanupExecutor::restore(const LedgerEntry&, const Helper&) {
    throw RestoreError(RestoreError::Code::other, "The fuzz target puts nothing back.");
}

QFuture<std::optional<std::string>>
CleanupExecutor::restoreInBackground(const LedgerEntry&, std::function<void(const LedgerEntry&)>) {
    std::abort(); // the target never asks for a put-back
}

std::optional<ItemIdentity> CleanupExecutor::identityOf(const std::string&) {
    return std::nullopt;
}

} // namespace ostrilan
