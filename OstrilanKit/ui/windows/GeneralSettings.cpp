/*
 * Builds the General tab's cards and ties their controls to the application model. The controls
 * call the model's setters, and the model's change signals call the refresh method for the card
 * concerned, which reads the values back. Signals of a switch are blocked while it is updated, so
 * that this does not write to the model again. The notification status takes a longer path:
 * showing the tab starts a query, its answer is stored in the model, and the model's signal then
 * redraws the row.
 */
#include "ui/windows/GeneralSettings.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "concurrency/MainThread.h"
#include "platform/Paths.h"
#include "ui/components/Accessibility.h"
#include "ui/components/StdText.h"
#include "ui/components/SwitchButton.h"
#include "ui/theme/ThemeLibrary.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/HelperSettingsRow.h"
#include "ui/windows/UpdateSettings.h"

namespace ostrilan::ui {

namespace {

// A path on one line, selectable for copying, shortened in its middle when it does not fit (the
// whole path is then its tooltip).
class SelectablePath : public ThemedLabel {
  public:
    explicit SelectablePath(const QString& path)
        : ThemedLabel(path, &ThemeColors::inkDull, UiFont::font(12)), path_(path) {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Measures the whole path, not the shortened text on show; otherwise a label once shortened
    // would ask for too little width to grow back. The 2 extra pixels match the 2 that
    // resizeEvent() takes off, so at this width the path fits uncut.
    QSize sizeHint() const override {
        return QSize(fontMetrics().horizontalAdvance(path_) + 2, fontMetrics().height());
    }
    // Lets a layout squeeze the label down to 60 pixels, however long the path is.
    QSize minimumSizeHint() const override { return QSize(60, fontMetrics().height()); }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        ThemedLabel::resizeEvent(event);
        // Shortens from path_ each time, never from the text on show, so widening the label brings
        // back the hidden part.
        const QString shown = fontMetrics().elidedText(path_, Qt::ElideMiddle, width() - 2);
        setText(shown);
        setToolTip(shown == path_ ? QString() : path_);
    }

  private:
    // The full path; the label's own text may be a shortened form of it.
    QString path_;
};

} // namespace

// The three functions ask afresh on each call, while the support folder is read once here.
// updatesFromPackageManager keeps its default of false, which leaves that decision to the model's
// updates object.
GeneralSettings::Environment GeneralSettings::Environment::system() {
    Environment e;
    e.canUseSystemNotifications = [] { return Notifier::canUseSystemNotifications(); };
    e.notificationStatus = [] { return Notifier::status(); };
    e.now = [] { return std::chrono::system_clock::now(); };
    e.appSupport = Paths::appSupport();
    return e;
}

// Fills the cards from top to bottom, connects the model's signals, then runs the refreshes that
// complete the rows. environment has been moved from by the time the body runs, so the body must
// read environment_.
GeneralSettings::GeneralSettings(AppModel& model, std::function<void()> showThemes, Environment environment,
                                 QWidget* parent)
    : QWidget(parent), model_(model), environment_(std::move(environment)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);
    // An unknown theme id gives the own theme here, so the captions below always have a theme to
    // describe.
    const AppTheme theme = ThemeLibrary::theme(model_.themeID());
    const bool app = environment_.canUseSystemNotifications();

    // Appearance.
    auto* appearance = new SettingsGroup("Appearance");
    auto* picker = new QWidget;
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(4);
    for (AppearancePreference mode : GeneralSettingsText::modes()) {
        auto* segment = new HButton(q(GeneralSettingsText::modeTitle(mode)), HButton::Kind::secondary, true);
        connect(segment, &QAbstractButton::clicked, this, [this, mode] { model_.setAppearance(mode); });
        segments->addWidget(segment, 1);
        // Pushed in the order of modes(), which refreshModes() relies on to match buttons with
        // modes by index.
        modes_.push_back(segment);
    }
    picker->setFixedWidth(220);
    picker->setAccessibleName("Mode");
    Accessibility::setRole(picker, QAccessible::PageTabList);
    modeRow_ = new SettingsRow("Mode", GeneralSettingsText::modeCaption(theme), picker);
    appearance->add(modeRow_);
    auto* change = new HButton("Change theme\u2026", HButton::Kind::secondary, true);
    // Holds its own copy of showThemes, since the click comes long after the constructor has
    // returned. An empty function makes the button do nothing.
    connect(change, &QAbstractButton::clicked, this, [showThemes] {
        if (showThemes) showThemes();
    });
    appearance->add(new SettingsRow("Theme", GeneralSettingsText::themeCaption(theme), change));
    stack->addWidget(appearance);

