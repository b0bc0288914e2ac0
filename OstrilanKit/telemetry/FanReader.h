#pragma once
// The fans this OS reports through hwmon (fan*_input, with fan*_max as the top speed). The fans are
// found once, when the reader is built; each read() reads their current speeds.
#include <string>
#include <vector>

#include "readings/Sysctl.h"
#include "telemetry/SMCReader.h"

namespace ostrilan {

class FanReader {
  public:
    explicit FanReader(const Sysctl::Roots& roots = {});

    // One entry per fan whose speed reads, in hwmon order; a fan without a readable top speed has 6000.
    std::vector<FanReading> read() const;

  private:
    struct Fan {
        std::string input;
        std::string max;
    };
    std::vector<Fan> fans_;
};

} // namespace ostrilan
