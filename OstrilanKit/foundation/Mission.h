#pragma once
// The instrument panels' shared texts. Their colours live with the theme; this text is also
// written into memory verdicts and reports, so it sits below every area that uses it.
#include <string>

namespace ostrilan::Mission {

// A byte rate in decimal units: "0 KB/s" below 1,000 (negative too), "%.0f KB/s" below 1,000,000,
// "%.1f MB/s" below 100,000,000, else "%.0f MB/s". The unit is chosen on the raw value.
std::string rate(double bytesPerSecond);

} // namespace ostrilan::Mission
