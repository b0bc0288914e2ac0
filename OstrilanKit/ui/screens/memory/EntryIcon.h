#pragma once
// The square icon of a memory entry or a relief step: the desktop's icon of an app (its bundle or
// folder), or a symbol on a `cardRaised` tile. One painted widget, changed in place between samples.
#include <optional>
#include <string>

#include "actions/ReliefStep.h"
#include "readings/AppMemoryUsage.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class EntryIcon : public ThemedWidget {
    Q_OBJECT
  public:
    struct Look {
        std::optional<std::string> path; // the app's icon; else the symbol
        std::string symbol;
        double size = 24, symbolSize = 11, radius = 5;
        bool operator==(const Look&) const = default;
    };
    // A step's icon: the app's at 24, else the symbol at 11 on a tile of radius 5 (3 when square).
    static Look forStep(const ReliefStep::Icon& icon);
    // An entry's icon at `size`: its bundle's, else the symbol of its job's kind ("gearshape.2"
    // without a job) at 0.48 × size on a tile of radius 0.25 × size.
    static Look forEntry(const AppMemoryUsage& entry, double size);
    static std::string symbol(const AppMemoryUsage& entry);

    explicit EntryIcon(Look look, QWidget* parent = nullptr);
    void setLook(Look look);
    const Look& look() const { return look_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Look look_;
};

} // namespace ostrilan::ui
