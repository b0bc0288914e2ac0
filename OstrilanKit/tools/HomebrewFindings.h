#pragma once
// What Homebrew's own clean-up would remove, read from its dry run.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Shell.h"
#include "scan/Finding.h"

namespace ostrilan::Providers {

// A size as Homebrew prints it: a number (commas allowed) touching "GB", "MB", "KB" or "B", in
// powers of 1,024, truncated to whole bytes. Spaces and tabs at the ends are ignored. Nothing for any
// other text, such as "2TB", "12", "12 MB" or "1.2kB", and for a count beyond the 64-bit range.
std::optional<int64_t> parseBrewSize(std::string_view text);

// The finding "homebrew-cleanup" from the dry run, or nothing: no answer, a failed run that printed
// nothing, or no more than 10,000,000 bytes to free.
std::optional<Finding> homebrew(const std::optional<Shell::Result>& dryRun);

} // namespace ostrilan::Providers
