#pragma once
// The running view of the local model server: its version, installed and loaded models, their
// geometry, the server's settings, and the memory guard that warns or unloads models when memory
// runs short. Lives on the main thread; every request runs off it and the answers are applied back
// on the main thread. `changed()` is emitted whenever a property's value changes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QFuture>
#include <QObject>
#include <QPromise>

#include "assistant/LLMGuard.h"
#include "assistant/OllamaClient.h"
#include "concurrency/MainClock.h"
#include "foundation/Uuid.h"
#include "readings/MemorySnapshot.h"

namespace ostrilan {

class OllamaMonitor final : public QObject {
    Q_OBJECT

  public:
    using Date = std::chrono::system_clock::time_point;

    struct GuardEvent {
        Uuid id;
        Date date;
        std::string text;
        bool operator==(const GuardEvent&) const = default;
    };

    // What the monitor talks to; the defaults are the real ones, tests replace them.
    struct Dependencies {
        OllamaClient client;
        LLMGuard::Setup setup;
        std::optional<int64_t> physicalMemory;                              // none: the machine's own
        std::function<void(const std::string&, const std::string&)> notify; // title, body; none: logged
        std::function<Date()> now;                                          // none: the system clock
        double pollInterval = 5.0;                                          // seconds between refreshes
    };

    explicit OllamaMonitor(QObject* parent = nullptr);
    explicit OllamaMonitor(Dependencies dependencies, QObject* parent = nullptr);
    ~OllamaMonitor() override;

    const OllamaClient& client() const { return dependencies_.client; }

    const std::optional<std::string>& version() const { return version_; }
    const std::vector<OllamaModel>& installed() const { return installed_; } // largest first
    const std::vector<OllamaLoadedModel>& loaded() const { return loaded_; } // the server's order
    const std::map<std::string, OllamaModelShape>& shapes() const { return shapes_; }
    const std::vector<LLMGuard::Setting>& settings() const { return settings_; }
    const std::vector<GuardEvent>& events() const { return events_; } // newest first, at most 30
    // When the server was last polled; `changed` is emitted for the first poll only, as a later
    // one that finds nothing new changes nothing shown.
    const std::optional<Date>& lastRefresh() const { return lastRefresh_; }
    const std::set<std::string>& busy() const { return busy_; } // models being unloaded
    const std::optional<std::string>& message() const { return message_; }
    void setMessage(std::optional<std::string> message);
    int64_t loadedBytes() const;
    int64_t physicalMemory() const { return physicalMemory_; }
    // Whether the settings were read at least once.
    bool settingsRead() const { return settingsRead_; }
    // Whether an unload of every model is under way.
    bool unloadingAll() const { return bool(unloadAllRun_); }

    // The server's settings as the login environment holds them.
    bool settingsApplied() const;
    int64_t effectiveContext() const;       // 4096 unless set
    std::string effectiveCacheType() const; // "f16" unless flash attention is on and a type is set
    int64_t effectiveParallel() const;      // 1 unless set
    LLMGuard::ServerFigures serverFigures() const;
    // The same rules over any list of settings (the first of a repeated key counts).
    static bool settingsApplied(const std::vector<LLMGuard::Setting>& settings);
    static LLMGuard::ServerFigures serverFigures(const std::vector<LLMGuard::Setting>& settings);

    // The guard's switches, kept in the user defaults; read from there once.
    bool guardEnabled() const;
    void setGuardEnabled(bool enabled);
    bool autoUnload() const;
    void setAutoUnload(bool enabled);

    // Reads the settings once, then refreshes every poll interval for the monitor's life. A second
    // call does nothing.
    void start();
    // One full poll of the server.
    QFuture<void> refresh();
    // Asks the server to release one model; true when it did.
    QFuture<bool> unload(const std::string& name);
    // Unloads every loaded model in turn, then logs the reason. While one runs, another call joins
    // it instead of starting a second.
    QFuture<void> unloadAll(std::optional<std::string> reason = std::nullopt);

    // Whether `model` fits in memory now, from the cached state only.
    LLMGuard::Fit fit(const OllamaModel& model, const MemorySnapshot& memory,
                      std::optional<int64_t> gpuBudget = std::nullopt) const;

    // The memory guard, called with every memory sample.
    void handle(const MemorySnapshot& snapshot);

    QFuture<void> refreshSettings();
    QFuture<void> applySettings(bool persist);
    QFuture<void> removeSettings();

    static constexpr size_t maxEvents = 30;
    static constexpr double warningInterval = 300.0;

  signals:
    void changed();

  private:
    template <typename T> bool assign(T& field, T value);
    void log(std::string text);
    Date now() const;
    void notify(const std::string& title, const std::string& body);
    void pollOnce();
    // Dates the poll that just answered; notifies only the first.
    void noteRefreshed();
    void askShapes(std::shared_ptr<QPromise<void>> promise, std::shared_ptr<std::vector<std::string>> names,
                   size_t index);

    struct UnloadAllRun;
    using Reason = std::function<std::optional<std::string>(const std::vector<std::string>& unloaded,
                                                            const std::vector<std::string>& failed)>;
    QFuture<void>
    runUnloadAll(Reason reason,
                 std::function<void(const std::vector<std::string>&, const std::vector<std::string>&)> after);
    void unloadNext(std::shared_ptr<UnloadAllRun> run);

    Dependencies dependencies_;
    std::optional<std::string> version_;
    std::vector<OllamaModel> installed_;
    std::vector<OllamaLoadedModel> loaded_;
    std::map<std::string, OllamaModelShape> shapes_;
    std::vector<LLMGuard::Setting> settings_;
    std::vector<GuardEvent> events_;
    std::optional<Date> lastRefresh_;
    std::set<std::string> busy_;
    std::optional<std::string> message_;
    bool started_ = false;
    bool settingsRead_ = false;
    std::shared_ptr<MainClock::Timer> pollTimer_;
    std::optional<Date> lastWarning_; // none: never warned
    int64_t physicalMemory_ = 0;
    std::shared_ptr<UnloadAllRun> unloadAllRun_;
    mutable std::optional<bool> guardEnabled_; // the defaults' values, once read
    mutable std::optional<bool> autoUnload_;
};

} // namespace ostrilan