    // Startup.
    auto* startup = new SettingsGroup("Startup");
    login_ = settingsSwitch("Open at login", model_.opensAtLogin(),
                            [this](bool on) { model_.setOpensAtLogin(on); });
    // The switch depends on the same check as system notifications. It is enabled or disabled here
    // and not in refreshLogin(), which updates the check mark and the caption.
    login_->setEnabled(app);
    loginRow_ = new SettingsRow("Open at login",
                                GeneralSettingsText::loginCaption(app, model_.loginItemError()), login_);
    startup->add(loginRow_);
    menuBar_ = settingsSwitch(GeneralSettingsText::statusAreaTitle, model_.showsMenuBarIcon(),
                              [this](bool on) { model_.setShowsMenuBarIcon(on); });
    startup->add(
        new SettingsRow(GeneralSettingsText::statusAreaTitle,
                        std::string("The gauge icon and its console. The freeze guard runs with or without "
                                    "it, while Ostrilan is open."),
                        menuBar_));
    stack->addWidget(startup);

    // Permissions.
    auto* permissions = new SettingsGroup("Permissions");
    permissions->add(new HelperSettingsRow(model_));
    // Starts without a control; refreshPermissions() supplies the status text and buttons, at the
    // end of this constructor and after each status change.
    notificationsRow_ =
        new SettingsRow("Notifications",
                        std::string("For the memory and local AI guards: a notification when memory "
                                    "starts slowing this computer, or a model is unloaded."),
                        nullptr);
    permissions->add(notificationsRow_);
    stack->addWidget(permissions);

    // Updates.
    stack->addWidget(new UpdateSettings(model_.updates(), environment_.updatesFromPackageManager ||
                                                              model_.updates().managedByPackageManager()));

    // Scans.
    scans_ = new SettingsGroup("Scans");
    weekly_ = settingsSwitch("Scan every week", model_.scheduledScans(),
                             [this](bool on) { model_.setScheduledScans(on); });
    // Must stay the first entry of this group and the only fixed one: refreshScans() cuts the
    // group back to one entry before it adds the notes.
    scans_->add(
        new SettingsRow("Scan every week",
                        std::string("Ostrilan scans on its own once a week and tells you when something is "
                                    "safe to remove. The scan only reads; nothing goes without you."),
                        weekly_));
    stack->addWidget(scans_);

    // About.
    auto* about = new SettingsGroup("About");
    auto* path = new SelectablePath(q(GeneralSettingsText::historyPath(environment_.appSupport)));
    about->add(new SettingsRow("History file", std::nullopt, path));
    about->add(new SettingsNote(
        "Ostrilan never uploads anything and never deletes files directly: everything goes to "
        "the Trash first.",
        &ThemeColors::inkFaint));
    stack->addWidget(about);
    stack->addStretch(1);

    // One loop can serve these signals because their member pointers have the same type.
    for (auto signal : {&AppModel::appearanceChanged, &AppModel::themeIDChanged})
        connect(&model_, signal, this, &GeneralSettings::refreshModes);
    for (auto signal : {&AppModel::opensAtLoginChanged, &AppModel::loginItemErrorChanged,
                        &AppModel::showsMenuBarIconChanged})
        connect(&model_, signal, this, &GeneralSettings::refreshLogin);
    connect(&model_, &AppModel::notificationStatusChanged, this, &GeneralSettings::refreshPermissions);
    for (auto signal : {&AppModel::scheduledScansChanged, &AppModel::lastScheduledScanChanged})
        connect(&model_, signal, this, &GeneralSettings::refreshScans);
    // refreshLogin() is not needed here, as both switches and the login caption were created with
    // current values. The mode buttons, the notifications control and the scan notes are still to
    // be filled in.
    refreshModes();
    refreshPermissions();
    refreshScans();
}

