/*
 * Builds the whole devices screen from one snapshot of the model and replaces it when something
 * changes. Changes in the devices model or the cleanup queue request a rebuild, and so does a
 * resize that alters the layout. rebuild() assembles a new column, moves the apps and backups
 * tiles over where their content allows it, swaps the column into the scroll area, then restores
 * the scroll position and focus. While the view is shown it also holds a watch on the devices
 * model.
 */
#include "ui/screens/devices/DevicesView.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "platform/FileManager.h"
#include "ui/components/ScreenColumn.h"
#include "ui/screens/devices/AppsTile.h"
#include "ui/screens/devices/BackupsTile.h"
#include "ui/screens/devices/ConsoleHeader.h"
#include "ui/screens/devices/DeviceDials.h"
#include "ui/screens/devices/DeviceReadouts.h"
#include "ui/screens/devices/ProblemsTile.h"
#include "ui/screens/devices/SetupTile.h"
#include "ui/screens/devices/StorageMap.h"
#include "ui/screens/devices/SystemsChecklist.h"
#include "ui/screens/devices/ToolsLine.h"

namespace ostrilan::ui {

namespace {

// The focused control's name, so that a rebuild can give the focus back to its successor.
QString focusName(QWidget* root) {
    // Empty when the focus is outside the given widget, so a rebuild doesn't pull it away from
    // another part of the window. The accessible name is preferred, with the object name as
    // fallback.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !root->isAncestorOf(focus)) return {};
    return focus->accessibleName().isEmpty() ? focus->objectName() : focus->accessibleName();
}

} // namespace

DevicesView::DevicesView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), now_([] { return std::chrono::system_clock::now(); }) {
    setObjectName("devicesView");
    scroll_ = ScreenColumn::scrolling(this);
    // The handlers request a rebuild, while the constructor calls rebuild() directly so that the
    // column exists from the start.
    connect(&model_.devices(), &DevicesModel::changed, this, [this] { rebuild_.request(); });
    connect(&model_.cleanup(), &CleanupQueue::changed, this, [this] { rebuild_.request(); });
    rebuild();
}

DevicesView::~DevicesView() {
    watch_.cancel();
}

// Rebuilds at once, because the texts on screen were measured from the old clock.
void DevicesView::setClock(std::function<Date()> now) {
    now_ = std::move(now);
    rebuild();
}

void DevicesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A repeated show event doesn't start a second watch while one is running. hideEvent() and the
    // destructor end it.
    if (!watching()) watch_ = model_.devices().watch();
}

void DevicesView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    watch_.cancel();
}

namespace {

// Three readouts under the map, fewer only when the map's column can't hold three of that width.
int readoutColumnsFor(int viewWidth, int readoutWidth) {
    // Takes off the column's two side margins of 26, the narrow layout's checklist and the 20
    // between checklist and map. rebuild() sets these same distances, so they must stay in step.
    const int room = viewWidth - 2 * 26 - DevicesView::checklistWidth(false) - 20;
    int columns = 3;
    // The 34 is the grid's horizontal spacing in DeviceReadouts. With 700 of room and readouts 220
    // wide, three need 728 and don't fit, while two need 474 and do. One column is the floor, even
    // if it is too wide.
    while (columns > 1 && columns * readoutWidth + (columns - 1) * 34 > room)
        --columns;
    return columns;
}

} // namespace

// A resize that changes neither the layout nor the column count requests nothing. readoutColumns_
// is 0 in the wide layout and without a device, which skips the column test there.
void DevicesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Built before the view had its width (or at another one), the layout follows the new width:
    // the wide or narrow layout, and in the narrow one the readouts' columns.
    if (isWide(width()) != wide_ ||
        (!wide_ && readoutColumns_ > 0 && readoutColumnsFor(width(), readoutWidth_) != readoutColumns_))
        rebuild_.request();
}

void DevicesView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, ThemeRuntime::resolve(ThemeRuntime::mission().top));
    gradient.setColorAt(1, ThemeRuntime::resolve(ThemeRuntime::mission().bottom));
    p.fillRect(rect(), gradient);
}

void DevicesView::copyInstallCommand() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(installCommand);
    model_.showToast(copiedToast);
}

// The flag flips first, so the update in place and the fallback rebuild both see the new choice.
// The rebuild is requested when there is no tile, the tile belongs to another device, or the tile
// declines the update.
void DevicesView::toggleAllApps() {
    showAll_ = !showAll_;
    // Only the apps tile changes: its rows that appear or go and the button's title, in place.
    if (appsTile_) {
        const DevicesState state = DevicesState::of(model_, now_());
        const auto device = state.selected();
        if (device && appsTile_->property("device").toString() == QString::fromStdString(device->id) &&
            appsTile_->update(AppsTile::look(state, *device, showAll_)))
            return;
    }
    rebuild_.request();
}

