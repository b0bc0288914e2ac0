// The Settings window on a staged application model: its tabs and the state they keep across a
// theme change, the General tab's switches (open at login writes and removes the autostart entry),
// the helper row's states, the update card through the update model's states, and off-screen
// renders of every tab and of the update views in light and dark.
#include <filesystem>
#include <future>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPromise>
#include <QRadioButton>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "UiTestSupport.h"
#include "conversation/AssistantModel.h"
#include "platform/UserDefaults.h"
#include "ui/components/Bars.h"
#include "ui/components/Spinner.h"
#include "ui/components/SwitchButton.h"
#include "ui/theme/ThemeLibrary.h"
#include "ui/windows/AISettings.h"
#include "ui/windows/GeneralSettings.h"
#include "ui/windows/HelperSettingsRow.h"
#include "ui/windows/OstrilanMainView.h"
#include "ui/windows/OstrilanSettingsView.h"
#include "ui/windows/ThemePicker.h"
#include "ui/windows/UpdateSettings.h"

using namespace ostrilan;
using namespace ostrilan::testing;
using namespace std::chrono_literals;
using ui::SettingsTab;

namespace {

// The bench is declared before the model, so it is built first and destroyed last: whatever the
// model still uses of the bench while it shuts down exists. Tests that make widgets on the model
// declare them after this struct, for the same reason.
struct StagedSettings {
    Bench bench;
    std::unique_ptr<AppModel> model;
    explicit StagedSettings(std::function<void(AppModel::Dependencies&)> adjust = {}) {
        // The stored defaults are wiped before the model is made, so a value that an earlier test
        // left behind can't reach the model's constructor.
        clearDefaults();
        platform::UserDefaults::remove(UpdateModel::lastCheckedKey); // the update card starts unchecked
        auto d = bench.dependencies();
        ui::OstrilanMainView::useThemes(d);
        // Runs after the bench and the themes have filled in their parts, so what a test sets here
        // replaces theirs. It must also come before the move below, which empties `d`. The default
        // argument is an empty function, which tests as false; calling it would throw.
        if (adjust) adjust(d);
        model = std::make_unique<AppModel>(std::move(d));
    }
};

// The tab's view of this computer, staged: the built app, and a notification service that answers.
ui::GeneralSettings::Environment environment(bool app = true,
                                             Notifier::Status status = Notifier::Status::allowed) {
    // The lambdas capture their arguments by value, so the environment can be kept and called long
    // after this function has returned.
    ui::GeneralSettings::Environment e;
    e.canUseSystemNotifications = [app] { return app; };
    // The future is already finished when it is handed out, so an answer needs no waiting on a
    // service. A test that wants a slow answer replaces this member with a promise of its own.
    e.notificationStatus = [status] { return QtFuture::makeReadyFuture(status); };
    e.now = [] { return std::chrono::system_clock::now(); };
    // The folder lies under HOME, which is what lets the history row shorten it: with a home of
    // /home/a, the file /home/a/.local/share/Ostrilan/history.json reads
    // ~/.local/share/Ostrilan/history.json.
    e.appSupport = std::string(std::getenv("HOME")) + "/.local/share/Ostrilan";
    return e;
}

// Gives the first match in the order of `findChildren`, or null. The text is read as a Qt
// property, so `T` needs no `text()` of its own; a widget without that property yields an empty
// string. Hidden widgets count too, unlike in `button`, so a result here says that the control
// exists, not that it shows.
template <typename T> T* findNamed(QWidget& root, const QString& name) {
    for (T* widget : root.findChildren<T*>())
        if (widget->accessibleName() == name || widget->property("text").toString() == name) return widget;
    return nullptr;
}

// `isVisibleTo` asks whether the button would show if `root` did, so this works on a tab that was
// never put on screen. A null result therefore means that no such button is offered, although a
// hidden one may still exist.
QAbstractButton* button(QWidget& root, const QString& name) {
    for (QAbstractButton* b : root.findChildren<QAbstractButton*>())
        if (b->isVisibleTo(&root) && (b->text() == name || b->accessibleName() == name)) return b;
    return nullptr;
}

// The label's whole text must match, not a part of it, and only QLabel and its subclasses are
// looked at. Text that a widget paints by itself is not found.
bool showsVisibleText(QWidget& root, const QString& text) {
    for (QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root) && label->text() == text) return true;
    return false;
}

