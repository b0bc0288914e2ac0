// The System Data screen over a large outcome: 3,000 findings holding 100,000 items (settings:
// <findings> <items>), off screen at the wide window's screen size, on the real main thread.
//  groups  — working the four groups out once for the outcome (what the screen then keeps);
//  redraw  — what a change of the review queue costs ("Add" on a finding): every row in view reads
//            the model again, and one frame is painted: median and worst of 60;
//  tab     — another group chosen: its rows made from the kept groups, and painted;
//  rebuild — the whole column laid out anew from the kept groups (as for a new outcome), painted;
//  paint   — one frame painted with nothing changed;
//  scroll  — one view's height further down (the new rows made) and painted;
//  open    — a finding of 60 items opened (its item rows made) and painted.
// Each step gives its wall-clock median and worst and, since the machine may be busy, the main
// thread's processor time (cpu_median). A frame is 16 ms. Usage: systemdata_bench <scratch> [findings]
// [items], with HOME and the XDG folders inside <scratch>; a fourth argument paints at that device pixel
// ratio (1). Prints "<step> <figure> <value>" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include "FrameFigures.h"
#include "OffscreenBench.h"
#include "QuietModel.h"
#include "app/AppModel.h"
#include "concurrency/BlockingFuture.h"
#include "scan/ScanOutcome.h"
#include "ui/components/LazyColumn.h"
#include "ui/screens/findings/FindingRowView.h"
#include "ui/screens/systemdata/FindingGroup.h"
#include "ui/screens/systemdata/SystemDataView.h"

using namespace ostrilan;

using benchframes::Clock;
using benchframes::cpuMs;
using benchframes::ms;
using benchscreen::serve;

