/*
 * Hosts the telemetry dashboard in a window, and finds or opens the app's windows by identifier.
 * The constructor and the model's theme change both go through build(), which replaces the
 * dashboard; the dashboard's requests for a window come back through openAppWindow. That function
 * searches the application's top-level widgets instead of keeping pointers, so a closed window
 * leaves nothing to reset.
 */
#include "ui/windows/TelemetryWindow.h"

#include <QApplication>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/screens/telemetry/TelemetryDashboard.h"
#include "ui/windows/OstrilanMainView.h"

namespace ostrilan::ui {

namespace {

void bringForward(QWidget* window) {
    // show() leaves a minimized window minimized, so it is restored first.
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

TelemetryWindow::TelemetryWindow(AppModel& model, TelemetryTab initialTab,
                                 std::optional<SystemTopic> initialBriefing, QWidget* parent)
    : QWidget(parent), model_(model), initialTab_(initialTab), initialBriefing_(initialBriefing) {
    setWindowTitle(title);
    setObjectName("telemetryWindow");
    setMinimumSize(minimumWidth, minimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    connect(&model_, &AppModel::themeIDChanged, this, &TelemetryWindow::build);
}

void TelemetryWindow::build() {
    // A new dashboard for a new theme: the old one leaves (detaching) and the new one comes on
    // screen at the window's initial tab and briefing.
    const bool shown = isVisible();
    if (dashboard_) {
        dashboard_->hide();
        delete dashboard_;
    }
    dashboard_ = new TelemetryDashboard(model_, true, initialTab_, initialBriefing_, this);
    AppModel& model = model_;
    dashboard_->setOpenWindow([&model](const std::string& id) { openAppWindow(id, model); });
    layout()->addWidget(dashboard_);
    // A child made while its parent is already visible is not shown along with it; on the first
    // build the window's own show brings it up.
    if (shown) dashboard_->show();
}

void TelemetryWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.start();
}

void openAppWindow(const std::string& id, AppModel& model) {
    if (id == "main") {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* main = qobject_cast<OstrilanMainView*>(top); main && &main->model() == &model)
                return bringForward(main);
        return;
    }
    if (id != "telemetry") return;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<TelemetryWindow*>(top)) return bringForward(window);
    // It has no parent to delete it, so it deletes itself on closing, and the next call then opens
    // a new one.
    auto* window = new TelemetryWindow(model);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(TelemetryWindow::minimumWidth, TelemetryWindow::minimumHeight);
    bringForward(window);
}

} // namespace ostrilan::ui
