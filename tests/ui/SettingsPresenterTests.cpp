// The Settings window's texts and states without a display: the tabs, the General tab's captions
// and status controls, the helper row, the Local AI options, the theme picker's filter, the update
// views and the menu commands.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/AppModel.h"
#include "app/HelperSentences.h"
#include "ui/theme/ThemeLibrary.h"
#include "ui/windows/OstrilanCommands.h"
#include "ui/windows/SettingsPresenters.h"
#include "ui/windows/SettingsTab.h"
#include "ui/windows/UpdateText.h"

using namespace ostrilan;
using namespace ostrilan::ui;
using namespace std::chrono_literals;

namespace {

using ButtonKind = HButton::Kind;
using State = UpdateModel::State;

// Builds the update that the tests below feed into the update states, always at version 2.1. Size
// and notes stay unset unless given, because an absent size and a size of 0 lead to different
// sentences: without a size the status has no brackets, while 0 shows as "(0 KB)".
UpdateFeed feed(std::optional<int64_t> size = std::nullopt, std::optional<std::string> notes = std::nullopt) {
    UpdateFeed f;
    f.version = "2.1";
    f.size = size;
    f.notes = notes;
    return f;
}

// The one moment that ages are measured from, passed in as "now" by the tests that need a clock.
// Since it is fixed, "30 seconds ago" or "2 minutes ahead" gives the same text on every run.
const auto presenterNow = std::chrono::system_clock::from_time_t(1'760'000'000);

} // namespace

// The three lists are filled in one pass over all(), so the same position in each belongs to the
// same tab. Comparing whole lists pins the order and the number of tabs as well as the words; a
// new or moved tab has to be entered in all three.
TEST(SettingsTabs, RawValuesTitlesSymbolsAndOrder) {
    std::vector<std::string> raws, titles, symbols;
    for (SettingsTab tab : SettingsTabs::all()) {
        raws.emplace_back(SettingsTabs::rawValue(tab));
        titles.emplace_back(SettingsTabs::title(tab));
        symbols.emplace_back(SettingsTabs::symbol(tab));
        // Reading a raw value back must give the tab it came from, so a stored raw value reopens
        // the right tab.
        EXPECT_EQ(SettingsTabs::fromRawValue(SettingsTabs::rawValue(tab)), tab);
    }
    EXPECT_EQ(raws, (std::vector<std::string>{"general", "themes", "localAI", "assistant"}));
    EXPECT_EQ(titles, (std::vector<std::string>{"General", "Themes", "Local AI", "Assistant"}));
    EXPECT_EQ(symbols,
              (std::vector<std::string>{"gearshape", "paintpalette", "brain.head.profile", "sparkles"}));
    // The lookup is exact: a different letter case or the visible title in place of the raw value
    // gives no tab, not a nearest match or a default.
    for (const char* wrong : {"LocalAI", "Local AI", "", "General"})
        EXPECT_EQ(SettingsTabs::fromRawValue(wrong), std::nullopt) << wrong;
}

// The loop checks the rule against every theme in the library, so a theme added later is covered
// without a change here. The three calls after it pin literal captions, which the loop can't do
// because it builds its expected text from the theme's own fields.
TEST(GeneralSettingsText, ModeAndThemeFollowEachThemeOfTheCatalogue) {
    std::vector<std::string> modes;
    for (auto mode : GeneralSettingsText::modes())
        modes.push_back(GeneralSettingsText::modeTitle(mode));
    EXPECT_EQ(modes, (std::vector<std::string>{"Dark", "Light", "System"}));
    // Every theme: dark-only ones disable the picker and say so; the caption names the family.
    for (const AppTheme& theme : ThemeLibrary::all()) {
        // Adds the theme's id to a failure message; without it a failure inside the loop wouldn't
        // tell which theme broke.
        SCOPED_TRACE(theme.id);
        // Whether a theme has a light variant is the only thing that decides if the mode picker is
        // enabled, and the same test picks the caption below.
        EXPECT_EQ(GeneralSettingsText::modeEnabled(theme), theme.light.has_value());
        if (theme.light)
            EXPECT_EQ(GeneralSettingsText::modeCaption(theme), "Follow the system, or always light or dark.");
        else
            EXPECT_EQ(GeneralSettingsText::modeCaption(theme),
                      theme.name + " is dark-only, so Ostrilan stays dark while it's selected.");
        EXPECT_EQ(GeneralSettingsText::themeCaption(theme),
                  theme.name + " \u00b7 " + std::string(toString(theme.family)));
    }
    EXPECT_EQ(GeneralSettingsText::themeCaption(ThemeLibrary::theme("ostrilan")), "Ostrilan \u00b7 Ostrilan");
    // The caption takes the theme's display name and its family, not its id: "vossel-prism" gives
    // "Prism" and "Vossel". The default theme above shares its name with its family, so there the
    // word appears twice.
    EXPECT_EQ(GeneralSettingsText::themeCaption(ThemeLibrary::theme("vossel-prism")), "Prism \u00b7 Vossel");
    EXPECT_EQ(GeneralSettingsText::modeCaption(ThemeLibrary::theme("vossel-night-drive")),
              "Night Drive is dark-only, so Ostrilan stays dark while it's selected.");
}

// The first argument tells whether this runs as an app, the second holds the error of the last
// attempt, if there was one. The order of precedence is development run, then error, then the
// standard sentence.
TEST(GeneralSettingsText, OpenAtLoginCaptionOnOffFailedAndInADevelopmentRun) {
    const std::string standard =
        "Ostrilan starts with this computer, so the freeze guard and the console in the "
        "status area (panel) are there from the start.";
    EXPECT_EQ(GeneralSettingsText::loginCaption(true, std::nullopt), standard);
    // The error replaces the standard sentence as it stands, with nothing put before or after it.
    EXPECT_EQ(GeneralSettingsText::loginCaption(true, std::string("Permission denied")), "Permission denied");
    // A development run says so even after a failure.
    EXPECT_EQ(GeneralSettingsText::loginCaption(false, std::string("Permission denied")),
              "Only when running as an app.");
}

// One row for each status, with "unavailable" listed twice because its text and button depend on
// whether this runs as an app: a development run has nothing to check again, an app without a
// notification service does.
TEST(GeneralSettingsText, NotificationStatuses) {
    using S = Notifier::Status;
    using A = GeneralSettingsText::NotificationAction;
    using Control = StatusControl<A>;
    // Shared by the two rows that offer a new check, so both expect the same title, style and
    // action.
    const StatusButton<A> again{"Check again", ButtonKind::ghost, A::checkAgain};
    struct Case {
        S status;
        bool app;
        Control expected;
    };
    const Case cases[] = {
        {S::unavailable, false, {"Only when running as an app", &ThemeColors::inkDull, {}}},
        {S::unavailable, true, {"No notification service", &ThemeColors::inkDull, {again}}},
        {S::allowed, true, {"Allowed", &ThemeColors::success, {}}},
        {S::denied, true, {"Not allowed", &ThemeColors::warning, {again}}},
        {S::notAsked, true, {"Not asked yet", &ThemeColors::inkDull, {}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneralSettingsText::notifications(c.status, c.app), c.expected)
            << Notifier::toString(c.status);
}

// The arguments are whether weekly scans are on, the time of the last one, whether this runs as
// the built app, and now. The first decides whether there are notes at all; the next two each add
// a note on their own.
TEST(GeneralSettingsText, ScanNotesOnlyWhileWeeklyScansAreOn) {
    const std::string devRun = "Notifications only work from the built app, not from a development run.";
    // Both reasons for a note are present here, a scan an hour ago and a development run, and the
    // switched-off scans still suppress them.
    EXPECT_TRUE(GeneralSettingsText::scanNotes(false, presenterNow - 1h, false, presenterNow).empty());
    EXPECT_EQ(GeneralSettingsText::scanNotes(true, presenterNow - 30s, true, presenterNow),
              std::vector<std::string>{"Last scheduled scan just now."});
    EXPECT_EQ(GeneralSettingsText::scanNotes(true, std::nullopt, false, presenterNow),
              std::vector<std::string>{devRun});
    // With a recent scan and a development run the two notes appear together. Only their number is
    // checked, so their order is left open.
    EXPECT_EQ(GeneralSettingsText::scanNotes(true, presenterNow - 30s, false, presenterNow).size(), 2u);
}

TEST(GeneralSettingsText, HistoryPathShowsTheHomeAsTilde) {
    const char* home = std::getenv("HOME");
    // The test stops here when HOME isn't set, because building a std::string from a null pointer
    // below is undefined behaviour.
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(GeneralSettingsText::historyPath(std::string(home) + "/.local/share/Ostrilan"),
              "~/.local/share/Ostrilan/history.json");
    // A folder outside the home keeps its full path, and its trailing slash isn't doubled when the
    // file name is added.
    EXPECT_EQ(GeneralSettingsText::historyPath("/srv/Ostrilan/"), "/srv/Ostrilan/history.json");
}

// look() turns the helper's availability, and optionally a note, into a row with a text, a tint,
// buttons and a caption. The test goes through the availabilities first, then the effect of the
// note, and last the rules that hold for the wording across several of them.
TEST(HelperRowText, NotInstalledInstalledFailedAndDevelopmentRun) {
    using A = PrivilegedHelper::Availability;
    using Action = HelperRowText::Action;
    const auto notBundled = HelperRowText::look(A::notBundled);
    EXPECT_EQ(notBundled.control.text, "Only when running as an app");
    EXPECT_EQ(notBundled.control.tint, Tint(&ThemeColors::inkDull));
    EXPECT_TRUE(notBundled.control.buttons.empty());
    EXPECT_EQ(notBundled.caption, "A development run has no helper to install. Build the app to try it.");

    const auto notInstalled = HelperRowText::look(A::notRegistered);
    EXPECT_EQ(notInstalled.control.text, "Not installed");
    EXPECT_EQ(notInstalled.control.buttons,
              (std::vector<StatusButton<Action>>{
                  {"Install helper\u2026", ButtonKind::secondary, Action::install}}));
    // Only the opening is pinned here. What the rest of the caption has to mention is checked word
    // by word at the end of the test, so the sentence can be reworded without breaking both.
    EXPECT_TRUE(notInstalled.caption.starts_with("For the cleanups that belong to root:"));

    const auto installed = HelperRowText::look(A::enabled);
    EXPECT_EQ(installed.control.text, "Installed");
    EXPECT_EQ(installed.control.tint, Tint(&ThemeColors::success));
    EXPECT_EQ(installed.control.buttons,
              (std::vector<StatusButton<Action>>{{"Remove helper", ButtonKind::ghost, Action::remove}}));
    EXPECT_TRUE(installed.caption.starts_with("Does the few cleanups that belong to root:"));

    // A failed install leaves the helper not found (or not installed): the row offers it again.
    const auto notFound = HelperRowText::look(A::notFound);
    EXPECT_EQ(notFound.control.text, "Not found");
    // Compared with the row for "not installed" and not with literals, so the two rows can't drift
    // apart: the button and caption must match, and only the text differs.
    EXPECT_EQ(notFound.control.buttons, notInstalled.control.buttons);
    EXPECT_EQ(notFound.caption, notInstalled.caption);

    // While the note says no systemd runs this computer, the install is shown but can't be pressed;
    // another message (a failed install) leaves it to be tried again.
    for (A a : {A::notRegistered, A::notFound}) {
        // It is this exact note that blocks the button, not the presence of a note. The same call
        // with another sentence, or with none, leaves the button enabled.
        const auto blocked = HelperRowText::look(a, std::string(helperNeedsSystemd));
        // Stops the test if the button is gone, since the next lines read the first element and a
        // missing one would be out of range.
        ASSERT_EQ(blocked.control.buttons.size(), 1u);
        EXPECT_EQ(blocked.control.buttons[0].title, "Install helper\u2026");
        EXPECT_FALSE(blocked.control.buttons[0].enabled);
        const auto failed = HelperRowText::look(a, std::string("Ostrilan couldn't install its helper."));
        EXPECT_TRUE(failed.control.buttons[0].enabled);
        EXPECT_TRUE(HelperRowText::look(a).control.buttons[0].enabled);
    }

    // No settings pane to send anyone to.
    for (A a : {A::notBundled, A::notRegistered, A::requiresApproval, A::enabled, A::notFound})
        for (const auto& button : HelperRowText::look(a).control.buttons)
            EXPECT_EQ(button.title.find("System Settings"), std::string::npos);

    // The captions say what the helper does on this computer: its units, autostart entries, root's
    // items and the file system's snapshots, in none of another system's places.
    for (A a : {A::notRegistered, A::enabled}) {
        // Kept in a variable so that each failed word search can print the whole caption beside
        // the missing or unwanted word.
        const std::string caption = HelperRowText::look(a).caption;
        for (const char* word : {"/etc/systemd/system", "/etc/xdg/autostart", "root-owned items",
                                 "local snapshots where the file system has them"})
            EXPECT_NE(caption.find(word), std::string::npos) << word << " in " << caption;
        for (const char* word : {"/Library", "Time Machine", "launch agents"})
            EXPECT_EQ(caption.find(word), std::string::npos) << word << " in " << caption;
    }
}

// Each model stands for one way of being accepted or turned away. The models that list
// capabilities are judged by that list; the ones without it need another hint, such as the name or
// the model family.
TEST(AISettingsText, OnlyChatModelsAreOfferedWithTheirSizes) {
    OllamaModel chat{"llama3:8b", 4'700'000'000, {}, {}, std::vector<std::string>{"completion"}};
    OllamaModel embedOnly{"nomic", 270'000'000, {}, {}, std::vector<std::string>{"embedding"}};
    // A list that is there but has no entries is different from no list at all: this model is left
    // out, while "tiny", which has no list, is offered.
    OllamaModel emptyList{"odd", 1, {}, {}, std::vector<std::string>{}};
    // Neither capabilities nor details are given, so the name is the only thing here that marks it
    // as an embedding model.
    OllamaModel named{"mxbai-embed-large", 600'000'000, {}, {}, std::nullopt};
    OllamaModel bert{"minilm", 40'000'000, {}, OllamaDetails{}, std::nullopt};
    // Writing through the arrow is valid because the model above was built with an OllamaDetails
    // object in place; on an unset optional it would be undefined behaviour.
    bert.details->family = "bert";
    OllamaModel zero{"tiny", 0, {}, {}, std::nullopt};
    const auto options = AISettingsText::options({chat, embedOnly, emptyList, named, bert, zero});
    // Three of the six models survive as two entries plus the recommended choice in front. Sizes
    // are decimal: 4,700,000,000 bytes divided by 1,000,000,000 reads "4.7 GB". A size of 0 is
    // shown as "0 KB" and doesn't hide the model.
    EXPECT_EQ(options, (std::vector<AISettingsText::Option>{{"", "Smallest installed (recommended)"},
                                                            {"llama3:8b", "llama3:8b (4.7 GB)"},
                                                            {"tiny", "tiny (0 KB)"}}));
    // With nothing chosen the recommended entry at index 0 is selected. "tiny" gives 2, its place
    // among the options and not among the models. A model that has since been removed gives no
    // index, so the caller can tell it from the recommended choice.
    EXPECT_EQ(AISettingsText::selected(options, std::nullopt), 0u);
    EXPECT_EQ(AISettingsText::selected(options, std::string("tiny")), 2u);
    EXPECT_EQ(AISettingsText::selected(options, std::string("gone")), std::nullopt);
    // Without any model the recommended entry remains, so the list is never left without a choice.
    EXPECT_EQ(AISettingsText::options({}).size(), 1u);
}

TEST(ThemePickerText, FamiliesSearchCountsAndCaptions) {
    const auto& all = ThemeLibrary::all();
    EXPECT_EQ(ThemePickerText::families(), (std::vector<std::string>{"All", "Ostrilan", "Vossel", "Quenby"}));
    // "All" isn't a family of its own but a filter that lets the whole catalogue through.
    EXPECT_EQ(ThemePickerText::count(all, "All"), all.size());
    EXPECT_EQ(ThemePickerText::count(all, "Vossel"), 10u);
    EXPECT_EQ(ThemePickerText::count(all, "Quenby"), 54u);
    // The number comes from the catalogue's size but the expected text is a literal, so adding a
    // theme breaks this line on purpose, along with the family's count above. Of the 67 themes, 10
    // and 54 are in those two families, which leaves 3.
    EXPECT_EQ(ThemePickerText::placeholder(all.size()), "Search 67 themes");

    const auto vossel = ThemePickerText::filtered(all, "Vossel", "");
    // Stops the test on a different size, because the loop uses the same index in both lists. The
    // loop then shows that filtering by family keeps the library's order.
    ASSERT_EQ(vossel.size(), ThemeLibrary::vossel().size());
    for (size_t i = 0; i < vossel.size(); ++i)
        EXPECT_EQ(vossel[i]->id, ThemeLibrary::vossel()[i].id);
    // A note-only match, in another letter case.
    const auto byNote = ThemePickerText::filtered(all, "All", "NEON SUNSET");
    ASSERT_EQ(byNote.size(), 1u);
    EXPECT_EQ(byNote[0]->id, "vossel-night-drive");
    EXPECT_TRUE(ThemePickerText::filtered(all, "All", "no theme says this").empty());
    // Family and search must both match. The same words find a theme under "All" just above, but
    // that theme belongs to another family.
    EXPECT_TRUE(ThemePickerText::filtered(all, "Ostrilan", "Neon sunset").empty());
    // The search is used as typed: a trailing space is part of it.
    EXPECT_TRUE(ThemePickerText::filtered(all, "All", "Prism ").empty());

    EXPECT_EQ(ThemePickerText::header("vossel-prism"), "Theme \u00b7 Prism");
    // An unknown id still gives a usable header: it carries the name of the theme the library
    // falls back to, not the id that was asked for.
    EXPECT_EQ(ThemePickerText::header("no-such-theme"), "Theme \u00b7 " + ThemeLibrary::theme("").name);
    // The part after the dot names a trait of the theme's lettering. A theme without such a trait,
    // like the last of these four, shows its family alone with no dot left hanging.
    EXPECT_EQ(ThemePickerText::caption(ThemeLibrary::theme("vossel-aero-lagoon")), "Vossel \u00b7 Rounded");
    EXPECT_EQ(ThemePickerText::caption(ThemeLibrary::theme("vossel-broadsheet")), "Vossel \u00b7 Serif");
    EXPECT_EQ(ThemePickerText::caption(ThemeLibrary::theme("vossel-cartridge")), "Vossel \u00b7 Mono titles");
    EXPECT_EQ(ThemePickerText::caption(ThemeLibrary::theme("vossel-classic")), "Vossel");
    const AppTheme& darkOnly = ThemeLibrary::theme("vossel-night-drive");
    // The second argument is whether the dark appearance is in use. A dark-only theme ignores it
    // and paints dark anyway, while a theme with both variants follows it.
    EXPECT_TRUE(ThemePickerText::paintsDark(darkOnly, false));
    EXPECT_FALSE(ThemePickerText::paintsDark(ThemeLibrary::theme("vossel-classic"), false));
    EXPECT_TRUE(ThemePickerText::paintsDark(ThemeLibrary::theme("vossel-classic"), true));
}

TEST(UpdateText, StatusSentencesOfEveryState) {
    EXPECT_EQ(UpdateText::status(State::idle(), std::nullopt, presenterNow), "Not checked yet.");
    // A check time slightly ahead of now, as after a small clock correction, still reads "just
    // now". Two minutes ahead is too far to make sense as an age and becomes a dash. Where between
    // 30 seconds and 2 minutes the change happens isn't pinned.
    EXPECT_EQ(UpdateText::status(State::idle(), presenterNow + 30s, presenterNow), "Last checked just now.");
    EXPECT_EQ(UpdateText::status(State::idle(), presenterNow + 2min, presenterNow), "Last checked \u2014.");
    // rfind with position 0 can only match at the very start, so this is a prefix test. The
    // wording of the age itself is left open.
    EXPECT_EQ(UpdateText::status(State::idle(), presenterNow - 5min, presenterNow).rfind("Last checked ", 0),
              0u);
    EXPECT_EQ(UpdateText::status(State::of(State::Kind::checking), std::nullopt, presenterNow),
              "Checking\u2026");
    EXPECT_EQ(UpdateText::status(State::of(State::Kind::upToDate), std::nullopt, presenterNow),
              "Ostrilan is up to date.");
    EXPECT_EQ(UpdateText::status(State::available(feed()), std::nullopt, presenterNow),
              "Version 2.1 is available.");
    EXPECT_EQ(UpdateText::status(State::available(feed(0)), std::nullopt, presenterNow),
              "Version 2.1 is available (0 KB).");
    // Decimal units again: 12,300,000 bytes divided by 1,000,000 gives "12.3 MB".
    EXPECT_EQ(UpdateText::status(State::available(feed(12'300'000)), std::nullopt, presenterNow),
              "Version 2.1 is available (12.3 MB).");
    // The fraction doesn't appear in the sentence; it is shown by the control, as the progress
    // test below checks.
    EXPECT_EQ(UpdateText::status(State::downloading(feed(), 0.125), std::nullopt, presenterNow),
              "Downloading 2.1\u2026");
    EXPECT_EQ(UpdateText::status(State::installing(feed()), std::nullopt, presenterNow),
              "Installing 2.1. Ostrilan restarts in a moment.");
    EXPECT_EQ(UpdateText::status(State::failed("Couldn't reach the update server. Try again."), std::nullopt,
                                 presenterNow),
              "Couldn't reach the update server. Try again.");
}

// The second argument tells whether this copy can be replaced in place, the third whether a
// package manager looks after it. The third stays false throughout this test; its effect is
// checked through group().
TEST(UpdateText, ControlOfEveryStateReplaceableOrNot) {
    using C = UpdateText::Control;
    // Three states in which nothing is running and no update is waiting, so all of them lead back
    // to the same button. A failure is among them, which makes trying again possible.
    for (auto state : {State::idle(), State::of(State::Kind::upToDate), State::failed("No.")}) {
        const auto c = UpdateText::control(state, true, false);
        EXPECT_EQ(c.kind, C::Kind::button);
        EXPECT_EQ(c.title, "Check now");
        EXPECT_EQ(c.style, ButtonKind::secondary);
        EXPECT_EQ(c.action, C::Action::check);
    }
    EXPECT_EQ(UpdateText::control(State::of(State::Kind::checking), true, false).kind, C::Kind::spinner);
    EXPECT_EQ(UpdateText::control(State::installing(feed()), true, false).kind, C::Kind::spinner);

    const auto install = UpdateText::control(State::available(feed()), true, false);
    EXPECT_EQ(install.title, "Install 2.1 and Restart");
    EXPECT_EQ(install.style, ButtonKind::primary);
    EXPECT_EQ(install.action, C::Action::install);
    EXPECT_EQ(
        install.tooltip,
        "Downloads it, checks it's signed by the same developer, replaces this copy and opens it again.");
    // Same state as above, with only the replaceable flag changed: the button now promises a
    // download and no longer a restart.
    const auto download = UpdateText::control(State::available(feed()), false, false);
    EXPECT_EQ(download.title, "Download 2.1");
    EXPECT_EQ(download.tooltip, "Opens the download.");

    const auto bar = UpdateText::control(State::downloading(feed(), 0.125), true, false);
    EXPECT_EQ(bar.kind, C::Kind::progress);
    // 0.125 is 12.5 percent and shows as "13%", so the text is rounded half up and not cut off.
    // The bar keeps the unrounded fraction, so it moves more finely than the number.
    EXPECT_EQ(bar.percent, "13%");
    EXPECT_DOUBLE_EQ(bar.fraction, 0.125);
    EXPECT_EQ(UpdateText::control(State::downloading(feed(), 0), true, false).percent, "0%");
}

// group() puts together what the update section shows: the running version as title, the status
// sentence as caption, the control and the notes. The title uses the version passed in, while the
// notes use the version of the update, hence "2.0" and "2.1" side by side.
TEST(UpdateText, GroupNotesAndThePackageManagersCopy) {
    const auto plain = UpdateText::group(State::available(feed(std::nullopt, "Faster scans.")), std::nullopt,
                                         "2.0", true, false, presenterNow);
    EXPECT_EQ(plain.versionTitle, "Version 2.0");
    EXPECT_EQ(plain.caption, "Version 2.1 is available.");
    EXPECT_EQ(plain.notes, std::vector<std::string>{"What's new in 2.1: Faster scans."});
    // Empty notes give no note; a copy that can't be replaced says it opens the download.
    const auto fixed = UpdateText::group(State::available(feed(std::nullopt, "")), std::nullopt, "dev", false,
                                         false, presenterNow);
    EXPECT_EQ(fixed.versionTitle, "Version dev");
    EXPECT_EQ(fixed.notes,
              std::vector<std::string>{"This copy isn't an installed app (or its folder isn't "
                                       "writable), so updates open the download instead of installing."});
    // The package manager's copy: the news still shows, nothing to install, and why.
    const auto managed = UpdateText::group(State::available(feed(std::nullopt, "Faster scans.")),
                                           std::nullopt, "2.0", false, true, presenterNow);
    // The state holds an available update, yet the control offers a check and not an install:
    // being managed outweighs the state here. It also replaces the note about a copy that can't be
    // written, although the replaceable flag is false.
    EXPECT_EQ(managed.control.action, UpdateText::Control::Action::check);
    EXPECT_EQ(managed.control.title, "Check now");
    EXPECT_EQ(managed.notes,
              (std::vector<std::string>{"What's new in 2.1: Faster scans.", UpdateText::packageManagerNote}));
    // The explanation doesn't depend on an update being available, and it appears even when the
    // replaceable flag is true.
    EXPECT_EQ(UpdateText::group(State::idle(), std::nullopt, "2.0", true, true, presenterNow).notes,
              std::vector<std::string>{UpdateText::packageManagerNote});
    // A failure is the caption, with "Check now" back.
    const auto failed = UpdateText::group(State::failed("The download was damaged."), presenterNow, "2.0",
                                          true, false, presenterNow);
    // A last check time is passed in too, but the failure takes its place in the caption.
    EXPECT_EQ(failed.caption, "The download was damaged.");
    EXPECT_EQ(failed.control.title, "Check now");
}

TEST(OstrilanCommands, ScanTitlesSidebarUpdatesAndTheGoMenu) {
    EXPECT_EQ(OstrilanCommands::scanTitle(AppSection::duplicates), "Look for Duplicates");
    EXPECT_EQ(OstrilanCommands::scanTitle(AppSection::apps), "Look at My Apps");
    EXPECT_EQ(OstrilanCommands::scanTitle(AppSection::background), "Look at Background Items");
    // Memory has no scan of its own wording, so it gets the general title.
    EXPECT_EQ(OstrilanCommands::scanTitle(AppSection::memory), "Scan This Computer");
    // The argument is whether the sidebar is collapsed now; the title names what the command will
    // do, so it is the opposite.
    EXPECT_EQ(OstrilanCommands::sidebarTitle(false), "Collapse Sidebar");
    EXPECT_EQ(OstrilanCommands::sidebarTitle(true), "Expand Sidebar");

    using K = State::Kind;
    // Only the kind of state matters here. While a check, download or installation is running, a
    // second check can't be started from the menu.
    for (K k : {K::idle, K::upToDate, K::available, K::failed})
        EXPECT_TRUE(OstrilanCommands::checkEnabled(k));
    for (K k : {K::checking, K::downloading, K::installing})
        EXPECT_FALSE(OstrilanCommands::checkEnabled(k));
    EXPECT_EQ(OstrilanCommands::checkToast(State::available(feed()), "2.0", false),
              "Ostrilan 2.1 is available. Install it from the sidebar or Settings.");
    // The package manager's copy is updated through it: neither the sidebar nor Settings installs it.
    EXPECT_EQ(OstrilanCommands::checkToast(State::available(feed()), "2.0", true),
              "Ostrilan 2.1 is available. Update it with your package manager.");
    // The managed flag changes only where an available update is to be installed from. These three
    // outcomes must read the same with either value.
    for (bool managed : {false, true}) {
        EXPECT_EQ(OstrilanCommands::checkToast(State::of(K::upToDate), "2.0", managed),
                  "Ostrilan 2.0 is up to date.");
        EXPECT_EQ(OstrilanCommands::checkToast(State::failed("Couldn't reach the update server. X"), "2.0",
                                               managed),
                  "Couldn't reach the update server. X");
        // An idle state has no result to report, so there is no toast at all.
        EXPECT_EQ(OstrilanCommands::checkToast(State::idle(), "2.0", managed), std::nullopt);
    }

    std::vector<std::string> titles, keys;
    for (const auto& item : OstrilanCommands::goItems()) {
        titles.push_back(item.title);
        // The portable form writes "Ctrl+1" the same way on every platform and in every language;
        // the native form would make the expected list depend on where the test runs.
        keys.push_back(item.shortcut.toString(QKeySequence::PortableText).toStdString());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Home", "Storage", "System Data", "Duplicates", "Developer",
                                                "Apps", "Background", "Memory", "Telemetry", "Local AI",
                                                "iPhone & iPad", "Review", "History", "Ask Ostrilan"}));
    // Runs parallel to the titles, one entry for each, so a new menu item needs an entry at the
    // same position in both lists. Ctrl+1 to Ctrl+9 follow the order of the first nine items, so
    // moving one of those changes what its number opens.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5", "Ctrl+6", "Ctrl+7",
                                        "Ctrl+8", "Ctrl+9", "", "", "Ctrl+0", "Ctrl+Shift+0", "Ctrl+K"}));
}
