#pragma once
// Two notices outside a screen's flow. `ToastView`: the model's toast as a capsule over the bottom
// centre of the window, clicked away or cleared by the model's timer; it takes no room and no click
// while there is no toast. `FullDiskAccessBanner`: the request for read access, full width or
// compact, shown only while the model reports that access is missing (never on this system, whose
// probe always reports it granted).
#include <optional>
#include <string>

#include <QString>

#include "ui/components/ThemedWidget.h"

class QVBoxLayout;

namespace ostrilan {
class AppModel;
}

namespace ostrilan::ui {

class ToastView : public ThemedWidget {
    Q_OBJECT
  public:
    // Lays itself over the bottom centre of `host`, following its size.
    ToastView(AppModel& model, QWidget* host);

    // Whether a change of the toast is announced to assistive technologies.
    static bool announces(const std::optional<std::string>& toast, bool firstShow);
    static constexpr int bottomGap = 22;
    QSize sizeHint() const override;
    // The last text announced (for tests).
    const QString& lastAnnouncement() const { return announced_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow(bool firstShow);
    void place();
    AppModel& model_;
    QWidget* host_;
    QString text_;
    QString announced_;
};

class FullDiskAccessBanner : public ThemedWidget {
    Q_OBJECT
  public:
    FullDiskAccessBanner(AppModel& model, const QString& consequence, bool compact,
                         QWidget* parent = nullptr);

    static QString explanation(const QString& consequence);
    static constexpr const char* title = "Give Ostrilan access to every folder";
    static constexpr const char* buttonTitle = "Open Settings";
    bool compact() const { return compact_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refresh();
    AppModel& model_;
    QString consequence_;
    bool compact_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
};

} // namespace ostrilan::ui
