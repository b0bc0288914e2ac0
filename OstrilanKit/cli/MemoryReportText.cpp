/*
 * Turns one memory snapshot with its diagnosis, app list and relief plan into printable lines, and
 * takes the samples behind them. The text builders work from their arguments alone and hold no
 * state. `memoryReport` makes a model for the run, refreshes it step by step, hands its readings
 * to `lines` and prints the result. Sizes are padded to a fixed width so that the rows below each
 * other line up.
 */
#include "cli/MemoryReportText.h"

#include <algorithm>
#include <cstdio>

#include "app/AppModel.h"
#include "cli/DiskReport.h"
#include "concurrency/BlockingFuture.h"
#include "concurrency/MainClock.h"
#include "foundation/Checked.h"
#include "foundation/Fmt.h"
#include "foundation/Text.h"
#include "readings/PressureWord.h"

namespace ostrilan {

namespace {

// 12.4 and 1 give " · 12% CPU · 1 process". A text longer than the buffer is cut, not written past
// its end.
std::string load(double cpu, int processes) {
    char text[96];
    std::snprintf(text, sizeof text, " \u00b7 %.0f%% CPU \u00b7 %d process%s", cpu, processes,
                  processes == 1 ? "" : "es");
    return text;
}

} // namespace

std::string MemoryReportText::holderLine(const AppMemoryUsage& entry) {
    std::string line =
        "  " + DiskReport::pad(Fmt::memory(entry.memory), 10) + " " + Text::lineSafe(entry.name);
    // A job wins over a bundle path: an entry with both shows the job's summary and origin and
    // never the word "app". With neither, the name is followed directly by the load.
    if (entry.job) {
        line += " \u2014 " + Text::lineSafe(entry.job->summary());
        line += entry.job->launcher ? " \u00b7 started by " + *entry.job->launcher : " \u00b7 on its own";
        if (entry.job->runBy) line += " \u00b7 run by " + Text::lineSafe(*entry.job->runBy);
    } else if (entry.bundlePath) {
        line += " \u2014 app";
    }
    return line + load(entry.cpu, entry.processCount);
}

std::string MemoryReportText::stepLine(const ReliefStep& step) {
    std::string line = std::string("  [") + (step.recommended ? "x" : " ") + "] " +
                       DiskReport::pad(step.title, 34) + " " + DiskReport::pad(Fmt::memory(step.gain), 10) +
                       " " + step.detail;
    if (step.caution) line += " [" + *step.caution + "]";
    return line;
}

std::vector<std::string> MemoryReportText::lines(const MemorySnapshot& snapshot,
                                                 const MemoryDiagnosis& diagnosis,
                                                 const std::vector<AppMemoryUsage>& apps,
                                                 const ReliefPlan& plan) {
    std::vector<std::string> out;
    // "In use" is app memory, wired and compressed memory added together, set against physical
    // memory; swap stands apart and isn't part of the sum.
    out.push_back("Memory pressure " + pressureWord(snapshot.pressure) + " \u00b7 " +
                  Fmt::memory(Checked::saturatedSum(Checked::saturatedSum(snapshot.appMemory, snapshot.wired),
                                                    snapshot.compressed)) +
                  " of " + Fmt::memory(snapshot.physical) + " in use \u00b7 swap " +
                  Fmt::memory(snapshot.swapUsed));
    out.push_back(diagnosis.title + ". " + diagnosis.detail);
    out.push_back("");
    out.push_back("HOLDING THE MOST");
    // Nothing is sorted here, so the heading holds only if the caller passes `apps` with the
    // largest first. A shorter list is printed whole.
    for (size_t i = 0; i < std::min(apps.size(), holdersShown); ++i)
        out.push_back(holderLine(apps[i]));
    out.push_back("");
    std::string heading = "FREE UP MEMORY  apps hold " + Fmt::memory(plan.demand) + "; " +
                          Fmt::memory(plan.comfortable) + " fits comfortably";
    // With a demand of 12 GB and 9 GB comfortable, the heading ends in "free about 3 GB". When
    // both are equal the clause is left out.
    if (plan.demand - plan.comfortable >= 1)
        heading += "; free about " + Fmt::memory(plan.demand - plan.comfortable);
    out.push_back(heading);
    out.push_back("  (Ostrilan suggests steps once it has watched for a while; here it has watched for a few "
                  "seconds.)");
    for (const auto& step : plan.steps)
        out.push_back(stepLine(step));
    return out;
}

void OstrilanCLI::memoryReport() {
    // The same models the desktop program owns, made by its root model and not started: only two samples.
    AppModel model;
    // Each refresh is waited for before the next step, so the two memory samples can't overlap and
    // the lines are built from the state after the second one.
    BlockingWork::wait(model.ollama().refresh());
    BlockingWork::wait(model.memory().refresh());
    MainClock::sleep(3.0);
    BlockingWork::wait(model.memory().refresh());
    auto& memory = model.memory();
    for (const auto& line :
         MemoryReportText::lines(memory.snapshot(), memory.diagnosis(), memory.apps(), model.relief().plan()))
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace ostrilan
