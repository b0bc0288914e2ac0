#pragma once
// The allow-list of the privileged side: what a root operation may touch. Pure functions of their
// strings; safe to call from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace ostrilan {

class PrivilegedRules {
  public:
    PrivilegedRules() = delete;

    // The date part (YYYY-MM-DD-HHMMSS) of a whole Time Machine local snapshot name of the form
    // com.apple.TimeMachine.YYYY-MM-DD-HHMMSS.local; nothing for any other text.
    static std::optional<std::string> snapshotDate(std::string_view name);
};

} // namespace ostrilan
