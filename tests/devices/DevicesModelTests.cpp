// The devices model with its device link replaced: loading the file, refreshing, forgetting,
// watching, and the sample readings.
#include "DeviceTestSupport.h"

#include "devices/DevicesModel.h"
#include "platform/AtomicFile.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

using namespace ostrilan;
using namespace devicetest;
using Connection = MobileDevice::Connection;
using Part = DevicesModel::Part;
namespace fs = std::filesystem;

namespace {

const std::string saveFile = "/opt/home/devices.json";
const std::string reportsRoot = "/opt/home/.cache/Ostrilan/Device reports";

// Runs the event loop of this thread until the future is done. Blocking on the future instead
// would hang any refresh step that has to run on this thread.
template <typename T> void wait(QFuture<T> future) {
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // One more pass delivers events that were posted just as the future finished.
    QCoreApplication::processEvents();
}

// Has no battery, storage, apps or reports, so what a merge keeps or clears can be told from what
// the reading brought. It is marked as attached by USB, also when a test writes it to the file.
MobileDevice reading(const std::string& id, const std::string& name) {
    MobileDevice d;
    d.id = id;
    d.name = name;
    d.deviceClass = "iPhone";
    d.connection = Connection::usb;
    d.lastSeen = json::fromReferenceSeconds(1000);
    return d;
}

// Answers for the model's dependencies, which a test can change between two refreshes. The
// callbacks hold a pointer to this object, so it must be declared before the model and must not be
// moved or copied while the model uses it.
struct Fakes {
    std::vector<std::string> missing;
    std::vector<DeviceLink::Attached> attached;
    std::map<std::string, DeviceLink::Reading> readings;
    // An unset optional means that the tool gave no answer, which the model treats differently
    // from an empty list.
    std::optional<std::vector<DeviceApp>> apps = std::vector<DeviceApp>{{"a.b", "App", {}, 1, 2}};
    std::optional<std::vector<DeviceReport>> reports = std::vector<DeviceReport>{};
    DeviceBackups::Listing backups;
    int connectedCalls = 0, readCalls = 0;
    std::vector<std::pair<std::string, std::set<Part>>> loadingSeen;
    DevicesModel* model = nullptr;

    DevicesModel::Dependencies dependencies() {
        DevicesModel::Dependencies d;
        d.missingTools = [this] { return missing; };
        d.connected = [this] {
            ++connectedCalls;
            return attached;
        };
        d.read = [this](const std::string& udid, Connection, Date) {
            ++readCalls;
            // A device without a prepared reading fails with the sentence "gone", so erasing its
            // entry is enough to simulate a failure.
            return readings.count(udid) ? readings[udid] : DeviceLink::Reading{std::nullopt, "gone"};
        };
        d.apps = [this](const std::string&, Connection) { return apps; };
        d.reports = [this](const std::string&, Connection, const std::string& folder) {
            // The folder appears even though no report is written, which lets the forget test
            // check whether it is still there.
            fs::create_directories(folder);
            return reports;
        };
        d.listBackups = [this] { return backups; };
        d.reveal = [](const std::string&) {};
        d.now = [] { return json::fromReferenceSeconds(2000); };
        d.reportsRoot = reportsRoot;
        // Short, so that the watch test gets its repeated polls quickly. The muxerRunning and
        // serviceManagerRunning callbacks are left unset, and the last test relies on that for the
        // unknown state.
        d.watchInterval = 0.05;
        return d;
    }
};

class DevicesModelTest : public ::testing::Test {
  protected:
    // The paths are fixed and shared by the tests, so both are cleared before and after each one.
    // A file left behind would be loaded by the next model's constructor.
    void SetUp() override {
        fs::remove(saveFile);
        fs::remove_all(reportsRoot);
    }
    void TearDown() override {
        fs::remove(saveFile);
        fs::remove_all(reportsRoot);
    }
};

} // namespace

TEST_F(DevicesModelTest, LoadsOnlyWellFormedDevicesAndNoneAsAttached) {
    auto good = reading(udidA, "Phone");
    auto shortID = reading(std::string(19, 'a'), "Short");
    // This id has 21 characters, more than the 19 of the short one and fewer than the 25 of the
    // good one, so it is the underscore that is being tested here, not the length.
    auto underscore = reading(std::string(20, 'a') + "_", "Odd");
    writeFile(saveFile, MobileDevice::encodeList({shortID, good, underscore}));
    Fakes fakes;
    DevicesModel model(saveFile, fakes.dependencies());
    ASSERT_EQ(model.devices().size(), 1u);
    // The record was saved with a USB connection, but a connection read from the file says nothing
    // about what is attached now, so loading drops it.
    EXPECT_FALSE(model.devices()[0].connection);
    EXPECT_EQ(model.selectedID(), udidA);
    EXPECT_EQ(model.connectedCount(), 0);

    writeFile(saveFile, "not json");
    DevicesModel empty(saveFile, fakes.dependencies());
    EXPECT_TRUE(empty.devices().empty());
    EXPECT_FALSE(empty.selected());
    // Loading must not replace a file it could not read: the text is still there after the model
    // has started empty.
    EXPECT_TRUE(AtomicFile::read(saveFile) == std::optional<std::string>("not json"));
}

