#include "ui/theme/SystemAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>

#include "concurrency/BlockingWork.h"
#include "concurrency/MainThread.h"
#include "ui/theme/ThemeRuntime.h"

namespace ostrilan::ui {

namespace {

const char* const service = "org.freedesktop.portal.Desktop";
const char* const objectPath = "/org/freedesktop/portal/desktop";
const char* const interface = "org.freedesktop.portal.Settings";
// Off the main thread, a portal being started on demand may take its time.
constexpr int portalTimeoutMilliseconds = 30'000;

// The portal wraps the value in one or two variants, depending on its version.
QVariant unwrap(QVariant v) {
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

} // namespace

SystemAppearance& SystemAppearance::shared() {
    static SystemAppearance* s = [] {
        auto* made =
            new SystemAppearance([] { return QDBusConnection::sessionBus(); }); // lives for the process
        made->shared_ = true;
        QObject::connect(made, &SystemAppearance::changed, made, [] {
            if (!ThemeRuntime::colorScheme()) emit ThemeRuntime::notifier().changed();
        });
        return made;
    }();
    return *s;
}

SystemAppearance::SystemAppearance(std::function<QDBusConnection()> bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

std::optional<Appearance> SystemAppearance::fromPortalValue(uint value) {
    if (value == 1) return Appearance::dark;
    if (value == 2) return Appearance::light;
    return std::nullopt;
}

void SystemAppearance::readPortal() {
    read_ = true;
    if (shared_ && QGuiApplication::platformName() == QLatin1String("offscreen")) {
        answered_ = true;
        return; // renders are the same everywhere
    }
    auto bus = bus_;
    QPointer<SystemAppearance> self(this);
    BlockingWork::submit([this, self, bus] {
        QDBusConnection connection = bus();
        if (!connection.isConnected())
            return MainThread::post([self] {
                if (self) self->answer(std::nullopt);
            });
        // Listened to before asking, so that no change between the two is missed. The slot's
        // QDBusVariant is looked up by its name, known only once the type is registered: until
        // then the connection fails and no change is ever heard.
        qRegisterMetaType<QDBusVariant>();
        connection.connect(service, objectPath, interface, "SettingChanged", this,
                           SLOT(settingChanged(QString, QString, QDBusVariant)));
        QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, "Read");
        call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
        // Sent without waiting: the worker is free at once, so nothing (the program's exit
        // included) waits on a portal that is slow to answer or never does.
        const QDBusPendingCall pending = connection.asyncCall(call, portalTimeoutMilliseconds);
        MainThread::post([self, pending] {
            if (!self) return;
            auto* watcher = new QDBusPendingCallWatcher(pending, self);
            connect(watcher, &QDBusPendingCallWatcher::finished, self, [self](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusMessage reply = done->reply();
                std::optional<Appearance> value;
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    bool ok = false;
                    const uint number = unwrap(reply.arguments().front()).toUInt(&ok);
                    if (ok) value = fromPortalValue(number);
                }
                self->answer(value);
            });
        });
    });
}

void SystemAppearance::answer(std::optional<Appearance> value) {
    answered_ = true;
    if (heardChange_) return;
    const Appearance before = current();
    portal_ = value;
    if (current() != before) emit changed();
}

void SystemAppearance::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) return;
    heardChange_ = true;
    bool ok = false;
    const uint number = unwrap(value.variant()).toUInt(&ok);
    portal_ = ok ? fromPortalValue(number) : std::nullopt;
    emit changed();
}

Appearance SystemAppearance::guess() const {
    if (!qGuiApp) return Appearance::light;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

Appearance SystemAppearance::current() {
    if (!read_) readPortal();
    return portal_ ? *portal_ : guess();
}

} // namespace ostrilan::ui
