/*
 * Keeps the header bar, the current section's screen and the details column in step with the
 * model. Most model signals only request a refresh, which ends in `TopBar::rebuild` or
 * `MainPanel::showScreen`; both read the model afresh, so neither depends on which signal came.
 * The bar's contents are first worked out as a plain `State` and then copied onto its widgets. The
 * Escape shortcut asks for the same `State`, so it stops a scan only where the bar offers Stop.
 * Both classes hold the model by reference, and it must outlive them.
 */
#include "ui/windows/MainPanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "app/AppModel.h"
#include "conversation/AssistantModel.h"
#include "foundation/Fmt.h"
#include "ui/components/Accessibility.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/EmptyState.h"
#include "ui/components/FocusChain.h"
#include "ui/components/IconTile.h"
#include "ui/components/Painting.h"
#include "ui/components/StdText.h"
#include "ui/screens/storage/InspectorView.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/OstrilanCommands.h"
#include "ui/windows/SectionScreens.h"
#include "ui/windows/SectionTabs.h"
#include "ui/windows/SidebarView.h"

namespace ostrilan::ui {

namespace {

// The sections where the bar offers the scan button and tells the last scan's age. Elsewhere
// `state` leaves the control at none, even while a scan runs.
bool diskSection(AppSection s) {
    return s == AppSection::overview || s == AppSection::storage || s == AppSection::systemData ||
           s == AppSection::developer;
}

// Not the same set as above: overview has the scan button but no details column, and apps has the
// column but no scan button in the bar.
bool inspectorSection(AppSection s) {
    return s == AppSection::storage || s == AppSection::systemData || s == AppSection::developer ||
           s == AppSection::apps;
}

// A 1-point rule in `line`.
class Rule : public ThemedWidget {
  public:
    // Only the thickness is fixed; the layout stretches the other dimension to the length of the
    // row or column the rule stands in.
    explicit Rule(bool vertical) {
        if (vertical)
            setFixedWidth(1);
        else
            setFixedHeight(1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().line));
    }
};

} // namespace

// Works from the model and the given time alone, so a fixed `now` gives a repeatable age. For
// example, storage with an earlier outcome and no scan running gives the status scanned and a
// secondary "Scan again"; without an outcome the status stays none and the button is a primary
// "Scan this computer".
TopBar::State TopBar::state(const AppModel& model, std::chrono::system_clock::time_point now) {
    State s;
    const AppSection section = model.section();
    // The icon and title belong to the head section, while the tabs, scan control and details
    // toggle below are decided by the section itself.
    const AppSection head = Sidebar::headSection(section);
    s.symbol = AppSections::symbol(head);
    s.title = AppSections::title(head);
    s.tabs = !AppSections::tabs(section).empty();
    const ScanOutcome* outcome = model.outcome();
    // A running scan comes before the age of an earlier one and is reported in every section; the
    // age needs both an outcome and a disk section.
    if (model.isScanning()) {
        s.status = State::Status::scanning;
    } else if (outcome && diskSection(section)) {
        s.status = State::Status::scanned;
        s.scanned = "Scanned " + Fmt::ago(outcome->date, now);
    }
    if (diskSection(section)) {
        if (model.isScanning()) {
            s.control = State::Control::stop;
        } else {
            s.control = State::Control::scan;
            s.scanTitle = outcome ? "Scan again" : "Scan this computer";
            s.scanKind = outcome ? HButton::Kind::secondary : HButton::Kind::primary;
        }
    }
    s.inspectorToggle = inspectorSection(section);
    // Copied whatever the section is; it matters only where `inspectorToggle` puts the button on
    // show.
    s.inspectorActive = model.inspectorVisible();
    // The key the View menu gives the toggle, as this computer names it.
    const std::string keys =
        OstrilanCommands::sidebarShortcut().toString(QKeySequence::NativeText).toStdString();
    s.sidebarHelp =
        (model.sidebarCollapsed() ? "Expand the sidebar (" : "Collapse the sidebar (") + keys + ")";
    return s;
}

