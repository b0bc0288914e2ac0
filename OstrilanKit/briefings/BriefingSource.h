#pragma once
// What the system briefings read of the application model. The application model implements it;
// tests give a fixture of their own.
#include <optional>
#include <string>

#include "readings/MachineInfo.h"
#include "readings/VolumeInfo.h"

namespace ostrilan {

class ScanOutcome;
class MemoryMonitor;
class TelemetryMonitor;
class OllamaMonitor;
class DuplicatesModel;
class AppsModel;
class TrashLedger;

class BriefingSource {
  public:
    virtual ~BriefingSource() = default;
    virtual const MachineInfo& machine() const = 0;
    virtual const std::optional<VolumeInfo>& volume() const = 0;
    // Null until a scan finished or was restored.
    virtual const ScanOutcome* outcome() const = 0;
    virtual MemoryMonitor& memory() const = 0;
    virtual TelemetryMonitor& telemetry() const = 0;
    virtual OllamaMonitor& ollama() const = 0;
    virtual DuplicatesModel& duplicates() const = 0;
    virtual AppsModel& apps() const = 0;
    virtual TrashLedger& ledger() const = 0;
    // The local model the user picked for explanations ("aiModel"); none when unset.
    virtual std::optional<std::string> preferredAIModel() const = 0;
};

} // namespace ostrilan
