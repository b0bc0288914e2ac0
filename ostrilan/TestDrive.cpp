#include "TestDrive.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <glib.h>

#include "app/AppModel.h"
#include "concurrency/BlockingWork.h"
#include "engine/ScanEngine.h"
#include "memory/MemoryMonitor.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/FocusChain.h"
#include "ui/components/Labels.h"
#include "ui/components/MenuText.h"
#include "ui/instruments/StripChartView.h"
#include "ui/screens/history/HistoryEntryRow.h"
#include "ui/screens/history/HistoryView.h"
#include "ui/theme/ThemeRuntime.h"

// The keyboard's own way in, which QtTest drives too (declared in QtTest/qtestkeyboard.h, defined
// in QtGui): the key goes through the shortcuts and then to the focused control, as a real one.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);
QT_END_NAMESPACE

namespace {

// The folder the driven scans walk; set on the main thread, read by the scan's worker.
std::mutex scanRootLock;
std::optional<std::string> scanRoot;

long long unixMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// The visible button named `name` (or, with `prefix`, whose name begins with it), by accessible name
// or text; while a dialog is open, only its own.
QAbstractButton* button(QWidget& root, const QString& name, bool prefix = false) {
    QWidget* modal = QApplication::activeModalWidget();
    auto matches = [&](const QString& text) { return prefix ? text.startsWith(name) : text == name; };
    for (auto* b : (modal ? *modal : root).findChildren<QAbstractButton*>())
        if (b->isVisible() && (matches(b->accessibleName()) || matches(b->text()))) return b;
    return nullptr;
}

// The text a key types, as the platform sends it with the key.
QString keyText(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
    switch (key) {
    case Qt::Key_Space:
        return " ";
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return "\r";
    case Qt::Key_Tab:
        return "\t";
    case Qt::Key_Escape:
        return "\x1b";
    case Qt::Key_Backspace:
        return "\b";
    default:
        break;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar letter{char16_t(key)};
        return (modifiers & Qt::ShiftModifier) ? QString(letter) : QString(letter.toLower());
    }
    return {};
}

// The texts a drawn History entry shows, each whole.
QStringList drawnTexts(const ostrilan::ui::HistoryEntryRow& row) {
    QStringList out;
    for (size_t part = 0; part < ostrilan::ui::HistoryEntryRow::partCount; ++part)
        out << row.text(ostrilan::ui::HistoryEntryRow::Part(part));
    return out;
}

QString focusedName() {
    return ostrilan::ui::FocusChain::name(QApplication::focusWidget());
}

void click(QAbstractButton* target) {
    // A radio button or check box takes a click only on its mark and text, which start at its left.
    const bool marked = qobject_cast<QRadioButton*>(target) || qobject_cast<QCheckBox*>(target);
    const QPointF local(marked ? target->height() / 2.0 : target->width() / 2.0, target->height() / 2.0);
    const QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// The visible item view's row whose display text is `text`, scrolled into view.
struct Row {
    QAbstractItemView* view = nullptr;
    QModelIndex index;
};
Row row(QWidget& root, const QString& text) {
    for (auto* view : root.findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->model()) continue;
        QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex index = model->index(r, 0);
            if (model->data(index, Qt::DisplayRole).toString() != text) continue;
            view->scrollTo(index);
            return {view, index};
        }
    }
    return {};
}

