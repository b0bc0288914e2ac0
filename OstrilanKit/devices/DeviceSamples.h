#pragma once
// A fixed, made-up set of device readings for screenshots: an attached iPhone, an iPad seen three
// days ago and three backups, every date relative to `now`.
#include <vector>

#include "devices/DeviceBackups.h"
#include "devices/MobileDevice.h"

namespace ostrilan::DeviceSamples {

std::vector<MobileDevice> devices(Date now);
// Before the newest of each device is marked.
std::vector<DeviceBackup> backups(Date now);

} // namespace ostrilan::DeviceSamples
