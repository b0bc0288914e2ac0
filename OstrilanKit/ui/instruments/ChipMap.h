#pragma once
// The processor package as a small isometric chip: a face seen at 45° and flattened, on two
// slabs over a soft glow, carrying the pins, the die, a tile per efficiency and performance core
// (one "CPU" block of every core on a processor without efficiency cores), the graphics tiles
// (none without a graphics processor), and gauges for memory and the startup disk, each coloured
// by its load.
#include <vector>

#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

struct ChipMapModel {
    std::vector<double> cores; // one load fraction per core, the efficiency cores first
    int efficiencyCores = 0;   // none: one block of every core
    double gpu = 0;
    int gpuCores = 8; // none: no graphics block
    double memory = 0;
    double disk = 0;
    double side = 200; // the face's edge before projection
    QString diskLabel = QStringLiteral("SSD");
    bool operator==(const ChipMapModel&) const = default;
};

// The face's geometry on a w × h canvas, before projection.
struct ChipTileBlock {
    QRectF outline;
    QString label;
    int columns = 1;
    std::vector<double> loads;
    std::vector<QRectF> tiles; // one per load, row by row
};
struct ChipGauge {
    QRectF outline;
    QString label;
    double value = 0;
    QRectF bar; // rises from the bottom of the inner rectangle
};
struct ChipFace {
    QRectF die;
    ChipTileBlock efficiency, performance, graphics;
    ChipGauge memory, disk;
};

class ChipMap : public ThemedWidget {
    Q_OBJECT
  public:
    explicit ChipMap(ChipMapModel model, QWidget* parent = nullptr);
    void setModel(ChipMapModel model);

    static ChipFace face(const ChipMapModel& model, double w, double h);
    // A block of tiles in `rect`: `columns` across, as many rows as the loads need, 3 apart, the
    // top 8 points left to the label.
    static ChipTileBlock tileBlock(std::vector<double> loads, const QRectF& rect, int columns, QString label);
    static ChipGauge gauge(const QRectF& rect, double value, QString label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void themeChanged() override {
        background_ = QPixmap();
        face_ = QPixmap();
        update();
    }

  private:
    ChipMapModel model_;
    // The drawing that does not follow the loads, and what it was drawn for.
    struct BackgroundKey {
        double side = 0;
        int width = 0, height = 0;
        double ratio = 0;
        size_t cores = 0;
        int efficiencyCores = 0, gpuCores = 0;
        QString diskLabel;
        bool operator==(const BackgroundKey&) const = default;
    };
    QPixmap background_;
    BackgroundKey backgroundKey_;
    // The background with the loads drawn over it, and what they were drawn from.
    struct LoadsKey {
        BackgroundKey background;
        std::vector<double> cores;
        double gpu = 0, memory = 0, disk = 0;
        bool operator==(const LoadsKey&) const = default;
    };
    void paintLoads(QPainter& p, const ChipFace& f, QPointF centre) const;
    QPixmap face_;
    LoadsKey faceKey_;
};

} // namespace ostrilan::ui
