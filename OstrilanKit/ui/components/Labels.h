#pragma once
// The three text labels: a section heading with an optional symbol, a spaced-capitals caption and
// a key-value row. Their texts are upper-cased without regard to the locale; the heading and the
// caption read as headings, by their text as given.
#include <optional>
#include <string>

#include "ui/components/ThemedWidget.h"

class QTextLayout;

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

// A text on as many lines as it needs: broken at its spaces and, where one word (a long name or
// path) is wider than the label, inside that word, so that no part of it is cut. Its text stays
// as given. Selectable text is laid out as a plain label's.
class BreakingLabel : public ThemedLabel {
    Q_OBJECT
  public:
    BreakingLabel(const QString& text, Tint colour, const QFont& font, QWidget* parent = nullptr);
    int heightForWidth(int width) const override;
    // Whatever size policy it is given later (a new one drops the flag), its layout asks it for its
    // height at its width.
    bool hasHeightForWidth() const override { return true; }
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool drawsItself() const;
    // Lays the text out in `width` pixels; returns its height.
    double layOut(QTextLayout& layout, double width) const;
};

// The key (12, `inkFaint`, wrapping onto as many lines as it needs), a flexible gap of at least
// 12, and the value (12, `ink`, whole on one line), aligned to the trailing edge and selectable.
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