// Touches no widget: the button turns back when the model's signals bring the next `rebuild`.
void TopBar::stop(AppModel& model) {
    if (const auto& progress = model.activeScan()) progress->cancel();
}

// Adds the controls from left to right, with the stretch after the tabs pushing the rest to the
// right edge. `rebuild` uses every one of these widgets, so it may run only once they all exist.
TopBar::TopBar(AppModel& model, QWidget* parent)
    : ThemedWidget(parent), model_(model), row_(new QHBoxLayout(this)) {
    setFixedHeight(height);
    row_->setContentsMargins(16 - 8, 0, 16, 0);
    row_->setSpacing(10);
    toggle_ = new IconButton("sidebar.left", QString(), false, [this] { model_.toggleSidebar(); });
    row_->addWidget(toggle_);
    symbol_ = new SymbolView(std::string(AppSections::symbol(model_.section())), &ThemeColors::secondary, 13);
    row_->addWidget(symbol_);
    title_ = new ThemedLabel({}, &ThemeColors::ink, UiFont::font(14, QFont::DemiBold));
    Accessibility::setRole(title_, QAccessible::Heading); // the screen's title
    title_->setObjectName("groupTitle");
    row_->addWidget(title_);
    tabsGap_ = new QWidget;
    tabsGap_->setFixedWidth(0); // with the row's spacing on both sides, the tabs' 10 of extra margin
    row_->addWidget(tabsGap_);
    tabs_ = new SectionTabs(model_);
    row_->addWidget(tabs_);
    row_->addStretch(1);
    status_ = new ScanStatus(model_);
    row_->addWidget(status_);
    // The age of the last scan gives way first when the bar is narrow (the section's tabs keep
    // their room), ending in an ellipsis with the whole text as its tooltip.
    age_ = new ElidedLabel({}, &ThemeColors::inkFaint, UiFont::font(11));
    age_->setObjectName("scannedAge");
    row_->addWidget(age_);
    scan_ = new HButton({}, HButton::Kind::secondary, true);
    // The choice is made from the model at the moment of the click, not from the button's text,
    // which may still be waiting for a refresh.
    connect(scan_, &QAbstractButton::clicked, this, [this] {
        if (model_.isScanning())
            stop(model_);
        else
            model_.scan();
    });
    row_->addWidget(scan_);
    details_ = new IconButton("sidebar.right", "Show or hide details", false,
                              [this] { model_.setInspectorVisible(!model_.inspectorVisible()); });
    details_->setAccessibleName("Details");
    row_->addWidget(details_);
    review_ = new ReviewButton(model_);
    row_->addWidget(review_);
    rebuild();
    // One loop serves these signals because their pointers share a type; a signal with other
    // parameters would not fit the list and needs a connection of its own.
    for (auto signal : {&AppModel::sectionChanged, &AppModel::isScanningChanged, &AppModel::outcomeChanged,
                        &AppModel::scanProgressChanged, &AppModel::scanStageChanged,
                        &AppModel::inspectorVisibleChanged, &AppModel::sidebarCollapsedChanged})
        connect(&model_, signal, this, [this] { refresh_.request(); });
    // These three objects send their own signals. `rebuild` refreshes the tabs and the review
    // button, so a change in any of them arrives there by the same path.
    connect(&model_.cleanup(), &CleanupQueue::changed, this, [this] { refresh_.request(); });
    connect(&model_.duplicates(), &DuplicatesModel::changed, this, [this] { refresh_.request(); });
    connect(&model_.background(), &BackgroundModel::changed, this, [this] { refresh_.request(); });
    // The age of the last scan moves on by itself.
    auto* minute = new QTimer(this);
    connect(minute, &QTimer::timeout, this, [this] { refresh_.request(); });
    // In milliseconds: the age is worked out against a new clock reading every half minute, even
    // if the model stays silent.
    minute->start(30'000);
}

void TopBar::mousePressEvent(QMouseEvent* event) {
    // The bar outside its controls moves the window.
    if (event->button() == Qt::LeftButton)
        if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
    // Accepted for every button, so a press on the bar does not travel on to the panel behind it.
    event->accept();
}

// Whether the tabs' figures fit depends on the bar's width, so each new width is checked again.
void TopBar::resizeEvent(QResizeEvent* event) {
    ThemedWidget::resizeEvent(event);
    fitTabs();
}

// Taking out the tabs' present width and putting in their full one gives the same answer in either
// form, so the tabs don't flip back and forth. With a bar of 700, a compact row of 640 and tabs of
// 200 that would be 300 in full, 640 - 200 + 300 = 740, which is more than 700: they stay compact.
// From the full form it is 740 - 300 + 300, again 740. An exact fit keeps the figures.
void TopBar::fitTabs() {
    // Hidden tabs take no room in the row's minimum, so subtracting their width would falsify the
    // sum. `isHidden` is also false for tabs that merely wait for the window to be shown, which
    // lets the first `rebuild` measure them.
    if (tabs_->isHidden()) return;
    // The row's least width with the tabs as they are, then as it would be with their figures.
    const int least = row_->minimumSize().width() - tabs_->sizeHint().width() + tabs_->fullWidth();
    tabs_->setCompact(least > width());
}

// Copies a fresh `State` onto the widgets. Texts and visibility come first and `fitTabs` last,
// because it measures the row that they make up.
void TopBar::rebuild() {
    const State s = state(model_, std::chrono::system_clock::now());
    toggle_->setToolTip(q(s.sidebarHelp));
    toggle_->setAccessibleName("Sidebar");
    toggle_->setAccessibleDescription(q(s.sidebarHelp));
    symbol_->setSymbol(s.symbol);
    title_->setText(q(s.title));
    // Hidden together with the tabs, or the row would keep its spacing around an empty gap.
    tabsGap_->setVisible(s.tabs);
    tabs_->setVisible(s.tabs);
    if (s.tabs) tabs_->refresh();
    status_->setVisible(s.status == State::Status::scanning);
    status_->setAccessibleName(q(model_.scanStageTitle()));
    // The status reads the model itself and gets no new value here, so it has to be told both to
    // measure and to paint again.
    status_->updateGeometry();
    status_->update();
    age_->setVisible(s.status == State::Status::scanned);
    age_->setText(q(s.scanned));
    // One button for the scan and its stop, so that focus stays on it when one turns into the other.
    scan_->setVisible(s.control != State::Control::none);
    // With no control the button is hidden and keeps its old text; the next visible state sets
    // text, kind and symbol anew.
    if (s.control == State::Control::stop) {
        scan_->setText("Stop");
        scan_->setKind(HButton::Kind::secondary);
        scan_->setSymbol(std::nullopt);
        // Escape is the panel's one shortcut for it (two on one key would fire neither).
        scan_->setShortcut(QKeySequence());
    } else if (s.control == State::Control::scan) {
        scan_->setText(q(s.scanTitle));
        scan_->setKind(s.scanKind);
        scan_->setSymbol("arrow.clockwise");
        scan_->setShortcut(QKeySequence());
    }
    scan_->updateGeometry();
    details_->setVisible(s.inspectorToggle);
    details_->setActive(s.inspectorActive);
    review_->refresh();
    fitTabs();
}

// The user's choice and the section must both allow the column. The choice is not cleared by a
// section without one: going from storage to overview hides the column, and going back shows it
// again.
bool MainPanel::showsInspector(AppSection section, bool inspectorVisible) {
    return inspectorVisible && inspectorSection(section);
}

std::string MainPanel::inspectorPlaceholder(AppSection section) {
    return InspectorText::placeholderText(section);
}

MainPanel::MainPanel(AppModel& model, QWidget* parent)
    : ThemedWidget(parent), model_(model), bar_(new TopBar(model, this)), body_(new QHBoxLayout) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(bar_);
    stack->addWidget(new Rule(false));
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    // The body takes all the height left under the bar and the rule: in a panel 800 high, 800 - 46
    // - 1 = 753.
    stack->addLayout(body_, 1);
    // Called directly, not through a refresh, so that `screen()` has a widget as soon as the panel
    // is constructed.
    showScreen();
    // Escape stops a running scan wherever a Stop button is on show (the bar's, a placeholder's).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Works wherever the focus is in the window, not just inside the panel.
    escape->setContext(Qt::WindowShortcut);
    // The assistant is not a disk section, so its control is never stop and the first branch
    // cannot take Escape away from it. The cast gives null when there is no assistant or it is of
    // another type.
    connect(escape, &QShortcut::activated, this, [this] {
        if (TopBar::state(model_, std::chrono::system_clock::now()).control == TopBar::State::Control::stop)
            TopBar::stop(model_);
        else if (auto* assistant = dynamic_cast<AssistantModel*>(model_.assistant());
                 assistant && model_.section() == AppSection::assistant && assistant->isResponding())
            assistant->cancel(); // and on the assistant screen it stops the answer being written
    });
    connect(&model_, &AppModel::sectionChanged, this, [this] { refresh_.request(); });
    connect(&model_, &AppModel::inspectorVisibleChanged, this, [this] { refresh_.request(); });
}

void MainPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = Painting::cornerRadius(12, 3);
    Painting::surface(painter, QRectF(rect()), radius, ThemeRuntime::resolve(ThemeRuntime::colors().panel),
                      ThemeRuntime::resolve(ThemeRuntime::colors().line));
}

// Brings the panel in line with the model and can be called at any time. `shown_` is empty at
// first and so differs from every section, which makes the first call create a screen.
void MainPanel::showScreen() {
    const AppSection section = model_.section();
    // Entering a section creates its screen afresh; the details flag alone keeps it.
    if (shown_ != section) {
        QWidget* old = screen_;
        QWidget* focused = QApplication::focusWidget();
        // Noted before the swap, since hiding the old screen makes Qt move the focus elsewhere and
        // the answer would be lost.
        const bool focusInside = old && focused && old->isAncestorOf(focused);
        screen_ = makeSectionScreen(section, model_, this);
        screen_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Index 0 keeps the screen to the left of a details column that is still in the row; the
        // stretch gives it all the spare width.
        body_->insertWidget(0, screen_, 1);
        screen_->show();
        shown_ = section;
        // A control of the old screen that led here hands focus to the start of the new one.
        if (focusInside) {
            const auto controls = FocusChain::ordered(screen_);
            if (!controls.empty()) controls.front()->setFocus(Qt::OtherFocusReason);
        }
        if (old) {
            body_->removeWidget(old);
            old->hide();
            // Deletion waits for the event loop, as a control of the old screen may still be
            // handling the event that led here.
            old->deleteLater();
        }
    }
    // Runs for an unchanged section too; this is how a change of the details flag takes effect.
    showInspector();
}

// Always removes the present column and builds another if one is due, so the new `InspectorView`
// belongs to the current section. Without one `inspector_` stays null, which is what `inspector()`
// then returns.
void MainPanel::showInspector() {
    if (inspector_) {
        body_->removeWidget(inspector_);
        inspector_->hide();
        inspector_->deleteLater();
        inspector_ = nullptr;
    }
    if (!showsInspector(model_.section(), model_.inspectorVisible())) return;
    inspector_ = new QWidget(this);
    inspector_->setObjectName("inspectorColumn");
    auto* row = new QHBoxLayout(inspector_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new Rule(true));
    row->addWidget(new InspectorView(model_));
    // Added last and without stretch: it stands at the right, and the screen gets the spare width.
    body_->addWidget(inspector_);
    inspector_->show();
}

} // namespace ostrilan::ui