void clickRow(const Row& target, bool twice) {
    QWidget* port = target.view->viewport();
    const QRect rect = target.view->visualRect(target.index);
    const QPointF local(rect.left() + std::min(60, rect.width() / 2), rect.center().y());
    const QPointF global = port->mapToGlobal(local);
    auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(port, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    if (!twice) return;
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
}

// True when `widget` lies wholly inside the visible part of every scroll area around it and no
// widget stacked above it (a later sibling of it or of one of its ancestors, such as a bar floating
// over a conversation) covers any of it.
bool inView(QWidget* widget) {
    QWidget* window = widget->window();
    auto onWindow = [window](QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    const QRect rect = onWindow(widget);
    for (QWidget* at = widget; at && at != window; at = at->parentWidget()) {
        QWidget* parent = at->parentWidget();
        if (auto* area = qobject_cast<QAbstractScrollArea*>(parent); area && at == area->viewport())
            if (!onWindow(at).contains(rect)) return false;
        if (!parent) break;
        const auto& siblings = parent->children();
        for (qsizetype i = siblings.indexOf(at) + 1; i > 0 && i < siblings.size(); ++i) {
            auto* above = qobject_cast<QWidget*>(siblings[i]);
            if (above && above->isVisible() && !above->isWindow() && onWindow(above).intersects(rect))
                return false;
        }
    }
    return true;
}

// The processor time this program has used so far, milliseconds.
int64_t cpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// The main thread's own processor time, in microseconds: on a busy machine a long turn is mostly
// time spent waiting for a processor, and this tells the two apart.
int64_t threadCpuMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// The turns of the main thread's event loop, taken where the loop polls for what to do next:
// a turn is one pass from a poll's return to the next poll, so the drive's own checks on every
// turn are turns of their own and never counted into the program's. Reset by "beat".
struct LoopTurns {
    GPollFunc poll = nullptr;
    int64_t start = 0, startCpu = 0; // when and at what thread processor time the turn began, µs
    int64_t longest = 0, longestCpu = 0, busiestCpu = 0;
    bool seen = false; // a turn was timed since the reset

    void end() {
        if (start == 0) return;
        const int64_t wall = steadyMicroseconds() - start, cpu = threadCpuMicroseconds() - startCpu;
        if (wall > longest) {
            longest = wall;
            longestCpu = cpu;
        }
        busiestCpu = std::max(busiestCpu, cpu);
        seen = true;
    }
    void reset() { longest = longestCpu = busiestCpu = 0, seen = false; }
    static int64_t steadyMicroseconds() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};
LoopTurns loopTurns;

gint timedPoll(GPollFD* fds, guint count, gint timeout) {
    loopTurns.end();
    const gint ready = loopTurns.poll(fds, count, timeout);
    loopTurns.start = LoopTurns::steadyMicroseconds();
    loopTurns.startCpu = threadCpuMicroseconds();
    return ready;
}

// " turn <ms> turn_cpu <ms> busiest_turn_cpu <ms>" for the turns timed since the reset (the one
// running now included), or nothing where the loop is not the one polled here.
std::string loopTurnsText() {
    loopTurns.end();
    if (!loopTurns.seen) return {};
    auto ms = [](int64_t us) { return QString::number(double(us) / 1000, 'f', 1).toStdString(); };
    return " turn " + ms(loopTurns.longest) + " turn_cpu " + ms(loopTurns.longestCpu) + " busiest_turn_cpu " +
           ms(loopTurns.busiestCpu);
}

} // namespace

TestDrive::TestDrive(ostrilan::AppModel& model, QWidget& window, std::vector<std::string> steps)
    : model_(model), window_(window), steps_(std::move(steps)) {
    window_.installEventFilter(this);
}

std::vector<std::string> TestDrive::read(const std::string& path) {
    std::vector<std::string> steps;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        steps.push_back(line);
    }
    return steps;
}

void TestDrive::driveScans(ostrilan::AppModel::Dependencies& dependencies) {
    dependencies.scanEngine = [](ostrilan::ScanProgress& progress, const ostrilan::AppIndex& index,
                                 const std::function<void(ostrilan::ScanEngine::Stage)>& stage) {
        ostrilan::ScanEngine::Sources sources;
        sources.heldLong = true; // as the program's own scans: the outcome stays with the window
        {
            std::lock_guard lock(scanRootLock);
            sources.realRoot = scanRoot;
        }
        return ostrilan::ScanEngine::run(progress, index, stage, sources);
    };
}

bool TestDrive::eventFilter(QObject* watched, QEvent* event) {
    // The window's first paint; the frame is on screen once the loop turns after it.
    if (watched == &window_ && event->type() == QEvent::Paint && !painted_)
        QTimer::singleShot(0, this, [this] { painted_ = true; });
    // Any later frame: a child's repaint reaches the window as its backing store's update request.
    if (watched == &window_ && (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest))
        QTimer::singleShot(0, this, [this] { ++frames_; });
    return QObject::eventFilter(watched, event);
}

void TestDrive::start() {
    // The main thread's loop is the main context's where Qt runs on GLib's loop.
    if (!loopTurns.poll) {
        GMainContext* context = g_main_context_default();
        loopTurns.poll = g_main_context_get_poll_func(context);
        g_main_context_set_poll_func(context, timedPoll);
    }
    QTimer::singleShot(0, this, &TestDrive::next);
}

void TestDrive::fail(const std::string& why) {
    std::fprintf(stderr, "test drive: step \"%s\" failed: %s\n",
                 at_ < steps_.size() ? steps_[at_].c_str() : "", why.c_str());
    // What the windows showed instead, so a failure read in a test log says where it stood.
    int shown = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (QWidget* widget : top->findChildren<QWidget*>()) {
            if (!widget->isVisible() || shown >= 80) continue;
            QString text;
            if (auto* label = qobject_cast<QLabel*>(widget))
                text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                text = button->text();
            else if (auto* elided = qobject_cast<ostrilan::ui::ElidedLabel*>(widget))
                text = elided->text();
            else if (auto* row = qobject_cast<ostrilan::ui::HistoryEntryRow*>(widget))
                text = drawnTexts(*row).join(QStringLiteral(" \u00B7 "));
            if (text.trimmed().isEmpty()) continue;
            std::fprintf(stderr, "  shown: %s\n", text.left(160).simplified().toUtf8().constData());
            ++shown;
        }
    }
    std::fflush(stderr);
    QCoreApplication::exit(1);
}

void TestDrive::waitFor(std::function<bool()> done, std::string what) {
    waitFor(std::move(done), std::function<std::string()>([what = std::move(what)] { return what; }));
}

