#include "ui/windows/SettingsLink.h"

#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "ui/components/EmptyState.h"
#include "ui/windows/SectionScreens.h"

namespace ostrilan::ui::SettingsLink {

namespace {

constexpr const char* windowName = "settingsWindow";

// The window while Settings is not built: the empty state every unbuilt part shows, on the theme's
// window colour; Escape closes it.
class PlaceholderWindow : public ThemedWidget {
  public:
    explicit PlaceholderWindow(QWidget* owner) : ThemedWidget(owner) {
        setWindowFlag(Qt::Window);
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(windowName);
        setWindowTitle(title);
        resize(660, 620);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new EmptyState(symbol, title, screenNotReady));
        auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(close, &QShortcut::activated, this, &QWidget::close);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().window));
    }
};

} // namespace

void open(AppModel&, QWidget* from) {
    QWidget* owner = from ? from->window() : nullptr;
    QWidget* shown = owner ? owner->findChild<QWidget*>(windowName, Qt::FindDirectChildrenOnly) : nullptr;
    if (!shown) shown = new PlaceholderWindow(owner);
    shown->show();
    shown->raise();
    shown->activateWindow();
}

} // namespace ostrilan::ui::SettingsLink