// Meant for failure messages: it lists the labels' texts in brackets and marks those that
// `showsVisibleText` would pass over, so a failed check tells a missing text from a hidden one.
std::string labelsMarkingHidden(QWidget& root) {
    std::string all;
    for (QLabel* label : root.findChildren<QLabel*>())
        all += "[" + label->text().toStdString() + (label->isVisibleTo(&root) ? "" : " (hidden)") + "] ";
    return all;
}

// The ending of the pictures' names, which keeps the light and the dark render of one view apart.
std::string scheme(ui::Appearance a) {
    return a == ui::Appearance::dark ? "dark" : "light";
}

// The whole scrolled page of a tab, at the window's width.
void renderPage(ui::OstrilanSettingsView& window, const std::string& name, QColor background) {
    // `findChild` looks at descendants only. When the content is itself the scroll area, this can
    // miss it, and the cast below picks it up.
    auto* scroll = window.content()->findChild<QScrollArea*>();
    QWidget* page = scroll ? scroll->widget() : nullptr;
    if (!page) {
        if (auto* area = qobject_cast<QScrollArea*>(window.content())) page = area->widget();
    }
    // Content without a scrolled page gets no second picture, and that is not a failure.
    if (!page) return;
    // `heightForWidth` answers -1 for a widget whose height does not depend on its width. Taking
    // the larger of the two then leaves the size hint: -1 and 900 give 900. For wrapping content
    // it keeps the page tall enough for its lines.
    const int height =
        std::max(page->heightForWidth(ui::OstrilanSettingsView::windowWidth), page->sizeHint().height());
    uitest::render(*page, QSize(ui::OstrilanSettingsView::windowWidth, height), name + "-whole", background);
}

} // namespace

// Walks one window through a tab change, a filter, a search and a theme change, each step starting
// from the state the last one left. The order matters: the single match at the end depends on both
// the family and the search set before it.
TEST(SettingsWindow, OpensOnGeneralSwitchesTabsAndKeepsItsStateAcrossATheme) {
    StagedSettings staged;
    AppModel& model = *staged.model;
    uitest::ThemeScope theme("ostrilan", ui::Appearance::dark);
    ui::OstrilanSettingsView window(model, nullptr, SettingsTab::general, environment());
    EXPECT_EQ(window.windowTitle(), "General");
    EXPECT_EQ(window.size(), QSize(660, 620));
    EXPECT_TRUE(window.tabButton(SettingsTab::general)->selected());
    EXPECT_FALSE(window.tabButton(SettingsTab::themes)->selected());
    EXPECT_NE(window.content()->findChild<ui::GeneralSettings*>(), nullptr);

    // "Change theme…" goes to Themes as the tab button does; the picker is not in an outer scroll.
    button(window, "Change theme\u2026")->click();
    // The content is read again after each click and `settle`, because a click may replace the
    // tab's widget. The fresh lookup holds whether or not it did.
    settle();
    EXPECT_EQ(window.tab(), SettingsTab::themes);
    EXPECT_EQ(window.windowTitle(), "Themes");
    auto* picker = qobject_cast<ui::ThemePicker*>(window.content());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->swatches().size(), ui::ThemeLibrary::all().size());

    // Family and search narrow the grid; choosing a theme rebuilds the tab in it and keeps both.
    button(window, "Vossel")->click();
    settle();
    picker = qobject_cast<ui::ThemePicker*>(window.content());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->swatches().size(), 10u);
    // `setText` does not send `textEdited`, which Qt keeps for edits made by the user, so the test
    // sends the signal itself to stand for typing. The odd capitals check that the search ignores
    // case.
    picker->searchField()->setText("frosted GLASS");
    emit picker->searchField()->textEdited("frosted GLASS");
    ASSERT_EQ(picker->swatches().size(), 1u);
    EXPECT_EQ(picker->noMatch(), nullptr);
    // A search that finds nothing says so.
    picker->searchField()->setText("no theme says this");
    emit picker->searchField()->textEdited("no theme says this");
    EXPECT_TRUE(picker->swatches().empty());
    ASSERT_NE(picker->noMatch(), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(picker->noMatch())->text(), "No theme matches");
    EXPECT_TRUE(picker->noMatch()->isVisibleTo(picker));
    picker->searchField()->setText("frosted GLASS");
    emit picker->searchField()->textEdited("frosted GLASS");
    ASSERT_EQ(picker->swatches().size(), 1u);
    EXPECT_EQ(picker->swatches()[0]->theme().id, "vossel-prism");
    // This click changes the theme and with it rebuilds the tab, so `picker` must not be used
    // after it. The checks below go through the window, the model and a picker looked up anew.
    picker->swatches()[0]->click();
    settle();
    EXPECT_EQ(model.themeID(), "vossel-prism");
    // The choice has to reach both places: the model, which holds the chosen ID, and the runtime
    // theme that the widgets are drawn in.
    EXPECT_EQ(ui::ThemeRuntime::theme().id, "vossel-prism");
    EXPECT_EQ(window.tab(), SettingsTab::themes);
    EXPECT_EQ(window.family(), "Vossel");
    EXPECT_EQ(window.search(), "frosted GLASS");
    auto* rebuilt = qobject_cast<ui::ThemePicker*>(window.content());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->searchField()->text(), "frosted GLASS");
    ASSERT_EQ(rebuilt->swatches().size(), 1u);
    EXPECT_TRUE(rebuilt->swatches()[0]->selected());

    // A new window starts over on General.
    ui::OstrilanSettingsView second(model, nullptr);
    // Both windows share the model, whose theme is still the one chosen above. That the tab,
    // family and search are back at their start shows that these belong to the window and not to
    // the model.
    EXPECT_EQ(second.tab(), SettingsTab::general);
    EXPECT_EQ(second.family(), "All");
    EXPECT_EQ(second.search(), "");
}

