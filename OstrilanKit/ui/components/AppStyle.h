#pragma once
// The application's style: the desktop's platform controls (the ones a screen does not draw
// itself) in the theme. The palette follows the current theme and appearance (highlight and focus
// in the accent, tooltips on `cardRaised`); focus frames are the accent ring of the drawn buttons;
// scroll bars are a slim capsule thumb without arrows on a clear track, which darkens under the
// pointer. Built on Fusion, so it looks the same on every desktop.
#include <QIcon>
#include <QPalette>
#include <QProxyStyle>

namespace ostrilan::ui {

class AppStyle : public QProxyStyle {
    Q_OBJECT
  public:
    AppStyle();

    // Makes it the application's style (once) and keeps the application's palette on the theme.
    static void install();
    // The palette of the current theme and appearance.
    static QPalette themePalette();

    static constexpr int scrollBarExtent = 10;
    static constexpr int scrollBarSliderMin = 28;
    // The thumb's rectangle inside the bar's slider rectangle: 6 across, centred, 2 in from the ends.
    static QRectF thumbRect(const QRect& slider, Qt::Orientation orientation);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override;
    QPalette standardPalette() const override { return themePalette(); }
    // The menu bar's and tool bars' extension chevrons are drawn, not read from Qt's image files:
    // a menu bar makes one as it is built, and reading it loaded every image format plugin.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace ostrilan::ui
