// The services beside the widgets: running app names, the portal's appearance value, the status
// area's question for a host, the compiled symbols, and the repaint a theme or appearance change brings.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDirIterator>
#include <QEvent>
#include <QFontInfo>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "../app/AppTestSupport.h"
#include "UiTestSupport.h"
#include "concurrency/BlockingWork.h"
#include "platform/Shell.h"
#include "ui/components/Bars.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/FileIcon.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/SystemAppearance.h"
#include "ui/theme/ThemeLibrary.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/StatusArea.h"

using namespace ostrilan;
using namespace ostrilan::ui;

TEST(RunningAppNames, KeepsRunningNamesOnceSortedAndCaseSensitive) {
    using App = platform::RunningApps::App;
    // Two processes share the name Firefox, and one has no name. Files runs from a path that does
    // not contain its name, so a match has to come from the name alone.
    const std::vector<App> running = {{101, "org.mozilla.firefox", "Firefox", "/app/firefox"},
                                      {102, std::nullopt, "Files", "/usr/bin/nautilus"},
                                      {103, std::nullopt, "", "/usr/bin/unnamed"},
                                      {104, std::nullopt, "Firefox", "/app/firefox"}};
    struct Case {
        std::vector<std::string> among, expected;
    };
    // Duplicates can come from either side: the second row asks for Firefox twice while it also
    // runs twice, and it still comes out once. The third row differs from a running name only in
    // case.
    const Case cases[] = {
        {{}, {}},
        {{"Firefox", "Files", "Firefox"}, {"Files", "Firefox"}},
        {{"firefox", "Terminal"}, {}},
        {{"Zed", "Files", "Firefox"}, {"Files", "Firefox"}},
        {{""}, {}}, // an app without a name matches nothing
    };
    for (const Case& k : cases)
        EXPECT_EQ(runningAppNames(k.among, running), k.expected) << ::testing::PrintToString(k.among);
    // No running list is passed here, so only the empty question has a result that does not depend
    // on the machine.
    EXPECT_TRUE(runningAppNames({}).empty()) << "an empty list reads nothing";
}

TEST(SystemAppearance, PortalValues) {
    EXPECT_EQ(SystemAppearance::fromPortalValue(1), Appearance::dark);
    EXPECT_EQ(SystemAppearance::fromPortalValue(2), Appearance::light);
    // 0 is the portal's "no preference". Numbers outside the known range are treated the same way,
    // so the caller can keep its own guess.
    for (uint none : {0u, 3u, 42u, 0xFFFFFFFFu})
        EXPECT_EQ(SystemAppearance::fromPortalValue(none), std::nullopt) << none;
}

namespace {

// The desktop portal's stand-in: takes each Settings "Read" and holds its answer until `answer`.
// Called on the bus's own thread.
class HeldPortal : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.portal.Settings\">"
                              "<method name=\"Read\"><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"v\" direction=\"out\"/></method>"
                              "<signal name=\"SettingChanged\"><arg type=\"s\"/><arg type=\"s\"/>"
                              "<arg type=\"v\"/></signal></interface>");
    }
    // Returning true tells Qt that the message is taken care of, so it sends no reply of its own
    // and the caller stays waiting. Returning false leaves any other call to Qt, which answers it
    // with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        if (message.member() != QLatin1String("Read")) return false;
        std::lock_guard hold(lock_);
        // The stored message still knows its sender and serial number, which createReply needs to
        // address the late answer.
        held_.push_back(message);
        return true;
    }
    size_t asked() {
        std::lock_guard hold(lock_);
        return held_.size();
    }
    // The answer as the portal gives it: the number inside two variants.
    void answer(QDBusConnection bus, uint value) {
        std::lock_guard hold(lock_);
        // Every held question gets the same value. The list is emptied afterwards so that a second
        // call cannot reply twice to one question.
        for (const auto& question : held_)
            bus.send(question.createReply(
                QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value))))));
        held_.clear();
    }
    // A signal answers no question, so this needs no held state. It has to go out on the
    // connection that owns the portal's name, or a client listening to that service would not take
    // it as the portal's.
    static void change(QDBusConnection bus, uint value) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                         "org.freedesktop.portal.Settings", "SettingChanged");
        // The signal carries the number inside one variant, whereas the reply to Read has two; the
        // client must unwrap both forms.
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(value));
        bus.send(signal);
    }

  private:
    std::mutex lock_;
    // Questions received and not yet answered. The bus thread adds to it while the test's thread
    // counts and empties it, so every access takes lock_.
    std::vector<QDBusMessage> held_;
};

