// The desktop portal's stand-in for the start-up benchmark, on the benchmark's own session bus:
// owns org.freedesktop.portal.Desktop, answers the Settings "Read" of the colour scheme (dark) only
// after <delay> seconds, as a portal started on demand may, writes to <record> when it was asked and
// when it answered (milliseconds since 1970), and runs the command it was given, exiting with its status.
//   portal_stand_in <delay-seconds> <record> <program> [arguments…]
#include <chrono>
#include <cstdio>
#include <fstream>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTimer>

namespace {

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class Portal : public QDBusVirtualObject {
  public:
    Portal(int delay, std::string record) : delay_(delay), record_(std::move(record)) {}
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.portal.Settings\">"
                              "<method name=\"Read\"><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"v\" direction=\"out\"/></method>"
                              "</interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Read")) return false;
        std::ofstream(record_, std::ios::app) << "asked " << nowMs() << "\n";
        QDBusConnection bus = connection;
        const std::string record = record_;
        QMetaObject::invokeMethod(qApp, [bus, message, record, delay = delay_] {
            QTimer::singleShot(delay * 1000, qApp, [bus, message, record]() mutable {
                bus.send(message.createReply(
                    QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(1u))))));
                std::ofstream(record, std::ios::app) << "answered " << nowMs() << "\n";
            });
        });
        return true;
    }

  private:
    int delay_;
    std::string record_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: portal_stand_in <delay-seconds> <record> <program> [arguments…]\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    Portal portal(std::atoi(argv[1]), argv[2]);
    if (!bus.registerVirtualObject("/org/freedesktop/portal/desktop", &portal) ||
        !bus.registerService("org.freedesktop.portal.Desktop")) {
        std::fprintf(stderr, "portal_stand_in: no session bus\n");
        return 2;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList arguments;
    for (int i = 4; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QObject::connect(&child, &QProcess::finished, &app, [&app](int code, QProcess::ExitStatus status) {
        app.exit(status == QProcess::NormalExit ? code : 1);
    });
    QObject::connect(&child, &QProcess::errorOccurred, &app, [&app](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) app.exit(127);
    });
    child.start(QString::fromLocal8Bit(argv[3]), arguments);
    return app.exec();
}
