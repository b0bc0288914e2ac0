#pragma once
// The desktop's dark or light preference: the portal's "org.freedesktop.appearance"
// "color-scheme" setting (1 dark, 2 light) where a portal runs on the session bus; with no
// preference or no portal, the application palette's window colour decides. Follows changes.
//
// Nothing here waits on the bus: the session bus is reached on a worker and the portal asked
// without waiting for its answer (it may be started on demand, or never answer), and until the
// answer comes the palette's guess holds; no thread is held meanwhile. An answer that differs from the guess,
// and every `SettingChanged`, emits `changed` (and, for the shared instance, re-themes the windows that
// follow the system).
#include <functional>
#include <optional>

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include "ui/theme/Color.h"

namespace ostrilan::ui {

class SystemAppearance : public QObject {
    Q_OBJECT
  public:
    static SystemAppearance& shared();

    // Asks the portal on the bus `bus` makes, called on a worker at the first `current`. The
    // object must outlive that worker's call (the shared one lives for the process).
    explicit SystemAppearance(std::function<QDBusConnection()> bus, QObject* parent = nullptr);

    Appearance current();
    // True once the portal answered the first question (or could not be asked).
    bool hasAnswer() const { return answered_; }

    // The portal's number: 1 dark, 2 light, anything else no preference.
    static std::optional<Appearance> fromPortalValue(uint value);

  signals:
    void changed();

  private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    void readPortal();
    void answer(std::optional<Appearance> value);
    Appearance guess() const;

    std::function<QDBusConnection()> bus_;
    bool read_ = false;
    bool shared_ = false; // the process's own: off screen it asks nothing
    bool answered_ = false;
    bool heardChange_ = false; // a SettingChanged came first: the first answer is older than it
    std::optional<Appearance> portal_;
};

} // namespace ostrilan::ui
