/*
 * Turns desktop entry text into a DesktopEntry and back through GLib's key-file functions. read()
 * loads the bytes and hands them to parse(), where GLib checks the syntax before fromKeyFile()
 * picks out the kept keys; text() builds a fresh key file from the fields. A missing key only
 * leaves its field absent or at its default, while an unreadable file, bad syntax or a missing
 * group gives no entry at all.
 */
#include "platform/DesktopEntry.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace ostrilan::platform {

namespace {

constexpr const char* group = "Desktop Entry";
// 4,194,304 bytes; a file of exactly this size is still read, one byte more gives nothing.
constexpr size_t sizeLimit = 4u << 20; // far above any desktop entry

struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

// GLib returns FALSE for a failed lookup as well as for a real "false", so only the error tells
// them apart. A missing or malformed value gives `fallback`: "X-GNOME-Autostart-enabled=maybe"
// leaves autostart on.
bool flag(GKeyFile* file, const char* key, bool fallback) {
    GError* error = nullptr;
    gboolean value = g_key_file_get_boolean(file, group, key, &error);
    if (error) {
        g_error_free(error);
        return fallback;
    }
    return value;
}

// An empty value such as "Name=" counts as missing, so callers need no second check for emptiness.
std::optional<std::string> text(GKeyFile* file, const char* key) {
    gchar* value = g_key_file_get_string(file, group, key, nullptr);
    if (!value) return std::nullopt;
    std::optional<std::string> out;
    if (value[0] != '\0') out = value;
    g_free(value);
    return out;
}

std::optional<DesktopEntry> fromKeyFile(GKeyFile* file) {
    if (!g_key_file_has_group(file, group)) return std::nullopt;
    DesktopEntry entry;
    if (gchar* exec = g_key_file_get_string(file, group, "Exec", nullptr)) {
        entry.exec = exec;
        gint count = 0;
        gchar** words = nullptr;
        // Splitting fails on an unclosed quote, for example; `exec` is then kept without a
        // `program`, and `words` was never allocated. Exec="/opt/My App/run" %U gives the program
        // /opt/My App/run.
        if (g_shell_parse_argv(exec, &count, &words, nullptr)) {
            if (count > 0 && words[0][0] != '\0') entry.program = words[0];
            g_strfreev(words);
        }
        g_free(exec);
    }
    entry.hidden = flag(file, "Hidden", false);
    entry.autostartEnabled = flag(file, "X-GNOME-Autostart-enabled", true);
    entry.name = text(file, "Name");
    entry.type = text(file, "Type");
    entry.noDisplay = flag(file, "NoDisplay", false);
    entry.version = text(file, "X-AppImage-Version");
    entry.icon = text(file, "Icon");
    entry.startupWMClass = text(file, "StartupWMClass");
    return entry;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const std::string& path) {
    // Read without touching the access time, which tells when the app was last started from it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
    // Linux grants O_NOATIME only to the file's owner or a privileged process; for others' files
    // the plain open has to do.
    if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // The test for `got <= 0` comes first so that -1 is never converted to a huge size_t. An
        // oversized file is refused, not cut short.
        if (got <= 0 || text.size() + size_t(got) > sizeLimit) {
            ::close(fd);
            if (got == 0) break;
            return std::nullopt;
        }
        text.append(buffer, size_t(got));
    }
    return parse(text);
}

std::optional<DesktopEntry> DesktopEntry::parse(const std::string& text) {
    KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
        return std::nullopt;
    return fromKeyFile(file.get());
}

std::string DesktopEntry::text() const {
    KeyFile file(g_key_file_new());
    auto set = [&](const char* key, const std::optional<std::string>& value) {
        if (value) g_key_file_set_string(file.get(), group, key, value->c_str());
    };
    set("Type", type);
    set("Name", name);
    set("Exec", exec);
    // The three flags are written only when they differ from their defaults, which parse()
    // restores for missing keys.
    if (hidden) g_key_file_set_boolean(file.get(), group, "Hidden", true);
    if (!autostartEnabled) g_key_file_set_boolean(file.get(), group, "X-GNOME-Autostart-enabled", false);
    if (noDisplay) g_key_file_set_boolean(file.get(), group, "NoDisplay", true);
    set("X-AppImage-Version", version);
    set("StartupWMClass", startupWMClass);
    gsize length = 0;
    gchar* data = g_key_file_to_data(file.get(), &length, nullptr);
    std::string out(data ? data : "", data ? length : 0);
    g_free(data);
    return out;
}

std::string DesktopEntry::execLine(const std::string& program) {
    // The entry's own quoting: double quotes around the word, with ", `, $ and \ escaped and "%" doubled.
    std::string out = "\"";
    // For example, /opt/50%/a$b becomes "/opt/50%%/a\$b". The key file's own escaping is left to
    // text(), which doubles that backslash when it writes the value.
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
        if (c == '%') out += '%'; // a lone "%" would start a field code
    }
    return out + "\"";
}

} // namespace ostrilan::platform
