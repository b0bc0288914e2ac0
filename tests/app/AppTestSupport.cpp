/*
 * Gives the application model's tests their process-wide setup, their ways of serving Qt events, a
 * hand-moved clock and a set of fakes. Static initialisation prepares the home and registers the
 * exit order before any test runs. A test then makes a Bench, builds a model from
 * `dependencies()`, and drives it with `settle`, `waitUntil` or the clock's `advance`. Results
 * come back through the Bench's shared objects, which the fakes read or write at each call.
 * Several fakes point into the Bench itself, so it must outlive the model.
 */
#include "AppTestSupport.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QEventLoop>

#include "../scan/TestHome.h"
#include "assistant/NetworkSession.h"
#include "concurrency/BlockingWork.h"
#include "platform/UserDefaults.h"
#include "scan/Exclusions.h"

namespace ostrilan::testing {

namespace {

// The test's application object is never destroyed, so the network session's thread would still
// run (a model-server request under way) while the process destroys the statics Qt's network code
// reads. After the last test, and before main returns, the queue's work ends and the session stops.
class QuietExit : public ::testing::Environment {
  public:
    void TearDown() override {
        // The result is ignored: after thirty seconds the session stops even if work is still
        // running.
        BlockingWork::waitIdle(std::chrono::seconds(30));
        NetworkSession::shutDown();
    }
};

// HOME and the XDG folders point into the test home before any test (or any static) reads them.
const bool homeSet = [] {
    // GoogleTest owns the environments registered below and tears them down in reverse order, so
    // QuietExit runs before TestHomeEnvironment.
    testHome();
    ::testing::AddGlobalTestEnvironment(new TestHomeEnvironment);
    ::testing::AddGlobalTestEnvironment(new QuietExit);
    // The value only gives the lambda a static to initialise, which is what runs it before main.
    return true;
}();

} // namespace

QCoreApplication& application() {
    // QCoreApplication keeps references to argc and argv, so both must live as long as it does;
    // hence the statics.
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// Makes fifty passes because a handler may queue further events. It never waits for another
// thread: for a result still being worked out there, use `waitUntil`.
void settle() {
    application();
    for (int round = 0; round < 50; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool waitUntil(const std::function<bool()>& condition) {
    application();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The condition runs on the calling thread between rounds of events, so it can read the
    // models' main-thread state. It is tested before the deadline, so a condition that holds late
    // still counts.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The 10 is an upper limit in milliseconds; with nothing queued the call returns at once,
        // and the yield below lets workers run.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::yield();
    }
    return true;
}

// The action doubles as the state: an empty one means fired or invalidated. Clearing it also frees
// whatever it captured.
struct VirtualClock::Entry : MainClock::Timer {
    Date due;
    std::function<void()> action;
    void invalidate() override { action = nullptr; }
    bool isValid() const override { return bool(action); }
};

std::shared_ptr<MainClock::Timer> VirtualClock::after(double seconds, bool continuous,
                                                      std::function<void()> action) {
    auto entry = std::make_shared<Entry>();
    entry->due = now + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::chrono::duration<double>(seconds));
    entry->action = std::move(action);
    // Continuous timers are only counted; they fire once, like the others, and the count never
    // goes down.
    if (continuous) ++continuous_;
    // The clock shares ownership, so a timer still fires if the caller drops its handle; only
    // `invalidate` stops it.
    timers_.push_back(entry);
    return entry;
}

// Searches again after each firing, so timers set by an action count too. With a timer due at 5 s
// whose action sets another 3 s later, `advance(10)` fires them at 5 and 8, then leaves the clock
// at 10. An action that sets itself again needs a positive delay, or the loop never ends.
void VirtualClock::advance(double seconds) {
    Date target = now + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            std::chrono::duration<double>(seconds));
    // Events already queued may set or cancel timers, so they are served before the first search.
    settle();
    for (;;) {
        std::shared_ptr<Entry> next;
        for (const auto& entry : timers_)
            if (entry->isValid() && entry->due <= target && (!next || entry->due < next->due)) next = entry;
        if (!next) break;
        // The clock moves before the action runs, so the action sees its own due time and new
        // delays count from there.
        now = next->due;
        // Taken out first, so the timer already reads as fired and the action may invalidate its
        // own handle while running.
        auto action = std::move(next->action);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly.
        next->action = nullptr;
        action();
        settle();
    }
    now = target;
    std::erase_if(timers_, [](const auto& entry) { return !entry->isValid(); });
}

// Delays count from the current virtual time, in the order the timers were set, not by due time: a
// 60 s timer reads 40 after `advance(20)`.
std::vector<double> VirtualClock::pending() const {
    std::vector<double> delays;
    for (const auto& entry : timers_)
        if (entry->isValid()) delays.push_back(std::chrono::duration<double>(entry->due - now).count());
    return delays;
}

AppModel::ScanFunction FakeScan::function() {
    // Holds a bare pointer to this FakeScan, which must outlive the function. `answer` and
    // `cancel` are read at each call, so a test may change them after building its model.
    return
        [this](ScanProgress& progress, const AppIndex&, const std::function<void(ScanEngine::Stage)>& stage) {
            ++calls;
            stage(ScanEngine::Stage::identifying);
            progress.add(1000, 3);
            if (cancel) progress.cancel();
            return answer;
        };
}

Bench::Bench() {
    application();
    // mkdtemp writes the folder's final name over the X's, so it needs a modifiable string.
    std::string pattern = testHome() + "/bench-XXXXXX";
    folder = ::mkdtemp(pattern.data());
    clearDefaults();
}

Bench::~Bench() {
    // Off-thread work the model started (preflight passes, volume readings) must end before the
    // bench's folder goes, and before the process destroys the static tables such work reads.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // Serving events can start more work and finished work can queue more events, so the two
    // alternate in short waits until the queue is idle or the minute is up.
    do
        settle();
    while (!BlockingWork::waitIdle(std::chrono::milliseconds(20)) &&
           std::chrono::steady_clock::now() < deadline);
    settle();
    // With an error code remove_all reports failure instead of throwing, which in a destructor
    // would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    clearDefaults();
}

// Fakes that capture a shared pointer see later changes to the object it points to, but not a new
// pointer put in the Bench afterwards.
AppModel::Dependencies Bench::dependencies() {
    AppModel::Dependencies d;
    d.appFolder = folder;
    d.scanEngine = scan->function();
    d.buildAppIndex = [builds = indexBuilds] {
        ++*builds;
        return std::make_shared<AppIndex>(std::vector<AppIndex::Entry>{});
    };
    d.readVolume = [volume = volume] { return *volume; };
    d.quickVolume = [volume = volume](const std::optional<VolumeInfo>&) { return *volume; };
    d.machine = [] { return MachineInfo{}; };
    d.now = [this] { return clock.now; };
    d.after = [this](double seconds, bool continuous, std::function<void()> action) {
        return clock.after(seconds, continuous, std::move(action));
    };
    d.canUseSystemNotifications = [this] { return notifications; };
    d.post = [posted = posted](const std::string& title, const std::string& body) {
        posted->push_back({title, body});
    };
    d.notificationStatus = [asks = statusAsks] {
        ++*asks;
        return QtFuture::makeReadyFuture(Notifier::Status::allowed);
    };
    d.requestNotifications = [] {};
    d.helper.isBundled = [] { return true; };
    // An empty status stands for a machine without a service manager, and only then is `why`
    // filled in.
    d.helper.status = [status = helperStatus](std::string& why) {
        if (!*status) why = "No service manager runs here.";
        return *status;
    };
    d.helper.install = [] {
        throw PrivilegedHelper::RegistrationError("Only an administrator can install it.");
    };
    // Deferred, so no thread starts: the empty function runs when the caller waits on the future.
    d.helper.remove = [] { return std::async(std::launch::deferred, [] {}); };
    d.autostartFolder = folder + "/autostart";
    d.program = "/opt/Ostrilan/bin/ostrilan";
    d.backgroundScanner = [report = report] { return *report; };
    // The model server: nothing listens on the discard port.
    OllamaMonitor::Dependencies ollama;
    ollama.client = OllamaClient(QUrl("http://127.0.0.1:9"));
    ollama.notify = [](const std::string&, const std::string&) {};
    MemoryServices::Dependencies memory;
    memory.ollama = ollama;
    d.memory = memory;
    // Starts from the live set and replaces only the feed; the remaining members stay live. The
    // devices below are treated the same way.
    auto updates = UpdateModel::live();
    updates.fetchFeed = [](const std::string&,
                           const Cancellation&) -> std::expected<UpdateFeed, UpdateError> {
        return std::unexpected(UpdateError::transport("offline in tests"));
    };
    d.updates = updates;
    auto devices = DevicesModel::live();
    devices.listBackups = [] { return DeviceBackups::Listing{}; };
    devices.connected = [] { return std::vector<DeviceLink::Attached>{}; };
    d.devices = devices;
    return d;
}

void clearDefaults() {
    // Settings outlive a Bench, so a key missing from this list would carry its value from one
    // test into the next.
    for (const char* key : {"sidebarCollapsed", "showsMenuBarIcon", "appearance", "themeID", "aiModel",
                            "scan.scheduled", "scan.lastScheduled", "excludedPaths"})
        platform::UserDefaults::remove(key);
}

void writeFile(const std::string& path, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// The first path's parent becomes the root, and every path hangs directly under it. For /h/a and
// /h/b at size 10, the root is /h with size 20 and two files, and the caches total is 20. Without
// paths the root is / with size 0.
std::shared_ptr<ScanOutcome> outcomeWith(const std::vector<std::string>& paths, int64_t size,
                                         std::chrono::system_clock::time_point date) {
    std::string top =
        paths.empty() ? std::string("/") : std::filesystem::path(paths.front()).parent_path().string();
    auto root = ScanNode::make(top, std::filesystem::path(top).filename().string(), true);
    Finding finding;
    finding.id = "test-cache";
    finding.title = "Test caches";
    finding.explanation = "Made by the test.";
    finding.category = StorageCategory::caches;
    finding.safety = SafetyLevel::safe;
    for (const auto& path : paths) {
        auto node = ScanNode::make(path, std::filesystem::path(path).filename().string(), false);
        node->size = size;
        node->fileCount = 1;
        node->category = StorageCategory::caches;
        root->addChild(node);
        root->size += size;
        root->fileCount += 1;
        FindingItem item;
        item.id = path;
        item.title = std::filesystem::path(path).filename().string();
        item.path = path;
        item.size = size;
        item.safety = SafetyLevel::safe;
        finding.items.push_back(item);
    }
    VolumeInfo volume;
    volume.containerTotal = 1'000'000'000'000;
    volume.containerFree = 400'000'000'000;
    // Read after the loop, once the root's size is the full sum.
    ScanOutcome::Totals totals{{StorageCategory::caches, root->size}};
    return std::make_shared<ScanOutcome>(root, std::vector<Finding>{finding}, totals, volume, date, 1.0,
                                         std::vector<ScanNode::Ptr>{}, 0);
}

} // namespace ostrilan::testing
