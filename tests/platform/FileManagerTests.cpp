// The file manager is asked over a private session bus without holding the caller: a stand-in file
// manager that holds its answer leaves the event loop turning, and the fallback opener (the test's
// own, in place of the desktop's) runs when the file manager fails, is absent or never answers, in
// the same order of fallbacks as before.
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include "../memory/SessionBus.h"
#include "platform/FileManager.h"
#include "platform/Shell.h"
#include "platform/Trash.h"

using namespace ostrilan;
using namespace ostrilan::platform;

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "test_platform";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// Turns the event loop until `done`, at most a minute; the loop's own turns are counted.
bool turnUntil(const std::function<bool()>& done, int* turns = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (turns) ++*turns;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// org.freedesktop.FileManager1 on a connection of its own: records each question and holds it
// until told to answer or to fail it. Called on the bus's own thread.
class HeldFileManager : public QDBusVirtualObject {
  public:
    explicit HeldFileManager(const std::string& address)
        : name_("file-manager:" + QString::fromStdString(address)),
          connection_(QDBusConnection::connectToBus(QString::fromStdString(address), name_)) {
        registered_ = connection_.registerVirtualObject("/org/freedesktop/FileManager1", this) &&
                      connection_.registerService("org.freedesktop.FileManager1");
    }
    ~HeldFileManager() override {
        connection_.unregisterService("org.freedesktop.FileManager1");
        connection_.unregisterObject("/org/freedesktop/FileManager1");
        QDBusConnection::disconnectFromBus(name_);
    }
    bool registered() const { return registered_; }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        std::lock_guard hold(lock_);
        asked_.push_back(message.member().toStdString() + " " +
                         message.arguments().value(0).toStringList().join(' ').toStdString());
        held_.push_back(message);
        return true;
    }
    std::vector<std::string> asked() const {
        std::lock_guard hold(lock_);
        return asked_;
    }
    // Answers (or fails) every question held.
    void settle(bool fail) {
        std::lock_guard hold(lock_);
        for (const auto& question : held_)
            connection_.send(fail ? question.createErrorReply("org.freedesktop.DBus.Error.Failed", "no")
                                  : question.createReply());
        held_.clear();
    }

  private:
    QString name_;
    QDBusConnection connection_;
    bool registered_ = false;
    mutable std::mutex lock_;
    std::vector<std::string> asked_;
    std::vector<QDBusMessage> held_;
};

std::string uri(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
}

} // namespace

TEST(FileManager, AsksWithoutWaitingAndFallsBackInTheSameOrder) {
    application();
    if (!Shell::which("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is missing: run scripts/setup";
    const std::string item = "/home/someone/Pictures/a photo.png", folder = "/home/someone/Pictures";
    struct Case {
        const char* what;
        bool fileManager; // the stand-in is on the bus
        std::function<void(const FileManager::Opener&)> call;
        std::vector<std::string> asked; // what the file manager is asked, in order, each failed
        std::string opened;             // what the opener is given in the end
    };
    const std::string trash = Trash::homeTrash() + "/files";
    const Case cases[] = {
        {"a failed ShowItems opens the fallback folder",
         true,
         [&](const FileManager::Opener& open) { FileManager::showItem(item, folder, open); },
         {"ShowItems " + uri(item)},
         uri(folder)},
        {"without a file manager the fallback folder opens",
         false,
         [&](const FileManager::Opener& open) { FileManager::showItem(item, folder, open); },
         {},
         uri(folder)},
        {"a failed trash:/// asks for the Trash's files folder, then opens it",
         true,
         [](const FileManager::Opener& open) { FileManager::openTrash(open); },
         {"ShowFolders trash:///", "ShowFolders " + uri(trash)},
         uri(trash)},
        {"a folder address goes to the file manager first",
         true,
         [&](const FileManager::Opener& open) { FileManager::openURL(uri(folder), open); },
         {"ShowFolders " + uri(folder)},
         uri(folder)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        sessionbus::SessionBus bus;
        ASSERT_TRUE(bus.running());
        std::vector<std::string> opened;
        const FileManager::Opener open = [&](const std::string& url) { opened.push_back(url); };
        std::optional<HeldFileManager> manager;
        if (k.fileManager) {
            manager.emplace(bus.address());
            ASSERT_TRUE(manager->registered());
        }
        k.call(open); // returns before the file manager has even seen the question
        for (size_t i = 0; i < k.asked.size(); ++i) {
            // The question is held: the event loop keeps turning, and nothing is opened yet.
            int turns = 0;
            ASSERT_TRUE(turnUntil([&] { return manager->asked().size() == i + 1; }, &turns));
            EXPECT_EQ(manager->asked().back(), k.asked[i]);
            EXPECT_TRUE(turnUntil([&, before = turns] { return turns >= before + 20; }, &turns));
            EXPECT_TRUE(opened.empty());
            manager->settle(true);
        }
        ASSERT_TRUE(turnUntil([&] { return !opened.empty(); }));
        EXPECT_EQ(opened, std::vector<std::string>{k.opened});
        if (manager) {
            EXPECT_EQ(manager->asked(), k.asked);
        }
    }
}

// An answered call opens nothing else; one never answered falls back once its time-out passes.
TEST(FileManager, AnAnswerEndsTheCallAndSilenceFallsBackAfterTheTimeOut) {
    application();
    if (!Shell::which("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is missing: run scripts/setup";
    sessionbus::SessionBus bus;
    ASSERT_TRUE(bus.running());
    std::vector<std::string> opened;
    const FileManager::Opener open = [&](const std::string& url) { opened.push_back(url); };
    HeldFileManager manager(bus.address());
    ASSERT_TRUE(manager.registered());

    FileManager::showItem("/srv/one", "/srv", open);
    ASSERT_TRUE(turnUntil([&] { return manager.asked().size() == 1; }));
    manager.settle(false);
    // A second, unanswered question after it: its fallback is the only one that runs.
    FileManager::showItem("/srv/two", "/srv/two-folder", open);
    ASSERT_TRUE(turnUntil([&] { return manager.asked().size() == 2; }));
    ASSERT_TRUE(turnUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{uri("/srv/two-folder")});
}