// Rows grow with their captions: with a wide control (no notification service, "Check again") the
// Notifications row's caption takes three lines, and the row gives it all of them; no wrapping text
// of the tab is squeezed below its height for its width.
TEST(SettingsWindow, RowsGrowWithTheirCaptions) {
    // Each round starts in one status and then switches to the other, so the row is tried growing
    // as well as shrinking. A row that measured its caption only when built would fail in one
    // direction.
    for (const auto status : {Notifier::Status::unavailable, Notifier::Status::allowed}) {
        StagedSettings staged;
        AppModel& model = *staged.model;
        // The model and the staged service start with the same answer. The tab asks the service
        // when it is shown, so a different answer would change the status before the test does.
        model.setNotificationStatus(status);
        ui::OstrilanSettingsView window(model, nullptr, SettingsTab::general, environment(true, status));
        ASSERT_TRUE(uitest::activate(window));
        settle();
        // The switch waits until the window has been shown and has settled. Done earlier, it could
        // be overwritten by the service's answer to the question asked on showing.
        model.setNotificationStatus(status == Notifier::Status::allowed ? Notifier::Status::unavailable
                                                                        : Notifier::Status::allowed);
        settle();
        uitest::render(window, window.size(),
                       std::string("settings-rows-") + (status == Notifier::Status::allowed ? "a" : "b"));
        std::vector<std::string> squeezed;
        for (QLabel* label : window.findChildren<QLabel*>()) {
            // Labels that are hidden, empty or on a single line are left out, as none of them can
            // have a wrapped line cut off.
            if (!label->isVisibleTo(&window) || !label->wordWrap() || label->text().isEmpty()) continue;
            const int needed = label->heightForWidth(label->width());
            // One pixel of slack allows for rounding in the layout: a label that needs 48 passes
            // at 47 and is reported at 46.
            if (needed > label->height() + 1)
                squeezed.push_back(label->text().toStdString() + " (" + std::to_string(label->height()) +
                                   " of " + std::to_string(needed) + ")");
        }
        // Comparing with an empty list, rather than checking a flag, makes a failure print each
        // squeezed caption with its height and the height it needs.
        EXPECT_EQ(squeezed, std::vector<std::string>{});
    }
}

