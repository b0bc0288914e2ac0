#include "platform/SystemController.h"

namespace ostrilan::SystemController {

// The controller and its driver exist only on the machines the key layout was made for.
std::unique_ptr<Connection> open() {
    return nullptr;
}

} // namespace ostrilan::SystemController
