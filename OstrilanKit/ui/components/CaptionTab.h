#pragma once
// A tab of a screen's tab row: its title in capitals (10.5 medium, tracking 1.4; `ink` when
// selected, else `inkFaint`), a figure beside it on the same baseline (11, equal-width digits;
// `inkDull` or `inkFaint`), and under both a 1.5-point bar in `ink` while selected. `CaptionTabRow`
// lays tabs out on as many lines as they need, 22 apart, over a 1-point `line` rule.
#include <functional>
#include <string>
#include <vector>

#include "ui/components/Buttons.h"
#include "ui/components/ThemedWidget.h"

class QPainter;

namespace ostrilan::ui {

class CaptionTab : public ButtonBase {
    Q_OBJECT
  public:
    struct Look {
        std::string title; // as given; drawn in capitals
        std::string figure;
        std::string help;
        bool selected = false;
        bool operator==(const Look&) const = default;
    };
    explicit CaptionTab(Look look, QWidget* parent = nullptr);
    const Look& shown() const { return look_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The drawing, shared with the tabs that keep a look of their own.
    static QSize size(const QString& title, const QString& figure);
    static void paint(QPainter& painter, const QWidget& tab, const QString& title, const QString& figure,
                      bool selected, bool down, bool focused);
    static constexpr double underline = 1.5, gap = 7;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Look look_;
};

class CaptionTabRow : public ThemedWidget {
    Q_OBJECT
  public:
    CaptionTabRow(const std::vector<CaptionTab::Look>& tabs, std::function<void(size_t)> select,
                  QWidget* parent = nullptr);
    const std::vector<CaptionTab*>& tabs() const { return tabs_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<CaptionTab*> tabs_;
};

} // namespace ostrilan::ui
