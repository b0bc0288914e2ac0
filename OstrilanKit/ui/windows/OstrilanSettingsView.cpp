/*
 * Builds the Settings window: a strip of tab buttons that lasts as long as the window, and under
 * it one content widget that build() replaces as a whole. A click on a tab and a change of theme
 * both end in rebuild_.request(), and the callback of rebuild_ is build(), which derives the
 * title, the marked button and the content from tab_. The theme picker's family and search text
 * live in the window, because the picker itself is made anew on each build.
 */
#include "ui/windows/OstrilanSettingsView.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "ui/components/Accessibility.h"
#include "ui/components/AppStyle.h"
#include "ui/components/ContentSwap.h"
#include "ui/components/EmptyState.h"
#include "ui/components/FocusChain.h"
#include "ui/components/Hairline.h"
#include "ui/components/Painting.h"
#include "ui/screens/assistant/AssistantSettings.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/AISettings.h"
#include "ui/windows/AppIcon.h"
#include "ui/windows/SectionScreens.h"
#include "ui/windows/ThemePicker.h"

namespace ostrilan::ui {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

double tabRadius() {
    return Painting::cornerRadius(7, 2);
}

// A tab's content in a vertical scroll view, padded 20 on every side.
QWidget* scrolled(QWidget* inner) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width. With the horizontal bar off, anything wider is cut,
    // so the inner widget has to fit in at most 660 - 2 * 20 = 620.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls, which scroll into view
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* padded = new QVBoxLayout(page);
    padded->setContentsMargins(20, 20, 20, 20);
    padded->addWidget(inner);
    scroll->setWidget(page);
    page->setAutoFillBackground(false); // the scroll area turns it on; the window's colour shows through
    return scroll;
}

} // namespace

SettingsTabButton::SettingsTabButton(SettingsTab tab, QWidget* parent) : PointerButton(parent), tab_(tab) {
    setAccessibleName(q(SettingsTabs::title(tab)));
    setChoice(false);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsTabButton::setSelected(bool selected) {
    setChoice(selected);
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

double SettingsTabButton::focusRadius() const {
    return tabRadius();
}

void SettingsTabButton::paintContent(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = ThemeRuntime::colors();
    // The same 78 by 46 as sizeHint(), which the Fixed policy holds the button to. The symbol
    // takes 6 to 24 from the top and the title 26 to 40, which leaves 6 below.
    const QRectF box(0, 0, 78, 46);
    if (selected_)
        p.fillPath(Painting::roundedRect(box, tabRadius()), ThemeRuntime::resolve(c.selected));
    else if (hovered())
        p.fillPath(Painting::roundedRect(box, tabRadius()), ThemeRuntime::resolve(c.hover));
    const QColor ink = ThemeRuntime::resolve(selected_ ? c.accent : c.inkDull);
    Symbols::paint(p, QRectF(0, 6, 78, 18), std::string(SettingsTabs::symbol(tab_)), ink, 15);
    p.setFont(UiFont::font(11, selected_ ? QFont::DemiBold : QFont::Normal));
    p.setPen(ink);
    p.drawText(QRectF(0, 26, 78, 14), Qt::AlignHCenter | Qt::AlignVCenter, q(SettingsTabs::title(tab_)));
}

OstrilanSettingsView::OstrilanSettingsView(AppModel& model, QWidget* owner, SettingsTab tab,
                                           GeneralSettings::Environment environment)
    : ThemedWidget(owner), model_(model), environment_(std::move(environment)), tab_(tab) {
    AppStyle::install();
    setWindowFlag(Qt::Window);
    // Closing the window also deletes it, so it has to be created with new, and a pointer kept
    // elsewhere needs a guard such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(windowName);
    setWindowIcon(AppIcon::icon());
    setFixedSize(windowWidth, windowHeight);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(0);

    auto* strip = new QWidget;
    Accessibility::setRole(strip, QAccessible::PageTabList);
    auto* bar = new QHBoxLayout(strip);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(2);
    // Equal stretches on both sides centre the buttons: four of 78 with gaps of 2 are 318 wide, in
    // the 636 left between the margins.
    bar->addStretch(1);
    for (SettingsTab each : SettingsTabs::all()) {
        auto* button = new SettingsTabButton(each);
        // `each` is captured by value because the loop variable is gone by the time of a click.
        connect(button, &QAbstractButton::clicked, this, [this, each] { setTab(each); });
        bar->addWidget(button);
        buttons_.push_back(button);
    }
    bar->addStretch(1);
    stack_->addWidget(strip);
    stack_->addWidget(new Hairline);

    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // The content's identity is the theme: a new theme builds it anew, with the three states kept.
    connect(&model_, &AppModel::themeIDChanged, this, [this] { rebuild_.request(); });
    // Called directly, so the content exists when the constructor returns. It comes after the
    // strip and the hairline because build() marks one of the buttons and puts the content below
    // both.
    build();
}

// Gives null for a tab that has no button.
SettingsTabButton* OstrilanSettingsView::tabButton(SettingsTab tab) const {
    for (auto* button : buttons_)
        if (button->tab() == tab) return button;
    return nullptr;
}

// tab_ changes at once, while the title, the marked button and the content follow with the
// rebuild. In between, tab() already tells the new tab and content() still gives the old widget.
void OstrilanSettingsView::setTab(SettingsTab tab) {
    if (tab_ == tab) return;
    tab_ = tab;
    rebuild_.request(); // never inside the click of the button that asked
}

void OstrilanSettingsView::build() {
    setWindowTitle(q(SettingsTabs::title(tab_)));
    for (auto* button : buttons_)
        button->setSelected(button->tab() == tab_);
    QWidget* fresh = nullptr;
    switch (tab_) {
    case SettingsTab::general: {
        // The callback holds a guarded pointer, so it does nothing once the window is gone. It
        // goes through setTab(), which only requests a rebuild, so GeneralSettings is not replaced
        // while its own handler is still running.
        const QPointer<OstrilanSettingsView> self(this);
        fresh = scrolled(new GeneralSettings(
            model_,
            [self] {
                if (self) self->setTab(SettingsTab::themes);
            },
            environment_));
        break;
    }
    case SettingsTab::themes:
        // The one tab placed without scrolled(), and so without its padding of 20.
        fresh = new ThemePicker(model_, family_, search_);
        break;
    case SettingsTab::localAI:
        fresh = scrolled(new AISettings(model_));
        break;
    case SettingsTab::assistant:
        fresh = scrolled(new AssistantSettings(model_));
        break;
    }
    // Null on the first build, when there is nothing to replace yet.
    QWidget* old = content_;
    content_ = fresh;
    ContentSwap::replace(stack_, old, fresh);
    // The factor belongs to the widget's place in the layout, so each fresh widget needs it again,
    // and only after it has been put there. The strip and the hairline have none, so the content
    // takes the remaining height.
    stack_->setStretchFactor(fresh, 1);
    update();
}

void OstrilanSettingsView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().window));
}

bool OstrilanSettingsView::focusNextPrevChild(bool next) {
    return FocusChain::move(this, next);
}

} // namespace ostrilan::ui