TEST_F(DevicesModelTest, RefreshReadsNewDevicesMergesAndSaves) {
    Fakes fakes;
    fakes.attached = {{udidA, Connection::usb}, {udidB, Connection::usb}};
    fakes.readings[udidA] = {reading(udidA, "A"), std::nullopt};
    fakes.readings[udidB] = {reading(udidB, "B"), std::nullopt};
    DevicesModel model(saveFile, fakes.dependencies());
    QObject::connect(&model, &DevicesModel::changed, [&] {
        // The check comes first because at() throws when the map has no entry for the device.
        if (model.isLoading(Part::details, udidA))
            fakes.loadingSeen.push_back({udidA, model.loading().at(udidA)});
    });
    wait(model.refresh());
    ASSERT_EQ(model.devices().size(), 2u);
    EXPECT_EQ(model.devices()[0].id, udidB); // each new device goes to the front
    EXPECT_EQ(model.selectedID(), udidB);
    EXPECT_EQ(model.connectedCount(), 2);
    ASSERT_TRUE(model.devices()[0].apps);
    EXPECT_EQ(model.devices()[0].apps->size(), 1u);
    EXPECT_FALSE(fakes.loadingSeen.empty());
    // A finished device may keep an entry with an empty set, so the sets are checked and not
    // whether the map is empty.
    for (const auto& [udid, parts] : model.loading())
        EXPECT_TRUE(parts.empty()) << udid;
    EXPECT_TRUE(model.refreshedAt());
    // The file must be complete before it is read back, since the next line dereferences the
    // result without checking it.
    model.waitForSaves();
    auto saved = MobileDevice::decodeList(*AtomicFile::read(saveFile));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, model.devices());

    // A later reading without a battery keeps the stored one; one without storage clears it.
    auto withBattery = reading(udidA, "A2");
    withBattery.battery = DeviceBattery{50, false, false, {}, {}, {}, {}, {}};
    withBattery.storage = DeviceStorage{10, 5};
    // Three readings follow one another: the first had neither battery nor storage, A2 brings
    // both, and A3 again has neither. Only the battery of A2 is left after the last.
    fakes.readings[udidA] = {withBattery, std::nullopt};
    wait(model.refresh());
    fakes.readings[udidA] = {reading(udidA, "A3"), std::nullopt};
    fakes.apps.reset();
    wait(model.refresh());
    // Refers into the model's own list, so it must not be used after the next refresh. The index
    // is 1 because the known devices kept their order, with B in front.
    const auto& a = model.devices()[1];
    EXPECT_EQ(a.name, "A3");
    EXPECT_EQ(a.battery, withBattery.battery);
    EXPECT_FALSE(a.storage);
    EXPECT_EQ(a.apps->size(), 1u); // no answer keeps what it had

    // A device that fails keeps its record and gets its sentence; detached devices lose both.
    fakes.readings.erase(udidA);
    wait(model.refresh());
    EXPECT_EQ(model.problems().at(udidA), "gone");
    fakes.attached = {};
    wait(model.refresh());
    EXPECT_TRUE(model.problems().empty());
    EXPECT_EQ(model.connectedCount(), 0);
}

TEST_F(DevicesModelTest, MissingToolsReadNothingAndASecondRefreshWaits) {
    Fakes fakes;
    fakes.missing = {"ideviceinfo"};
    auto dependencies = fakes.dependencies();
    // Held until the second call, so that the first is still running however busy the machine is.
    std::promise<void> gate;
    // A shared future can be copied, so the lambda holding it can be copied along with the
    // dependencies.
    std::shared_future<void> opened = gate.get_future().share();
    // The model must call this away from the test's thread. If refresh() ran it before returning,
    // the gate below would never be opened and the test would hang.
    dependencies.missingTools = [&fakes, opened] {
        opened.wait();
        return fakes.missing;
    };
    DevicesModel model(saveFile, dependencies);
    auto first = model.refresh();
    auto second = model.refresh();
    // The second call returns a finished future at once instead of queueing another run, while the
    // first is still held at the gate.
    EXPECT_TRUE(second.isFinished());
    gate.set_value();
    wait(first);
    EXPECT_EQ(model.missingTools(), std::vector<std::string>{"ideviceinfo"});
    // A missing tool ends the refresh before the attached devices are asked for, yet the refresh
    // still counts as done and gets its time.
    EXPECT_EQ(fakes.connectedCalls, 0);
    EXPECT_TRUE(model.refreshedAt());
}

