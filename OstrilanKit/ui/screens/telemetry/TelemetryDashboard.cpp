/*
 * Builds the dashboard's panels once, then pours the models' current values into them at each
 * refresh. Model signals, resizes and picks ask for a coalesced refresh, while a change of tab or
 * side column refreshes at once. A refresh first settles the arrangement for the current width,
 * then fills the panels, and places the open briefing's card last because the card depends on the
 * rows just filled. Showing and hiding the widget attaches it to the telemetry monitor and
 * detaches it. The swap report takes a longer way: a worker reads it, the main thread stores it,
 * and the next refresh hands it to the briefings.
 */
#include "ui/screens/telemetry/TelemetryDashboard.h"

#include <map>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "briefings/SystemBriefings.h"
#include "concurrency/BlockingWork.h"
#include "concurrency/MainThread.h"
#include "conversation/AssistantModel.h"
#include "platform/FileManager.h"
#include "ui/components/ThemedDialog.h"
#include "ui/instruments/ChartScrub.h"
#include "ui/screens/telemetry/BriefingPanel.h"
#include "ui/screens/telemetry/DashboardParts.h"
#include "ui/theme/ThemeRuntime.h"

namespace ostrilan::ui {

TelemetryDashboard::TelemetryDashboard(AppModel& model, bool poppedOut, TelemetryTab tab,
                                       std::optional<SystemTopic> briefing, QWidget* parent)
    : QWidget(parent), model_(model), poppedOut_(poppedOut), tab_(tab), briefing_(briefing) {
    setObjectName("telemetryDashboard");
    // Captures nothing of the dashboard, because readSwapReport copies it into a job that runs on
    // another thread.
    swapReporter_ = [](const SwapInspector::Groups& groups) { return SwapInspector::report(groups); };
    scrub_ = new ChartScrub(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // The content follows the viewport's width, so it only ever needs to scroll vertically.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // An unfilled viewport lets the gradient drawn in paintEvent show through; content_ is left
    // unfilled below for the same reason.
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    content_ = new QWidget;
    ChartScrub::place(content_, scrub_);
    stack_ = new QVBoxLayout(content_);
    stack_->setContentsMargins(26, 20, 26, 20);
    stack_->setSpacing(18);
    header_ = new DashboardHeader(content_);
    stack_->addWidget(header_);

    auto* row = new QWidget(content_);
    columns_ = new QHBoxLayout(row);
    columns_->setContentsMargins(0, 0, 0, 0);
    columns_->setSpacing(20);
    side_ = new QStackedWidget(row);
    systems_ = new SystemsColumn([this](SystemTopic topic) { select(topic); }, side_);
    processes_ = new ProcessesColumn(side_);
    // The stretch under the column keeps it at the top when the stacked widget is taller than the
    // list.
    auto* processesHolder = new QWidget(side_);
    auto* processesLayout = new QVBoxLayout(processesHolder);
    processesLayout->setContentsMargins(0, 0, 0, 0);
    processesLayout->addWidget(processes_);
    processesLayout->addStretch(1);
    // The order matters: setShowProcesses switches by index, 0 for the systems and 1 for the
    // processes.
    side_->addWidget(systems_);
    side_->addWidget(processesHolder);
    centre_ = new CentreColumn(row);
    // Not in a layout yet; arrange puts the readouts beside the centre or under the row, depending
    // on the width.
    readouts_ = new ReadoutsGrid(row);
    columns_->addWidget(side_, 0, Qt::AlignTop);
    columns_->addWidget(centre_, 1, Qt::AlignTop);
    stack_->addWidget(row);

    charts_ = new ChartsPanel(content_);
    stack_->addWidget(charts_);
    bottomBar_ = new BottomBar(poppedOut_, content_);
    stack_->addWidget(bottomBar_);
    stack_->addStretch(1);
    scroll_->setWidget(content_);
    content_->setAutoFillBackground(false);

    // Over the content, the open briefing beside its row; it follows the rows as they move.
    overlay_ = new BriefingOverlay(content_);
    // The row frames are given in content_'s coordinates, since the overlay lies over the whole of
    // content_.
    overlay_->rowFrames = [this] {
        std::map<SystemTopic, QRectF> frames;
        for (const auto& [topic, row] : systems_->rows())
            frames[topic] = QRectF(QPointF(row->mapTo(content_, QPoint(0, 0))), QSizeF(row->size()));
        return frames;
    };
    overlay_->onClickBeside = [this](std::optional<SystemTopic> hit) {
        changeBriefing(toggledBriefing(briefing_, hit), true);
        refresh_.request();
    };
    overlay_->panel()->onAction = [this](const SystemBriefing::Action& action) { perform(action); };
    overlay_->panel()->onClose = [this] {
        setBriefing(std::nullopt);
        refresh_.request();
    };
    // content_ is watched to keep the overlay at its size, systems_ because its moves and layout
    // changes shift the rows that the card hangs on.
    content_->installEventFilter(this);
    systems_->installEventFilter(this);

    connect(bottomBar_, &BottomBar::tabPicked, this, &TelemetryDashboard::setTab);
    connect(bottomBar_, &BottomBar::processesPicked, this, &TelemetryDashboard::setShowProcesses);
    connect(bottomBar_, &BottomBar::exportPressed, this, [this] { exportSnapshot(); });
    connect(bottomBar_, &BottomBar::windowPressed, this, &TelemetryDashboard::windowAction);

    // Only requests a refresh, so several monitors changing in the same turn of the event loop
    // cost one pass.
    auto later = [this] { refresh_.request(); };
    connect(&model.telemetry(), &TelemetryMonitor::changed, this, later);
    connect(&model.memory(), &MemoryMonitor::changed, this, later);
    connect(&model.ollama(), &OllamaMonitor::changed, this, later);
    connect(&model, &AppModel::volumeChanged, this, later);
    // 1280 lies between the limits 980 and 1330 and so gives the regular arrangement; the refresh
    // after it arranges again for the widget's real width.
    arrange(DashboardLayout::fit(1280));
    refresh();
}

TelemetryDashboard::~TelemetryDashboard() {
    // Balances an attach that no hide event has undone. The base destructor no longer reaches this
    // class's hideEvent, so it has to happen here.
    if (attached_) model_.telemetry().detach();
}

void TelemetryDashboard::arrange(DashboardFit fit) {
    // fit_ already starts as regular, which is also what the constructor asks for first. Without
    // arranged_ that first call would return here and leave the readouts outside both layouts.
    if (arranged_ && fit == fit_) return;
    arranged_ = true;
    fit_ = fit;
    side_->setFixedWidth(int(DashboardLayout::sideWidth(fit)));
    readouts_->setColumns(DashboardLayout::readoutColumns(fit));
    // Taken out of both layouts without asking which one holds it; removing a widget from a layout
    // that lacks it does nothing.
    columns_->removeWidget(readouts_);
    stack_->removeWidget(readouts_);
    if (fit == DashboardFit::wide) {
        readouts_->setParent(columns_->parentWidget());
        // 232 plus the column spacing of 20 makes the 252 that DashboardLayout::centreWidth
        // subtracts in the wide arrangement; change them together.
        readouts_->setFixedWidth(232);
        columns_->addWidget(readouts_, 0, Qt::AlignTop);
    } else {
        readouts_->setParent(content_);
        // Lifts the fixed width of the wide arrangement, which had set both the minimum and the
        // maximum to 232.
        readouts_->setMinimumWidth(0);
        readouts_->setMaximumWidth(QWIDGETSIZE_MAX);
        readouts_->setContentsMargins(0, 4, 0, 0);
        // Index 0 is the header and 1 the row of columns, so 2 places the readouts between that
        // row and the charts.
        stack_->insertWidget(2, readouts_);
    }
    // Qt hides a widget when it gets a new parent, so it has to be shown again.
    readouts_->show();
}

void TelemetryDashboard::refresh() {
    const TelemetryMonitor& telemetry = model_.telemetry();
    const auto& latest = telemetry.latest();
    const auto& history = telemetry.history();
    const MachineInfo& machine = model_.machine();
    const double width = this->width();
    arrange(DashboardLayout::fit(width));
    const bool compact = fit_ == DashboardFit::narrow;

    header_->setState(DashboardReadings::machineLine(machine, compact),
                      DashboardReadings::missionClock(latest ? latest->uptime : 0),
                      DashboardReadings::liveTick(latest), compact);
    if (showProcesses_) {
        const ProgramLoadWindow& load = model_.memory().programLoad();
        processes_->setPrograms(DashboardReadings::programs(load.busiest(9), load.coveredSeconds()));
        // With no briefings kept, placeBriefing finds nothing to show while the processes are up.
        briefings_.clear();
    } else {
        std::vector<SystemBriefing> briefings;
        // Before the first sample the list stays empty. swapReport_ is whatever the last finished
        // read delivered, possibly nothing.
        if (latest) briefings = SystemBriefings::all(model_, *latest, history, swapReport_);
        systems_->setBriefings(briefings, briefing_);
        // Kept because placeBriefing looks up the open topic's content here, also between two
        // refreshes when only a row has moved.
        briefings_ = std::move(briefings);
    }

    const double centreWidth = DashboardLayout::centreWidth(width, fit_);
    centre_->setArrangement(fit_, centreWidth);
    const auto sizes = DashboardReadings::centreSizes(fit_, centreWidth);
    CentreColumn::State centre;
    centre.main = DashboardReadings::mainGauges(latest, history, machine, sizes.mainDial);
    centre.cluster = DashboardReadings::clusterGauges(latest, machine, sizes.smallDial);
    centre.thermal = DashboardReadings::thermalGauges(latest, sizes.smallDial);
    centre.links =
        DashboardReadings::links(latest, telemetry.processNames(), model_.ollama().version().has_value());
    // The chip is modelled only where the sizes leave a stage for it; otherwise its fields keep
    // their defaults. The sampler may be absent, and then the GPU core count is passed as unknown.
    if (sizes.chipStage) {
        const TelemetrySampler* sampler = telemetry.sampler();
        centre.chip = DashboardReadings::chipModel(
            latest, machine, sampler ? sampler->gpuCores : std::nullopt, sizes.chipSide);
        centre.chipName = machine.chip;
        centre.guardArmed = model_.ollama().guardEnabled();
    }
    centre.cooling = DashboardReadings::cooling(latest);
    centre_->setState(centre);
    readouts_->setReadouts(DashboardReadings::readouts(latest, machine));

    // The charts are drawn from the telemetry's history alone: a refresh for the memory monitor or
    // the model server (as often as the readings) leaves them as they are.
    const ChartsKey charted{telemetry.tick(), history.size(), tab_,
                            machine.memory,   machine.cores,  machine.gpuWorkingSet};
    // An empty charted_ equals no key, so the first refresh always makes the charts.
    if (!(charted == charted_)) {
        charted_ = charted;
        // Stays empty except on the CPU tab with a last sample that lists cores; setCharts gets
        // the empty list in the other cases.
        std::vector<TelemetryCharts::CoreTile> tiles;
        if (tab_ == TelemetryTab::cpu && latest && !latest->cores.empty())
            tiles = TelemetryCharts::coreTiles(history, latest->efficiencyCores);
        charts_->setCharts(tab_, TelemetryCharts::charts(tab_, history, machine), std::move(tiles));
    }
    bottomBar_->setState(tab_, showProcesses_, fit_);
    // Has to come after the systems column and briefings_ are filled, since it reads both.
    placeBriefing();
}

// The card needs an open topic, the systems column on show, a briefing for that topic and a row to
// stand beside; if one of them is missing, the card is dismissed.
void TelemetryDashboard::placeBriefing(bool animated) {
    const auto rows = systems_->rows();
    // Points into briefings_, which the next refresh replaces, so it must not be kept beyond this
    // call.
    const SystemBriefing* shown = nullptr;
    if (briefing_ && !showProcesses_)
        for (const auto& b : briefings_)
            if (b.topic == *briefing_) shown = &b;
    const auto row = briefing_ ? rows.find(*briefing_) : rows.end();
    if (!shown || row == rows.end()) {
        overlay_->dismiss(animated);
        return;
    }
    // Settles pending geometry first; otherwise the frames read below could still be those from
    // before the rows changed.
    if (content_->layout()) content_->layout()->activate();
    // Qt moves a filter that is already installed instead of adding it twice, so repeating this at
    // every placement is harmless.
    for (const auto& [topic, widget] : rows)
        widget->installEventFilter(this); // a row that moves takes its card along
    // Built from the same rows in which the topic was just found, so the lookup by at() below
    // succeeds.
    const auto frames = overlay_->rowFrames();
    const OllamaMonitor& ollama = model_.ollama();
    overlay_->present(*shown, {ollama.loaded().size(), ollama.guardEnabled(), ollama.autoUnload()},
                      frames.at(*briefing_), animated);
}

// Watches without consuming: the event goes on to its widget. The card's move is only requested,
// because placeBriefing activates the layout and would otherwise do so in the middle of the event
// that reports a change of it.
bool TelemetryDashboard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize || type == QEvent::Move || type == QEvent::LayoutRequest) {
        // The overlay is in no layout, so its size is set by hand.
        if (watched == content_ && type == QEvent::Resize) overlay_->setGeometry(content_->rect());
        if (briefing_) place_.request();
    }
    return QWidget::eventFilter(watched, event);
}