// Takes one state and one time for the whole pass, so the tiles agree with each other. The focus
// name and scroll position must be read here, while the old column is still in place.
void DevicesView::rebuild() {
    const QString focused = column_ ? focusName(column_) : QString();
    const int scrolled = scroll_->verticalScrollBar()->value();
    const DevicesState state = DevicesState::of(model_, now_());
    wide_ = isWide(width());
    // Stays 0 unless the narrow layout below sets it; resizeEvent() relies on that.
    readoutColumns_ = 0;
    DevicesModel& devices = model_.devices();
    // The apps tile's button calls back through this guarded pointer, which turns null if the view
    // is destroyed first.
    QPointer<DevicesView> self(this);

    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(26, 20, 26, 20);
    stack->setSpacing(18);

    ConsoleHeader::Actions header;
    const auto device = state.selected();
    // Without a device the forget action stays empty. The id is copied into the handler, so the
    // action keeps to the device it was built for.
    if (device) header.forget = [&devices, id = device->id] { devices.forget(id); };
    // Not tied to the screen: both reads finish even when the screen is left.
    header.refresh = [&devices] {
        // The device refresh starts after the backups have been read. The handlers hold the
        // devices model and not the view, which is what lets them finish without it.
        devices.refreshBackups().then(&devices, [&devices] { devices.refresh(); });
    };
    header.select = [&devices](const std::string& id) { devices.setSelectedID(id); };
    stack->addWidget(new ConsoleHeader(state, header, column));

    if (SetupTile::shown(state))
        stack->addWidget(new SetupTile(
            state, [this] { copyInstallCommand(); }, column));

    if (device) {
        auto* block = new QHBoxLayout;
        block->setSpacing(20);
        auto* checklist = new SystemsChecklist(state, *device, column);
        checklist->setFixedWidth(checklistWidth(wide_));
        block->addWidget(checklist, 0, Qt::AlignTop | Qt::AlignLeft);
        auto* centre = new QVBoxLayout;
        centre->setSpacing(22);
        centre->addWidget(new DeviceDials(*device, column));
        centre->addWidget(new StorageMap(state, *device, column));
        if (!wide_) {
            // Three columns under the map; fewer when the map's width can't hold three readouts.
            auto* one = new DeviceReadouts(*device, 1, state.now, column);
            // This grid is built just to be measured. With one column and no side margins, its
            // minimum width is that of the widest readout, and it is deleted before it could show.
            readoutWidth_ = one->minimumSizeHint().width();
            delete one;
            readoutColumns_ = readoutColumnsFor(width(), readoutWidth_);
            centre->addWidget(new DeviceReadouts(*device, readoutColumns_, state.now, column));
        }
        centre->addStretch(1);
        block->addLayout(centre, 1);
        if (wide_) {
            auto* readouts = new DeviceReadouts(*device, 1, state.now, column);
            readouts->setFixedWidth(232);
            block->addWidget(readouts, 0, Qt::AlignTop);
        }
        stack->addLayout(block);
        // Covers the case where devices can be listed and read but some other tool is missing.
        if (!state.missingTools.empty() && !state.coreToolMissing())
            stack->addWidget(new ToolsLine(
                state.missingTools, [this] { copyInstallCommand(); }, column));
        auto* tiles = new QHBoxLayout;
        tiles->setSpacing(14);
        const AppsTile::Look appsLook = AppsTile::look(state, *device, showAll_);
        const QString appsKey = QString::fromStdString(device->id);
        // The tile is kept if it belongs to this device and either shows the same content already
        // or can take the new content in place. The device test comes first, so update() isn't
        // tried with another device's apps.
        if (appsTile_ && appsTile_->property("device").toString() == appsKey &&
            (appsLook == appsTile_->shown() || appsTile_->update(appsLook))) {
            // Moving the tile to the new column saves it from being deleted together with the old
            // one. A tile that isn't reused stays behind and goes with its column.
            appsTile_->setParent(column);
            ++reused_;
        } else {
            appsTile_ = new AppsTile(
                state, *device, showAll_,
                [self] {
                    if (self) self->toggleAllApps();
                },
                column);
            appsTile_->setProperty("device", appsKey);
        }
        tiles->addWidget(appsTile_, 1);
        // setParent() hides a widget, so a reused tile has to be shown again.
        appsTile_->show();
        tiles->addWidget(
            new ProblemsTile(
                state, *device, [&devices, id = device->id] { devices.revealReports(id); }, column),
            1);
        stack->addLayout(tiles);
    } else if (state.missingTools.empty()) {
        stack->addWidget(new ConnectTile(state, column));
    }

    BackupsTile::Actions backups;
    AppModel& model = model_;
    // A reused backups tile keeps the actions it was first built with. They hold the application
    // model and nothing from a single rebuild, so they still work later.
    backups.queue = [&model](const std::vector<DeviceBackup>& list) { model.queue(list); };
    backups.show = [](const std::string& path) { platform::FileManager::showItem(path, path); };
    const BackupsTile::Look backupsLook = BackupsTile::look(state);
    // Unlike the apps tile, this one isn't updated in place: different content means a new tile.
    if (backupsTile_ && backupsLook == backupsLook_) {
        backupsTile_->setParent(column);
        ++reused_;
    } else {
        backupsTile_ = new BackupsTile(state, backups, column);
        backupsLook_ = backupsLook;
    }
    stack->addWidget(backupsTile_);
    backupsTile_->show();
    stack->addStretch(1);

    // Taking the old column out first gives its ownership back; setWidget() would otherwise delete
    // it on the spot. deleteLater() then puts the deletion off, so a control inside it that is
    // still handling an event isn't destroyed under its own code.
    QWidget* old = scroll_->takeWidget();
    scroll_->setWidget(column);
    column->setAutoFillBackground(false); // the gradient shows through (setWidget turned it on)
    column_ = column;
    if (old) old->deleteLater();
    // The scroll bar limits the value to its range, so a shorter column can end up scrolled less
    // far.
    scroll_->verticalScrollBar()->setValue(scrolled);
    // The first child with the remembered name that can take focus gets it. If the control has no
    // successor, the focus is left as it is.
    if (!focused.isEmpty())
        for (QWidget* w : column->findChildren<QWidget*>())
            if ((w->accessibleName() == focused || w->objectName() == focused) &&
                w->focusPolicy() != Qt::NoFocus) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
}

} // namespace ostrilan::ui
