/*
 * Runs the real desktop program against a throwaway home folder, in two ways. For a run to its
 * end, the steps are written to a file in that home and the program is started under xvfb-run,
 * whose result comes back whole. For a test that must act while the program runs, an X server is
 * started first and the program is spawned on its display, with its output going to files in the
 * home that are reread on demand. Both ways take the folders and the drive script's path from the
 * same environment, so the home must outlive whatever runs in it.
 */
#include "DesktopTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "../app/AppTestSupport.h"
#include "apps/AppsModel.h"
#include "scan/ScanCache.h"

namespace ostrilan::testing {

namespace fs = std::filesystem;

DesktopHome::DesktopHome() {
    // mkdtemp writes the folder's final name over the six X's, so it needs this writable copy.
    std::string pattern = (fs::temp_directory_path() / "ostrilan-desktop-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    // Every folder the environment names exists before the program starts. The runtime folder is
    // then closed to other users, as the XDG rules ask.
    for (const char* folder : {"data/Ostrilan", "config", "cache", "state", "run"})
        fs::create_directories(root + "/" + folder);
    ::chmod((root + "/run").c_str(), 0700);
}

DesktopHome::~DesktopHome() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// `script` is the path of a steps file, not the steps themselves.
Shell::Environment DesktopHome::environment(const std::string& script) const {
    Shell::Environment environment = sanitizerSettings();
    environment.merge(Shell::Environment{{"HOME", root},
                                         {"XDG_DATA_HOME", root + "/data"},
                                         {"XDG_CONFIG_HOME", root + "/config"},
                                         {"XDG_CACHE_HOME", root + "/cache"},
                                         {"XDG_STATE_HOME", root + "/state"},
                                         {"XDG_RUNTIME_DIR", root + "/run"},
                                         {"OSTRILAN_TEST_DRIVE", script}});
    return environment;
}

// The files really exist, so a cleanup can move them: three of 4,096 bytes make the 12 KB that the
// tests look for on the buttons. They lie under .cache in the home, not in the folder
// XDG_CACHE_HOME names.
void DesktopHome::saveScan() const {
    std::vector<std::string> paths;
    for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
        paths.push_back(root + "/.cache/thumbnails/" + name);
        writeFile(paths.back(), std::string(4096, 'x'));
    }
    // Dated two hours back, which the screen shows as "Scanned 2 hours ago".
    auto outcome = outcomeWith(paths, 4096, std::chrono::system_clock::now() - std::chrono::hours(2));
    ScanCache::save(ScanCache::summary(*outcome), *outcome->root, savedScanPath());
}

// Writes the app's files and also a saved app list that describes them. The list's sizes are
// stated by hand, not measured, so a change to a file's size here must be made in both places.
std::string saveKritaApp(const DesktopHome& home,
                         std::optional<std::chrono::system_clock::time_point> lastUsed) {
    const std::string image = home.root + "/Applications/Krita.AppImage";
    writeFile(image, std::string(2'000'000, 'k'));
    writeFile(home.root + "/.config/kritarc", "[General]\n");
    writeFile(home.root + "/.local/share/krita/brushes.bundle", std::string(1'000'000, 'b'));
    writeFile(home.root + "/.cache/krita/tiles", std::string(500'000, 't'));
    InstalledApp app;
    app.path = image;
    app.name = "Krita";
    app.appSize = 2'000'000;
    app.lastUsed = lastUsed;
    app.related = {
        {home.root + "/.local/share/krita", "App data", 1'000'000, RelatedItem::Confidence::high, false},
        {home.root + "/.config/kritarc", "Settings", 4'096, RelatedItem::Confidence::high, false},
        {home.root + "/.cache/krita", "Cache", 500'000, RelatedItem::Confidence::medium, false}};
    AppsModel::Saved saved{std::chrono::system_clock::now(), {app}};
    writeFile(home.root + "/data/Ostrilan/apps.json", AppsModel::encode(saved).dump());
    return image;
}

namespace {

// `before` holds the words of a command that wraps xvfb-run, or nothing. The whole line is built
// first and its first word becomes the tool: with an empty `before` that is xvfb-run, with the
// private mounts it is unshare.
Shell::Result runWith(const DesktopHome& home, const std::string& steps, const std::string& program,
                      const Shell::Environment& extra, const std::vector<std::string>& before) {
    const std::string script = home.root + "/drive";
    std::ofstream(script) << steps;
    // The authority file in the test home: without one, xvfb-run makes a folder in /tmp whose removal
    // at the end can fail on a busy machine and turn the program's status into its own.
    Shell::Environment environment = home.environment(script);
    // Assigned after the home's own values, so `extra` wins where both name a variable.
    for (const auto& [name, value] : extra)
        environment[name] = value;
    std::vector<std::string> arguments = before;
    for (const std::string& word :
         {std::string("xvfb-run"), std::string("-a"), std::string("-f"), home.root + "/Xauthority",
          std::string("-s"), std::string("-screen 0 1600x1000x24"), program})
        arguments.push_back(word);
    const std::string tool = arguments.front();
    arguments.erase(arguments.begin());
    return Shell::run(tool, arguments, 300, environment);
}

} // namespace

Shell::Result runProgram(const DesktopHome& home, const std::string& steps, const std::string& program,
                         const Shell::Environment& extra) {
    return runWith(home, steps, program, extra, {});
}

// The shell takes the "sh" after its script as $0, so "$@" is exactly the xvfb-run command that
// follows. With -e a failing prelude line ends the run before the program starts, and private
// propagation keeps the prelude's mounts out of the rest of the system.
Shell::Result runProgramInPrivateMounts(const DesktopHome& home, const std::string& steps,
                                        const std::string& prelude) {
    return runWith(home, steps, OSTRILAN_DESKTOP_PATH, {},
                   {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-ec",
                    prelude + "\nexec \"$@\"", "sh"});
}

Shell::Environment sanitizerSettings() {
    Shell::Environment settings;
    // A variable that is not set is left out, not passed on as empty.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) settings[name] = value;
    return settings;
}

// Gives the first line that carries a sanitizer's mark, or nothing.
std::optional<std::string> sanitizerReport(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        for (const char* mark :
             {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: AddressSanitizer",
              "runtime error:", "SUMMARY: UndefinedBehaviorSanitizer"})
            if (line.find(mark) != std::string::npos) return line;
    return std::nullopt;
}

// Takes the raw status from waitpid, not an exit code: on Linux an exit with 1 arrives as 256 and
// reads "status 1", and a kill by SIGKILL reads "signal 9".
std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + (WCOREDUMP(status) ? ", core dumped" : "");
    return "wait status " + std::to_string(status);
}

namespace {

// Starts `arguments` with standard input from /dev/null, the output into `out` and `err` (or
// nowhere), `passed` as descriptor 3 when it is not -1, and `environment` as its whole environment.
pid_t spawn(const std::vector<std::string>& arguments, const Shell::Environment& environment,
            const std::string& out, const std::string& err, int passed = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.empty() ? "/dev/null" : err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The copy at 3 loses the close-on-exec flag, so it stays open in the new program while the
    // original is closed.
    if (passed != -1) posix_spawn_file_actions_adddup2(&actions, passed, 3);
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // All lines are in place before any pointer to them is taken: a vector that grows moves its
    // strings, which would leave earlier pointers dangling.
    std::vector<std::string> lines;
    for (const auto& [name, value] : environment)
        lines.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& line : lines)
        envp.push_back(line.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument must be a path. A failure gives -1,
    // which the callers take as not started.
    if (::posix_spawn(&pid, arguments[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void stop(pid_t pid) {
    // kill with 0 would signal the test's own process group, and with -1 every process it may
    // signal.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// Reads at most 1,024 units of four bytes, so 4,096 bytes. The value has no closing null, hence
// the explicit length; a missing property gives an empty string.
std::string textProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::string text;
    if (reply)
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    size_t(xcb_get_property_value_length(reply)));
    std::free(reply);
    return text;
}

} // namespace

XServer::XServer() {
    const auto server = Shell::which("Xvfb");
    if (!server) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // Above the number it is passed under, so that passing it always makes a copy.
    const int end = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
    ::close(fds[1]);
    // With -displayfd the server picks a free display itself and reports it on descriptor 3.
    pid_ = spawn({*server, "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
                 {{"PATH", "/usr/bin:/bin"}}, "", "", end);
    ::close(end);
    // The server writes its display's number once it takes connections.
    std::string number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The test's own write ends are closed by now, so a server that dies early ends the read at
    // once instead of using up the 60 seconds. The short poll only lets the deadline be checked
    // again.
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
        pollfd wait{fds[0], POLLIN, 0};
        if (::poll(&wait, 1, 200) <= 0) continue;
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        stop(pid_);
        pid_ = -1;
        return;
    }
    // The bytes "99" and a newline give ":99".
    display_ = ":" + number;
}

XServer::~XServer() {
    stop(pid_);
}

// Kills the server under any program still connected to it. Clearing the pid keeps the destructor
// from signalling a number the system may have given to another process.
void XServer::cut() {
    stop(pid_);
    pid_ = -1;
}

// Asks a window to close the way a window manager would, looking only at the root's direct
// children. True means that the request was sent to the first visible window with this title, not
// that the window has closed.
bool XServer::closeWindow(const std::string& title) const {
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    bool sent = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), close = atom(c, "WM_DELETE_WINDOW");
        const xcb_atom_t name = atom(c, "_NET_WM_NAME");
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !sent; ++i) {
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
            const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!mapped || textProperty(c, children[i], name) != title) continue;
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = children[i];
            event.type = protocols;
            event.data.data32[0] = close;
            event.data.data32[1] = XCB_CURRENT_TIME;
            // With an empty event mask the server delivers the event to the client that created
            // the window.
            xcb_send_event(c, 0, children[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
            // A round trip before the connection closes: the server has then delivered the message
            // (a request still unread when its client hangs up may be dropped with the client).
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            sent = true;
        }
        std::free(tree);
    }
    // xcb_connect returns an object even when it fails, so it is released on both paths.
    xcb_disconnect(c);
    return sent;
}

LiveProgram::LiveProgram(const DesktopHome& home, const XServer& server, const std::string& steps,
                         const std::string& program)
    : out_(home.root + "/stdout"), err_(home.root + "/stderr") {
    const std::string script = home.root + "/drive";
    std::ofstream(script) << steps;
    // spawn passes nothing on by itself, so this starts from the test's own environment. The
    // home's values and then the server's display replace what was there.
    Shell::Environment environment = Shell::environment();
    for (const auto& [name, value] : home.environment(script))
        environment[name] = value;
    environment["DISPLAY"] = server.display();
    pid_ = spawn({program}, environment, out_, err_);
}

LiveProgram::~LiveProgram() {
    // Once a status has been collected the pid is free for reuse and must not be signalled.
    if (!status_) stop(pid_);
}

bool LiveProgram::waitForLine(const std::string& line, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        // The added newline lets the first line match too, and only a whole, finished line counts:
        // "ok quit" is not found in "ok quitting".
        if (("\n" + stdoutText()).find("\n" + line + "\n") != std::string::npos) return true;
        if (wait(0)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Keeps the raw status, since waitpid hands it out only once; later calls return the kept value.
// The process is looked at before the time is, so wait(0) still checks once. Nothing comes back
// while it runs, or if it never started.
std::optional<int> LiveProgram::wait(double seconds) {
    if (status_ || pid_ <= 0) return status_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return status_ = status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

// Output goes to a file, not a pipe, so the program cannot block on a full pipe, and the text can
// be read during the run as well as after it.
std::string LiveProgram::stdoutText() const {
    return readAll(out_);
}

std::string LiveProgram::stderrText() const {
    return readAll(err_);
}

} // namespace ostrilan::testing
