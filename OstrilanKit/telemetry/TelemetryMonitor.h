#pragma once
// The live feed of readings for the views: while at least one viewer is attached it takes a reading
// about once a second (off the main thread), keeps the newest and the last 300, and every fifth
// reading refreshes the names of the running processes. Lives on the main thread; every member is
// used there.
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "telemetry/TelemetrySample.h"
#include "telemetry/TelemetrySampler.h"

namespace ostrilan {

class TelemetryMonitor : public QObject {
    Q_OBJECT

  public:
    static constexpr size_t historyLimit = 300;

    // What the monitor reads with; tests replace them.
    struct Sources {
        // Builds the one sampler, called off the main thread.
        std::function<std::unique_ptr<TelemetrySampler>()> makeSampler;
        // The names of the running processes, called off the main thread.
        std::function<std::set<std::string>()> processNames;
        double period = 1.0; // seconds between the end of one reading and the start of the next
    };
    static Sources defaultSources();

    explicit TelemetryMonitor(QObject* parent = nullptr);
    explicit TelemetryMonitor(Sources sources, QObject* parent = nullptr);
    ~TelemetryMonitor() override;

    // Adds a viewer and starts sampling when no loop runs.
    void attach();
    // Removes a viewer (never below 0); the last one stops the loop. Readings and the sampler stay.
    void detach();

    const std::optional<TelemetrySample>& latest() const { return latest_; }
    const std::vector<TelemetrySample>& history() const { return history_; }
    const std::set<std::string>& processNames() const { return processNames_; }
    // The sampler, once the first loop has built it (its gpuCores); null before.
    const TelemetrySampler* sampler() const { return sampler_.get(); }
    int viewers() const { return viewers_; }
    bool isSampling() const { return bool(loop_); }
    uint64_t tick() const { return tick_; }

    // Bytes held by the local model server's loaded models, asked at every reading; 0 until set.
    void setModelMemory(std::function<int64_t()> modelMemory);

  signals:
    // An observed value (latest, history, processNames, modelMemory) changed.
    void changed();

  private:
    struct Loop;
    struct SamplerSlot;

    void startLoop();
    void takeReading(std::shared_ptr<Loop> loop);
    void record(TelemetrySample reading);

    Sources sources_;
    std::optional<TelemetrySample> latest_;
    std::vector<TelemetrySample> history_;
    std::set<std::string> processNames_;
    std::function<int64_t()> modelMemory_;
    std::shared_ptr<SamplerSlot> slot_;
    std::shared_ptr<TelemetrySampler> sampler_;
    std::shared_ptr<Loop> loop_;
    int viewers_ = 0;
    uint64_t tick_ = 0;
};

} // namespace ostrilan
