#pragma once
// Purgeable space of the startup volume and Time Machine's local snapshots on it.
#include <cstdint>
#include <optional>

#include "platform/Shell.h"
#include "scan/Finding.h"

namespace ostrilan::Providers {

// Bytes of "/" the system may purge: its capacity available for important use minus its plain
// available capacity, at least 0. This OS reports no such capacity, so the answer is always 0.
int64_t purgeableSpace();

// The finding "tm-snapshots" with one item per snapshot line of the listing's standard output
// (whatever its status), or nothing when no line names a snapshot.
std::optional<Finding> localSnapshots(const Shell::Result& listing, int64_t purgeable);

} // namespace ostrilan::Providers