void TestDrive::waitFor(std::function<bool()> done, std::function<std::string()> what) {
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto* timer = new QTimer(this);
    // On every turn at first (most steps are met within a few, and a key's ok is said before what
    // it set off, such as the program's end, runs on), then every few milliseconds: often enough
    // that a step waits no longer than a frame, seldom enough that the checks (a walk over the
    // window's widgets) take no great share of the main thread that the benchmarks time.
    timer->setInterval(0);
    connect(timer, &QTimer::timeout, this,
            [this, timer, clock, done = std::move(done), what = std::move(what)] {
                if (timer->interval() == 0 && clock->elapsed() >= everyTurnMilliseconds)
                    timer->setInterval(pollMilliseconds);
                if (done()) {
                    // Stopped at once: a step that ends inside a dialog's own loop gets its
                    // deletion only when that loop ends, and must not answer for the next steps.
                    timer->stop();
                    timer->deleteLater();
                    if (!std::exchange(saidOk_, false)) say("ok " + steps_[at_]);
                    ++at_;
                    next();
                } else if (clock->elapsed() > limitMilliseconds) {
                    timer->stop();
                    timer->deleteLater();
                    fail(what());
                }
            });
    timer->start();
}

QWidget& TestDrive::keyWindow() const {
    if (QWidget* modal = QApplication::activeModalWidget()) return *modal->window();
    if (QWidget* popup = QApplication::activePopupWidget()) return *popup->window();
    // Another of the program's windows while it is in front (Settings, the telemetry window).
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return *active;
    return window_;
}

void TestDrive::press(const QKeySequence& keys, std::shared_ptr<bool> pressed, bool last) {
    auto posted = std::make_shared<bool>(false);
    auto* timer = new QTimer(this);
    timer->setInterval(0);
    connect(timer, &QTimer::timeout, this, [this, timer, keys, pressed, posted, last] {
        QWidget& target = keyWindow();
        if (!target.isActiveWindow()) {
            target.activateWindow();
            return;
        }
        if (*posted) return;
        *posted = true;
        timer->deleteLater();
        QTimer::singleShot(0, this, [this, keys, pressed, last] {
            QWidget& into = keyWindow();
            QWindow* handle = into.windowHandle();
            if (!handle) return;
            const QKeyCombination combination = keys[0];
            const Qt::Key key = combination.key();
            const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
            const QString text = keyText(key, modifiers);
            *pressed = true;
            if (last) {
                say("ok " + steps_[at_]);
                saidOk_ = true;
            }
            QPointer<QWindow> alive(handle);
            qt_handleKeyEvent(handle, QEvent::KeyPress, key, modifiers, text);
            if (alive) qt_handleKeyEvent(alive, QEvent::KeyRelease, key, modifiers, text);
        });
    });
    timer->start();
}