// A session bus of the test's own, that starts no service on demand: where this machine has a
// real portal, asking the bus for one must not start it.
struct PrivateBus {
    // Declared before the daemon so that it is destroyed after it: the daemon's socket and
    // configuration live in this folder, which is removed with the object.
    QTemporaryDir folder;
    QProcess daemon;
    // Stays empty if the daemon could not be started or ended without printing a line; the tests
    // assert on that before they connect.
    QString address;
    PrivateBus() {
        const QString config = folder.filePath("session.conf");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the daemon reads it. The configuration names no service directories, which is
        // what keeps the bus from starting anything on demand.
        std::ofstream(config.toStdString())
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
            << folder.filePath("bus").toStdString()
            << "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
        // Without --nofork the daemon would detach and the kill in the destructor would miss it.
        // The address goes to standard output, where the loop below reads it.
        daemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
        // Waits without a time limit for one whole line, as output may arrive in pieces. It also
        // ends if the daemon fails to start or exits, because the waits then return false.
        while (daemon.waitForStarted() && !daemon.canReadLine() && daemon.waitForReadyRead(-1)) {
        }
        if (daemon.canReadLine()) address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon.kill();
        // Waiting after the kill makes sure the process is gone before its QProcess and its folder
        // are destroyed.
        daemon.waitForFinished();
    }
};

} // namespace

// The appearance asks the portal without waiting for it: the first answer is the palette's guess,
// given while the portal still holds its answer; the late answer (dark) takes over and tells the
// windows once, a later SettingChanged (light) again. With no portal on the bus the guess stays.
TEST(SystemAppearance, AsksThePortalWithoutWaitingAndTakesALateAnswer) {
    // A machine without the daemon skips the test instead of failing it.
    if (!Shell::which("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is missing: run scripts/setup";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    const QString address = bus.address;
    {
        // No portal: the question fails at once and nothing changes.
        SystemAppearance appearance(
            [address] { return QDBusConnection::connectToBus(address, "appearance-none"); });
        int changes = 0;
        QObject::connect(&appearance, &SystemAppearance::changed, [&] { ++changes; });
        const Appearance guess = appearance.current();
        // hasAnswer turns true for a failed question as well: it means that the question is
        // settled, not that the portal named an appearance.
        ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return appearance.hasAnswer(); }));
        EXPECT_EQ(appearance.current(), guess);
        EXPECT_EQ(changes, 0);
    }
    // Qt keeps connections by name and hands out the existing one when a name is reused, so the
    // service and each client need different names to be separate peers on the bus.
    QDBusConnection service = QDBusConnection::connectToBus(address, "portal-stand-in");
    ASSERT_TRUE(service.isConnected());
    HeldPortal portal;
    // The object is registered before the service name, so a client that sees the name always
    // finds something to answer it.
    ASSERT_TRUE(service.registerVirtualObject("/org/freedesktop/portal/desktop", &portal));
    ASSERT_TRUE(service.registerService("org.freedesktop.portal.Desktop"));

    SystemAppearance appearance(
        [address] { return QDBusConnection::connectToBus(address, "appearance-client"); });
    int changes = 0;
    QObject::connect(&appearance, &SystemAppearance::changed, [&] { ++changes; });
    // Read before the event loop has turned, so it cannot contain an answer yet.
    const Appearance guess = appearance.current();
    EXPECT_EQ(guess, Appearance::light); // the off-screen palette
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return portal.asked() == 1; }));
    // The question is out and unanswered: the appearance is still the guess, and nothing waits,
    // not even a worker (the program's exit waits for the workers).
    EXPECT_TRUE(BlockingWork::waitIdle(std::chrono::seconds(20))) << "a worker waits on the portal";
    EXPECT_FALSE(appearance.hasAnswer());
    EXPECT_EQ(appearance.current(), guess);
    EXPECT_EQ(changes, 0);

    portal.answer(service, 1);
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return appearance.hasAnswer(); }));
    EXPECT_EQ(appearance.current(), Appearance::dark);
    // The answer differs from the light guess, so it counts as a change, and it must be reported
    // exactly once.
    EXPECT_EQ(changes, 1);

    // 2 is light, the opposite of the current state, so the signal has to cause a second notice.
    HeldPortal::change(service, 2);
    ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return changes == 2; }));
    EXPECT_EQ(appearance.current(), Appearance::light);

    // The QDBusConnection objects are only handles: a named connection lives on until it is
    // disconnected. The portal is taken off the bus first, because it is a local that is about to
    // be destroyed and the bus thread could still call it.
    service.unregisterObject("/org/freedesktop/portal/desktop");
    QDBusConnection::disconnectFromBus("portal-stand-in");
    QDBusConnection::disconnectFromBus("appearance-client");
    QDBusConnection::disconnectFromBus("appearance-none");
}

