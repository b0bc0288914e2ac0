#include "ui/windows/StatusArea.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/AppModel.h"
#include "ui/screens/console/ConsoleTexts.h"
#include "ui/screens/console/ConsoleView.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/ThemeRuntime.h"

namespace ostrilan::ui {

namespace {

StatusArea* current = nullptr;

// The label: the gauge symbol, then the model symbol while a model is loaded, side by side.
QIcon labelIcon(const MemorySnapshot& snapshot, bool modelLoaded) {
    QIcon icon;
    for (int side : {16, 22, 32}) {
        const int width = modelLoaded ? side * 2 + side / 8 : side;
        QPixmap pixmap(width, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = ThemeRuntime::resolve(ThemeRuntime::colors().ink);
        Symbols::paint(p, QRectF(0, 0, side, side), ConsoleTexts::symbol(snapshot), ink, side * 0.9);
        if (modelLoaded)
            Symbols::paint(p, QRectF(side + side / 8, 0, side, side), "brain.head.profile", ink, side * 0.9);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

ConsoleWindow::ConsoleWindow(AppModel& model) : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
    setWindowTitle(OstrilanMenuBarView::title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize); // the popup follows its content's height
    console_ = new OstrilanMenuBarView(&model, this);
    layout->addWidget(console_);
}

void ConsoleWindow::openNear(std::optional<QRect> anchor) {
    adjustSize();
    QRect place(QPoint(0, 0), size());
    QScreen* screen = anchor && !anchor->isEmpty() ? QGuiApplication::screenAt(anchor->center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    if (anchor && !anchor->isEmpty()) {
        // Below the icon when it sits in the top half, above it otherwise; its right edges aligned.
        place.moveTopRight(QPoint(anchor->right(), anchor->bottom() + 4));
        if (anchor->center().y() > area.center().y()) place.moveBottom(anchor->top() - 4);
    } else if (QWidget* main =
                   QApplication::activeWindow() ? QApplication::activeWindow()->window() : nullptr;
               main && main != this) {
        const QRect frame = main->geometry();
        place.moveTopRight(QPoint(frame.right() - 12, frame.top() + 28));
    } else {
        place.moveTopRight(QPoint(area.right() - 12, area.top() + 12));
    }
    place.moveLeft(
        std::clamp(place.left(), area.left(), std::max(area.left(), area.right() - place.width())));
    place.moveTop(std::clamp(place.top(), area.top(), std::max(area.top(), area.bottom() - place.height())));
    move(place.topLeft());
    show();
    raise();
    activateWindow();
    console_->setFocus(Qt::PopupFocusReason);
}

void ConsoleWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

StatusArea::StatusArea(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    current = this;
    icon_ = new QSystemTrayIcon(this);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            toggleConsole(icon_->geometry());
    });
    connect(&model_.memory(), &MemoryMonitor::changed, this, &StatusArea::refreshIcon);
    connect(&model_.ollama(), &OllamaMonitor::changed, this, &StatusArea::refreshIcon);
    connect(&model_, &AppModel::showsMenuBarIconChanged, this, &StatusArea::applyVisibility);
    refreshIcon();
    applyVisibility();
}

StatusArea::~StatusArea() {
    if (current == this) current = nullptr;
    delete console_.data();
}

void StatusArea::reachHost() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.interface()->isServiceRegistered(watcher).value()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    bus.call(call, QDBus::Block, 5000);
}

StatusArea* StatusArea::instance() {
    return current;
}

void StatusArea::refreshIcon() {
    const MemorySnapshot& snapshot = model_.memory().snapshot();
    const size_t loaded = model_.ollama().loaded().size();
    icon_->setIcon(labelIcon(snapshot, loaded > 0));
    icon_->setToolTip(QString::fromStdString(ConsoleTexts::tooltip(snapshot, loaded)));
}

void StatusArea::applyVisibility() {
    const bool wanted = model_.showsMenuBarIcon();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        icon_->setVisible(wanted);
        return;
    }
    icon_->hide();
    if (wanted && !told_) {
        told_ = true;
        // Said once, after the window is up, so the notice lands where the user looks.
        QTimer::singleShot(0, this, [this] { model_.showToast(noAreaNotice); });
    }
}

void StatusArea::toggleConsole(std::optional<QRect> anchor) {
    if (console_ && console_->isVisible()) {
        console_->close();
        return;
    }
    if (!console_) console_ = new ConsoleWindow(model_);
    console_->openNear(anchor);
}

} // namespace ostrilan::ui
