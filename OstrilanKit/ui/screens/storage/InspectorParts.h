#pragma once
// The pieces both inspectors build from: the top tile, the wrapping text, the section, the
// scrolling column and the column's width. The folder and file inspector and the app inspector
// both include this, so neither includes the other.
#include <string>

#include <QString>

#include "ui/components/ThemedWidget.h"

class QFont;
class QScrollArea;
class QVBoxLayout;

namespace ostrilan::ui {

// The details column's width.
inline constexpr int inspectorWidth = 300;

// The top tile of an inspector: `cardRaised`, 118 high, a hairline border, its icon centred.
class InspectorTile : public ThemedWidget {
    Q_OBJECT
  public:
    explicit InspectorTile(QWidget* icon, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A text that wraps onto as many lines as it needs.
ThemedLabel* inspectorText(const std::string& text, Tint tint, const QFont& font);
// A section: its label (text and symbol), then a column `spacing` apart, added to `into`.
QVBoxLayout* inspectorSection(QVBoxLayout* into, const QString& title, const std::string& symbol,
                              int spacing);

// A vertical scroll area with visible indicators over a column 16 apart, padded 16.
QScrollArea* inspectorScroll(QWidget* content);
QVBoxLayout* inspectorColumn(QWidget* content);

} // namespace ostrilan::ui