TEST(SettingsWindow, OpenAtLoginWritesAndRemovesTheAutostartEntry) {
    StagedSettings staged;
    AppModel& model = *staged.model;
    // Brings the model's idea of the login item up to date before the tab is built, so the switch
    // starts from the state on disk.
    model.refreshLoginItem();
    ui::GeneralSettings tab(model, {}, environment());
    auto* toggle = findNamed<ui::SwitchButton>(tab, "Open at login");
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_FALSE(toggle->isChecked());
    // The path comes from the model, so the test looks where the model writes. The entry must be
    // absent at first, or finding it after the click would prove nothing.
    const std::string entry = model.loginItemPath();
    EXPECT_FALSE(std::filesystem::exists(entry));

    toggle->click();
    EXPECT_TRUE(model.opensAtLogin());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(std::filesystem::exists(entry)) << entry;
    EXPECT_TRUE(showsVisibleText(
        tab, "Ostrilan starts with this computer, so the freeze guard and the console in the "
             "status area (panel) are there from the start."));
    // This system has no Full Disk Access: no row for it, and the status area's switch by its name.
    EXPECT_FALSE(showsVisibleText(tab, "Full Disk Access"));
    EXPECT_EQ(findNamed<ui::SwitchButton>(tab, "Show in menu bar"), nullptr);
    EXPECT_NE(findNamed<ui::SwitchButton>(tab, "Show in status area (panel)"), nullptr);
    // The same switch takes the entry away again. The model, the switch and the file are each
    // checked, since any one of them could lag behind the others.
    toggle->click();
    EXPECT_FALSE(model.opensAtLogin());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(std::filesystem::exists(entry));

    // The history file's path, with the home as "~", selectable for copying.
    QLabel* history = nullptr;
    for (QLabel* label : tab.findChildren<QLabel*>())
        if (label->text() == "~/.local/share/Ostrilan/history.json") history = label;
    ASSERT_NE(history, nullptr);
    // The interaction flags are a set of bits, so this tests the one for selecting by mouse and
    // leaves the others open.
    EXPECT_TRUE(history->textInteractionFlags() & Qt::TextSelectableByMouse);

    // A development run: the switch is off and says why.
    ui::GeneralSettings devRun(model, {}, environment(false, Notifier::Status::unavailable));
    EXPECT_FALSE(findNamed<ui::SwitchButton>(devRun, "Open at login")->isEnabled());
    EXPECT_TRUE(showsVisibleText(devRun, "Only when running as an app."));
}

TEST(SettingsWindow, HelperRowNotInstalledInstalledAndAFailedInstall) {
    StagedSettings staged;
    AppModel& model = *staged.model;
    // The status is fetched before the row is made, so its first look already rests on the bench's
    // answer.
    await(model.refreshHelperStatus());
    ui::HelperSettingsRow row(model);
    EXPECT_NE(button(row, "Install helper\u2026"), nullptr);
    EXPECT_TRUE(showsVisibleText(row, "Not installed"));
    EXPECT_EQ(row.note(), nullptr);

    // The bench's installer refuses: the row says so in a note and offers the install again.
    button(row, "Install helper\u2026")->click();
    // The refusal arrives some time after the click, so the test waits for the model's message
    // first and then lets the row catch up with it. Reading the note straight after the click
    // could find none.
    ASSERT_TRUE(waitUntil([&] { return model.helperMessage().has_value(); }));
    settle();
    ASSERT_NE(row.note(), nullptr);
    EXPECT_EQ(row.note()->label()->text(),
              "This computer didn't register the helper: Only an administrator can install it.");
    EXPECT_NE(button(row, "Install helper\u2026"), nullptr);

    *staged.bench.helperStatus = PrivilegedHelper::ServiceStatus::enabled;
    await(model.refreshHelperStatus());
    EXPECT_TRUE(showsVisibleText(row, "Installed"));
    EXPECT_NE(button(row, "Remove helper"), nullptr);
    EXPECT_EQ(button(row, "Install helper\u2026"), nullptr);
}

