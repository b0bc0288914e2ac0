// The assistant screen's redraw while an answer streams in: below four answered turns, a Markdown
// answer (headings, a list, code, a table) grows piece by piece to 5 KB; each frame takes the
// piece in (the writing turn is rebuilt), lays the screen out and paints it. Prints the mean, 95th
// percentile and slowest frame in milliseconds (wall and this thread's processor time), and the
// last quarter's mean, when the answer is longest, against a 16 ms frame. Apart from these, the
// question's own frame: the whole conversation rebuilt, laid out and painted once.
// Usage: assistant_screen_bench [frames]   (default 300). Prints "<step> <figure> <value>" lines and
// fails when the 95th percentile of the processor time passes 16 ms.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLayout>

#include "FrameFigures.h"
#include "QuietModel.h"
#include "app/AppModel.h"
#include "assistant/AssistantActions.h"
#include "conversation/AssistantModel.h"
#include "ui/screens/assistant/AssistantView.h"
#include "ui/theme/UiFont.h"

using namespace ostrilan;
using namespace ostrilan::ui;

using namespace benchframes;

namespace {

// An answer as long as a thorough one: every kind of block the renderer draws.
std::string longAnswer() {
    std::string text = "## What uses your memory\n\nYour computer has **16 GB**; apps hold 11.2 GB of it and "
                       "swap holds 2.1 GB. The largest share goes to the browser and the build.\n\n";
    for (int i = 0; i < 12; ++i)
        text += "- **App " + std::to_string(i) + "** holds " + std::to_string(3000 - i * 200) + " MB in " +
                std::to_string(4 + i) + " processes, `app-" + std::to_string(i) + "` the largest\n";
    text += "\nTo stop the build server and free its memory:\n\n```\nsystemctl --user stop build\n"
            "systemctl --user status build\njournalctl --user -u build -n 20\n```\n\n"
            "| App | Memory | Swap |\n|---|---|---|\n";
    for (int i = 0; i < 10; ++i)
        text += "| App " + std::to_string(i) + " | " + std::to_string(3000 - i * 200) + " MB | " +
                std::to_string(100 + i * 10) + " MB |\n";
    text += "\n### What to do\n\n";
    while (text.size() < 5000)
        text += "Quitting the apps you are not using frees their memory at once, and the swap drains as "
                "the pages are read back. *Nothing is lost*: each app opens again as you left it.\n\n";
    return text;
}

AppModel::Dependencies quiet(const std::string& folder, std::shared_ptr<AssistantStream::Sink> sink) {
    AppModel::Dependencies d = benchmodel::quiet(folder);
    d.makeAssistant = [sink]() -> std::unique_ptr<AssistantPort> {
        AssistantModel::Dependencies seams;
        seams.key = [](AssistantProvider) { return std::optional<std::string>("bench"); };
        seams.setKey = [](const std::string&,
                          AssistantProvider) -> std::expected<void, AssistantKeychain::KeychainError> {
            return {};
        };
        seams.models = [](AssistantProvider, const std::optional<std::string>&) {
            return std::vector<std::string>{"model-a"};
        };
        seams.swapReport = [](const SwapInspector::Groups&) { return std::optional<SwapReport>(); };
        seams.stream = [sink](AssistantRequest, AssistantStream::Sink given) {
            *sink = std::move(given);
            return std::unique_ptr<AssistantStream::Answer>();
        };
        return std::make_unique<AssistantModel>(std::move(seams));
    };
    return d;
}

// Runs the event loop until `done` holds; false after `seconds`.
template <typename Done> bool pumpUntil(Done done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = std::max(argc > 1 ? std::atoi(argv[1]) : 300, 8);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UiFont::pinForOffscreen();
    const std::string folder = (std::filesystem::temp_directory_path() / "ostrilan-assistant-bench").string();
    std::filesystem::create_directories(folder);

    auto sink = std::make_shared<AssistantStream::Sink>();
    AppModel model(quiet(folder, sink));
    auto* assistant = dynamic_cast<AssistantModel*>(model.assistant());
    assistant->setProvider(AssistantProvider::claude);
    const std::string answer = longAnswer();
    for (int i = 0; i < 4; ++i)
        assistant->show("What uses my memory now?", answer, std::string("Claude \u00B7 model-a"), nullptr);
    AssistantView view(model);
    view.resize(1378, 937);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    auto paint = [&] {
        view.layout()->activate();
        for (QWidget* child : view.findChildren<QWidget*>())
            if (child->layout()) child->layout()->activate();
        view.render(&image);
    };

    // One warm-up answer for the font and glyph caches, then the measured one.
    std::vector<double> times, cpu;
    double askCpu = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const bool measured = pass == 1;
        const int steps = measured ? frames : 20;
        *sink = {};
        assistant->ask("Why is my computer slow right now?", model);
        if (!pumpUntil([&] { return bool(sink->element); }, 60)) {
            std::fprintf(stderr, "assistant_screen_bench: the question was never sent\n");
            return 1;
        }
        // The question's own frame: the conversation rebuilt with its new turn, first laid out and
        // painted, as it is before the answer's first piece comes.
        const double askStart = cpuMs();
        paint();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (measured) askCpu = cpuMs() - askStart;
        size_t shown = 0;
        for (int i = 1; i <= steps; ++i) {
            const size_t upto = answer.size() * size_t(i) / size_t(steps);
            const std::string expected =
                AssistantActions::split(std::string_view(answer).substr(0, upto)).text;
            const auto start = Clock::now();
            const double startCpu = cpuMs();
            sink->element(answer.substr(0, upto), shown);
            shown = upto;
            // The piece is handed to the main thread, which rebuilds the writing turn.
            if (!pumpUntil([&] { return assistant->partial() == expected; }, 60)) {
                std::fprintf(stderr, "assistant_screen_bench: a piece never reached the screen\n");
                return 1;
            }
            paint();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (measured) {
                times.push_back(ms(Clock::now() - start));
                cpu.push_back(cpuMs() - startCpu);
            }
        }
        sink->finished(std::nullopt);
        pumpUntil([&] { return !assistant->isResponding(); }, 60);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const Figures f = figures(times);
    const Figures c = figures(cpu);
    const std::vector<double> last(cpu.end() - frames / 4, cpu.end());
    std::printf("stream answer_bytes %zu\nstream turns %zu\n", answer.size(), assistant->turns().size());
    std::printf("redraw mean_ms %.2f\nredraw p95_ms %.2f\nredraw max_ms %.2f\n", f.mean, f.p95, f.max);
    std::printf("redraw cpu_mean_ms %.2f\nredraw cpu_p95_ms %.2f\nredraw cpu_max_ms %.2f\n", c.mean, c.p95,
                c.max);
    std::printf("redraw cpu_last_quarter_mean_ms %.2f\n", figures(last).mean);
    std::printf("ask cpu_ms %.2f\n", askCpu);
    std::filesystem::remove_all(folder);
    if (c.p95 >= 16) {
        std::fprintf(
            stderr,
            "assistant_screen_bench: a redraw takes %.2f ms of processor time at the 95th percentile "
            "(16 ms frame)\n",
            c.p95);
        return 1;
    }
    return 0;
}
