/*
 * Turns the update model's state into plain values for the views to draw. `group` is the entry
 * point for a whole group: it takes its caption from `status` and its control from `control`, then
 * adds notes from the feed and from how this copy was installed. Nothing is kept between calls,
 * and the current time comes in as `now`, so the caller has to ask again when the state or the
 * time changes.
 */
#include "ui/windows/UpdateText.h"

#include "foundation/Fmt.h"
#include "ui/windows/UpdateFooterRow.h"

namespace ostrilan::ui::UpdateText {

using Kind = UpdateModel::State::Kind;

std::string status(const UpdateModel::State& state, std::optional<Date> lastChecked, Date now) {
    // A state without a feed gives an empty version here, so the cases below can use it without
    // testing the feed again.
    const std::string version = state.feed ? state.feed->version : std::string();
    switch (state.kind) {
    case Kind::available: {
        std::string text = "Version " + version + " is available";
        if (state.feed && state.feed->size) text += " (" + Fmt::bytes(*state.feed->size) + ")";
        return text + ".";
    }
    case Kind::downloading:
        return "Downloading " + version + "\u2026";
    case Kind::installing:
        return "Installing " + version + ". Ostrilan restarts in a moment.";
    case Kind::failed:
        return state.message;
    case Kind::checking:
        return "Checking\u2026";
    case Kind::upToDate:
        return "Ostrilan is up to date.";
    // Idle has no sentence of its own and leaves the switch for the one about the last check.
    case Kind::idle:
        break;
    }
    if (!lastChecked) return "Not checked yet.";
    return "Last checked " + Fmt::ago(lastChecked, now) + ".";
}

// The default is a "Check now" button. A running step replaces it with a spinner or a bar, whose
// action stays `none`, so neither starts a second check or install.
Control control(const UpdateModel::State& state, bool replaceable, bool packageManaged) {
    Control check;
    check.title = "Check now";
    check.action = Control::Action::check;
    switch (state.kind) {
    case Kind::checking:
    case Kind::installing: {
        Control spinner;
        spinner.kind = Control::Kind::spinner;
        return spinner;
    }
    case Kind::downloading: {
        Control bar;
        bar.kind = Control::Kind::progress;
        bar.fraction = state.fraction;
        bar.percent = std::to_string(UpdateFooterRow::percent(state.fraction)) + "%";
        return bar;
    }
    case Kind::available: {
        if (packageManaged || !state.feed) return check; // the package manager installs it
        Control install;
        install.style = HButton::Kind::primary;
        install.action = Control::Action::install;
        // Both buttons carry the `install` action; only the wording tells the user whether this
        // copy is swapped or a download opens.
        if (replaceable) {
            install.title = "Install " + state.feed->version + " and Restart";
            install.tooltip = "Downloads it, checks it's signed by the same developer, replaces this copy "
                              "and opens it again.";
        } else {
            install.title = "Download " + state.feed->version;
            install.tooltip = "Opens the download.";
        }
        return install;
    }
    case Kind::idle:
    case Kind::upToDate:
    case Kind::failed:
        break;
    }
    return check;
}

Group group(const UpdateModel::State& state, std::optional<Date> lastChecked,
            const std::string& displayVersion, bool replaceable, bool packageManaged, Date now) {
    Group g;
    g.versionTitle = "Version " + displayVersion;
    g.caption = status(state, lastChecked, now);
    g.control = control(state, replaceable, packageManaged);
    if (state.feed && state.feed->notes && !state.feed->notes->empty())
        g.notes.push_back("What's new in " + state.feed->version + ": " + *state.feed->notes);
    // The package manager is tested first, so a packaged copy that also isn't replaceable gets one
    // explanation, not two.
    if (packageManaged)
        g.notes.push_back(packageManagerNote);
    else if (!replaceable)
        g.notes.push_back(
            "This copy isn't an installed app (or its folder isn't writable), so updates open the "
            "download instead of installing.");
    return g;
}

} // namespace ostrilan::ui::UpdateText
