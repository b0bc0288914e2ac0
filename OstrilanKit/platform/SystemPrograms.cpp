/*
 * Holds one constant table, built on the first call and shared by every later one, that marks
 * programs as the system's in two ways: by folder prefix or by exact program name.
 */
#include "platform/SystemPrograms.h"

namespace ostrilan::platform {

const SystemPrograms& systemPrograms() {
    // The braces fill the fields in declaration order: prefixes, then names. Lookups in the set
    // are exact and case-sensitive, so "st" doesn't match "strace", and "Xorg" must keep its
    // capital. "/lib/" and "/sbin/" are listed beside their "/usr" forms because a text prefix
    // matches just one spelling, even where one folder links to the other.
    static const SystemPrograms rows{
        {"/usr/lib/systemd/", "/lib/systemd/", "/usr/libexec/", "/usr/sbin/", "/sbin/"},
        {
            // terminal programs
            "gnome-terminal-server",
            "gnome-terminal",
            "kgx",
            "ptyxis",
            "konsole",
            "yakuake",
            "xterm",
            "uxterm",
            "xfce4-terminal",
            "mate-terminal",
            "lxterminal",
            "qterminal",
            "tilix",
            "terminator",
            "guake",
            "tilda",
            "sakura",
            "terminology",
            "urxvt",
            "rxvt",
            "st",
            "foot",
            "footclient",
            "alacritty",
            "kitty",
            "wezterm",
            "wezterm-gui",
            "ghostty",
            "blackbox",
            "cool-retro-term",
            // the desktop session
            "Xorg",
            "Xwayland",
            "gnome-shell",
            "gnome-session-binary",
            "mutter",
            "plasmashell",
            "kwin_wayland",
            "kwin_x11",
            "ksmserver",
            "xfce4-session",
            "xfwm4",
            "xfdesktop",
            "cinnamon",
            "budgie-wm",
            "sway",
            "Hyprland",
            "dbus-daemon",
            "dbus-broker",
            "pipewire",
            "pipewire-pulse",
            "wireplumber",
            "pulseaudio",
        },
    };
    // The reference stays valid until static objects are destroyed at exit, so callers needn't
    // copy the table.
    return rows;
}

} // namespace ostrilan::platform
