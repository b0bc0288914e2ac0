/*
 * Assembles the main window: the menu bar, a frame with the sidebar and the main panel, and a
 * toast above them. The model drives it, with theme and appearance changes going to `applyScheme`
 * and a collapsed sidebar to `layoutSidebar`. The frame can be built again as a whole, while the
 * menu bar and toast are made once. Showing the window starts the model.
 */
#include "ui/windows/OstrilanMainView.h"

#include <QHBoxLayout>
#include <QMenuBar>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/components/AppStyle.h"
#include "ui/components/Buttons.h"
#include "ui/components/ContentSwap.h"
#include "ui/components/FocusChain.h"
#include "ui/theme/ThemeLibrary.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/windows/AppIcon.h"
#include "ui/windows/MainPanel.h"
#include "ui/windows/OstrilanCommands.h"
#include "ui/windows/SidebarView.h"
#include "ui/windows/ToastView.h"
#include "ui/windows/WindowBuffer.h"

namespace ostrilan::ui {

// Sets just the two theme functions and leaves the other dependencies alone. They capture nothing,
// so they do not depend on any window's lifetime.
void OstrilanMainView::useThemes(AppModel::Dependencies& dependencies) {
    dependencies.applyTheme = [](const std::string& id) { ThemeRuntime::apply(ThemeLibrary::theme(id)); };
    dependencies.themeHasLight = [](const std::string& id) {
        return ThemeLibrary::theme(id).light.has_value();
    };
}

OstrilanMainView::OstrilanMainView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    AppStyle::install();
    setWindowIcon(AppIcon::icon());
    setMinimumSize(minimumWidth, minimumHeight);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setMenuBar(OstrilanCommands::build(model_, this));
    // Comes before `build`, so the widgets are created with the right colour scheme already in
    // force.
    applyScheme();
    build();
    // Created after the frame and therefore stacked above it; a later `build` has to raise it
    // again.
    toast_ = new ToastView(model_, this);
    PointerDefaultButtonStyle::apply(this);
    connect(&model_, &AppModel::themeIDChanged, this, [this] {
        applyScheme();
        refresh_.request();
    });
    connect(&model_, &AppModel::appearanceChanged, this, &OstrilanMainView::applyScheme);
    connect(&model_, &AppModel::sidebarCollapsedChanged, this, &OstrilanMainView::layoutSidebar);
}

void OstrilanMainView::applyScheme() {
    const auto scheme = model_.effectiveColorScheme();
    // A missing scheme is passed on as missing, not turned into light.
    if (!scheme)
        ThemeRuntime::setColorScheme(std::nullopt);
    else
        ThemeRuntime::setColorScheme(*scheme == ColorScheme::dark ? Appearance::dark : Appearance::light);
    update();
}

// The new frame is complete, sidebar width included, before it takes the old one's place.
void OstrilanMainView::build() {
    QWidget* old = frame_;
    frame_ = new QWidget(this);
    auto* row = new QHBoxLayout(frame_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new SidebarView(model_);
    row->addWidget(sidebar_);
    auto* inset = new QVBoxLayout;
    inset->setContentsMargins(0, 8, 8, 8);
    panel_ = new MainPanel(model_);
    inset->addWidget(panel_);
    row->addLayout(inset, 1);
    layoutSidebar();
    ContentSwap::replace(layout(), old, frame_);
    if (toast_) toast_->raise();
}

void OstrilanMainView::layoutSidebar() {
    if (sidebar_)
        sidebar_->setFixedWidth(model_.sidebarCollapsed() ? Sidebar::railWidth : Sidebar::fullWidth);
}

// Runs at each show, but moves the focus only if the present focus widget cannot be reached.
void OstrilanMainView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus starts on the first control in layout order, not on the first one created.
    if (!FocusChain::reachable(focusWidget(), this))
        if (QWidget* first = FocusChain::next(this, nullptr, true)) first->setFocus(Qt::OtherFocusReason);
    model_.start(); // acts only on its first call in the process
    WindowBuffer::prepare(*this);
}

// Tab follows the same layout order as the first focus, instead of Qt's own chain.
bool OstrilanMainView::focusNextPrevChild(bool next) {
    return FocusChain::move(this, next);
}

void OstrilanMainView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().window));
}

} // namespace ostrilan::ui
