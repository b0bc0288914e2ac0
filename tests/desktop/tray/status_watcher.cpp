// A status-area host's stand-in on a private session bus: owns the StatusNotifierWatcher name,
// says a host is registered, records each item that registers, clicks (Activate) the first one, and
// runs the command it was given, exiting with that command's status. With --late it takes the name
// only once the command has printed a line holding "ok painted" (its window is up), as a panel that
// starts after the program does.
//   status-watcher [--late] <record-file> <program> [arguments…]
#include <cstdio>
#include <fstream>
#include <string_view>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTimer>

namespace {

// Puts a small tray watcher on the session bus and runs a program beside it, all in one Qt event
// loop. Bus calls arrive in Watcher::handleMessage, which answers them and keeps the list of
// items; the child's signals bring its output and its end to main. The bus name is taken before
// the child starts, or with --late when the marker line passes through main's reader. The child's
// end closes the loop and sets the exit status. The string below serves both as the bus name and
// as the interface of the signal.
constexpr const char* watcherInterface = "org.kde.StatusNotifierWatcher";

// As a virtual object it gets the raw messages for its path, with no slots or Qt properties behind
// them. items_ is filled by registration and read back through the property calls; nothing removes
// an entry.
class Watcher : public QDBusVirtualObject {
  public:
    explicit Watcher(QString record) : record_(std::move(record)) {}

    // Only describes the interface to callers that ask. The answers come from handleMessage, so a
    // member added in one place has to be added in the other.
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.kde.StatusNotifierWatcher\">"
                              "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
                              "direction=\"in\"/></method>"
                              "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
                              "direction=\"in\"/></method>"
                              "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
                              "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
                              "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
                              "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
                              "</interface>");
    }

    // Returns true once a reply has been sent. On false Qt answers the caller with an error, so
    // nobody waits for a reply that never comes.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (member == "RegisterStatusNotifierItem") {
            QString service = message.arguments().value(0).toString();
            QString path = "/StatusNotifierItem";
            // An item may register by bus name or by object path. With a path, the sender's own
            // name is the service: "/Item" from ":1.42" becomes ":1.42" plus "/Item". With a plain
            // name the path stays "/StatusNotifierItem". The path must be saved before service is
            // overwritten.
            if (service.startsWith('/')) {
                path = service;
                service = message.service();
            }
            items_ << service + path;
            // The stream is a temporary, so the line is written and the file closed before the
            // reply goes out.
            std::ofstream(record_.toStdString(), std::ios::app) << service.toStdString() << "\n";
            connection.send(message.createReply());
            QDBusMessage registered = QDBusMessage::createSignal("/StatusNotifierWatcher", watcherInterface,
                                                                 "StatusNotifierItemRegistered");
            registered << service;
            connection.send(registered);
            // The click: the item's Activate, as a host sends it when the icon is pressed.
            QDBusMessage click =
                QDBusMessage::createMethodCall(service, path, "org.kde.StatusNotifierItem", "Activate");
            // Activate takes two integers, the x and y of the click.
            click << 0 << 0;
            // The timer fires after this call has returned, so it needs a handle of its own; the
            // copy refers to the same connection.
            QDBusConnection bus = connection;
            // A timer rather than a sleep, so the loop goes on answering the item's calls in the
            // meantime.
            QTimer::singleShot(500, qApp, [bus, click]() mutable { bus.send(click); });
            return true;
        }
        if (member == "RegisterStatusNotifierHost") {
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == "org.freedesktop.DBus.Properties") {
            // Shared by Get and GetAll so that both give the same values. An unknown name yields
            // an invalid QVariant.
            auto value = [this](const QString& name) -> QVariant {
                if (name == "IsStatusNotifierHostRegistered") return true;
                if (name == "ProtocolVersion") return 0;
                if (name == "RegisteredStatusNotifierItems") return items_;
                return {};
            };
            if (member == "Get") {
                // Argument 0 of Get is the interface, argument 1 the property name.
                const QVariant v = value(message.arguments().value(1).toString());
                // Get must reply with a D-Bus variant; without the QDBusVariant wrapper the bare
                // value would go out with the wrong signature. The map in GetAll needs no such
                // wrapper, as its values are sent as variants anyway.
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(v))));
                return true;
            }
            if (member == "GetAll") {
                QVariantMap all;
                for (const char* name :
                     {"IsStatusNotifierHostRegistered", "ProtocolVersion", "RegisteredStatusNotifierItems"})
                    all[name] = value(name);
                connection.send(message.createReply(all));
                return true;
            }
        }
        return false;
    }

  private:
    QString record_;
    QStringList items_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool late = argc > 1 && std::string_view(argv[1]) == "--late";
    if (late) {
        // After the shift argv[1] is the record file and argv[2] the program in both modes, so the
        // code below needs no second case.
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: status-watcher [--late] <record-file> <program> [arguments…]\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher(QString::fromLocal8Bit(argv[1]));
    // The object comes before the name: a client may call as soon as it sees the name appear.
    auto take = [&] {
        return bus.registerVirtualObject("/StatusNotifierWatcher", &watcher) &&
               bus.registerService(watcherInterface);
    };
    if (!bus.isConnected() || (!late && !take())) {
        std::fprintf(stderr, "status-watcher: no session bus\n");
        return 2;
    }
    QProcess child;
    // Late mode has to read standard output to find the marker, so that channel is piped and
    // passed on by hand. Otherwise both go straight through and the reader below has nothing to
    // do.
    child.setProcessChannelMode(late ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    bool taken = !late;
    // What the command printed last, read before its end is acted on.
    QObject::connect(&child, &QProcess::finished, &app, [&] {
        // Takes what is left after the last whole line. Slots run in the order they were
        // connected, so this one comes before the slot that leaves the loop.
        const QByteArray rest = child.readAllStandardOutput();
        std::fwrite(rest.data(), 1, size_t(rest.size()), stdout);
        std::fflush(stdout);
    });
    QObject::connect(&child, &QProcess::readyReadStandardOutput, &app, [&] {
        // Whole lines only, so a marker that arrives in two pieces is still found.
        while (child.canReadLine()) {
            const QByteArray line = child.readLine();
            std::fwrite(line.data(), 1, size_t(line.size()), stdout);
            std::fflush(stdout);
            if (!taken && line.contains("ok painted")) {
                // Set before the attempt, so a failed take is reported once and not tried again at
                // a later "ok painted".
                taken = true;
                if (!take()) std::fprintf(stderr, "status-watcher: the name is taken\n");
            }
        }
    });
    QStringList arguments;
    for (int i = 3; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QObject::connect(&child, &QProcess::finished, &app, [&app](int code, QProcess::ExitStatus status) {
        // After a crash the code means nothing, so it becomes 1.
        app.exit(status == QProcess::NormalExit ? code : 1);
    });
    // A program that can't be started never emits finished, and without this the loop would wait
    // forever. 127 is the shell's status for a command not found.
    QObject::connect(&child, &QProcess::errorOccurred, &app, [&app](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) app.exit(127);
    });
    child.start(QString::fromLocal8Bit(argv[2]), arguments);
    return app.exec();
}
