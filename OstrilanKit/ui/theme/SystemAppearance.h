#pragma once
// The desktop's dark or light preference: the portal's "org.freedesktop.appearance"
// "color-scheme" setting (1 dark, 2 light) where a portal runs on the session bus; with no
// preference or no portal, the application palette's window colour decides. Follows changes.
#include <optional>

#include <QDBusVariant>
#include <QObject>

#include "ui/theme/Color.h"

namespace ostrilan::ui {

class SystemAppearance : public QObject {
    Q_OBJECT
  public:
    static SystemAppearance& shared();

    Appearance current();

    // The portal's number: 1 dark, 2 light, anything else no preference.
    static std::optional<Appearance> fromPortalValue(uint value);

  private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    SystemAppearance() = default;
    void readPortal();
    bool read_ = false;
    std::optional<Appearance> portal_;
};

} // namespace ostrilan::ui
