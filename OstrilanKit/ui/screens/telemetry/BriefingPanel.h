#pragma once
// The floating card that presents one system briefing beside its row in the telemetry dashboard,
// the leader line from the row to it, and the overlay that holds both over the dashboard's content.
// The card decides nothing: it shows a `BriefingCard::Card` and hands every press to its host
// through `onAction` and `onClose`. Escape closes it while it is on screen: the card claims the key
// in its window before the window's own Escape shortcut sees it, so there is still one shortcut
// per key.
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QAbstractAnimation>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QRegion>

#include "briefings/SystemBriefing.h"
#include "ui/components/Buttons.h"
#include "ui/components/ThemedWidget.h"
#include "ui/screens/telemetry/BriefingCard.h"

class QVariantAnimation;
class QVBoxLayout;

namespace ostrilan::ui {

class StatusConsoleButton;
class StripChartView;

// The elbowed line from a row to the card, with a dot where it leaves the row. Drawn by its host,
// which takes the clicks on it (the line itself never takes any).
class BriefingLeader {
  public:
    BriefingLeader(QPointF from, QPointF to, QColor colour) : from_(from), to_(to), colour_(colour) {}
    void paint(QPainter& painter) const;
    // What it covers, dot included.
    QRectF bounds() const;

  private:
    QPointF from_, to_;
    QColor colour_;
};

class SystemBriefingPanel : public ThemedWidget {
    Q_OBJECT
  public:
    explicit SystemBriefingPanel(QWidget* parent = nullptr);
    ~SystemBriefingPanel() override;

    // Shows the briefing with the model server's facts; only what changed is laid out again.
    void setBriefing(const SystemBriefing& briefing, const BriefingCard::ModelFacts& facts);
    const BriefingCard::Card& card() const { return card_; }

    // A press of an action button or of a row of the systems list; the close button and Escape.
    std::function<void(const SystemBriefing::Action&)> onAction;
    std::function<void()> onClose;

    QAbstractButton* closeButton() const;
    const std::vector<StatusConsoleButton*>& actionButtons() const { return actions_; }
    const std::vector<PointerButton*>& systemButtons() const { return systems_; }
    StripChartView* chart() const { return chart_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void close();
    class Header;
    class Wrapped;
    class Metrics;
    class SystemLine;
    class Contributors;
    class Advice;
    BriefingCard::Card card_;
    bool hasCard_ = false;
    bool claimsEscape_ = false;
    QVBoxLayout* layout_;
    Header* header_;
    Wrapped* explanation_;
    Metrics* metrics_;
    StripChartView* chart_;
    QWidget* systemsBox_;
    QVBoxLayout* systemsLayout_;
    std::vector<PointerButton*> systems_;
    Contributors* contributors_;
    Advice* advice_;
    QWidget* actionsBox_;
    std::vector<StatusConsoleButton*> actions_;
};

// Over the dashboard's content: while a briefing is open, the card beside its row, the leader
// between them and the card's shadow; clicks beside the card land here and not on the controls
// below (`onClickBeside` gets the row under the click, if any). Hidden while no briefing is open.
// Asked to, the card comes and goes with a fade and a 6-point slide from the left (ease-out, 0.15 s);
// while it goes, clicks already pass through to what lies below.
class BriefingOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit BriefingOverlay(QWidget* parent = nullptr);
    SystemBriefingPanel* panel() const { return panel_; }
    // Places the card of `briefing` beside `row` (this widget's coordinates); the overlay covers
    // its parent. A card already on show, or coming, keeps its fade.
    void present(const SystemBriefing& briefing, const BriefingCard::ModelFacts& facts, const QRectF& row,
                 bool animated = false);
    void dismiss(bool animated = false);
    // A card is on show or coming (not while it goes).
    bool presenting() const { return presenting_; }
    bool animating() const;
    // How far the card has come in: 0 hidden, 1 in place.
    double progress() const { return progress_; }
    // The card's last measured height (0 until the first card was measured).
    double panelHeight() const { return panelHeight_; }

    // Where each system row is, in this widget's coordinates.
    std::function<std::map<SystemTopic, QRectF>()> rowFrames;
    std::function<void(std::optional<SystemTopic>)> onClickBeside;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void step(double progress);
    void finished();
    void run(QAbstractAnimation::Direction direction);
    SystemBriefingPanel* panel_;
    QVariantAnimation* fade_;
    bool presenting_ = false;
    double progress_ = 0;
    QRect place_;   // the card's geometry in place
    QRegion dirty_; // what the card, its shadow and the leader cover now
    double panelHeight_ = 0;
    QPointF leaderFrom_, leaderTo_;
    QColor leaderColour_;
    QImage shadow_; // a small card's shadow at the last ratio, stretched to the card
};

} // namespace ostrilan::ui
