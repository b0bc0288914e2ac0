#pragma once
// The grid of as many equal columns as fit, each at least `minimum` wide (one at the least),
// `columnSpacing` apart; cells fill rows left to right and each row is as high as its highest
// cell. The column count is a plain function, so narrow and wide windows can be checked without a
// display.
#include <QLayout>
#include <QList>

namespace ostrilan::ui {

class AdaptiveGrid : public QLayout {
    Q_OBJECT
  public:
    AdaptiveGrid(double minimum, double columnSpacing, double rowSpacing, QWidget* parent = nullptr);
    ~AdaptiveGrid() override;

    static int columns(double width, double minimum, double spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    int place(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> items_;
    double minimum_, columnSpacing_, rowSpacing_;
};

} // namespace ostrilan::ui