namespace {

// The status-area watcher's stand-in: takes each property question and holds it until `answer`.
// Called on the bus's own thread.
class HeldWatcher : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        // Property reads arrive as the Get call of the standard D-Bus properties interface. The
        // property asked for is not looked at, so each question receives the same answer.
        if (message.member() != QLatin1String("Get")) return false;
        std::lock_guard hold(lock_);
        held_.push_back(message);
        return true;
    }
    size_t asked() {
        std::lock_guard hold(lock_);
        return held_.size();
    }
    // Get returns its value in a single variant, so there is one wrapper here and not the portal's
    // two.
    void answer(QDBusConnection bus, bool registered) {
        std::lock_guard hold(lock_);
        for (const auto& question : held_)
            bus.send(question.createReply(QVariant::fromValue(QDBusVariant(registered))));
        held_.clear();
    }

  private:
    std::mutex lock_;
    // Guarded by lock_ for the same reason as in HeldPortal: the bus thread fills it and the
    // test's thread empties it.
    std::vector<QDBusMessage> held_;
};

} // namespace

// The status area asks for a host without waiting: made while the watcher holds its answer, it has
// no icon and says nothing while the loop turns; the answer brings the icon. With no watcher on the
// bus the question fails at once: no icon, and the notice that there is no status area.
TEST(StatusArea, AsksForAHostWithoutWaitingAndJoinsWhenTheAnswerComes) {
    if (!Shell::which("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is missing: run scripts/setup";
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    // Made outside the two blocks because both models are built from its dependencies.
    ostrilan::testing::Bench bench;
    {
        AppModel model(bench.dependencies());
        // Declared after the model it refers to, so it is destroyed first.
        StatusArea area(model, nullptr, QDBusConnection::connectToBus(bus.address, "status-area-alone"));
        ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return model.toast().has_value(); }));
        EXPECT_EQ(model.toast(), StatusArea::noAreaNotice);
        EXPECT_EQ(area.icon(), nullptr);
    }
    QDBusConnection service = QDBusConnection::connectToBus(bus.address, "watcher-stand-in");
    HeldWatcher watcher;
    ASSERT_TRUE(service.registerVirtualObject("/StatusNotifierWatcher", &watcher));
    // Registered last, once the object can already take questions. This also has to happen before
    // the second StatusArea is made, or that one would find no watcher either.
    ASSERT_TRUE(service.registerService(StatusArea::watcherService));
    {
        AppModel model(bench.dependencies());
        StatusArea area(model, nullptr, QDBusConnection::connectToBus(bus.address, "status-area-client"));
        EXPECT_EQ(area.icon(), nullptr);
        ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return watcher.asked() == 1; }));
        // The absence of something cannot be waited for, so the loop is given twenty turns of up
        // to 5 ms in which a premature icon or notice would appear.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(area.icon(), nullptr);
        EXPECT_FALSE(model.toast().has_value()) << "nothing is said while the host is asked";

        // true says that a host is registered, which is what the icon was waiting for.
        watcher.answer(service, true);
        ASSERT_TRUE(ostrilan::testing::waitUntil([&] { return area.icon() != nullptr; }));
    }
    // The area and its model ended with the block above, while the watcher still exists, so
    // nothing is asking when the object goes.
    service.unregisterObject("/StatusNotifierWatcher");
    QDBusConnection::disconnectFromBus("watcher-stand-in");
    QDBusConnection::disconnectFromBus("status-area-client");
    QDBusConnection::disconnectFromBus("status-area-alone");
}

