#pragma once
// The iPhone and iPad console: one attached or remembered device at a time, under the header that
// says what link there is and the sentence worth reading first; the setup tile while the device
// tools are missing; the device's checklist, dials, storage map, readouts, apps and problems; and
// the backups on this computer. While the screen is shown the devices model watches for devices;
// the watch is cancelled when it goes away. The screen rebuilds its column from the model on every
// change (coalesced to one rebuild a turn), keeping only the apps tile's "show all" choice; that
// choice changes the apps tile alone, in place.
#include <functional>

#include <QFuture>
#include <QWidget>

#include <QPointer>

#include "ui/components/Coalesced.h"
#include "ui/screens/devices/AppsTile.h"
#include "ui/screens/devices/BackupsTile.h"
#include "ui/screens/devices/DevicesState.h"

class QScrollArea;
class QVBoxLayout;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class DevicesView : public QWidget {
    Q_OBJECT
  public:
    explicit DevicesView(AppModel& model, QWidget* parent = nullptr);
    ~DevicesView() override;

    static constexpr int wideWidth = 1330;
    static bool isWide(int width) { return width >= wideWidth; }
    // The checklist's width: 228 on a wide screen, 212 otherwise.
    static int checklistWidth(bool wide) { return wide ? 228 : 212; }

    // The clock the texts are measured from (the system's by default).
    void setClock(std::function<Date()> now);
    // Builds the column again from the model (what its change signal leads to).
    void rebuild();
    bool wide() const { return wide_; }
    // The readouts' columns under the storage map in the narrow layout (0 in the wide one).
    int readoutColumns() const { return readoutColumns_; }
    bool showsAllApps() const { return showAll_; }
    // How many rebuilds reused the apps and backups tiles (for the tests and the benchmark).
    int reused() const { return reused_; }
    bool watching() const { return watch_.isValid() && !watch_.isFinished(); }
    QWidget* column() const { return column_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void copyInstallCommand();
    // "Show all" or "Show fewer": the apps tile changed in place, the rest of the column kept.
    void toggleAllApps();
    AppModel& model_;
    std::function<Date()> now_;
    QScrollArea* scroll_;
    QWidget* column_ = nullptr;
    bool wide_ = false;
    int readoutColumns_ = 0;
    int readoutWidth_ = 0; // one readout's least width, as last measured
    bool showAll_ = false;
    int reused_ = 0;
    QFuture<void> watch_;
    // The two longest tiles, kept across rebuilds while what they show is unchanged.
    QPointer<AppsTile> appsTile_;
    QPointer<BackupsTile> backupsTile_;
    BackupsTile::Look backupsLook_;
    Coalesced rebuild_{this, [this] { rebuild(); }};
};

} // namespace ostrilan::ui