TEST_F(DevicesModelTest, ForgetsOnlyDetachedDevicesWithTheirReports) {
    Fakes fakes;
    fakes.attached = {{udidA, Connection::usb}};
    fakes.readings[udidA] = {reading(udidA, "A"), std::nullopt};
    // B is known only from the file and so is detached, while A becomes attached through the
    // refresh, which also creates its reports folder.
    writeFile(saveFile, MobileDevice::encodeList({reading(udidB, "B")}));
    DevicesModel model(saveFile, fakes.dependencies());
    wait(model.refresh());
    ASSERT_TRUE(fs::exists(reportsRoot + "/" + udidA));
    fs::create_directories(reportsRoot + "/" + udidB);
    model.forget(udidA);
    EXPECT_EQ(model.devices().size(), 2u);
    EXPECT_TRUE(fs::exists(reportsRoot + "/" + udidA));
    // B is selected first, so that forgetting it shows the selection moving to a device that is
    // left.
    model.setSelectedID(udidB);
    model.forget(udidB);
    EXPECT_EQ(model.devices().size(), 1u);
    EXPECT_EQ(model.selectedID(), udidA);
    EXPECT_FALSE(fs::exists(reportsRoot + "/" + udidB));
    // An id that does not look like a device's gets no folder, so it cannot lead a path out of the
    // reports folder.
    EXPECT_FALSE(model.reportsFolder("../../etc"));
}