TEST(Symbols, EveryTableRowIsACompiledResourceThatRenders) {
    // The table is read from the source tree, three levels above the fixtures, and then compared
    // with the compiled resources. A row that was never built in fails here.
    const auto table =
        std::filesystem::path(OSTRILAN_TEST_FIXTURES).parent_path().parent_path().parent_path() /
        "OstrilanKit/ui/theme/symbols.tsv";
    std::ifstream in(table);
    ASSERT_TRUE(in) << table;
    std::map<std::string, std::string> icons;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        // A line with only two columns gives npos, and the length computed from it is then so
        // large that substr takes the rest of the line.
        const auto end = line.find('\t', tab + 1);
        // emplace reports false when the name is already present, so a symbol listed twice is
        // caught instead of silently keeping its first row.
        EXPECT_TRUE(icons.emplace(line.substr(0, tab), line.substr(tab + 1, end - tab - 1)).second)
            << "twice: " << line;
    }
    // Without a minimum, an empty table would let the loop below pass without checking anything.
    ASSERT_GT(icons.size(), 50u);
    // Unknown names are drawn as this square. It is kept in black so that each symbol can be drawn
    // in the same tint and compared with it.
    const QImage fallback = Symbols::image("square", 16, 2, Qt::black);
    for (const auto& [name, icon] : icons) {
        EXPECT_TRUE(Symbols::has(name)) << name;
        EXPECT_EQ(Symbols::resource(name), QString::fromStdString(":/ostrilan/symbols/" + name + ".svg"));
        const QImage image = Symbols::image(name, 16, 2, QColor(0xFF, 0x00, 0x00));
        // 16 units at a ratio of 2 make 32 pixels a side.
        ASSERT_EQ(image.size(), QSize(32, 32)) << name;
        int inked = 0;
        bool tinted = true;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 0) continue;
                ++inked;
                // Only fully opaque pixels are judged. On soft edges the colour is recovered from
                // premultiplied values, and the rounding can shift it slightly even when the tint
                // is right.
                if (c.alpha() == 255 && (c.green() != 0 || c.blue() != 0 || c.red() != 255)) tinted = false;
            }
        EXPECT_GT(inked, 20) << name << " draws nothing";
        EXPECT_TRUE(tinted) << name << " keeps colours of its own";
        // A row may name the square as its icon on purpose, and such a symbol rightly equals the
        // fallback.
        if (icon != "square") {
            EXPECT_NE(Symbols::image(name, 16, 2, Qt::black), fallback) << name << " is the fallback";
        }
    }
    EXPECT_FALSE(Symbols::has("no.such.symbol"));
    EXPECT_EQ(Symbols::resource("no.such.symbol"), ":/ostrilan/symbols/square.svg");
}

// Every symbol drawn from the drawing a worker parsed is the image a drawing parsed where it is drawn
// gives, in each size, ratio and tint, and again once that drawing has been drawn.
TEST(Symbols, DrawingsParsedOnAWorkerDrawAsTheyDoWhereTheyAreParsed) {
    // Builds the expected image from scratch, with a renderer parsed on this thread for each call.
    auto parsedHere = [](const QString& resource, double side, double ratio, const QColor& tint) {
        const int pixels = int(std::ceil(side * ratio));
        QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QSvgRenderer renderer(resource);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(0, 0, pixels, pixels));
        // SourceIn keeps the coverage already drawn and replaces its colour, so the fill tints the
        // symbol and leaves the background clear. It has to follow the rendering, which provides
        // that coverage.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), tint);
        p.end();
        // Set only after painting. A painter opened on an image that already had the ratio would
        // scale its coordinates, and the rectangle above is given in raw pixels.
        out.setDevicePixelRatio(ratio);
        return out;
    };
    Symbols::prepare();
    Symbols::prepare(); // once is enough: a second call parses nothing again
    // The drawings must have been parsed on the worker before the comparison starts, as that is
    // the case under test.
    ASSERT_TRUE(BlockingWork::waitIdle(std::chrono::seconds(30)));
    struct Case {
        double side, ratio;
        QColor tint;
    };
    size_t symbols = 0;
    for (QDirIterator at(QStringLiteral(":/ostrilan/symbols")); at.hasNext(); ++symbols) {
        const QString resource = at.next();
        // The cases cover a plain ratio, a doubled one and a fractional one, 28 × 1.5 = 42 pixels,
        // the last with a half-transparent tint.
        for (const Case& c : {Case{16, 1, Qt::black}, Case{13, 2, QColor(0x20, 0x90, 0xFF)},
                              Case{28, 1.5, QColor(0xFF, 0x40, 0x40, 0x80)}})
            for (int time = 0; time < 2; ++time) {
                const QImage drawn = Symbols::svgImage(resource, c.side, c.ratio, c.tint);
                EXPECT_EQ(drawn, parsedHere(resource, c.side, c.ratio, c.tint))
                    << resource.toStdString() << " at " << c.side << " × " << c.ratio << ", time " << time;
            }
    }
    // Guards against an empty resource folder, where the loop would compare nothing and pass.
    EXPECT_GT(symbols, 50u);
}

