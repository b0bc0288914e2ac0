#pragma once
// A symbol before a text, both in one tint and the text's font, the symbol at the text's first
// line: status, verdict and hint lines.
#include <string>

#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

class SymbolLabel : public ThemedWidget {
    Q_OBJECT
  public:
    SymbolLabel(std::string symbol, const QString& text, Tint tint, const QFont& font, bool wraps = false,
                QWidget* parent = nullptr);
    const std::string& symbol() const { return symbol_; }
    ThemedLabel* textLabel() const { return text_; }

  private:
    std::string symbol_;
    ThemedLabel* text_;
};

} // namespace ostrilan::ui
