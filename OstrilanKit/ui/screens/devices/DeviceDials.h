#pragma once
// The selected device's four dials: storage used, charge, battery health and battery temperature.
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "devices/MobileDevice.h"
#include "ui/instruments/ArcGauge.h"

namespace ostrilan::ui {

class DeviceDials : public QWidget {
    Q_OBJECT
  public:
    struct Dial {
        ArcGaugeModel gauge;
        std::optional<std::string> help;
    };
    static std::vector<Dial> dials(const MobileDevice& device);

    explicit DeviceDials(const MobileDevice& device, QWidget* parent = nullptr);
};

} // namespace ostrilan::ui