TEST(Fonts, OffscreenRendersUseThePinnedFamily) {
    // QFontInfo reports the family that was actually matched, not the one requested, so a missing
    // font shows up here as its substitute.
    for (auto weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold})
        EXPECT_EQ(QFontInfo(UiFont::font(12, weight)).family(), "DejaVu Sans") << weight;
}

namespace {

// Counts paint events for each widget it is installed on as an event filter. It returns false for
// every event, so the widget still receives it and paints as usual.
class PaintCounter : public QObject {
  public:
    std::map<QObject*, int> paints;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        return false;
    }
};

// One round is not enough, because handling an event can post others: a change may ask for a
// layout or an update, and that in turn for a paint.
void settleEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

TEST(ThemeChange, ThemedWidgetsRepaintAndDrawTheNewColours) {
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    // The widgets made with new pass to the window when they are added to its layout, and they are
    // deleted with it.
    auto* card = new Card;
    auto* bar = new SizeBar(0.5, &ThemeColors::accent);
    auto* button = new HButton("Scan", HButton::Kind::primary, false);
    auto* label = new ThemedLabel("Free", &ThemeColors::inkDull, UiFont::font(12));
    for (QWidget* w : std::initializer_list<QWidget*>{card, bar, button, label})
        column->addWidget(w);
    PaintCounter counter;
    // The label is not counted: its text colour sits in its palette, which is compared directly
    // further down.
    for (QWidget* w : std::initializer_list<QWidget*>{card, bar, button})
        w->installEventFilter(&counter);
    window.resize(240, 200);
    window.show();
    settleEvents();
    // A copy, as the counter keeps running. Later counts must exceed these, so the first paint
    // cannot be mistaken for a repaint.
    const auto shown = counter.paints;
    ASSERT_GT(shown.at(card), 0) << "the window was never painted";

    ThemeRuntime::apply(ThemeLibrary::theme("mission"));
    settleEvents();
    for (QWidget* w : std::initializer_list<QWidget*>{card, bar, button})
        EXPECT_GT(counter.paints[w], shown.at(w)) << w->metaObject()->className() << " after a theme change";
    EXPECT_EQ(label->palette().color(QPalette::WindowText),
              ThemeRuntime::resolve(ThemeRuntime::colors().inkDull));

    // A fresh baseline, so that repaints from the theme change do not count for the appearance
    // change. The current theme has no light palette, so it is the repaint that shows the widgets
    // were told.
    const auto themed = counter.paints;
    ThemeRuntime::setColorScheme(Appearance::light);
    settleEvents();
    for (QWidget* w : std::initializer_list<QWidget*>{card, bar, button})
        EXPECT_GT(counter.paints[w], themed.at(w))
            << w->metaObject()->className() << " after an appearance change";
    EXPECT_EQ(label->palette().color(QPalette::WindowText),
              ThemeRuntime::resolve(ThemeRuntime::colors().inkDull));
    window.hide();
}

TEST(ThemeChange, SameCardTwoThemesTwoRenders) {
    uitest::ThemeScope scope("ostrilan", Appearance::dark);
    Card card;
    const QImage before = uitest::render(card, QSize(120, 80), "card-theme-ostrilan");
    // Resolved before the next theme is applied, because resolve and colors read whichever theme
    // is current at the time.
    const QColor ownFill = ThemeRuntime::resolve(ThemeRuntime::colors().card);
    ThemeRuntime::apply(ThemeLibrary::theme("mission"));
    const QColor missionFill = ThemeRuntime::resolve(ThemeRuntime::colors().card);
    // If both themes had the same card colour, the two probes below could pass without the card
    // having followed the change.
    ASSERT_NE(ownFill, missionFill);
    const QImage after = uitest::render(card, QSize(120, 80), "card-theme-mission");
    // The point is the middle of the 120 × 80 image, away from the card's border and corners.
    EXPECT_TRUE(uitest::near(uitest::probe(before, 60, 40), ownFill));
    EXPECT_TRUE(uitest::near(uitest::probe(after, 60, 40), missionFill));
}
