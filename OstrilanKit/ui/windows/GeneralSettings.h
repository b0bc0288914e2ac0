#pragma once
// The Settings window's General tab: six cards (Appearance, Startup, Permissions, Updates, Scans,
// About) whose switches and pickers read and write the application model, so a change takes effect
// at once and survives a restart. Open at login writes or removes the autostart entry; the
// Notifications row asks the session's notification service each time it comes into view.
#include <chrono>
#include <functional>

#include <QFuture>

#include "app/AppModel.h"
#include "ui/windows/SettingsBlocks.h"
#include "ui/windows/SettingsPresenters.h"

class QVBoxLayout;

namespace ostrilan::ui {

class GeneralSettings : public QWidget {
    Q_OBJECT
  public:
    // What the tab reads of this computer; tests pass their own.
    struct Environment {
        std::function<bool()> canUseSystemNotifications;
        std::function<QFuture<Notifier::Status>()> notificationStatus;
        std::function<std::chrono::system_clock::time_point()> now;
        std::string appSupport;
        bool updatesFromPackageManager = false;
        static Environment system();
    };

    GeneralSettings(AppModel& model, std::function<void()> showThemes,
                    Environment environment = Environment::system(), QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refreshModes();
    void refreshLogin();
    void refreshPermissions();
    void refreshScans();
    void refreshNotificationStatus();
    AppModel& model_;
    Environment environment_;
    std::vector<HButton*> modes_;
    SettingsRow* modeRow_ = nullptr;
    SettingsRow* loginRow_ = nullptr;
    SwitchButton* login_ = nullptr;
    SwitchButton* menuBar_ = nullptr;
    SettingsRow* notificationsRow_ = nullptr;
    SettingsGroup* scans_ = nullptr;
    SwitchButton* weekly_ = nullptr;
};

} // namespace ostrilan::ui
