#include "ui/theme/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

#include "ui/theme/ThemeRuntime.h"

namespace ostrilan::ui {

namespace {

const char* const service = "org.freedesktop.portal.Desktop";
const char* const objectPath = "/org/freedesktop/portal/desktop";
const char* const interface = "org.freedesktop.portal.Settings";

// The portal wraps the value in one or two variants, depending on its version.
QVariant unwrap(QVariant v) {
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

} // namespace

SystemAppearance& SystemAppearance::shared() {
    static SystemAppearance* s = new SystemAppearance; // lives for the process
    return *s;
}

std::optional<Appearance> SystemAppearance::fromPortalValue(uint value) {
    if (value == 1) return Appearance::dark;
    if (value == 2) return Appearance::light;
    return std::nullopt;
}

void SystemAppearance::readPortal() {
    read_ = true;
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return; // renders are the same everywhere
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, "Read");
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        bool ok = false;
        const uint value = unwrap(reply.arguments().front()).toUInt(&ok);
        if (ok) portal_ = fromPortalValue(value);
    }
    bus.connect(service, objectPath, interface, "SettingChanged", this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void SystemAppearance::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) return;
    bool ok = false;
    const uint number = unwrap(value.variant()).toUInt(&ok);
    portal_ = ok ? fromPortalValue(number) : std::nullopt;
    if (!ThemeRuntime::colorScheme()) emit ThemeRuntime::notifier().changed();
}

Appearance SystemAppearance::current() {
    if (!read_) readPortal();
    if (portal_) return *portal_;
    if (!qGuiApp) return Appearance::light;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

} // namespace ostrilan::ui
