#pragma once
// Small text and path helpers shared by the tool-finding builders.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "foundation/PathText.h"
#include "scan/Finding.h"

namespace ostrilan::Providers::text {

// Without spaces, tabs, line feeds and carriage returns at either end.
std::string trimmed(std::string_view text);
// Without spaces and tabs at either end; line breaks stay.
std::string trimmedBlanks(std::string_view text);

// The lines of a tool's output, split at line feeds and carriage returns, empty lines dropped.
std::vector<std::string> lines(std::string_view text);

// Every occurrence of `what` replaced by `with`.
std::string replacingAll(std::string text, std::string_view what, std::string_view with);

using PathText::deletingLastPathComponent;
using PathText::lastPathComponent;

// Compares as version texts: runs of digits as numbers, everything else byte by byte, no locale.
// Negative, zero or positive like strcmp; "17.10" is greater than "17.9".
int compareNumerically(std::string_view a, std::string_view b);

// A + b without overflow: the result stops at the largest count.
int64_t addSaturating(int64_t a, int64_t b);

// Items by size, largest first; equal sizes keep their order.
void sortBySizeDescending(std::vector<FindingItem>& items);

// A date text read with an ICU pattern in GMT (see `DateParser`).
std::optional<Date> parseDate(std::string_view text, const char* pattern);

} // namespace ostrilan::Providers::text
