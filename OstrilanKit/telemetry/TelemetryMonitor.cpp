/*
 * Runs a sampling loop that passes back and forth between a background job and the main thread.
 * The first attach() starts it: one job makes sure the sampler exists, then takeReading() samples
 * in the background, record() stores the result on the main thread, and a timer leads to the next
 * takeReading(). Stopping only sets the loop's flag and ends its timer; a job already running
 * finishes and finds the flag when it is back on the main thread. The jobs share ownership of the
 * slot and the loop, so they never need the monitor itself to be alive.
 */
#include "telemetry/TelemetryMonitor.h"

#include <QPointer>

#include <mutex>

#include "concurrency/BlockingWork.h"
#include "concurrency/MainClock.h"
#include "concurrency/MainThread.h"
#include "readings/RunningProcesses.h"

namespace ostrilan {

// One sampling loop; `cancelled` and `timer` are touched on the main thread only.
struct TelemetryMonitor::Loop {
    bool cancelled = false;
    std::shared_ptr<MainClock::Timer> timer;
};

// The sampler with the lock that keeps two loops' readings from overlapping: a loop started right
// after the last one was cancelled waits here for that loop's reading in progress.
struct TelemetryMonitor::SamplerSlot {
    std::mutex lock;
    std::shared_ptr<TelemetrySampler> sampler;
};

TelemetryMonitor::Sources TelemetryMonitor::defaultSources() {
    Sources sources;
    sources.makeSampler = [] { return std::make_unique<TelemetrySampler>(); };
    sources.processNames = [] { return RunningProcesses::programNames(); };
    return sources;
}

TelemetryMonitor::TelemetryMonitor(QObject* parent) : TelemetryMonitor(defaultSources(), parent) {}

TelemetryMonitor::TelemetryMonitor(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), slot_(std::make_shared<SamplerSlot>()) {}

// A job may still be sampling at this point. It keeps the slot and the loop alive by itself, and
// its QPointer is null once it returns to the main thread.
TelemetryMonitor::~TelemetryMonitor() {
    if (loop_) {
        loop_->cancelled = true;
        if (loop_->timer) loop_->timer->invalidate();
    }
}

void TelemetryMonitor::setModelMemory(std::function<int64_t()> modelMemory) {
    modelMemory_ = std::move(modelMemory);
    emit changed();
}

void TelemetryMonitor::attach() {
    ++viewers_;
    if (loop_) return;
    startLoop();
}

void TelemetryMonitor::detach() {
    const int before = viewers_;
    viewers_ = std::max(viewers_ - 1, 0);
    // With two viewers before the call one remains and the loop goes on; with one before, the
    // count reaches 0 and the loop stops.
    if (before > 1 || !loop_) return;
    loop_->cancelled = true;
    if (loop_->timer) loop_->timer->invalidate();
    // Dropping the loop lets the next attach() start a new one with its own flag, so the cancelled
    // one cannot come back to life.
    loop_.reset();
}

void TelemetryMonitor::startLoop() {
    auto loop = std::make_shared<Loop>();
    loop_ = loop;
    QPointer<TelemetryMonitor> self(this);
    // The slot and the maker are captured as copies because the job must not touch the monitor's
    // members off the main thread.
    BlockingWork::submit([slot = slot_, make = sources_.makeSampler, self, loop] {
        std::shared_ptr<TelemetrySampler> sampler;
        {
            std::lock_guard guard(slot->lock);
            // Later loops reuse the sampler with its previous counters, so the first rates after a
            // pause are averages over that pause.
            if (!slot->sampler) slot->sampler = make();
            sampler = slot->sampler;
        }
        MainThread::post([self, loop, sampler] {
            if (!self) return;
            self->sampler_ = sampler;
            self->takeReading(loop);
        });
    });
}

void TelemetryMonitor::takeReading(std::shared_ptr<Loop> loop) {
    // Catches a detach() that came while the sampler was being built.
    if (loop->cancelled) return;
    QPointer<TelemetryMonitor> self(this);
    BlockingWork::submit([slot = slot_, self, loop] {
        TelemetrySample reading;
        {
            std::lock_guard guard(slot->lock);
            reading = slot->sampler->sample();
        }
        MainThread::post([self, loop, reading = std::move(reading)]() mutable {
            if (!self) return;
            self->record(std::move(reading)); // also when the loop was cancelled meanwhile
            if (loop->cancelled) return;
            // The timer is set only after the reading is recorded, so a slow reading delays the
            // next one and does not pile up behind it.
            loop->timer = MainClock::after(self->sources_.period, [self, loop] {
                if (self) self->takeReading(loop);
            });
        });
    });
}

void TelemetryMonitor::record(TelemetrySample reading) {
    reading.modelMemory = modelMemory_ ? modelMemory_() : 0;
    latest_ = reading;
    history_.push_back(std::move(reading));
    if (history_.size() > historyLimit)
        history_.erase(history_.begin(), history_.begin() + ptrdiff_t(history_.size() - historyLimit));
    ++tick_;
    emit changed();
    // True for ticks 1, 6, 11 and so on, so the names are already fetched with the first reading.
    if (tick_ % 5 != 1) return;
    QPointer<TelemetryMonitor> self(this);
    BlockingWork::submit([names = sources_.processNames, self] {
        auto list = names();
        MainThread::post([self, list = std::move(list)]() mutable {
            if (!self || self->processNames_ == list) return;
            self->processNames_ = std::move(list);
            emit self->changed();
        });
    });
}

} // namespace ostrilan
