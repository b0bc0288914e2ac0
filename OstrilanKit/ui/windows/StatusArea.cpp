#include "ui/windows/StatusArea.h"

#include <cstdlib>
#include <cstring>
#include <functional>

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QBoxLayout>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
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

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The atom named `name`, made when `create` (XCB_ATOM_NONE when there is none).
xcb_atom_t atomNamed(xcb_connection_t* connection, const std::string& name, bool create) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, create ? 0 : 1, uint16_t(name.size()), name.c_str()),
        nullptr);
    if (!atom) return XCB_ATOM_NONE;
    const xcb_atom_t found = atom->atom;
    std::free(atom);
    return found;
}

// The screen's tray selection: "_NET_SYSTEM_TRAY_S" and the screen of the display.
std::string traySelection() {
    int screen = 0;
    if (const char* display = std::getenv("DISPLAY"))
        if (const char* dot = std::strrchr(display, '.'); dot && std::strchr(display, ':') < dot)
            screen = std::atoi(dot + 1);
    return "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
}

// The older kind of status area, which X11 panels offer without any bus: a window owns the screen's
// tray selection.
bool xembedTrayPresent() {
    xcb_connection_t* connection = x11Connection();
    if (!connection) return false;
    const xcb_atom_t selection = atomNamed(connection, traySelection(), false);
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

// A tray manager that takes the selection tells every client with a MANAGER message to the root
// window (which Qt listens on for its own tray icons); the status area joins it then.
class TrayManagerWatch : public QAbstractNativeEventFilter {
  public:
    TrayManagerWatch(xcb_connection_t* connection, std::function<void()> appeared)
        : manager_(atomNamed(connection, "MANAGER", true)),
          selection_(atomNamed(connection, traySelection(), true)), appeared_(std::move(appeared)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || manager_ == XCB_ATOM_NONE) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->type == manager_ && client->format == 32 && client->data.data32[1] == selection_)
            appeared_();
        return false; // Qt's own tray icons hear it too
    }

  private:
    xcb_atom_t manager_, selection_;
    std::function<void()> appeared_;
};

// The label in the desktop's palette: what the panel most likely follows.
QIcon labelIcon(const MemorySnapshot& snapshot, bool modelLoaded) {
    QIcon icon;
    for (int side : {16, 22, 32})
        icon.addPixmap(QPixmap::fromImage(StatusArea::labelImage(ConsoleTexts::symbol(snapshot), modelLoaded,
                                                                 side, QGuiApplication::palette())));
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

// The label: the gauge symbol, then the model symbol while a model is loaded, side by side. Each
// is drawn first in the outline colour, shifted a pixel (more on big sides) all around, then in the
// ink on top, so one of the two stands out on any panel.
QImage StatusArea::labelImage(const std::string& symbol, bool modelLoaded, int side,
                              const QPalette& palette) {
    const int width = modelLoaded ? side * 2 + side / 8 : side;
    QImage image(width, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor outline = palette.color(QPalette::Active, QPalette::Window);
    const double glyph = side * 0.8, inset = (side - glyph) / 2, reach = std::max(1.0, side / 16.0);
    auto draw = [&](const char* name, double x) {
        const QRectF box(x + inset, inset, glyph, glyph);
        for (const QPointF shift : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1),
                                    QPointF(-1, -1), QPointF(1, 1), QPointF(-1, 1), QPointF(1, -1)})
            Symbols::paint(p, box.translated(shift * reach), name, outline, glyph);
        Symbols::paint(p, box, name, ink, glyph);
    };
    draw(symbol.c_str(), 0);
    if (modelLoaded) draw("brain.head.profile", side + side / 8);
    p.end();
    return image;
}

StatusArea::StatusArea(AppModel& model, QObject* parent, QDBusConnection bus)
    : QObject(parent), model_(model), bus_(std::move(bus)) {
    current = this;
    connect(&model_, &AppModel::showsMenuBarIconChanged, this, &StatusArea::applyVisibility);
    // A status area that comes later (a panel or its extension started after the program) is
    // joined when its watcher appears or says that a host registered with it.
    if (bus_.isConnected()) {
        auto* watcher =
            new QDBusServiceWatcher(watcherService, bus_, QDBusServiceWatcher::WatchForRegistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusArea::join);
        bus_.connect(watcherService, "/StatusNotifierWatcher", watcherService, "StatusNotifierHostRegistered",
                     this, SLOT(join()));
    }
    // An X11 panel's tray that starts later announces itself on the display.
    if (xcb_connection_t* connection = x11Connection()) {
        trayWatch_ = std::make_unique<TrayManagerWatch>(connection, [self = QPointer<StatusArea>(this)] {
            // Joined on the next turn: the icon is not made inside the event's own delivery.
            if (self) QMetaObject::invokeMethod(self.data(), &StatusArea::join, Qt::QueuedConnection);
        });
        QCoreApplication::instance()->installNativeEventFilter(trayWatch_.get());
    }
    // Qt decides once per process which kind of status icon it makes; asked before any host is
    // there it would never use one that comes later, so it is asked only once one is present.
    askForHost();
}

void StatusArea::askForHost() {
    asking_ = true;
    auto settle = [this](bool registered) {
        asking_ = false;
        if (registered || xembedTrayPresent())
            join();
        else
            applyVisibility();
    };
    if (!bus_.isConnected()) return settle(false);
    // Asked without waiting (a watcher may be slow to answer, or never): the icon joins when the
    // answer comes. A watcher that is not running is not started for the question.
    QDBusMessage call = QDBusMessage::createMethodCall(
        watcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QString::fromUtf8(watcherService) << QStringLiteral("IsStatusNotifierHostRegistered");
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, hostTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [settle](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusMessage reply = done->reply();
        settle(reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
               reply.arguments().front().value<QDBusVariant>().variant().toBool());
    });
}

void StatusArea::join() {
    if (icon_ && QSystemTrayIcon::isSystemTrayAvailable()) return;
    delete icon_;
    icon_ = new QSystemTrayIcon(this);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            toggleConsole(icon_->geometry());
    });
    connect(&model_.memory(), &MemoryMonitor::changed, icon_, [this] { refreshIcon(); });
    connect(&model_.ollama(), &OllamaMonitor::changed, icon_, [this] { refreshIcon(); });
    refreshIcon();
    applyVisibility();
}

StatusArea::~StatusArea() {
    if (trayWatch_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(trayWatch_.get());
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
    bus.call(call, QDBus::Block, hostTimeoutMilliseconds);
}

StatusArea* StatusArea::instance() {
    return current;
}

void StatusArea::refreshIcon() {
    if (!icon_) return;
    const MemorySnapshot& snapshot = model_.memory().snapshot();
    const size_t loaded = model_.ollama().loaded().size();
    icon_->setIcon(labelIcon(snapshot, loaded > 0));
    icon_->setToolTip(QString::fromStdString(ConsoleTexts::tooltip(snapshot, loaded)));
}

void StatusArea::applyVisibility() {
    const bool wanted = model_.showsMenuBarIcon();
    if (icon_ && QSystemTrayIcon::isSystemTrayAvailable()) {
        icon_->setVisible(wanted);
        return;
    }
    if (icon_) icon_->hide();
    // Nothing is said while the host is still being asked.
    if (wanted && !told_ && !asking_) {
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
