#pragma once
// The `devices` sub-command: the attached iPhones and iPads, read through the device tools, and
// the device backups on this computer. Changes nothing; always exits 0.
namespace ostrilan::OstrilanCLI {

void devicesReport();

} // namespace ostrilan::OstrilanCLI