TEST(SettingsWindow, TheNotificationRowAsksTheServiceWhenShown) {
    StagedSettings staged;
    AppModel& model = *staged.model;
    // The starting status differs from the service's answer, so the change seen below can only
    // come from the tab having asked.
    ASSERT_EQ(model.notificationStatus(), Notifier::Status::unavailable);
    {
        ui::GeneralSettings tab(model, {}, environment(true, Notifier::Status::allowed));
        tab.show();
        settle();
        EXPECT_EQ(model.notificationStatus(), Notifier::Status::allowed);
        EXPECT_TRUE(showsVisibleText(tab, "Allowed"));
    }
    // An answer that comes after the tab closed is dropped with it.
    auto late = std::make_shared<QPromise<Notifier::Status>>();
    late->start();
    auto e = environment();
    e.notificationStatus = [late] { return late->future(); };
    {
        // This tab asks and gets a future that is not finished yet, then is destroyed at the end
        // of the block with its question still open.
        ui::GeneralSettings tab(model, {}, e);
        tab.show();
        settle();
    }
    // The late answer is chosen to differ from the status left by the first tab. If it got
    // through, the model would turn from `allowed` to `unavailable`, and the last check would
    // notice.
    late->addResult(Notifier::Status::unavailable);
    late->finish();
    settle();
    EXPECT_EQ(model.notificationStatus(), Notifier::Status::allowed);
}

TEST(SettingsWindow, LocalAISwitchesKeepUnloadWhileTheGuardIsOff) {
    StagedSettings staged;
    AppModel& model = *staged.model;
    ui::AISettings tab(model);
    EXPECT_EQ(tab.picker()->count(), 1);
    EXPECT_EQ(tab.picker()->currentText(), "Smallest installed (recommended)");
    auto* warn = findNamed<ui::SwitchButton>(tab, "Warn");
    auto* unload = findNamed<ui::SwitchButton>(tab, "Unload");
    ASSERT_TRUE(warn && unload);
    EXPECT_TRUE(warn->isChecked());
    // Unload is turned on first, so that there is a choice to lose when the guard goes off.
    unload->click();
    EXPECT_TRUE(model.ollama().autoUnload());
    // Turning the guard off greys out Unload but leaves the stored `autoUnload` alone. Turning it
    // on again therefore brings back the user's choice, without a second click on Unload.
    warn->click();
    EXPECT_FALSE(model.ollama().guardEnabled());
    EXPECT_FALSE(unload->isEnabled());
    EXPECT_TRUE(model.ollama().autoUnload());
    warn->click();
    EXPECT_TRUE(unload->isEnabled());
    EXPECT_TRUE(unload->isChecked());
}

TEST(SettingsWindowRender, EveryTabInLightAndDark) {
    // An assistant of its own, without keys or a network, so that its tab has its rows to draw.
    StagedSettings staged([](AppModel::Dependencies& d) {
        // The return type is spelled out because the lambda makes an `AssistantModel` but must
        // hand it over as an `AssistantPort`. Each seam answers at once: no key, a successful
        // save, an empty list of models and no answer stream.
        d.makeAssistant = []() -> std::unique_ptr<AssistantPort> {
            AssistantModel::Dependencies seams;
            seams.key = [](AssistantProvider) { return std::optional<std::string>(); };
            seams.setKey = [](const std::string&,
                              AssistantProvider) -> std::expected<void, AssistantKeychain::KeychainError> {
                return {};
            };
            seams.models = [](AssistantProvider, const std::optional<std::string>&) {
                return std::vector<std::string>{};
            };
            seams.stream = [](AssistantRequest, AssistantStream::Sink) {
                return std::unique_ptr<AssistantStream::Answer>();
            };
            return std::make_unique<AssistantModel>(std::move(seams));
        };
    });
    AppModel& model = *staged.model;
    model.setScheduledScans(true);
    model.setLastScheduledScan(std::chrono::system_clock::now() - 2h);
    await(model.refreshHelperStatus());
    for (ui::Appearance a : {ui::Appearance::light, ui::Appearance::dark}) {
        // The scope comes before the colours are read and the view is built, so the background,
        // the widgets and the expected colour of the tab button all belong to the same appearance.
        uitest::ThemeScope theme("ostrilan", a);
        const QColor window = ui::ThemeRuntime::resolve(ui::ThemeRuntime::colors().window);
        for (SettingsTab tab : ui::SettingsTabs::all()) {
            ui::OstrilanSettingsView view(model, nullptr, tab, environment());
            view.show(); // laid out as on screen, the rows at the heights their wrapped texts need
            settle();
            const std::string name =
                "settings-" + std::string(ui::SettingsTabs::rawValue(tab)) + "-" + scheme(a);
            const QImage image = uitest::render(view, QSize(660, 620), name, window);
            // The chosen tab's button sits on `selected`.
            EXPECT_TRUE(uitest::contains(image,
                                         ui::ThemeRuntime::resolve(ui::ThemeRuntime::colors().selected), 3,
                                         view.tabButton(tab)->geometry()))
                << name;
            renderPage(view, name, window);
            // The radio buttons show that the assistant staged above reached the tab and that its
            // rows were built.
            if (tab == SettingsTab::assistant) {
                EXPECT_FALSE(view.content()->findChildren<QRadioButton*>().isEmpty()) << name;
            }
        }
    }
    // A square-cornered, dark-only theme on the General tab.
    uitest::ThemeScope launch("launch", ui::Appearance::dark);
    // The runtime theme set by the scope and the model's own choice are brought to the same theme,
    // so the view doesn't meet two different ones.
    model.setThemeID("launch");
    ui::OstrilanSettingsView view(model, nullptr, SettingsTab::general, environment());
    settle();
    uitest::render(view, QSize(660, 620), "settings-general-launch",
                   ui::ThemeRuntime::resolve(ui::ThemeRuntime::colors().window));
    // The radius follows the theme in force, so it has to be read while the `launch` scope is
    // still alive.
    EXPECT_EQ(ui::SettingsGroup::radius(), 3);
}

