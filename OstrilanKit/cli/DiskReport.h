#pragma once
// The `report` sub-command: scan the startup volume and print what the scan found. Read-only.
#include <cstdio>
#include <memory>
#include <string>

#include "readings/MachineInfo.h"
#include "scan/ScanProgress.h"

namespace ostrilan {

class ScanOutcome;

namespace OstrilanCLI {
// Scans with the full engine; progress and stage lines to standard error, the report to standard output.
void report(bool detailed);
} // namespace OstrilanCLI

namespace DiskReport {
// The two machine lines and the empty line after them.
std::string header(const MachineInfo& machine);
// Everything from the DISK line to the end.
std::string body(const ScanOutcome& outcome, bool detailed);
// "  … 1.2 GB in 3,400 files (2/9 folders)"
std::string progressLine(const ScanProgress::Snapshot& snapshot);
// `text` filled with spaces to `width` characters, or cut to its first `width` characters.
std::string pad(const std::string& text, size_t width);
// Writes `text` and a line feed to `stream` in one write and flushes it.
void writeLine(FILE* stream, const std::string& text);
} // namespace DiskReport

} // namespace ostrilan
