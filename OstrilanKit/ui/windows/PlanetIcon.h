#pragma once
// The app's icon as a drawing, computed from its side length alone: a dark rounded tile with a
// violet planet crossed by a tilted ring whose bright arc ends in a glowing point. Fixed sRGB
// colours, whatever the theme. The simple variant (for 32 pixels and below) has no bands, a bigger
// planet, a wider ring line and bigger head dots.
#include <vector>

#include <QPointF>

class QPainter;

namespace ostrilan::ui {

class PlanetIcon {
  public:
    enum class Half { back, front };
    static constexpr double squash = 0.27563735581699916; // sin 16°

    PlanetIcon(double side, bool simple) : s_(side), simple_(simple) {}

    // The whole icon, tile included, in the square (0, 0)–(s, s) of the painter's coordinates.
    void paint(QPainter& painter) const;
    // The canvas layer alone: glow, halo, ring and planet.
    void draw(QPainter& painter) const;
    void drawRing(QPainter& painter, Half half) const;
    void drawPlanet(QPainter& painter) const;

    double planetRadius() const { return simple_ ? 0.273 * s_ : 0.252 * s_; }
    double ringRadius() const { return simple_ ? 0.427 * s_ : 0.425 * s_; }
    double rimWidth() const;
    // The ring's 721 points, from 150° round to 150° again.
    std::vector<QPointF> ringPoints() const;
    // The leading points of `points` that cover `fraction` of the polyline's length.
    static std::vector<QPointF> prefix(const std::vector<QPointF>& points, double fraction);

  private:
    double s_;
    bool simple_;
};

} // namespace ostrilan::ui