void TestDrive::next() {
    if (at_ >= steps_.size()) return fail("the script ends without \"quit\"");
    const std::string step = steps_[at_];
    const auto space = step.find(' ');
    const std::string verb = step.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : step.substr(space + 1);
    if (verb == "painted") {
        return waitFor(
            [this] {
                if (!painted_) return false;
                say("painted " + std::to_string(unixMilliseconds()));
                return true;
            },
            "the window painted no frame");
    }
    if (verb == "restored") {
        // On screen: a frame painted after the outcome was applied.
        auto framesAtOutcome = std::make_shared<std::optional<uint64_t>>();
        return waitFor(
            [this, framesAtOutcome] {
                if (!model_.outcome()) return false;
                if (!*framesAtOutcome) {
                    *framesAtOutcome = frames_;
                    window_.update();
                    return false;
                }
                if (frames_ <= **framesAtOutcome) return false;
                say("restored " + std::to_string(unixMilliseconds()));
                return true;
            },
            "the saved scan was not restored");
    }
    if (verb == "click" || verb == "click-first") {
        // The click is posted and the button looked up again when it runs, as the views rebuild
        // their rows on the next turn of the loop; a click that opens a modal dialog does not
        // return until it closes, so the next steps run inside the dialog's own event loop.
        const QString name = QString::fromStdString(rest);
        const bool prefix = verb == "click-first";
        auto clicked = std::make_shared<bool>(false);
        auto posted = std::make_shared<bool>(false);
        return waitFor(
            [this, name, prefix, clicked, posted] {
                if (*clicked) return true;
                if (!*posted) {
                    *posted = true;
                    QTimer::singleShot(0, this, [this, name, prefix, clicked, posted] {
                        *posted = false;
                        QAbstractButton* target = button(window_, name, prefix);
                        if (!target || !target->isEnabled()) return;
                        *clicked = true;
                        click(target);
                    });
                }
                return false;
            },
            (prefix ? "no visible button's name begins with \"" : "no visible button is named \"") + rest +
                "\"");
    }
    if (verb == "click-row" || verb == "double-click") {
        const QString text = QString::fromStdString(rest);
        const bool twice = verb == "double-click";
        auto clicked = std::make_shared<bool>(false);
        auto posted = std::make_shared<bool>(false);
        return waitFor(
            [this, text, twice, clicked, posted] {
                if (*clicked) return true;
                if (!*posted) {
                    *posted = true;
                    QTimer::singleShot(0, this, [this, text, twice, clicked, posted] {
                        *posted = false;
                        const Row target = row(window_, text);
                        if (!target.view) return;
                        *clicked = true;
                        clickRow(target, twice);
                    });
                }
                return false;
            },
            "no visible list shows a row \"" + rest + "\"");
    }
    if (verb == "select-app") {
        return waitFor(
            [this, rest] {
                for (const auto& app : model_.apps().apps())
                    if (app.name == rest) {
                        model_.apps().setSelectedID(app.path);
                        return true;
                    }
                return false;
            },
            "the apps model lists no app named \"" + rest + "\"");
    }
    if (verb == "put-back") {
        auto started = std::make_shared<bool>(false);
        return waitFor(
            [this, rest, started] {
                auto& ledger = model_.ledger();
                std::vector<ostrilan::LedgerEntry> chosen;
                for (const auto& entry : ledger.entries())
                    if (entry.title == rest) chosen.push_back(entry);
                if (chosen.empty()) return false;
                if (!*started) {
                    *started = true;
                    ledger.restoreAll(chosen);
                    return false;
                }
                for (const auto& entry : chosen)
                    if (ledger.status(entry) != ostrilan::LedgerStatus::restored) return false;
                return true;
            },
            "the history holds no record titled \"" + rest + "\" that could be put back");
    }
    if (verb == "tooltip") {
        const QString text = QString::fromStdString(rest);
        return waitFor(
            [this, text] {
                for (auto* widget : window_.findChildren<QWidget*>())
                    if (widget->isVisible() && widget->toolTip() == text) return true;
                return false;
            },
            "no visible widget has the tooltip \"" + rest + "\"");
    }
    if (verb == "menu") {
        // Chooses the menu bar's item with that text, as the menu does once it is enabled.
        const QString text = QString::fromStdString(rest);
        auto chosen = std::make_shared<bool>(false);
        return waitFor(
            [this, text, chosen] {
                if (*chosen) return true;
                auto* bar = window_.findChild<QMenuBar*>();
                if (!bar) return false;
                for (QMenu* menu : bar->findChildren<QMenu*>())
                    for (QAction* action : menu->actions())
                        if (ostrilan::ui::shownMenuText(action->text()) == text && action->isEnabled()) {
                            *chosen = true;
                            QTimer::singleShot(0, action, &QAction::trigger);
                            return false;
                        }
                return false;
            },
            "the menu bar has no enabled item \"" + rest + "\"");
    }
    if (verb == "theme") {
        // The theme is applied and the main window paints in it: its bottom-right corner, the
        // window colour around the panel, in the theme's colour.
        return waitFor(
            [this, rest] {
                using ostrilan::ui::ThemeRuntime;
                if (model_.themeID() != rest || ThemeRuntime::theme().id != rest) return false;
                const QImage frame = window_.grab().toImage();
                if (frame.isNull()) return false;
                const QColor corner = frame.pixelColor(frame.width() - 2, frame.height() - 2);
                return corner == ThemeRuntime::resolve(ThemeRuntime::colors().window);
            },
            "the main window did not paint in the theme \"" + rest + "\"");
    }
    if (verb == "exists" || verb == "missing") {
        const bool wanted = verb == "exists";
        return waitFor([rest, wanted] { return std::filesystem::exists(rest) == wanted; },
                       "\"" + rest + (wanted ? "\" does not exist" : "\" still exists"));
    }
    if (verb == "section") {
        const auto section = ostrilan::AppSections::fromRawValue(rest);
        if (!section) return fail("no section is named \"" + rest + "\"");
        return waitFor([this, section] { return model_.section() == *section; },
                       "the section stayed " +
                           std::string(ostrilan::AppSections::rawValue(model_.section())));
    }
    if (verb == "text") {
        const QString text = QString::fromStdString(rest);
        return waitFor(
            [this, text] {
                for (auto* label : window_.findChildren<QLabel*>())
                    if (label->isVisible() && label->text() == text) return true;
                // A label that ends in "…" when narrow holds its whole text.
                for (auto* label : window_.findChildren<ostrilan::ui::ElidedLabel*>())
                    if (label->isVisible() && label->text() == text) return true;
                // A drawn History entry shows its texts as a reader reads them.
                for (auto* row : window_.findChildren<ostrilan::ui::HistoryEntryRow*>())
                    if (row->isVisible() && drawnTexts(*row).contains(text)) return true;
                return false;
            },
            "no visible label shows \"" + rest + "\"");
    }
    if (verb == "absent") {
        const QString text = QString::fromStdString(rest);
        return waitFor(
            [this, text] {
                // Drawn labels and rows say their text as their accessible name.
                for (auto* widget : window_.findChildren<QWidget*>()) {
                    if (!widget->isVisible()) continue;
                    auto* label = qobject_cast<QLabel*>(widget);
                    if (widget->accessibleName() == text || (label && label->text() == text)) return false;
                    if (auto* row = qobject_cast<ostrilan::ui::HistoryEntryRow*>(widget);
                        row && drawnTexts(*row).contains(text))
                        return false;
                }
                return button(window_, text) == nullptr;
            },
            "\"" + rest + "\" is still on screen");
    }
    if (verb == "unseen") {
        const QString text = QString::fromStdString(rest);
        auto seen = std::make_shared<QString>();
        return waitFor(
            [text, seen] {
                // Every open window, the Settings window too; drawn labels say their text as their
                // accessible name (a caps label by its text), and a drawn label may be in capitals,
                // so case does not count.
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (!top->isVisible()) continue;
                    std::vector<QWidget*> widgets{top};
                    for (QWidget* child : top->findChildren<QWidget*>())
                        widgets.push_back(child);
                    for (QWidget* widget : widgets) {
                        if (!widget->isVisible()) continue;
                        QStringList shown{widget->accessibleName()};
                        if (widget == top) shown << top->windowTitle();
                        if (auto* label = qobject_cast<QLabel*>(widget)) shown << label->text();
                        if (auto* b = qobject_cast<QAbstractButton*>(widget)) shown << b->text();
                        if (auto* caps = qobject_cast<ostrilan::ui::CapsLabel*>(widget))
                            shown << caps->text();
                        if (auto* row = qobject_cast<ostrilan::ui::HistoryEntryRow*>(widget))
                            shown << drawnTexts(*row);
                        for (const QString& one : shown)
                            if (one.contains(text, Qt::CaseInsensitive)) {
                                *seen = one;
                                return false;
                            }
                    }
                }
                return true;
            },
            std::function<std::string()>(
                [rest, seen] { return "\"" + rest + "\" is shown (in \"" + seen->toStdString() + "\")"; }));
    }
    if (verb == "named") {
        const QString name = QString::fromStdString(rest);
        return waitFor(
            [this, name] {
                for (auto* widget : window_.findChildren<QWidget*>())
                    if (widget->isVisible() && widget->accessibleName() == name) return true;
                return false;
            },
            "no visible widget is named \"" + rest + "\"");
    }
    if (verb == "in-view") {
        const QString name = QString::fromStdString(rest);
        return waitFor(
            [this, name] {
                for (auto* widget : window_.findChildren<QWidget*>()) {
                    if (!widget->isVisible()) continue;
                    auto* label = qobject_cast<QLabel*>(widget);
                    auto* pressable = qobject_cast<QAbstractButton*>(widget);
                    if (widget->accessibleName() != name && !(label && label->text() == name) &&
                        !(pressable && pressable->text() == name))
                        continue;
                    if (inView(widget)) return true;
                }
                return false;
            },
            "\"" + rest + "\" is not wholly in view");
    }
    if (verb == "dialog") {
        const QString title = QString::fromStdString(rest);
        return waitFor(
            [title] {
                QWidget* modal = QApplication::activeModalWidget();
                return modal && modal->windowTitle() == title;
            },
            "no dialog titled \"" + rest + "\" opened");
    }
    if (verb == "toast") {
        return waitFor([this, rest] { return model_.toast() == rest; }, "no toast showed \"" + rest + "\"");
    }
    if (verb == "key") {
        std::vector<QKeySequence> keys;
        for (const QString& word : QString::fromStdString(rest).split(' ', Qt::SkipEmptyParts)) {
            const QKeySequence keySequence = QKeySequence::fromString(word, QKeySequence::PortableText);
            if (keySequence.isEmpty() || keySequence[0].key() == Qt::Key_unknown)
                return fail("no key is named \"" + word.toStdString() + "\"");
            keys.push_back(keySequence);
        }
        if (keys.empty()) return fail("no keys are named");
        auto at = std::make_shared<size_t>(0);
        auto pressed = std::make_shared<bool>(false);
        auto started = std::make_shared<bool>(false);
        return waitFor(
            [this, keys, at, pressed, started] {
                if (*pressed) {
                    ++*at;
                    *pressed = false;
                    *started = false;
                }
                if (*at == keys.size()) return true;
                if (!*started) {
                    *started = true;
                    press(keys[*at], pressed, *at + 1 == keys.size());
                }
                return false;
            },
            "the keys \"" + rest + "\" were not all pressed");
    }
    if (verb == "tab-to" || verb == "focused") {
        const QString name = QString::fromStdString(rest);
        const bool tabs = verb == "tab-to";
        auto presses = std::make_shared<size_t>(0);
        auto pressed = std::make_shared<bool>(true);
        auto gaveUp = std::make_shared<bool>(false);
        return waitFor(
            [this, name, tabs, presses, pressed, gaveUp] {
                if (!*pressed || *gaveUp) return false; // a Tab on its way, or the program ending
                if (!keyWindow().isActiveWindow()) {
                    keyWindow().activateWindow();
                    return false;
                }
                if (focusedName() == name) return true;
                if (!tabs) return false;
                // A whole round of the window's controls, and a little more, without it.
                if (*presses > ostrilan::ui::FocusChain::ordered(&keyWindow()).size() + 2) {
                    *gaveUp = true;
                    fail("Tab went round without reaching it; the focus is on \"" +
                         focusedName().toStdString() + "\"");
                    return false;
                }
                ++*presses;
                *pressed = false;
                press(QKeySequence(Qt::Key_Tab), pressed);
                return false;
            },
            tabs ? "Tab never reached \"" + rest + "\"" : "the focus never came to \"" + rest + "\"");
    }
    if (verb == "stall-during-scan") {
        auto longest = std::make_shared<qint64>(0);
        auto longestAt = std::make_shared<qint64>(0);
        auto beats = std::make_shared<uint64_t>(0);
        auto clock = std::make_shared<QElapsedTimer>();
        auto since = std::make_shared<QElapsedTimer>();
        // Processor time of the longest turn, and the most any one turn used, in microseconds.
        auto cpu =
            std::make_shared<std::array<int64_t, 3>>(std::array<int64_t, 3>{threadCpuMicroseconds(), 0, 0});
        auto* beat = new QTimer(this);
        beat->setInterval(1);
        clock->start();
        since->start();
        connect(beat, &QTimer::timeout, this, [longest, longestAt, beats, clock, since, cpu] {
            const qint64 gap = clock->restart();
            const int64_t now = threadCpuMicroseconds(), used = now - (*cpu)[0];
            (*cpu)[0] = now;
            (*cpu)[2] = std::max((*cpu)[2], used);
            ++*beats;
            if (gap > *longest) {
                *longest = gap;
                *longestAt = since->elapsed();
                (*cpu)[1] = used;
            }
        });
        if (!rest.empty()) {
            std::lock_guard lock(scanRootLock);
            scanRoot = rest;
        }
        beat->start();
        loopTurns.reset();
        model_.scan();
        // The beat goes on until a frame painted after the outcome was applied and one more beat
        // after it, so that the turns applying the outcome and painting it are both measured.
        auto framesAtEnd = std::make_shared<std::optional<uint64_t>>();
        auto beatsAtFrame = std::make_shared<std::optional<uint64_t>>();
        return waitFor(
            [this, beat, longest, longestAt, beats, since, framesAtEnd, beatsAtFrame, cpu] {
                if (model_.isScanning()) return false;
                if (!*framesAtEnd) {
                    *framesAtEnd = frames_;
                    window_.update();
                    return false;
                }
                if (frames_ <= **framesAtEnd) return false;
                if (!*beatsAtFrame) *beatsAtFrame = *beats;
                if (*beats <= **beatsAtFrame) return false;
                beat->stop();
                beat->deleteLater();
                say("stall " + std::to_string(*longest) + " at " + std::to_string(*longestAt) + " of " +
                    std::to_string(since->elapsed()) + " cpu " + std::to_string((*cpu)[1] / 1000) +
                    " busiest_cpu " + std::to_string((*cpu)[2] / 1000) + loopTurnsText());
                return true;
            },
            "the scan did not end");
    }
    if (verb == "telemetry-samples") {
        const uint64_t until = model_.telemetry().tick() + std::stoull(rest.empty() ? "1" : rest);
        auto reached = [this, until] {
            if (model_.telemetry().tick() < until) return false;
            size_t points = 0;
            for (QWidget* top : QApplication::topLevelWidgets())
                for (auto* chart : top->findChildren<ostrilan::ui::StripChartView*>())
                    if (chart->isVisible() && !chart->chart().series.empty() && points == 0)
                        points = chart->chart().series.front().values.size();
            say("samples " + std::to_string(model_.telemetry().history().size()) + " " +
                std::to_string(points));
            return true;
        };
        // Woken by the monitor's own signal, not on every turn of the loop, so that the program's
        // processor time meanwhile is its own (the window benchmark reads it). Checked on the next
        // turn, after the views have redrawn for the reading.
        auto* watch = new QObject(this);
        auto finished = std::make_shared<bool>(false);
        auto check = [this, watch, finished, reached] {
            if (*finished || !reached()) return;
            *finished = true;
            watch->deleteLater();
            say("ok " + steps_[at_]);
            ++at_;
            next();
        };
        connect(&model_.telemetry(), &ostrilan::TelemetryMonitor::changed, watch,
                [watch, check] { QTimer::singleShot(0, watch, check); });
        QTimer::singleShot(limitMilliseconds, watch, [this, watch, finished] {
            if (*finished) return;
            *finished = true;
            watch->deleteLater();
            fail("the telemetry monitor recorded no new readings");
        });
        QTimer::singleShot(0, watch, check);
        return;
    }
    if (verb == "telemetry-viewers") {
        const int count = std::stoi(rest.empty() ? "0" : rest);
        return waitFor([this, count] { return model_.telemetry().viewers() == count; },
                       "the telemetry monitor has another number of viewers");
    }
    if (verb == "telemetry-stopped") {
        return waitFor(
            [this] {
                if (model_.telemetry().viewers() != 0 || model_.telemetry().isSampling()) return false;
                say("stopped " + std::to_string(model_.telemetry().tick()));
                return true;
            },
            "the telemetry monitor is still sampling");
    }
    if (verb == "beat" || verb == "beat-report") {
        auto msNow = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        if (verb == "beat-report") {
            if (!beat_) return fail("no beat was started");
            const int64_t now = msNow();
            longestBeat_ = std::max(longestBeat_, now - beatLast_); // the turn running now
            beatTurnCpu_ = std::max(beatTurnCpu_, threadCpuMicroseconds() - beatThreadCpu_);
            say("beat " + rest + " " + std::to_string(longestBeat_) + " cpu " +
                std::to_string(cpuMilliseconds() - beatCpu_) + " wall " + std::to_string(now - beatStart_) +
                " busiest_cpu " + std::to_string(beatTurnCpu_ / 1000) + loopTurnsText());
        }
        // A beat every 10 ms by default: a gap between two is a turn that kept the loop busy
        // (overstated by at most the beat), at about a hundred wake-ups a second of its own; a
        // benchmark of turns near a frame's 16 ms asks for a finer one ("beat 1").
        int period = 10;
        if (verb == "beat" && !rest.empty()) {
            if (std::from_chars(rest.data(), rest.data() + rest.size(), period).ec != std::errc() ||
                period < 1 || period > 1000)
                return fail("beat takes a period of 1 to 1000 ms");
        }
        if (beat_ && verb == "beat" && static_cast<QTimer*>(beat_)->interval() != period)
            static_cast<QTimer*>(beat_)->setInterval(period);
        if (!beat_) {
            auto* timer = new QTimer(this);
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(period);
            connect(timer, &QTimer::timeout, this, [this, msNow] {
                const int64_t now = msNow(), cpu = threadCpuMicroseconds();
                longestBeat_ = std::max(longestBeat_, now - beatLast_);
                beatTurnCpu_ = std::max(beatTurnCpu_, cpu - beatThreadCpu_);
                beatLast_ = now;
                beatThreadCpu_ = cpu;
            });
            timer->start();
            beat_ = timer;
        }
        longestBeat_ = beatTurnCpu_ = 0;
        loopTurns.reset();
        beatStart_ = beatLast_ = msNow();
        beatCpu_ = cpuMilliseconds();
        beatThreadCpu_ = threadCpuMicroseconds();
        return waitFor([] { return true; }, "the beat could not start");
    }
    if (verb == "frame" || verb == "history") {
        const bool history = verb == "history", whole = rest == "whole";
        if (history && rest != "look" && !whole) return fail("history waits for \"look\" or \"whole\"");
        auto framesAt = std::make_shared<std::optional<uint64_t>>();
        return waitFor(
            [this, history, whole, framesAt, rest] {
                if (history) {
                    bool shown = false;
                    for (auto* view : window_.findChildren<ostrilan::ui::HistoryView*>())
                        shown = shown ||
                                (view->isVisible() && (view->isReady() || (!whole && view->isFirstLook())));
                    if (!shown) return false;
                }
                if (!*framesAt) {
                    // One pixel asks for a frame, which paints whatever else waits: a benchmark's
                    // turn is then the program's own repaint, not a whole window's.
                    *framesAt = frames_;
                    window_.update(QRect(0, 0, 1, 1));
                    return false;
                }
                if (frames_ <= **framesAt) return false;
                if (history) say("history " + rest + " " + std::to_string(unixMilliseconds()));
                return true;
            },
            history ? "History never showed " + std::string(whole ? "the whole history" : "a first look")
                    : std::string("the window painted no frame"));
    }
    if (verb == "scroll") {
        const auto space = rest.rfind(' ');
        const QString name = QString::fromStdString(rest.substr(0, space));
        auto left =
            std::make_shared<int>(space == std::string::npos ? 0 : std::atoi(rest.c_str() + space + 1));
        auto framesAt = std::make_shared<std::optional<uint64_t>>();
        return waitFor(
            [this, name, left, framesAt] {
                if (*framesAt && frames_ <= **framesAt) return false;
                if (*left <= 0) return true;
                QAbstractScrollArea* area = nullptr;
                for (auto* each : window_.findChildren<QAbstractScrollArea*>(name))
                    if (each->isVisible()) area = each;
                if (!area) return false;
                QScrollBar* bar = area->verticalScrollBar();
                bar->setValue(bar->value() + bar->pageStep());
                --*left;
                *framesAt = frames_;
                area->viewport()->update(); // what a page of scrolling repaints
                return false;
            },
            "no visible scroll area is named \"" + rest + "\", or it never painted");
    }
    if (verb == "memory-samples") {
        const auto wanted = std::stoull(rest.empty() ? "1" : rest);
        auto seen = std::make_shared<uint64_t>(0);
        auto last = std::make_shared<ostrilan::MemoryMonitor::Date>(model_.memory().snapshot().date);
        auto* watch = new QObject(this);
        auto finished = std::make_shared<bool>(false);
        connect(&model_.memory(), &ostrilan::MemoryMonitor::changed, watch,
                [this, watch, seen, last, wanted, finished] {
                    // The monitor also signals a swap report: only a new reading counts.
                    if (*finished || model_.memory().snapshot().date == *last) return;
                    *last = model_.memory().snapshot().date;
                    if (++*seen < wanted) return;
                    *finished = true;
                    watch->deleteLater();
                    // On the next turn, after the views have redrawn for the sample.
                    QTimer::singleShot(0, this, [this] {
                        say("ok " + steps_[at_]);
                        ++at_;
                        next();
                    });
                });
        QTimer::singleShot(limitMilliseconds, watch, [this, watch, finished] {
            if (*finished) return;
            *finished = true;
            watch->deleteLater();
            fail("the memory monitor took no new samples");
        });
        return;
    }
    if (verb == "cpu") {
        return waitFor(
            [] {
                rusage usage{};
                ::getrusage(RUSAGE_SELF, &usage);
                const long long ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
                                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
                say("cpu " + std::to_string(ms));
                return true;
            },
            "the processor time could not be read");
    }
    if (verb == "memory") {
        // Read once the background work has settled (a tree being freed, the heap handed back), or
        // after a few seconds of work that goes on.
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        return waitFor(
            [clock] {
                if (!ostrilan::BlockingWork::waitIdle(std::chrono::milliseconds(0)) &&
                    clock->elapsed() < 5'000)
                    return false;
                std::ifstream status("/proc/self/status");
                long long resident = -1;
                for (std::string line; std::getline(status, line);)
                    if (line.starts_with("VmRSS:")) resident = std::atoll(line.c_str() + 6);
                if (resident < 0) return false;
                const struct mallinfo2 heap = ::mallinfo2();
                say("memory " + std::to_string(resident) + " heap " + std::to_string(heap.uordblks / 1024) +
                    " free " + std::to_string(heap.fordblks / 1024) + " mapped " +
                    std::to_string(heap.hblkhd / 1024));
                return true;
            },
            "the memory in use could not be read");
    }
    if (verb == "not-loaded") {
        // No file whose path holds the text is mapped into the program (a library, a plugin).
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.find(rest) != std::string::npos)
                return fail("\"" + line.substr(std::min(line.find('/'), line.size())) + "\" is loaded");
        return waitFor([] { return true; }, "");
    }
    if (verb == "exists") {
        return waitFor([rest] { return QFileInfo::exists(QString::fromStdString(rest)); },
                       "nothing exists at \"" + rest + "\"");
    }
    if (verb == "window" || verb == "close-window") {
        const QString title = QString::fromStdString(rest);
        const bool closes = verb == "close-window";
        auto closed = std::make_shared<bool>(false);
        return waitFor(
            [title, closes, closed] {
                QWidget* found = nullptr;
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->isVisible() && top->windowTitle() == title) found = top;
                if (!closes) return found != nullptr;
                if (found && !*closed) {
                    *closed = true;
                    QTimer::singleShot(0, found, [found] { found->close(); });
                }
                return *closed && !found;
            },
            closes ? "the window \"" + rest + "\" did not close"
                   : "no window titled \"" + rest + "\" opened");
    }
    if (verb == "active") {
        const QString title = QString::fromStdString(rest);
        return waitFor(
            [title] {
                QWidget* front = QApplication::activePopupWidget();
                if (!front) front = QApplication::activeWindow();
                if (front && front->windowTitle() == title) return true;
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->isVisible() && top->windowTitle() == title) {
                        top->activateWindow();
                        break;
                    }
                return false;
            },
            "the window \"" + rest + "\" did not come in front");
    }
    if (verb == "gone") {
        const QString title = QString::fromStdString(rest);
        return waitFor(
            [title] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->isVisible() && top->windowTitle() == title) return false;
                return true;
            },
            "the window \"" + rest + "\" is still shown");
    }
    if (verb == "pid") {
        // Written whole under another name first, so a reader never sees half of it.
        const std::string partial = rest + ".partial";
        std::ofstream(partial) << ::getpid() << "\n";
        std::error_code error;
        std::filesystem::rename(partial, rest, error);
        if (error) return fail("the process id could not be written to \"" + rest + "\"");
        return waitFor([] { return true; }, "");
    }
    if (verb == "ends") {
        // Nothing to do but wait: the step before ends the program, which ends this drive with it.
        QTimer::singleShot(endsMilliseconds, this, [this] { fail("the program did not end"); });
        return;
    }
    if (verb == "quit") {
        say("quit " + std::to_string(unixMilliseconds()));
        say("ok quit");
        return QCoreApplication::exit(0);
    }
    fail("unknown step");
}