// Asks on each show, so a permission changed elsewhere is noticed when the user returns to the
// tab.
void GeneralSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshNotificationStatus();
}

void GeneralSettings::refreshNotificationStatus() {
    // An environment without this function makes no query, and the status held by the model stays.
    if (!environment_.notificationStatus) return;
    // The tab is the context: an answer that arrives after the window closed is dropped.
    MainThread::then(this, environment_.notificationStatus(), [this](Notifier::Status status) {
        // An unchanged answer is not stored again. A new one reaches the row through
        // notificationStatusChanged and refreshPermissions().
        if (status != model_.notificationStatus()) model_.setNotificationStatus(status);
    });
}

// Runs for a change of mode or of theme, because the theme decides both the caption and whether
// the buttons can be used. All buttons get the same enabled state; the chosen one differs in its
// kind and its choice mark.
void GeneralSettings::refreshModes() {
    const AppTheme theme = ThemeLibrary::theme(model_.themeID());
    const auto chosen = model_.appearance();
    const auto& modes = GeneralSettingsText::modes();
    for (size_t i = 0; i < modes_.size(); ++i) {
        modes_[i]->setKind(modes[i] == chosen ? HButton::Kind::primary : HButton::Kind::secondary);
        modes_[i]->setChoice(modes[i] == chosen);
        modes_[i]->setEnabled(GeneralSettingsText::modeEnabled(theme));
    }
    modeRow_->setCaption(GeneralSettingsText::modeCaption(theme));
}

void GeneralSettings::refreshLogin() {
    const bool app = environment_.canUseSystemNotifications();
    {
        // Without the blocker, a value read from the model would be passed to its setter again as
        // if the user had switched it.
        const QSignalBlocker quiet(login_);
        login_->setChecked(model_.opensAtLogin());
    }
    {
        const QSignalBlocker quiet(menuBar_);
        menuBar_->setChecked(model_.showsMenuBarIcon());
    }
    // The caption is worked out again here because it also carries the login item's error, which
    // can change while the switch does not.
    loginRow_->setCaption(GeneralSettingsText::loginCaption(app, model_.loginItemError()));
}

void GeneralSettings::refreshPermissions() {
    const auto notes = GeneralSettingsText::notifications(model_.notificationStatus(),
                                                          environment_.canUseSystemNotifications());
    std::vector<SettingsAction> noteButtons;
    // The button callbacks hold a guarded pointer, which turns null when the tab is destroyed; a
    // late call then does nothing.
    const QPointer<GeneralSettings> self(this);
    for (const auto& b : notes.buttons)
        noteButtons.push_back({b.title, b.kind, [self] {
                                   // Whatever its title, each button asks for the status again.
                                   if (self) self->refreshNotificationStatus();
                               }});
    // Text, tint and buttons are made anew as one control on each refresh, so nothing should keep
    // a pointer to the old one.
    notificationsRow_->setControl(settingsStatus(notes.text, notes.tint, noteButtons));
}

void GeneralSettings::refreshScans() {
    {
        const QSignalBlocker quiet(weekly_);
        weekly_->setChecked(model_.scheduledScans());
    }
    // Keeps the switch row and drops the notes of the previous refresh, which would otherwise pile
    // up with each signal.
    scans_->truncate(1);
    for (const std::string& note :
         GeneralSettingsText::scanNotes(model_.scheduledScans(), model_.lastScheduledScan(),
                                        environment_.canUseSystemNotifications(), environment_.now()))
        scans_->add(new SettingsNote(note, &ThemeColors::inkFaint));
}

} // namespace ostrilan::ui