TEST_F(DevicesModelTest, WatchRefreshesWhenTheAttachedListChanges) {
    Fakes fakes;
    fakes.readings[udidA] = {reading(udidA, "A"), std::nullopt};
    DevicesModel model(saveFile, fakes.dependencies());
    auto watching = model.watch();
    // Three polls with the same empty list must not cause a reading. This loop and the next have
    // no time limit, so a watch that stops polling shows up as a hang and not as a failed check.
    while (fakes.connectedCalls < 3)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(fakes.readCalls, 0);
    EXPECT_TRUE(model.backupsLoaded());
    fakes.attached = {{udidA, Connection::usb}};
    while (fakes.readCalls < 1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The counter rises when the reading starts, so the refresh has to end before its result is
    // checked.
    while (model.isRefreshing())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(model.connectedCount(), 1);
    watching.cancel();
    wait(watching);
    int calls = fakes.connectedCalls;
    QEventLoop pause;
    // The pause is long compared with the watch interval, so a watch that survived the cancel
    // would raise the count. The event loop keeps running meanwhile, or a remaining timer could
    // not fire.
    QTimer::singleShot(200, &pause, &QEventLoop::quit);
    pause.exec();
    EXPECT_EQ(fakes.connectedCalls, calls);
}

TEST_F(DevicesModelTest, BackupListingsAndUnreadableFolders) {
    Fakes fakes;
    // The first value marks the folder as unreadable. That still counts as loaded, and the next
    // good listing clears the mark.
    fakes.backups = {true, {}};
    DevicesModel model(saveFile, fakes.dependencies());
    wait(model.refreshBackups());
    EXPECT_TRUE(model.backupsUnreadable());
    EXPECT_TRUE(model.backupsLoaded());
    fakes.backups = {false, {{"/b", "P", {}, {}, {}, {}, false, 1, true}}};
    wait(model.refreshBackups());
    EXPECT_FALSE(model.backupsUnreadable());
    EXPECT_EQ(model.backups().size(), 1u);
}

TEST_F(DevicesModelTest, SampleReadingsAndNothingWritten) {
    Fakes fakes;
    DevicesModel model(saveFile, fakes.dependencies());
    Date now = json::fromReferenceSeconds(800'000'000);
    model.loadSample(now);
    ASSERT_TRUE(model.selected());
    EXPECT_EQ(model.selected()->name, "My iPhone");
    EXPECT_EQ(model.connectedCount(), 1);
    const auto& phone = model.devices()[0];
    EXPECT_EQ(phone.apps->front().name, "Instagram");
    EXPECT_EQ(phone.apps->front().appSize + phone.apps->front().dataSize, 10'220'000'000);
    EXPECT_EQ(phone.apps->back().name, "Uber");
    EXPECT_EQ(phone.reports->front().id, "iOS-memory-0.2");
    EXPECT_EQ(phone.reports->back().id, "iOS-memory-20.0");
    const auto& pad = model.devices()[1];
    EXPECT_FALSE(pad.connection);
    EXPECT_EQ(pad.reports->at(2).kind, DeviceReport::Kind::restart);
    ASSERT_EQ(model.backups().size(), 3u);
    EXPECT_TRUE(model.backups()[0].isLatest);
    EXPECT_FALSE(model.backups()[1].isLatest);
    // The mark is not limited to one backup in the list: the first and the third both carry it.
    EXPECT_TRUE(model.backups()[2].isLatest);
    for (auto part : {Part::details, Part::apps, Part::reports})
        EXPECT_FALSE(model.isLoading(part, phone.id));

    // After the sample is loaded, refreshing, listing backups and forgetting must neither ask the
    // devices nor write the file.
    wait(model.refresh());
    wait(model.refreshBackups());
    model.forget(pad.id);
    model.waitForSaves();
    EXPECT_FALSE(fs::exists(saveFile));
    EXPECT_EQ(fakes.connectedCalls, 0);

    // Two models given the same time must hold equal devices, so the sample may depend on nothing
    // but that time.
    DevicesModel other(saveFile, fakes.dependencies());
    other.loadSample(now);
    DevicesModel again(saveFile, fakes.dependencies());
    again.loadSample(now);
    EXPECT_EQ(other.devices(), again.devices());
}

TEST_F(DevicesModelTest, ForgetRemovesOnlyAFolderThatResolvesInsideTheReportsFolder) {
    Fakes fakes;
    const std::string outside = "/opt/home/precious";
    writeFile(outside + "/keep.txt", "mine");
    fs::create_directories(reportsRoot);
    // The link has the name of B's reports folder but leads outside. Forgetting B drops the record
    // and leaves both the link and its target alone.
    fs::create_symlink(outside, reportsRoot + "/" + udidB);
    writeFile(saveFile, MobileDevice::encodeList({reading(udidB, "B"), reading(udidA, "A")}));
    DevicesModel model(saveFile, fakes.dependencies());
    model.forget(udidB);
    EXPECT_EQ(model.devices().size(), 1u);
    EXPECT_TRUE(fs::exists(outside + "/keep.txt")) << "a link in the reports folder is never followed";
    EXPECT_TRUE(fs::is_symlink(reportsRoot + "/" + udidB));

    // An id that is not a device's (from a hand-edited file) removes nothing at all.
    fs::create_directories(reportsRoot + "/../Elsewhere");
    model.forget("../Elsewhere");
    EXPECT_TRUE(fs::exists(reportsRoot + "/../Elsewhere"));
    // These two folders lie outside what the fixture clears, so the test removes them itself. The
    // second path passes through the reports folder, which therefore has to exist until then.
    fs::remove_all(outside);
    fs::remove_all(reportsRoot + "/../Elsewhere");
}

TEST_F(DevicesModelTest, TheMultiplexerIsAskedWithTheToolsAtEachRefresh) {
    Fakes fakes;
    DevicesModel model(saveFile, fakes.dependencies());
    // The answer is optional: EXPECT_FALSE here means that there is none, while the comparisons
    // with false further down require an answer that is no.
    EXPECT_FALSE(model.muxerRunning());
    wait(model.refresh());
    EXPECT_FALSE(model.muxerRunning()) << "no way to ask: unknown";
    auto d = fakes.dependencies();
    bool running = false;
    // Captured by reference, so changing the variable changes the answer at the next refresh. It
    // must outlive the model.
    d.muxerRunning = [&running] { return running; };
    DevicesModel asked(saveFile, d);
    wait(asked.refresh());
    EXPECT_EQ(asked.muxerRunning(), false);
    running = true;
    wait(asked.refresh());
    EXPECT_EQ(asked.muxerRunning(), true);

    // Whether systemd runs the machine is asked with it.
    EXPECT_FALSE(asked.serviceManagerRunning()) << "no way to ask: unknown";
    bool systemd = false;
    d.serviceManagerRunning = [&systemd] { return systemd; };
    // A new model is needed because the callback was added to d after the earlier one had been
    // built.
    DevicesModel bare(saveFile, d);
    wait(bare.refresh());
    EXPECT_EQ(bare.serviceManagerRunning(), false);
    systemd = true;
    wait(bare.refresh());
    EXPECT_EQ(bare.serviceManagerRunning(), true);
}
