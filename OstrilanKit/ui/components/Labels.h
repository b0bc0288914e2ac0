#pragma once
// The three text labels: a section heading with an optional symbol, a spaced-capitals caption and
// a key-value row. Their texts are upper-cased without regard to the locale.
#include <optional>
#include <string>

#include "ui/components/ThemedWidget.h"

namespace ostrilan::ui {

// The text in capitals, as the section and caps labels and pills show it.
QString capitals(const QString& text);

// Symbol (9.5 semibold) and the text in capitals (10 semibold, tracking 0.7), 5 apart, in `inkFaint`.
class SectionLabel : public ThemedWidget {
    Q_OBJECT
  public:
    explicit SectionLabel(QString text, std::optional<std::string> symbol = std::nullopt,
                          QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    std::optional<std::string> symbol_;
};

// The text in capitals, 10.5 medium, tracking 1.6, in `inkFaint`.
class CapsLabel : public ThemedWidget {
    Q_OBJECT
  public:
    explicit CapsLabel(QString text, QWidget* parent = nullptr);
    const QString& text() const { return text_; } // as drawn, in capitals
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
};

// The key (12, `inkFaint`), a flexible gap of at least 12, and the value (12, `ink`), aligned to
// the trailing edge and selectable.
class KeyValueRow : public ThemedWidget {
    Q_OBJECT
  public:
    KeyValueRow(const QString& key, const QString& value, QWidget* parent = nullptr);
    ThemedLabel* keyLabel() const { return key_; }
    ThemedLabel* valueLabel() const { return value_; }

  private:
    ThemedLabel* key_;
    ThemedLabel* value_;
};

} // namespace ostrilan::ui
