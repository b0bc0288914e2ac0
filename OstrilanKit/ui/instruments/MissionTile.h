#pragma once
// The instrument panels' building blocks: the dark tile with its thin border and the small
// upper-case label with wide letter spacing, in the colours of the instrument palette.
#include <QString>

#include "foundation/Instruments.h"
#include "ui/components/ThemedWidget.h"

class QPainter;
class QVBoxLayout;

namespace ostrilan::ui {

// The content padded by `padding` on every side, over a `tile` rounded rectangle (radius 3) with
// a 1-point `tileBorder` stroked inside its edge.
class MissionTile : public ThemedWidget {
    Q_OBJECT
  public:
    explicit MissionTile(double padding, QWidget* content = nullptr, QWidget* parent = nullptr);
    void setContent(QWidget* content); // the tile takes ownership
    QWidget* content() const { return content_; }

    static constexpr double radius = 3;
    // The tile's fill and border over `rect`.
    static void paintTile(QPainter& painter, const QRectF& rect);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
};

// `text` upper-cased, medium weight, letter spacing 0.16 × `size`; wraps when narrower than it.
class MissionLabel : public ThemedWidget {
    Q_OBJECT
  public:
    MissionLabel(const QString& text, double size, InstrumentColor colour, QWidget* parent = nullptr);
    static QFont font(double size);
    QString text() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    double size_;
    InstrumentColor colour_;
};

} // namespace ostrilan::ui
