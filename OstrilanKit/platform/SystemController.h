#pragma once
// The system management controller's driver: one structure call per request with an 80-byte
// parameter block in each direction. Machines without such a controller (every machine this OS
// build runs on) give no connection, and the callers' "no connection" path applies.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace ostrilan::SystemController {

using Block = std::array<uint8_t, 80>;

class Connection {
  public:
    virtual ~Connection() = default;
    // The answer block, or nothing when the driver call fails.
    virtual std::optional<Block> call(const Block& input) = 0;
};

// Opens the driver connection; nothing when there is no controller or it cannot be opened.
std::unique_ptr<Connection> open();

} // namespace ostrilan::SystemController