void TelemetryDashboard::setTab(TelemetryTab tab) {
    if (tab == tab_) return;
    tab_ = tab;
    // tab_ is part of the charts' key, so this refresh makes the charts anew even without a new
    // sample.
    refresh();
}

void TelemetryDashboard::setShowProcesses(bool show) {
    if (show == showProcesses_) return;
    showProcesses_ = show;
    side_->setCurrentIndex(show ? 1 : 0);
    setBriefing(std::nullopt); // the processes column has no rows to hang a briefing on
    refresh();
}

void TelemetryDashboard::select(SystemTopic topic) {
    changeBriefing(toggledBriefing(briefing_, topic), true);
    refresh_.request();
}

void TelemetryDashboard::setBriefing(std::optional<SystemTopic> topic) {
    changeBriefing(topic, false);
}

// The one place where briefing_ changes after construction. It is set before placeBriefing and
// readSwapReport, which both read it.
void TelemetryDashboard::changeBriefing(std::optional<SystemTopic> topic, bool animated) {
    if (topic == briefing_) return;
    const std::optional<SystemTopic> was = briefing_;
    // Noted before the card is placed, since hiding a widget that holds the focus makes Qt move
    // the focus elsewhere.
    QWidget* focused = QApplication::focusWidget();
    const bool focusInCard = focused && overlay_->isAncestorOf(focused);
    const bool focusOnRow = focused && systems_->isAncestorOf(focused);
    briefing_ = topic;
    placeBriefing(animated);
    readSwapReport();
    // From the keyboard, the open card takes the focus and gives it back to its row when it closes.
    const auto rows = systems_->rows();
    // A pick with the mouse leaves the focus alone. Switching from one briefing to another does
    // not send it back to the old row either, since briefing_ is then still set.
    if (briefing_ && overlay_->presenting() && focusOnRow &&
        window()->testAttribute(Qt::WA_KeyboardFocusChange))
        overlay_->panel()->closeButton()->setFocus(Qt::TabFocusReason);
    else if (!briefing_ && focusInCard && was && rows.count(*was))
        rows.at(*was)->setFocus(Qt::TabFocusReason);
}