namespace {

std::shared_ptr<ScanOutcome> bigOutcome(int findings, int items) {
    auto root = ScanNode::make("/home/bench", "bench", true);
    std::vector<Finding> list;
    const SafetyLevel levels[] = {SafetyLevel::safe, SafetyLevel::review, SafetyLevel::safe,
                                  SafetyLevel::keep};
    for (int f = 0; f < findings; ++f) {
        Finding finding;
        finding.id = "finding-" + std::to_string(f);
        finding.title = "Cache of tool " + std::to_string(f);
        finding.explanation = "Files this tool keeps to start faster and to avoid downloading the same "
                              "packages again. It builds them again when they are gone.";
        finding.category = StorageCategory::caches;
        finding.safety = levels[f % 4];
        if (f % 7 == 0) finding.quitApps = {"Firefox"};
        if (f % 11 == 0) finding.manualHint = "Remove it from the tool's own settings.";
        const int count = items / findings + (f < items % findings ? 1 : 0);
        for (int i = 0; i < count; ++i) {
            FindingItem item;
            item.id = finding.id + "/" + std::to_string(i);
            item.title = "entry-" + std::to_string(i);
            item.path = "/home/bench/.cache/tool-" + std::to_string(f) + "/entry-" + std::to_string(i);
            item.detail = "~/.cache/tool-" + std::to_string(f) + "/entry-" + std::to_string(i);
            item.size = 1'000'000 + f * 1'000 + i;
            item.safety = i % 5 == 0 ? SafetyLevel::review : SafetyLevel::safe;
            finding.items.push_back(std::move(item));
        }
        list.push_back(std::move(finding));
    }
    ScanOutcome::Totals totals{{StorageCategory::caches, 120'000'000'000},
                               {StorageCategory::developer, 40'000'000'000},
                               {StorageCategory::logs, 3'000'000'000}};
    return std::make_shared<ScanOutcome>(root, std::move(list), totals, VolumeInfo{},
                                         std::chrono::system_clock::now(), 1.0, std::vector<ScanNode::Ptr>{},
                                         2'000'000'000);
}

// A step's wall milliseconds and its processor milliseconds.
struct Figures {
    benchframes::Samples wall, cpu;
    double cpuStart = 0;
    // Starts a step's processor time; `add` ends it.
    void start() { cpuStart = cpuMs(); }
    void add(double v) {
        wall.add(v);
        cpu.add(cpuMs() - cpuStart);
    }
    double median() const { return wall.median(); }
    double cpuMedian() const { return cpu.median(); }
    double worst() const { return wall.worst(); }
};

} // namespace

int main(int argc, char** argv) {
    benchscreen::Offscreen app(argc, argv);
    const std::string scratch = benchscreen::scratch(argc, argv);
    const int findings = argc > 2 ? std::stoi(argv[2]) : 3000;
    const int items = argc > 3 ? std::stoi(argv[3]) : 100000;

    auto outcome = bigOutcome(findings, items);
    AppModel::Dependencies d = benchmodel::quiet(scratch + "/data");
    d.scanEngine = [outcome](ScanProgress&, const AppIndex&, const std::function<void(ScanEngine::Stage)>&) {
        return outcome;
    };
    AppModel model(std::move(d));
    BlockingWork::wait(model.scan());
    serve();

    const auto g0 = Clock::now();
    const auto grouped = ui::GroupedFindings::of(*outcome);
    std::printf("groups once_ms %.2f\n", ms(Clock::now() - g0));
    std::printf("groups safe_findings %zu\n", grouped.findings(ui::FindingGroup::safe).size());

    // The screen at the wide window's size, less the sidebar and the details column.
    const QSize size(1077, 937);
    ui::SystemDataView view(model);
    view.resize(size);
    view.show();
    serve();
    // The window's own pixels: this machine's screens draw at a device pixel ratio of 1.
    const int ratio = argc > 4 ? std::stoi(argv[4]) : 1;
    QImage frame(size * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    // A frame as the window draws it: the whole screen repainted through its backing store at
    // once (with BENCH_RENDER set, rendered into an image at the given ratio instead).
    const bool toImage = qEnvironmentVariableIsSet("BENCH_RENDER");
    auto paint = [&] {
        if (!toImage) return view.repaint();
        frame.fill(Qt::black);
        view.render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
    };
    paint();

    Figures redraw, tab, rebuild, still, scroll, open;
    const auto& safe = grouped.entries(ui::FindingGroup::safe);
    const bool onlyOpen = qEnvironmentVariableIsSet("BENCH_ONLY_OPEN"); // for a profiler
    for (int i = 0; i < (onlyOpen ? 0 : 60); ++i) {
        const Finding finding = safe[size_t(i) % 4].finding();
        // The model's own work (the queue and its check) is not the screen's.
        if (i % 2 == 0)
            model.queue(finding, false);
        else
            model.cleanup().clear();
        redraw.start();
        const auto t = Clock::now();
        serve(); // the frame's turn of the loop: the rows read the model again
        paint();
        redraw.add(ms(Clock::now() - t));
    }
    for (int i = 0; i < (onlyOpen ? 0 : 20); ++i) {
        tab.start();
        const auto t = Clock::now();
        model.setSystemDataGroup(std::string(i % 2 == 0 ? "review" : "safe"));
        serve();
        paint();
        tab.add(ms(Clock::now() - t));
    }
    for (int i = 0; i < (onlyOpen ? 0 : 20); ++i) {
        rebuild.start();
        const auto t = Clock::now();
        view.refresh();
        serve(); // the old rows go, the new ones settle
        paint();
        rebuild.add(ms(Clock::now() - t));
    }
    for (int i = 0; i < 60; ++i) {
        still.start();
        const auto t = Clock::now();
        paint();
        still.add(ms(Clock::now() - t));
    }
    ui::LazyColumn* column = view.column();
    for (int i = 0; i < 60; ++i) {
        scroll.start();
        const auto t = Clock::now();
        column->verticalScrollBar()->setValue(column->verticalScrollBar()->value() +
                                              column->viewport()->height());
        serve();
        paint();
        scroll.add(ms(Clock::now() - t));
    }
    column->verticalScrollBar()->setValue(0);
    serve();
    for (int i = 0; i < (onlyOpen ? 200 : 20); ++i) {
        auto rows = view.findingRows();
        if (rows.empty()) break;
        ui::FindingRowView* row = rows.front();
        open.start();
        const auto t = Clock::now();
        row->toggle();
        row->refresh();
        serve();
        paint();
        open.add(ms(Clock::now() - t));
        row = view.findingRows().empty() ? nullptr : view.findingRows().front();
        if (row) {
            row->toggle();
            row->refresh();
        }
        serve();
    }
    for (auto [name, f] : {std::pair{"redraw", &redraw},
                           {"tab", &tab},
                           {"rebuild", &rebuild},
                           {"paint", &still},
                           {"scroll", &scroll},
                           {"open", &open}})
        std::printf("%s cpu_median_ms %.2f\n", name, f->cpuMedian());
    std::printf("redraw median_ms %.2f\nredraw worst_ms %.2f\n", redraw.median(), redraw.worst());
    std::printf("tab median_ms %.2f\ntab worst_ms %.2f\n", tab.median(), tab.worst());
    std::printf("rebuild median_ms %.2f\nrebuild worst_ms %.2f\n", rebuild.median(), rebuild.worst());
    std::printf("paint median_ms %.2f\npaint worst_ms %.2f\n", still.median(), still.worst());
    std::printf("scroll median_ms %.2f\nscroll worst_ms %.2f\n", scroll.median(), scroll.worst());
    std::printf("open median_ms %.2f\nopen worst_ms %.2f\n", open.median(), open.worst());
    std::printf("groups computed %d\n", view.groupComputations());
    std::printf("rows built %zu\n", view.findingRows().size());
    return 0;
}
