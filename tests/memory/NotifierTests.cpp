/*
 * Checks desktop notifications at two levels. DesktopNotifications is run against a private
 * session bus, with and without a StandInNotifications service that records what it receives, and
 * then with no bus at all. Notifier is checked for the rule that decides whether this program may
 * use notifications, and for staying silent when it may not, even though a service is there to
 * receive them. In each test the bus must be running before the service is registered on it.
 */
#include "memory/Notifier.h"

#include <gtest/gtest.h>

#include "../assistant/TestRoot.h"
#include "../foundation/TestApplication.h"
#include "../tools/ModelStoreTestSupport.h"
#include "SessionBus.h"
#include "concurrency/MainClock.h"
#include "platform/DesktopNotifications.h"

using namespace ostrilan;
using sessionbus::SessionBus;
using sessionbus::StandInNotifications;

namespace {

// The test program's QCoreApplication comes from the environment the memory monitor's tests register.

using testapp::await;
using testapp::serveUntil;

} // namespace

TEST(DesktopNotifications, PostsReachTheSessionsServiceEachAsItsOwn) {
    SessionBus bus;
    ASSERT_TRUE(bus.running());
    StandInNotifications service(bus);
    ASSERT_TRUE(service.registered());
    EXPECT_TRUE(platform::DesktopNotifications::serviceAvailable());

    const std::string title = "Memory is slowing your Mac down";
    const std::string body =
        "macOS is moving 25.0 MB/s between memory and disk. Open Ostrilan \u25b8 Memory to "
        "free some.";
    EXPECT_TRUE(platform::DesktopNotifications::post(title, body));
    // The same title and body a second time: equal text must still give two notices with different
    // ids, checked at the end.
    EXPECT_TRUE(platform::DesktopNotifications::post(title, body));
    // A true result from post means only that the message was sent, so the test waits until the
    // service has received both.
    ASSERT_TRUE(serveUntil([&] { return service.notices().size() == 2; }, 5));
    auto notices = service.notices();
    for (const auto& notice : notices) {
        EXPECT_EQ(notice.app, "Ostrilan");
        EXPECT_EQ(notice.replaces, 0u); // a new notification, never a replacement
        EXPECT_EQ(notice.title, title);
        EXPECT_EQ(notice.body, body);
        EXPECT_EQ(notice.actions, 0);
    }
    EXPECT_NE(notices[0].id, notices[1].id);
}

TEST(DesktopNotifications, WithoutTheServiceOrWithoutABus) {
    {
        SessionBus bus;
        ASSERT_TRUE(bus.running());
        EXPECT_FALSE(platform::DesktopNotifications::serviceAvailable());
        // Sent, and dropped by the bus without a word.
        EXPECT_TRUE(platform::DesktopNotifications::post("title", "body"));
    }
    // The root is declared before the variable that uses its path, so it is destroyed after it.
    // Nothing listens at that path, so the connection itself fails and post returns false, unlike
    // the case above where the bus accepted the message.
    modelservertest::TestRoot root;
    modelstoretest::ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root / "no-bus");
    EXPECT_FALSE(platform::DesktopNotifications::serviceAvailable());
    EXPECT_FALSE(platform::DesktopNotifications::post("title", "body"));
}

TEST(Notifier, OnlyTheDesktopProgramOfATreeWithAnIdentifierUsesThem) {
    modelservertest::TestRoot root;
    root.write("named/share/ostrilan/install.json",
               R"({"version": "1.0", "appID": "org.ostrilan.Ostrilan", "installedBy": "package"})");
    root.write("nameless/share/ostrilan/install.json", R"({"version": "1.0", "installedBy": "package"})");
    const std::string named = root / "named", nameless = root / "nameless";
    struct Case {
        bool desktopProgram;
        std::optional<std::string> tree;
        // Both conditions are needed: being the desktop program, and a tree whose install.json has
        // an appID. Each of the other three cases breaks one of them.
        bool usable;
    } cases[] = {
        {true, named, true}, {true, nameless, false}, {false, named, false}, {true, std::nullopt, false}};
    for (const auto& c : cases)
        EXPECT_EQ(Notifier::canUseSystemNotifications(c.desktopProgram, c.tree), c.usable)
            << c.desktopProgram << " " << c.tree.value_or("none");
    EXPECT_EQ(Notifier::toString(Notifier::Status::notAsked), "notAsked");
    EXPECT_EQ(Notifier::statusFromString("allowed"), Notifier::Status::allowed);
    // Status names are matched with their exact case, and an unknown name gives no status instead
    // of a default.
    EXPECT_EQ(Notifier::statusFromString("Allowed"), std::nullopt);
}

TEST(Notifier, ThisProgramIsNoInstalledTreeSoNothingIsPostedEvenWithAService) {
    SessionBus bus;
    ASSERT_TRUE(bus.running());
    StandInNotifications service(bus);
    ASSERT_TRUE(service.registered());
    EXPECT_FALSE(Notifier::canUseSystemNotifications());
    auto status = Notifier::status();
    await(status, 5);
    EXPECT_EQ(status.result(), Notifier::Status::unavailable);
    Notifier::requestPermission();
    Notifier::post("Unloaded llama3", "body");
    // Nothing signals that a message was not sent. The pause gives a wrongly posted notice time to
    // arrive; without it the list could be empty simply because the check came too early.
    MainClock::sleep(0.2);
    EXPECT_TRUE(service.notices().empty());
}