void TelemetryDashboard::readSwapReport() {
    // An empty briefing_ also differs from the swap topic, so nothing is read while no card is
    // open.
    if (briefing_ != SystemTopic::swap) return;
    // The grouping is read here on the main thread; the process list is walked off it, and the
    // result comes back only to a dashboard that still exists.
    SwapInspector::Groups groups = model_.memory().processGroups();
    QPointer<TelemetryDashboard> self(this);
    // The job carries its own copies of the groups and the reporter. It only passes the pointer
    // along; the check and every use of it happen in the function posted to the main thread.
    BlockingWork::submit([groups = std::move(groups), reporter = swapReporter_, self] {
        std::optional<SwapReport> report = reporter(groups);
        MainThread::post([self, report = std::move(report)]() mutable {
            if (!self) return;
            self->swapReport_ = std::move(report);
            // The refresh rebuilds the briefings with the new report, which also updates an open
            // card.
            self->refresh_.request();
        });
    });
}

// briefingEffect decides and this method carries out, so the rules can be read in one place
// without the models.
void TelemetryDashboard::perform(const SystemBriefing::Action& action) {
    const BriefingEffect effect = briefingEffect(action, poppedOut_);
    if (effect.section && model_.section() != *effect.section) model_.setSection(*effect.section);
    // Asked only when the model's assistant is an AssistantModel; otherwise the question is
    // dropped.
    if (effect.question)
        if (auto* assistant = dynamic_cast<AssistantModel*>(model_.assistant()))
            assistant->ask(*effect.question, model_);
    if (effect.openMainWindow && openWindow_) openWindow_("main");
    if (effect.unloadModels) model_.ollama().unloadAll();
    if (effect.toggleGuard) model_.ollama().setGuardEnabled(!model_.ollama().guardEnabled());
    if (effect.toggleAutoUnload) model_.ollama().setAutoUnload(!model_.ollama().autoUnload());
    // Sets the topic to show next, or closes the card when the effect names none.
    if (!effect.keepsBriefing) setBriefing(effect.briefing);
    refresh_.request();
}