// The update card through the update model's own states: idle, available, downloading, installing,
// failed, and the package manager's copy.
TEST(SettingsWindowRender, UpdateViewsThroughEveryState) {
    // The gate holds the staged install in mid-download until the test opens it, which gives time
    // to check and draw that state. A promise gives out its future once; the shared form lets the
    // lambdas keep it and read it.
    auto gate = std::make_shared<std::promise<bool>>();
    auto released = std::make_shared<std::shared_future<bool>>(gate->get_future().share());
    StagedSettings staged([released](AppModel::Dependencies& d) {
        d.updates->fetchFeed = [](const std::string&,
                                  const Cancellation&) -> std::expected<UpdateFeed, UpdateError> {
            UpdateFeed feed;
            feed.version = "99.1";
            // Sizes are shown in decimal megabytes: 24,600,000 bytes become the "24.6 MB" expected
            // below.
            feed.size = 24'600'000;
            feed.notes = "Faster scans.";
            return feed;
        };
        d.updates->bundlePath = [] { return std::optional<std::string>("/opt/Ostrilan.app"); };
        d.updates->canReplace = [](const std::string&) { return true; };
        d.updates->install =
            [released](const UpdateFeed&, const std::string&, const std::string&,
                       const UpdateInstaller::Progress& progress) -> std::expected<std::string, UpdateError> {
            // Progress is reported before the wait, so the model has a fraction to show while the
            // install is held.
            progress(0.125);
            // This blocks its thread until the gate opens, and it is the test's thread that opens
            // it. The install must therefore run on another thread, or the test would never get
            // that far.
            if (released->get()) return std::string("/opt/Ostrilan.app");
            return std::unexpected(UpdateError::transport("the connection dropped"));
        };
        // Does nothing, so a finished install doesn't start another program from the test.
        d.updates->relaunch = [](const std::string&) {};
    });
    AppModel& model = *staged.model;
    UpdateModel& updates = model.updates();
    // Both cards watch one model, so each state is checked for the ordinary copy and the package
    // manager's at the same moment.
    ui::UpdateSettings card(updates, false);
    ui::UpdateSettings managed(updates, true);
    auto renderBoth = [&](const std::string& moment) {
        for (ui::Appearance a : {ui::Appearance::light, ui::Appearance::dark}) {
            uitest::ThemeScope theme("ostrilan", a);
            const QColor window = ui::ThemeRuntime::resolve(ui::ThemeRuntime::colors().window);
            // A height of zero or less means that the card gives no height for this width, and the
            // size hint is used instead.
            uitest::render(card,
                           QSize(620, card.heightForWidth(620) > 0 ? card.heightForWidth(620)
                                                                   : card.sizeHint().height()),
                           "update-" + moment + "-" + scheme(a), window);
            uitest::render(managed, QSize(620, managed.sizeHint().height()),
                           "update-" + moment + "-package-manager-" + scheme(a), window);
        }
    };
    EXPECT_TRUE(showsVisibleText(card, "Not checked yet.")) << labelsMarkingHidden(card);
    EXPECT_NE(button(card, "Check now"), nullptr);
    renderBoth("idle");

    await(updates.check(false));
    ASSERT_EQ(updates.state().kind, UpdateModel::State::Kind::available);
    EXPECT_TRUE(showsVisibleText(card, "Version 99.1 is available (24.6 MB)."));
    EXPECT_TRUE(showsVisibleText(card, "What's new in 99.1: Faster scans."));
    EXPECT_NE(button(card, "Install 99.1 and Restart"), nullptr);
    // The model has an update to offer, yet this card must not offer to install it; it shows the
    // package manager's note in place of the button.
    EXPECT_EQ(button(managed, "Install 99.1 and Restart"), nullptr);
    EXPECT_TRUE(showsVisibleText(managed, ui::UpdateText::packageManagerNote));
    renderBoth("available");

    button(card, "Install 99.1 and Restart")->click();
    // An exact comparison works here, since 0.125 is a power of two and a double holds it without
    // rounding.
    ASSERT_TRUE(waitUntil([&] { return updates.state().fraction == 0.125; }));
    ASSERT_EQ(updates.state().kind, UpdateModel::State::Kind::downloading);
    EXPECT_TRUE(showsVisibleText(card, "Downloading 99.1\u2026"));
    // 0.125 is 12.5 percent, shown rounded up; cutting off the fraction would give 12%.
    EXPECT_TRUE(showsVisibleText(card, "13%"));
    EXPECT_NE(card.findChild<ui::MeterBar*>(), nullptr);
    renderBoth("downloading");

    // Lets the held install return its path, after which the model moves on from downloading to
    // installing.
    gate->set_value(true);
    ASSERT_TRUE(waitUntil([&] { return updates.state().kind == UpdateModel::State::Kind::installing; }));
    ASSERT_EQ(updates.state().kind, UpdateModel::State::Kind::installing);
    EXPECT_TRUE(showsVisibleText(card, "Installing 99.1. Ostrilan restarts in a moment."));
    EXPECT_NE(card.findChild<ui::Spinner*>(), nullptr);
    renderBoth("installing");

    // A second model whose download fails.
    auto failGate = std::make_shared<std::promise<bool>>();
    // Opened before anything waits on it, so the failing install runs straight through without
    // being held.
    failGate->set_value(false);
    auto failing = std::make_shared<std::shared_future<bool>>(failGate->get_future().share());
    StagedSettings broken([failing](AppModel::Dependencies& d) {
        d.updates->fetchFeed = [](const std::string&,
                                  const Cancellation&) -> std::expected<UpdateFeed, UpdateError> {
            UpdateFeed feed;
            feed.version = "99.1";
            return feed;
        };
        d.updates->bundlePath = [] { return std::optional<std::string>("/opt/Ostrilan.app"); };
        d.updates->canReplace = [](const std::string&) { return true; };
        d.updates->install =
            [failing](const UpdateFeed&, const std::string&, const std::string&,
                      const UpdateInstaller::Progress&) -> std::expected<std::string, UpdateError> {
            // Returns at once, and the value is not looked at: the error below follows in either
            // case.
            failing->get();
            return std::unexpected(UpdateError::transport("the connection dropped"));
        };
    });
    ui::UpdateSettings failedCard(broken.model->updates(), false);
    // The check is awaited first, so that the install has a found version to work on. The failure
    // is then read from the model's state, not from what `install` returns.
    await(broken.model->updates().check(false));
    (void)broken.model->updates().install();
    ASSERT_TRUE(
        waitUntil([&] { return broken.model->updates().state().kind == UpdateModel::State::Kind::failed; }));
    ASSERT_EQ(broken.model->updates().state().kind, UpdateModel::State::Kind::failed);
    // The expected text is taken from the model, so this checks that the card passes the message
    // on and leaves its wording open.
    EXPECT_TRUE(
        showsVisibleText(failedCard, QString::fromStdString(broken.model->updates().state().message)));
    // A failed update is not a dead end: the card offers the check again.
    EXPECT_NE(button(failedCard, "Check now"), nullptr);
    for (ui::Appearance a : {ui::Appearance::light, ui::Appearance::dark}) {
        uitest::ThemeScope theme("ostrilan", a);
        uitest::render(failedCard, QSize(620, failedCard.sizeHint().height()), "update-failed-" + scheme(a),
                       ui::ThemeRuntime::resolve(ui::ThemeRuntime::colors().window));
    }
}
