#pragma once
// The wrapping layout: children left to right at their natural sizes, a new line when the next
// does not fit. Lines are top-aligned and never justified; a child wider than the whole width gets
// a line of its own and is not shrunk. Without a known width it measures as if 600 wide.
#include <optional>
#include <vector>

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

namespace ostrilan::ui {

class FlowLayout : public QLayout {
    Q_OBJECT
  public:
    explicit FlowLayout(double spacing, std::optional<double> lineSpacing = std::nullopt,
                        QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The height the children need at `width` (600 when unknown); the width is always `width`.
    static QSizeF measure(const std::vector<QSizeF>& sizes, std::optional<double> width, double spacing,
                          std::optional<double> lineSpacing);
    // Each child's top-left corner inside `bounds`.
    static std::vector<QPointF> place(const std::vector<QSizeF>& sizes, const QRectF& bounds, double spacing,
                                      std::optional<double> lineSpacing);
    static constexpr double unknownWidth = 600;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    std::vector<QSizeF> sizes() const;
    QList<QLayoutItem*> items_;
    double spacing_;
    std::optional<double> lineSpacing_;
};

} // namespace ostrilan::ui
