// An X11 panel's tray (the older, XEmbed kind) that starts after the program: it runs the command
// it was given and, once that command has printed a line holding "ok painted" (its window is up),
// takes the display's tray selection and announces itself with a MANAGER message, as a tray
// manager does. Each icon window that asks to dock is recorded, embedded and clicked once. Exits
// with the command's status.
//   xembed-tray <record-file> <program> [arguments…]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

namespace {

// Acts as a tray manager over its own xcb connection while Qt's event loop runs the child program.
// main fills in the Tray's connection, atoms and window before the child starts, because take()
// uses them all when the marker line appears. From then on X events wake a socket notifier, read()
// picks out the dock requests, dock() embeds the icon and a timer leads to click(). Requests are
// buffered by xcb, so each of these steps ends with a flush; without it they could sit unsent
// while the loop waits.
constexpr uint32_t requestDock = 0; // SYSTEM_TRAY_REQUEST_DOCK

// Waits for the server's answer. The 0 asks for the atom to be created if no client has named it
// yet. A failed request gives XCB_ATOM_NONE, and freeing the null reply is harmless.
xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str()), nullptr);
    const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return found;
}

// Holds the connection but doesn't close it; main does. The object must outlive the event loop,
// since the click timers keep a pointer to it.
struct Tray {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t selection = XCB_ATOM_NONE, manager = XCB_ATOM_NONE, opcode = XCB_ATOM_NONE;
    std::string record;

    // Owns the selection, then tells every client on the root window.
    void take() {
        // Ownership first: a client that hears the MANAGER message asks at once who owns the
        // selection.
        xcb_set_selection_owner(connection, window, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        // Format 32 makes the payload five 32-bit values, which is how data32 is filled here and
        // read in read().
        message.format = 32;
        message.window = screen->root;
        message.type = manager;
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = selection;
        message.data.data32[2] = window;
        // Sent to the root window's structure listeners, where clients that wait for a tray
        // manager are expected to listen.
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
    }

    // A left click on the icon, as the panel passes the pointer's press on to it.
    void click(xcb_window_t icon) {
        // Press and release both, as toolkits commonly take only the pair for a click.
        for (uint8_t kind : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)}) {
            xcb_button_press_event_t button{};
            button.response_type = kind;
            button.detail = 1;
            button.root = screen->root;
            button.event = icon;
            button.child = XCB_WINDOW_NONE;
            button.event_x = button.event_y = 8;
            button.root_x = button.root_y = 8;
            // The state tells which buttons were down just before the event: none for the press,
            // button 1 for the release.
            button.state = kind == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
            button.same_screen = 1;
            xcb_send_event(connection, 0, icon,
                           kind == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS
                                                    : XCB_EVENT_MASK_BUTTON_RELEASE,
                           reinterpret_cast<const char*>(&button));
        }
        xcb_flush(connection);
    }

    // The icon is moved into the tray window before it is mapped, so it doesn't appear elsewhere
    // first. The tray window was created unmapped and becomes visible here; mapping it again for a
    // second icon changes nothing.
    void dock(xcb_window_t icon) {
        std::ofstream(record, std::ios::app) << "docked " << icon << "\n";
        xcb_reparent_window(connection, icon, window, 0, 0);
        xcb_map_window(connection, window);
        xcb_map_window(connection, icon);
        xcb_flush(connection);
        // The pause leaves the icon's owner time to handle the reparenting and draw. The window id
        // is captured by value because the event it came from is freed by then.
        QTimer::singleShot(1000, qApp, [this, icon] { click(icon); });
    }

    // Drains the queue instead of taking one event: xcb may read several from the socket at once,
    // and those left in memory wouldn't wake the notifier again.
    void read() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The top bit marks an event made by another client's send request. Client message is
            // 33, so it arrives as 161, and masking with 0x7f gives 33 again.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                // In a tray opcode message the second value is the request and the third the
                // icon's window.
                if (message->type == opcode && message->format == 32 &&
                    message->data.data32[1] == requestDock)
                    dock(message->data.data32[2]);
            }
            // Each polled event is the caller's to free. This has to follow dock(), as message
            // points into the same memory.
            std::free(event);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: xembed-tray <record-file> <program> [arguments…]\n");
        return 2;
    }
    Tray tray;
    int screenNumber = 0;
    tray.connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, so the error state is tested, not the
    // pointer.
    if (xcb_connection_has_error(tray.connection)) {
        std::fprintf(stderr, "xembed-tray: no display\n");
        return 2;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(tray.connection));
    // Steps to the screen the display name chose: for ":0.1" the number is 1 and the iterator
    // moves once.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    tray.screen = screens.data;
    tray.record = argv[1];
    // Each screen has its own tray selection: screen 0 uses _NET_SYSTEM_TRAY_S0.
    tray.selection = atom(tray.connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    tray.manager = atom(tray.connection, "MANAGER");
    tray.opcode = atom(tray.connection, "_NET_SYSTEM_TRAY_OPCODE");
    // A selection needs a window as its owner; this one also becomes the icons' parent.
    tray.window = xcb_generate_id(tray.connection);
    xcb_create_window(tray.connection, XCB_COPY_FROM_PARENT, tray.window, tray.screen->root, 0, 0, 64, 64, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, tray.screen->root_visual, 0, nullptr);
    xcb_flush(tray.connection);
    QSocketNotifier events(xcb_get_file_descriptor(tray.connection), QSocketNotifier::Read);
    QObject::connect(&events, &QSocketNotifier::activated, &app, [&tray] { tray.read(); });

    QProcess child;
    // Standard output is piped so that the marker can be seen; errors go straight through.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bool taken = false;
    auto pass = [&child](const QByteArray& text) {
        std::fwrite(text.data(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    };
    QObject::connect(&child, &QProcess::readyReadStandardOutput, &app, [&] {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine();
            pass(line);
            // Only the first marker counts, so the selection is taken and announced once.
            if (!taken && line.contains("ok painted")) {
                taken = true;
                tray.take();
            }
        }
    });
    QObject::connect(&child, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus status) {
        // The unread tail, perhaps a line without its newline, must be passed on before the loop
        // is told to end.
        pass(child.readAllStandardOutput());
        app.exit(status == QProcess::NormalExit ? code : 1);
    });
    // A failed start brings no finished signal, so this is the way out of the loop.
    QObject::connect(&child, &QProcess::errorOccurred, &app, [&app](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) app.exit(127);
    });
    QStringList arguments;
    for (int i = 3; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    child.start(QString::fromLocal8Bit(argv[2]), arguments);
    const int status = app.exec();
    // Closing the connection also destroys the tray window, and with it the hold on the selection.
    xcb_disconnect(tray.connection);
    return status;
}
