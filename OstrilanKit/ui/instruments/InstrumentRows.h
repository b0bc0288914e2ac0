#pragma once
// The instrument panels' list rows: a verdict with its level dot, one reading with a short bar and
// a large value (explained in a tooltip from the telemetry glossary), and the table of links.
#include <string>
#include <vector>

#include "foundation/Instruments.h"
#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

// The dot's tone: green for nominal and good, orange, red, faint when off.
MissionTone statusDotTone(StatusLevel level);
// The detail's tone: orange for attention, red for critical, else faint.
MissionTone statusDetailTone(StatusLevel level);

// A 7-point level dot beside the title in capitals and the detail, wrapped over as many lines as
// it needs.
class StatusRow : public ThemedWidget {
    Q_OBJECT
  public:
    StatusRow(std::string title, std::string detail, StatusLevel level, QWidget* parent = nullptr);
    StatusLevel level() const { return level_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString title_, detail_;
    StatusLevel level_;
};

// The label over a 112 × 2 bar, and the value on the right, bottoms aligned.
class ReadoutRow : public ThemedWidget {
    Q_OBJECT
  public:
    ReadoutRow(std::string label, std::string value, double fraction, InstrumentColor colour,
               QWidget* parent = nullptr);
    // A new reading of the same label (the dashboards update their rows in place).
    void setReading(const std::string& value, double fraction, InstrumentColor colour);
    static constexpr double trackWidth = 112;
    // The fill's width: 112 × fraction, at least 2, at most the track.
    static double barWidth(double fraction);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString label_, value_;
    double fraction_;
    InstrumentColor colour_;
};

// A watched service or connection.
struct LinkState {
    std::string name; // its identity
    std::string state;
    bool online = false;
    bool operator==(const LinkState&) const = default;
};

// "LINKS" over a rule, then one row per link: name, state, and a dot green when online.
class LinksTable : public ThemedWidget {
    Q_OBJECT
  public:
    explicit LinksTable(std::vector<LinkState> links, QWidget* parent = nullptr);
    void setLinks(std::vector<LinkState> links);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<LinkState> links_;
};

} // namespace ostrilan::ui