DashboardExport::Seams TelemetryDashboard::defaultSeams() {
    DashboardExport::Seams seams;
    // The dialogs open without a parent if the dashboard is gone by then.
    QPointer<TelemetryDashboard> self(this);
    seams.choose = [self](const DashboardExport::Request& request) -> std::optional<std::string> {
        QFileDialog dialog(self ? self->window() : nullptr, QString::fromStdString(request.title));
        dialog.setOption(
            QFileDialog::DontUseNativeDialog); // shows the message and is driven the same everywhere
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
        dialog.setDirectory(QDir::homePath());
        dialog.selectFile(QString::fromStdString(request.proposedName));
        // Qt's own dialog is laid out as a grid; the message becomes a new last row across all
        // columns. With another layout it is left out.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* message = new QLabel(QString::fromStdString(request.message), &dialog);
            message->setWordWrap(true);
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
        dialog.setWindowModality(Qt::ApplicationModal);
        // A cancelled dialog and an empty selection both count as no choice.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    };
    seams.alert = [self](const DialogContent& content) {
        ThemedDialog::ask(content, self ? self->window() : nullptr);
    };
    seams.reveal = [](const std::string& folder) {
        // The second argument is the folder's parent: for "/a/b" it is "/a".
        platform::FileManager::showItem(folder,
                                        QFileInfo(QString::fromStdString(folder)).path().toStdString());
    };
    return seams;
}

// The default seams run a modal dialog with its own event loop, during which new samples can
// arrive, so the history and the machine are copied instead of referenced.
DashboardExport::Outcome TelemetryDashboard::exportSnapshot() {
    // Gathered before the question, so the export holds the five minutes up to the click.
    const std::vector<TelemetrySample> history = model_.telemetry().history();
    const auto programs = model_.memory().programLoad().busiest(25);
    const MachineInfo machine = model_.machine();
    // Seams set from outside win; the defaults are made at the first export and then kept.
    if (!exportSeams_) exportSeams_ = defaultSeams();
    return DashboardExport::run(*exportSeams_, std::chrono::system_clock::now(), machine, history, programs);
}

void TelemetryDashboard::windowAction() {
    if (!poppedOut_) {
        // Nothing happens until the window layer has supplied openWindow_.
        if (openWindow_) openWindow_("telemetry");
        return;
    }
    QWidget* active = QApplication::activeWindow();
    // Null while no window of this application is active.
    if (!active) return;
    if (active->isFullScreen())
        active->showNormal();
    else
        active->showFullScreen();
}

void TelemetryDashboard::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const double ratio = p.device()->devicePixelRatioF();
    // Resolved at each paint, so a change of theme is noticed at the next repaint.
    const QColor top = ThemeRuntime::resolve(ThemeRuntime::mission().top);
    const QColor bottom = ThemeRuntime::resolve(ThemeRuntime::mission().bottom);
    if (backdrop_.isNull() || backdrop_.deviceIndependentSize() != QSizeF(size()) ||
        backdrop_.devicePixelRatio() != ratio || backdropColours_ != std::pair{top, bottom}) {
        // The gradient is drawn once per size and theme; each frame copies it.
        backdrop_ = QPixmap(size() * ratio);
        // At ratio 2 a widget of 800 by 600 gets 1600 by 1200 pixels; with the ratio set, the
        // pixmap reports 800 by 600 again, which is what the size check above compares.
        backdrop_.setDevicePixelRatio(ratio);
        QPainter fill(&backdrop_);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        fill.fillRect(rect(), gradient);
        backdropColours_ = {top, bottom};
        // An opaque backdrop covers all that lies under the dashboard, which then is not painted
        // first at every reading.
        setAttribute(Qt::WA_OpaquePaintEvent, top.alpha() == 255 && bottom.alpha() == 255);
    }
    // Copies only the part to be repainted. The source is counted in the pixmap's pixels: at ratio
    // 2 the point 10, 20 is read from 20, 40.
    p.drawPixmap(event->rect(), backdrop_,
                 QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
}

void TelemetryDashboard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Requested, not run, because dragging a window's edge sends many resizes.
    refresh_.request();
}

void TelemetryDashboard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored, and
    // do not count. attached_ keeps each attach paired with one detach.
    if (event->spontaneous() || attached_) return;
    attached_ = true;
    model_.telemetry().attach();
    // A briefing given to the constructor never went through changeBriefing, so a swap report it
    // needs is first read here.
    readSwapReport();
    refresh();
}

void TelemetryDashboard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising the window is a spontaneous hide, so the dashboard stays attached through it.
    if (event->spontaneous() || !attached_) return;
    attached_ = false;
    model_.telemetry().detach();
}

} // namespace ostrilan::ui
