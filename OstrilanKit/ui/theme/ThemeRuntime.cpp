/*
 * Keeps the current theme, the two palettes derived from it and an optional colour scheme in one
 * function-local state, created on first use. Changes go through apply() and setColorScheme(),
 * which store first and then emit changed(), so a slot already reads the new values.
 */
#include "ui/theme/ThemeRuntime.h"

#include "ui/theme/SystemAppearance.h"
#include "ui/theme/ThemeLibrary.h"

namespace ostrilan::ui {

namespace {

struct State {
    // The order matters: both palettes below are constructed from this member.
    AppTheme theme = ThemeLibrary::theme("ostrilan");
    ThemeColors colors{theme};
    MissionColors mission{theme};
    std::optional<Appearance> scheme;
};

State& state() {
    static State s;
    return s;
}

} // namespace

const AppTheme& ThemeRuntime::theme() {
    return state().theme;
}
const ThemeColors& ThemeRuntime::colors() {
    return state().colors;
}
const MissionColors& ThemeRuntime::mission() {
    return state().mission;
}

void ThemeRuntime::apply(const AppTheme& theme) {
    State& s = state();
    s.theme = theme;
    s.colors = ThemeColors(theme);
    s.mission = MissionColors(theme);
    emit notifier().changed();
}

void ThemeRuntime::setColorScheme(std::optional<Appearance> scheme) {
    // Setting the same scheme again emits nothing, which spares a repaint.
    if (state().scheme == scheme) return;
    state().scheme = scheme;
    emit notifier().changed();
}

std::optional<Appearance> ThemeRuntime::colorScheme() {
    return state().scheme;
}

Appearance ThemeRuntime::appearance() {
    if (state().scheme) return *state().scheme;
    return SystemAppearance::shared().current();
}

ThemeNotifier& ThemeRuntime::notifier() {
    static ThemeNotifier* n = new ThemeNotifier; // lives for the process; never destroyed after QApplication
    return *n;
}

} // namespace ostrilan::ui
