#pragma once
// An XDG desktop entry (autostart entries, installed apps' launchers) read through GLib's key-file
// reader. Only the keys this system looks at are kept. Pure apart from reading the one file.
#include <optional>
#include <string>

namespace ostrilan::platform {

struct DesktopEntry {
    std::optional<std::string> exec;    // "Exec=" as written (string escapes undone)
    std::optional<std::string> program; // its first word, quoting undone; never empty when present
    bool hidden = false;                // "Hidden=true": the entry is deleted for this user
    bool autostartEnabled = true;       // "X-GNOME-Autostart-enabled=false" turns it off
    std::optional<std::string> name;    // "Name=" (the untranslated one); never empty when present
    std::optional<std::string> type;    // "Type=", such as "Application"
    bool noDisplay = false;             // "NoDisplay=true": not shown in menus
    std::optional<std::string> version; // "X-AppImage-Version=", the app's own version
    std::optional<std::string> icon;    // "Icon=": an icon theme's name or a file; read, not written
    std::optional<std::string> startupWMClass; // "StartupWMClass=": the window class the app shows

    // Nothing when the file cannot be read, is not a key file or has no "[Desktop Entry]" group.
    static std::optional<DesktopEntry> read(const std::string& path);
    // The same from text already in memory.
    static std::optional<DesktopEntry> parse(const std::string& text);

    bool isOff() const { return hidden || !autostartEnabled; }

    // The file's text with the kept keys that are set; "Exec=" is written as `exec` holds it.
    std::string text() const;
    // An "Exec=" value that runs `program` with no arguments, quoted for the entry's parser.
    static std::string execLine(const std::string& program);
};

} // namespace ostrilan::platform
