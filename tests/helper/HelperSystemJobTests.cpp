// The machine's own background jobs through the daemon: a unit stopped and disabled by the service
// manager, its file and an autostart entry moved to the Trash, and the system's own units (the
// distribution's and generated ones, wherever systemd finds them) and names that could pass for
// options refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/mount.h>

#include <sys/stat.h>
#include <unistd.h>

#include "OstrilanPrivileged/PrivilegedCoding.h"
#include "OstrilanPrivileged/PrivilegedRules.h"
#include "Sandbox.h"
#include "helper/HelperClient.h"

using namespace ostrilan;
using namespace sandbox;

namespace {

// Three folders with three rules: what the machine's administrator put in the first two may be
// stopped or trashed, while units in the vendor's folder are refused. The paths also appear
// spelled out in the expected messages, so change both together.
const std::string unitFolder = "/etc/systemd/system";
const std::string autostartFolder = "/etc/xdg/autostart";
const std::string vendorFolder = "/usr/lib/systemd/system";
// Compared whole with the helper's answer, so a change of wording there has to be made here too.
const std::string systemOwn = "The helper never touches the system's own services.";
const std::string notAUnit = "That isn't a plain unit name, so the helper won't pass it to systemctl.";
const std::string forgetLog = "/tmp/forget.log";
// Beside the real home in /home, so that moving the folder aside and back is a plain rename.
const std::string homeAside = "/home/alice.aside";
const std::string staging = "/tmp/ostrilan-test-staging";

// Fixture that gives each test a fresh daemon and a recording systemctl, and takes away whatever
// the test put into the system folders, since the sandbox itself lives on from test to test.
class HelperSystemJobs : public ::testing::Test {
  protected:
    // The sandbox check has to come before anything else: the lines after it write to /etc, /usr
    // and /home by their real names.
    void SetUp() override {
        REQUIRE_SANDBOX();
        resetFolders();
        // Registration outlasts a test, so it is done just when an earlier test hasn't left the
        // helper enabled.
        if (PrivilegedHelper::status() != PrivilegedHelper::ServiceStatus::enabled) installHelper();
        // Has to follow resetFolders, which removes alice's whole .local folder.
        makeTrash(alice());
        makeFolder(unitFolder);
        makeFolder(autostartFolder);
        makeFolder(vendorFolder);
        ::unlink(forgetLog.c_str());
        // The service manager's tool, where the daemon runs it: it records what it was asked.
        writeFile("/usr/bin/systemctl", "#!/bin/sh\necho \"$*\" >> " + forgetLog + "\nexit 0\n", 0755);
        // The constructor waits until the daemon's log says it listens or the process has ended,
        // so ready() can be asked at once.
        daemon_ = std::make_unique<Daemon>();
        ASSERT_TRUE(daemon_->ready()) << daemon_->log();
    }
    // Undoes things in dependency order: the daemon ends before its folders change, alice's home
    // comes back before the mount that holds its replacement goes, and planted paths are removed
    // last, from the folders the mounts had covered.
    void TearDown() override {
        daemon_.reset();
        // The unlink takes away the link alone, not the folder it leads to. It must go first,
        // because a folder can't be renamed onto a link.
        if (moved_) {
            ::unlink(alice().home.c_str());
            ::rename(homeAside.c_str(), alice().home.c_str());
        }
        // Newest mount first, in case one lies on top of another. MNT_DETACH lets go of a mount
        // even while something still uses it.
        for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        // Removing a path that is already gone does nothing, so files that vanished with their
        // mount need no special case.
        removeTree(staging);
        for (const auto& path : planted_)
            removeTree(path);
        ::unlink(forgetLog.c_str());
    }

    // A move into the Trash is a rename, which stays within one mount, and the sandbox's /etc is
    // an overlay whose files and folders tell different devices. So `folder` becomes a file system
    // of its own (with what it held), and alice's home is a link to a folder inside it.
    void placeHomeIn(const std::string& folder) {
        using std::filesystem::copy_options;
        std::error_code error;
        // The new mount will hide what the folder held, so its contents wait in the staging
        // folder. Links are copied as links: followed, a link to a vendor unit would turn into a
        // regular file, and one that leads nowhere would make the copy fail.
        std::filesystem::copy(folder, staging, copy_options::recursive | copy_options::copy_symlinks, error);
        ASSERT_FALSE(error) << error.message();
        ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0);
        // Noted before the next step that can fail, so TearDown unmounts it even if copying back
        // goes wrong.
        mounts_.push_back(folder);
        std::filesystem::copy(staging, folder, copy_options::recursive | copy_options::copy_symlinks, error);
        ASSERT_FALSE(error) << error.message();
        const std::string home = folder + "/.ostrilan-test-home/alice";
        makeFolder(folder + "/.ostrilan-test-home");
        // Made as alice's own, as her real home is, since her Trash is to lie inside it.
        makeFolder(home, 0755, alice().uid, alice().gid);
        ASSERT_EQ(::rename(alice().home.c_str(), homeAside.c_str()), 0);
        // Set between the rename and the link. If the link can't be made, TearDown finds nothing
        // to unlink and still puts the real home back.
        moved_ = true;
        ASSERT_EQ(::symlink(home.c_str(), alice().home.c_str()), 0);
        // The Trash that SetUp made went aside with the old home. This call passes through the
        // link and makes a new one on the same mount as the units.
        makeTrash(alice());
    }

    // Writes a file and remembers it for TearDown. The parent folder must exist already, since
    // writeFile makes none, and an existing link at the path would be written through.
    std::string plant(const std::string& path,
                      const std::string& contents = "[Service]\nExecStart=/opt/acme/gone\n") {
        writeFile(path, contents, 0644);
        planted_.push_back(path);
        return path;
    }
    std::string trashFiles() const { return trash_ + "/files"; }

    // Stays right after placeHomeIn, because alice's home keeps its name and just becomes a link.
    const std::string trash_ = alice().home + "/.local/share/Trash";
    bool moved_ = false;
    std::vector<std::string> mounts_;
    // Removed as whole trees, so a folder listed here takes its contents along.
    std::vector<std::string> planted_;
    std::unique_ptr<Daemon> daemon_;
};

} // namespace

// Takes the two steps in the order a cleanup needs: the unit is stopped by name while its file is
// still there, then the file is moved.
TEST_F(HelperSystemJobs, AMachineUnitIsDisabledAndTrashed) {
    placeHomeIn(unitFolder);
    const std::string unit = plant(unitFolder + "/acme-sync.service");
    auto stopped = perform(PrivilegedOperation::bootout("acme-sync.service"));
    EXPECT_TRUE(stopped.ok) << stopped.message << daemon_->log();
    EXPECT_EQ(stopped.message, "The service manager stopped and disabled it.");
    // A single line, with no query before it, because /run/systemd/system doesn't exist in this
    // test. The \"--\" ends the options, so the name after it can't be read as one.
    EXPECT_EQ(readFile(forgetLog), "disable --now -- acme-sync.service\n");

    auto moved = perform(PrivilegedOperation::trash(unit));
    ASSERT_TRUE(moved.ok) << moved.message << daemon_->log();
    // The answer names the path through /home/alice, not the folder the link leads to.
    EXPECT_EQ(moved.trashedPath, trashFiles() + "/acme-sync.service");
    EXPECT_FALSE(exists(unit));
    // The unit lay in a system folder, but in her Trash it has to be alice's, or she couldn't
    // restore or delete it herself.
    EXPECT_EQ(ownerOf(trashFiles() + "/acme-sync.service").uid, alice().uid);
    // A missing info file becomes an empty text, so the check below fails with a message instead
    // of an exception.
    auto info = readFile(trash_ + "/info/acme-sync.service.trashinfo").value_or("");
    EXPECT_NE(info.find("Path=/etc/systemd/system/acme-sync.service\n"), std::string::npos) << info;

    // 4101 is alice's uid: the log names the user who asked, not the one the daemon runs as.
    EXPECT_NE(daemon_->log().find("Move acme-sync.service to the Trash for user 4101: done"),
              std::string::npos)
        << daemon_->log();
}

// Goes the app's whole way instead of sending operations one by one: a child running as alice
// builds the cleanup item and runs it, and that in turn has to ask the helper twice.
TEST_F(HelperSystemJobs, TheAppsCleanupStopsTheUnitThroughTheHelperThenTrashesIt) {
    placeHomeIn(unitFolder);
    const std::string unit = plant(unitFolder + "/acme-tray.timer", "[Timer]\nOnCalendar=daily\n");
    std::string out = probeClean(unit, alice());
    // The last line is printed just when the cleanup succeeded and left a ledger entry, so this
    // comparison covers the record needed for a later restore as well.
    EXPECT_EQ(out, "service: system/acme-tray.timer\n"
                   "done: Moved to the Trash by Ostrilan's helper.\n"
                   "trashed: " +
                       trashFiles() + "/acme-tray.timer\n")
        << daemon_->log();
    EXPECT_EQ(readFile(forgetLog), "disable --now -- acme-tray.timer\n");
    EXPECT_FALSE(exists(unit));
    // The move must carry the contents over unchanged.
    EXPECT_EQ(readFile(trashFiles() + "/acme-tray.timer"), "[Timer]\nOnCalendar=daily\n");
    EXPECT_EQ(ownerOf(trashFiles() + "/acme-tray.timer").uid, alice().uid);
}

// Here the autostart folder shares a mount with the Trash. The unit folder doesn't, which is no
// matter, as the requests for it below are all refused.
TEST_F(HelperSystemJobs, AnAutostartEntryForEveryUserIsTrashed) {
    placeHomeIn(autostartFolder);
    const std::string entry =
        plant(autostartFolder + "/acme-tray.desktop", "[Desktop Entry]\nExec=/opt/acme/tray\n");
    auto moved = perform(PrivilegedOperation::trash(entry));
    ASSERT_TRUE(moved.ok) << moved.message;
    EXPECT_EQ(moved.trashedPath, trashFiles() + "/acme-tray.desktop");
    EXPECT_FALSE(exists(entry));

    // What else lies in those folders stays: folders of drop-ins, other kinds of files, links.
    makeFolder(unitFolder + "/acme.service");
    planted_.push_back(unitFolder + "/acme.service");
    plant(unitFolder + "/acme.conf");
    plant(autostartFolder + "/notes.txt");
    struct Case {
        std::string path, message;
    };
    // One reason for each refusal: a folder with a unit's name, a unit folder's file with the
    // wrong ending, the same for autostart, and a path one folder too deep. That last file is
    // never made here, so its place alone has to settle the answer.
    const Case cases[] = {
        {unitFolder + "/acme.service", "Only regular files are moved out of /etc/systemd/system."},
        {unitFolder + "/acme.conf",
         "Only .service, .timer, .socket and .path files are moved out of /etc/systemd/system."},
        {autostartFolder + "/notes.txt", "Only .desktop files are moved out of /etc/xdg/autostart."},
        {unitFolder + "/multi-user.target.wants/acme.service",
         "It's inside the system's settings. Ostrilan never touches that."},
    };
    for (const auto& c : cases) {
        auto outcome = perform(PrivilegedOperation::trash(c.path));
        EXPECT_FALSE(outcome.ok) << c.path;
        EXPECT_EQ(outcome.message, c.message) << c.path;
    }
    EXPECT_TRUE(exists(unitFolder + "/acme.service"));
    EXPECT_TRUE(exists(unitFolder + "/acme.conf"));
    // An exact list, so a refused file that was moved anyway would show up here even if its
    // message was right.
    EXPECT_EQ(listTree(trashFiles()), std::vector<std::string>{"acme-tray.desktop"});
}

TEST_F(HelperSystemJobs, TheSystemsOwnUnitsAreRefused) {
    const std::string vendorUnit = plant(vendorFolder + "/acme-vendor.service");
    plant(vendorFolder + "/acme-getty@.service");
    struct Case {
        PrivilegedOperation operation;
        std::string message;
    };
    // Both operations are tried, and the vendor's folder is named once through /usr/lib and once
    // through /lib, so a second spelling of the path is no way past the rule.
    const Case cases[] = {
        {PrivilegedOperation::bootout("acme-vendor.service"), systemOwn},
        {PrivilegedOperation::bootout("acme-getty@tty1.service"), systemOwn},
        {PrivilegedOperation::trash(vendorUnit), systemOwn},
        {PrivilegedOperation::trash("/lib/systemd/system/acme-vendor.service"), systemOwn},
    };
    for (const auto& c : cases) {
        auto outcome = perform(c.operation);
        EXPECT_FALSE(outcome.ok) << c.operation.title();
        EXPECT_EQ(outcome.message, c.message) << c.operation.title();
    }
    // A link of the machine's folder into the vendor's is the distribution's too.
    ::symlink(vendorUnit.c_str(), (unitFolder + "/acme-vendor.service").c_str());
    planted_.push_back(unitFolder + "/acme-vendor.service");
    // The two operations judge a link differently: stopping looks at the unit it leads to, while
    // trashing stops at the fact that it is a link.
    EXPECT_EQ(perform(PrivilegedOperation::bootout("acme-vendor.service")).message, systemOwn);
    EXPECT_EQ(perform(PrivilegedOperation::trash(unitFolder + "/acme-vendor.service")).message,
              "It's a link, not a real file or folder. Ostrilan won't move it.");
    EXPECT_TRUE(exists(vendorUnit));
    EXPECT_EQ(readFile(forgetLog), std::nullopt) << "systemctl was never run";

    // The machine's own copy of a vendor unit is the machine's to stop.
    ::unlink((unitFolder + "/acme-vendor.service").c_str());
    // The link had to go first, since writing through it would have changed the vendor's file.
    // With a regular file in its place, the same name is now the machine's.
    plant(unitFolder + "/acme-vendor.service");
    EXPECT_TRUE(perform(PrivilegedOperation::bootout("acme-vendor.service")).ok);
    EXPECT_EQ(readFile(forgetLog), "disable --now -- acme-vendor.service\n");
}

TEST_F(HelperSystemJobs, AVendorUnitNamedThroughAnAliasIsRefused) {
    // Two aliases in one Alias= line, with two spaces between them. Neither gets a link on disk in
    // this test, so they can be recognised just by reading the vendor unit's [Install] section.
    plant(vendorFolder + "/acme-clock.service",
          "[Unit]\nDescription=Acme clock\n[Service]\nExecStart=/bin/true\n[Install]\n"
          "Alias=acme-clock-alias.service  dbus-org.acme.clock1.service\nWantedBy=multi-user.target\n");
    // Links in the machine's folder: absolute, relative through /lib, and one link to another.
    auto link = [this](const std::string& target, const std::string& name) {
        ::symlink(target.c_str(), (unitFolder + "/" + name).c_str());
        planted_.push_back(unitFolder + "/" + name);
    };
    link(vendorFolder + "/acme-clock.service", "acme-time.service");
    // Counted from /etc/systemd/system, three steps up reach the root, which gives
    // /lib/systemd/system/acme-clock.service.
    link("../../../lib/systemd/system/acme-clock.service", "acme-time-relative.service");
    // Takes two steps to the vendor's file: acme-time-again leads to acme-time, and that to
    // acme-clock.
    link("acme-time.service", "acme-time-again.service");
    std::vector<std::string> refusedNames = {"acme-time.service", "acme-time-relative.service",
                                             "acme-time-again.service", "dbus-org.acme.clock1.service",
                                             "acme-clock-alias.service"};
    // Debian's own alias of its time service, where this machine has it.
    const std::string debianAlias = "dbus-org.freedesktop.timesync1.service";
    // The sandbox shows the machine's own /etc, so whether this link is there depends on where the
    // tests run.
    if (exists(unitFolder + "/" + debianAlias)) refusedNames.push_back(debianAlias);
    for (const auto& name : refusedNames) {
        auto outcome = perform(PrivilegedOperation::bootout(name));
        EXPECT_FALSE(outcome.ok) << name;
        EXPECT_EQ(outcome.message, systemOwn) << name;
    }
    EXPECT_EQ(readFile(forgetLog), std::nullopt) << "systemctl was never run";

    // An alias of the machine's own unit is the machine's to stop.
    plant(unitFolder + "/acme-own.service");
    link("acme-own.service", "acme-own-alias.service");
    EXPECT_TRUE(perform(PrivilegedOperation::bootout("acme-own-alias.service")).ok);
    // systemctl gets the name that was asked for, not the one the link leads to.
    EXPECT_EQ(readFile(forgetLog), "disable --now -- acme-own-alias.service\n");
}

TEST_F(HelperSystemJobs, ANameSystemdFindsElsewhereOnItsPathIsJudgedByWhatItLoads) {
    // Where systemd looks besides the machine's folder: runtime units, the local administrator's,
    // and what generators made (from /etc/init.d, say).
    const std::string runtime = "/run/systemd/system", local = "/usr/local/lib/systemd/system";
    // A top folder that wasn't there is removed whole afterwards. A leftover /run/systemd/system
    // would make the daemon query systemctl first in later tests, and their exact logs would no
    // longer match.
    for (const std::string& top : {std::string("/run/systemd"), std::string("/usr/local/lib/systemd")})
        if (!exists(top)) planted_.push_back(top);
    for (const std::string& folder :
         {runtime, local, std::string("/run/systemd/generator"), std::string("/run/systemd/generator.late")})
        makeFolder(folder);
    plant(vendorFolder + "/acme-clock.service");
    auto link = [this](const std::string& target, const std::string& path) {
        ::symlink(target.c_str(), path.c_str());
        planted_.push_back(path);
    };
    link(vendorFolder + "/acme-clock.service", runtime + "/acme-runtime.service");
    link("../../../lib/systemd/system/acme-clock.service", local + "/acme-local.service");
    // Two links in a row across folders: from /etc to /run, and from there to the vendor's unit.
    link(runtime + "/acme-runtime.service", unitFolder + "/acme-chained.service");
    // A regular file, not a link, so the refusal has to come from the folder it lies in.
    plant("/run/systemd/generator.late/acme-legacy.service",
          "[Unit]\nSourcePath=/etc/init.d/acme-legacy\n[Service]\nExecStart=/etc/init.d/acme-legacy start\n");
    plant("/run/systemd/generator/acme-made.service");
    plant("/run/systemd/generator/acme-made@.service");
    for (const std::string name : {"acme-runtime.service", "acme-local.service", "acme-chained.service",
                                   "acme-legacy.service", "acme-made.service", "acme-made@1.service"}) {
        auto outcome = perform(PrivilegedOperation::bootout(name));
        EXPECT_FALSE(outcome.ok) << name;
        EXPECT_EQ(outcome.message, systemOwn) << name;
    }
    // Not even the query was run, although the runtime folder exists: what the helper finds on
    // disk is enough to refuse these names.
    EXPECT_EQ(readFile(forgetLog), std::nullopt) << "systemctl was never run";

    // The first entry of a name is the one that counts: the machine's own file before a
    // generator's, and the local administrator's own units are the machine's to stop.
    plant(unitFolder + "/acme-made.service");
    plant(local + "/acme-admin.service");
    for (const std::string name : {"acme-made.service", "acme-admin.service"})
        EXPECT_TRUE(perform(PrivilegedOperation::bootout(name)).ok) << name << daemon_->log();
    // systemd runs here (its runtime folder is there), so it was asked first; it had no answer.
    EXPECT_EQ(readFile(forgetLog), "show -p FragmentPath,SourcePath -- acme-made.service\n"
                                   "disable --now -- acme-made.service\n"
                                   "show -p FragmentPath,SourcePath -- acme-admin.service\n"
                                   "disable --now -- acme-admin.service\n");
}

TEST_F(HelperSystemJobs, WhereSystemdRunsTheUnitItHasLoadedDecides) {
    // Registered as a whole tree for the reason given in the test before: the folder's presence
    // changes how the daemon works.
    if (!exists("/run/systemd")) planted_.push_back("/run/systemd");
    makeFolder("/run/systemd/system");
    // Takes the place of SetUp's script for this test. In \"show -p FragmentPath,SourcePath --
    // name\" the unit is the fifth argument, hence $5. The answers come in both key orders, and
    // one adds a warning on standard error, so the reader may rely on neither the order nor a
    // silent tool.
    writeFile("/usr/bin/systemctl",
              "#!/bin/sh\necho \"$*\" >> " + forgetLog +
                  "\n[ \"$1\" = show ] || exit 0\ncase \"$5\" in\n"
                  "acme-packaged.service) echo FragmentPath=/lib/systemd/system/acme-packaged.service; "
                  "echo SourcePath= ;;\n"
                  "acme-sysv.service) echo SourcePath=/etc/init.d/acme-sysv; "
                  "echo FragmentPath=/run/systemd/generator.late/acme-sysv.service ;;\n"
                  "*) echo 'Warning: the unit file changed on disk.' >&2; echo "
                  "FragmentPath=/etc/systemd/system/$5; "
                  "echo SourcePath= ;;\nesac\n",
              0755);
    // On disk this unit looks like the machine's own, while the script says systemd loaded it from
    // /lib. The loaded one has to win.
    plant(unitFolder + "/acme-packaged.service");
    plant(unitFolder + "/acme-own.service");
    for (const std::string name : {"acme-packaged.service", "acme-sysv.service"})
        EXPECT_EQ(perform(PrivilegedOperation::bootout(name)).message, systemOwn) << name;
    EXPECT_TRUE(perform(PrivilegedOperation::bootout("acme-own.service")).ok) << daemon_->log();
    // The refused units have a query but no disable line after it.
    EXPECT_EQ(readFile(forgetLog), "show -p FragmentPath,SourcePath -- acme-packaged.service\n"
                                   "show -p FragmentPath,SourcePath -- acme-sysv.service\n"
                                   "show -p FragmentPath,SourcePath -- acme-own.service\n"
                                   "disable --now -- acme-own.service\n");
}

TEST_F(HelperSystemJobs, ANameThatCouldPassForAnOptionIsRefused) {
    // The file really exists, so a refusal can't be put down to a missing unit.
    const std::string unit = plant(unitFolder + "/-now.service");
    // Past the client's own check, straight to the daemon's socket.
    for (const std::string label : {"-now.service", "--root=x.service", "--global.service"}) {
        // Sent from the test program itself instead of a child running as alice, which is why the
        // log line checked below says user 0.
        auto outcome = outcomeOf(rawPerform(PrivilegedCoding::encode(PrivilegedOperation::bootout(label))));
        EXPECT_FALSE(outcome.ok) << label;
        EXPECT_EQ(outcome.message, notAUnit) << label;
    }
    EXPECT_EQ(perform(PrivilegedOperation::bootout("-now.service")).message, notAUnit);
    // The ending is a permitted one, yet a name with a leading dash isn't taken for a unit file,
    // so the answer is the one for other kinds of files.
    EXPECT_EQ(perform(PrivilegedOperation::trash(unit)).message,
              "Only .service, .timer, .socket and .path files are moved out of /etc/systemd/system.");
    EXPECT_TRUE(exists(unit));
    EXPECT_EQ(readFile(forgetLog), std::nullopt) << "systemctl was never run";
    EXPECT_NE(
        daemon_->log().find("systemctl disable --now --root=x.service for user 0: refused · " + notAUnit),
        std::string::npos)
        << daemon_->log();
}

TEST_F(HelperSystemJobs, AUnitWhoseAlsoReachesTheSystemsOwnIsRefused) {
    // Disabling a unit disables what its [Install] Also= names, and what those name in turn.
    plant(vendorFolder + "/acme-clock.service");
    if (!exists("/run/systemd")) planted_.push_back("/run/systemd");
    // Just the generator's folder is made, not /run/systemd/system, so the daemon doesn't query
    // systemctl first and the log of a permitted unit is a single line.
    makeFolder("/run/systemd/generator");
    plant("/run/systemd/generator/acme-made.service");
    auto unit = [this](const std::string& name, const std::string& install) {
        plant(unitFolder + "/" + name, "[Service]\nExecStart=/opt/acme/gone\n[Install]\n" + install);
    };
    unit("acme-direct.service", "WantedBy=multi-user.target\nAlso=acme-clock.service\n");
    // From acme-first the way leads to acme-second, which names acme-first again, acme-third and,
    // at the end of its second Also= line, the vendor's acme-clock. Following must survive the
    // circle and still read the last name.
    unit("acme-first.service", "Also=acme-second.service\n");
    unit("acme-second.service", "Also=acme-first.service\nAlso=acme-third.timer  acme-clock.service\n");
    unit("acme-third.timer", "Also=acme-second.service\n");
    unit("acme-generated.service", "Also=acme-made.service\n");
    // The %i would have to be expanded to know which unit is meant. A name that can't be settled
    // is refused.
    unit("acme-specifier.service", "Also=acme-clock-%i.service\n");
    unit("acme-worker@.service", "Also=acme-direct.service\n");
    // Only [Install] counts; a cycle of the machine's own units is the machine's to stop.
    unit("acme-loop-a.service", "Also=acme-loop-b.service\n");
    // The second name has no unit anywhere, and that alone is no ground for refusal.
    unit("acme-loop-b.service", "Also=acme-loop-a.service acme-absent.service\n");
    plant(unitFolder + "/acme-elsewhere.service",
          "[Unit]\nAlso=acme-clock.service\n[Service]\nExecStart=/opt/acme/gone\n");
    ::symlink("acme-direct.service", (unitFolder + "/acme-linked.service").c_str());
    planted_.push_back(unitFolder + "/acme-linked.service");
    struct Case {
        std::string unit;
        bool refused;
    };
    const Case cases[] = {
        {"acme-direct.service", true},    {"acme-first.service", true},     {"acme-third.timer", true},
        {"acme-generated.service", true}, {"acme-specifier.service", true}, {"acme-worker@1.service", true},
        {"acme-linked.service", true},    {"acme-loop-a.service", false},   {"acme-elsewhere.service", false},
    };
    for (const auto& c : cases) {
        ::unlink(forgetLog.c_str());
        // The log was removed just before, so what it holds afterwards belongs to this unit alone.
        auto outcome = perform(PrivilegedOperation::bootout(c.unit));
        EXPECT_EQ(outcome.ok, !c.refused) << c.unit << ": " << outcome.message << daemon_->log();
        if (c.refused) {
            EXPECT_EQ(outcome.message, systemOwn) << c.unit;
            EXPECT_EQ(readFile(forgetLog), std::nullopt) << c.unit << ": systemctl was run";
        } else {
            EXPECT_EQ(readFile(forgetLog), "disable --now -- " + c.unit + "\n") << c.unit;
        }
    }
}

TEST_F(HelperSystemJobs, AnAlsoInTheUnitsOwnDropInsIsFollowedAsSystemctlFollowsIt) {
    // systemctl disable reads [Install] from the unit's own "<name>.d/*.conf" in every folder of
    // its search path, and from an instance's template's; not from the type's "service.d" nor a
    // prefix's "foo-.service.d", which only the service manager reads.
    plant(vendorFolder + "/acme-clock.service");
    const std::string runtime = "/run/systemd/system";
    // Registers the topmost missing folder and stops, since removing that one takes the folder
    // below it along.
    for (const std::string& folder : {std::string("/run/systemd"), runtime})
        if (!exists(folder)) {
            planted_.push_back(folder);
            break;
        }
    makeFolder(runtime);
    const std::string also = "[Install]\nAlso=acme-clock.service\n";
    // The default [Install] text names no other unit, so where it is used a refusal can come just
    // from what a drop-in adds.
    auto unit = [this](const std::string& name, const std::string& install = "WantedBy=multi-user.target\n") {
        plant(unitFolder + "/" + name, "[Service]\nExecStart=/opt/acme/gone\n[Install]\n" + install);
    };
    auto folderOf = [this](const std::string& folder) {
        makeFolder(folder);
        planted_.push_back(folder);
    };
    auto dropIn = [this, folderOf](const std::string& folder, const std::string& file,
                                   const std::string& text) {
        folderOf(folder);
        plant(folder + "/" + file, text);
    };
    // An ASSERT leaves this lambda, not the test, so a link that can't be made is reported and the
    // cases still run.
    auto link = [this](const std::string& target, const std::string& path) {
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
        planted_.push_back(path);
    };
    unit("acme-etc.service");
    dropIn(unitFolder + "/acme-etc.service.d", "also.conf", also);
    unit("acme-run.service");
    dropIn(runtime + "/acme-run.service.d", "also.conf", also);
    unit("acme-pool@.service");
    dropIn(unitFolder + "/acme-pool@.service.d", "also.conf", also);
    // Through a name a link gives the unit, a unit whose link leads nowhere, a drop-in that is a
    // link, and the units an Also= of a drop-in names in turn.
    unit("acme-target.service");
    link("acme-target.service", unitFolder + "/acme-alias.service");
    dropIn(unitFolder + "/acme-target.service.d", "also.conf", also);
    // There is no unit file to read here, and still the drop-ins under the unit's own name count.
    link("/opt/acme/nowhere.service", unitFolder + "/acme-dangling.service");
    dropIn(unitFolder + "/acme-dangling.service.d", "also.conf", also);
    // Lies outside the folders systemd searches, so it can take effect just through the link made
    // below.
    plant("/opt/acme-also.conf", also);
    unit("acme-linked-drop-in.service");
    folderOf(unitFolder + "/acme-linked-drop-in.service.d");
    link("/opt/acme-also.conf", unitFolder + "/acme-linked-drop-in.service.d/also.conf");
    unit("acme-first.service");
    dropIn(unitFolder + "/acme-first.service.d", "also.conf", "[Install]\nAlso=acme-second.service\n");
    unit("acme-second.service");
    // The way is now drop-in, unit, drop-in: acme-first's names acme-second, whose own in /run
    // names the vendor's clock.
    dropIn(runtime + "/acme-second.service.d", "also.conf", also);
    // Lines as systemd reads them: continued, with comments between, a byte-order mark, a CR
    // alone or before a line feed, in the unit's own file as in a drop-in.
    unit("acme-continued.service", "Also=acme-second-free.service \\\n# between\n  acme-clock.service\n");
    // The lone CR ends the WantedBy= line. Taken as part of its value, it would hide the Also=
    // behind it.
    unit("acme-returned.service", "WantedBy=multi-user.target\rAlso=acme-clock.service\n");
    // The mark sits right before the section's header, so unless it is skipped [Install] isn't
    // recognised and the Also= is missed.
    plant(unitFolder + "/acme-bom.service", "\xEF\xBB\xBF[Install]\nAlso=acme-clock.service\n");
    unit("acme-marked.service");
    dropIn(unitFolder + "/acme-marked.service.d", "also.conf",
           "\xEF\xBB\xBF[Install]\r\nAlso=acme-clock.service\r\n");
    // Present and harmless, so acme-continued is refused for the name after the comment line, not
    // for this one.
    unit("acme-second-free.service");
    // A drop-in that can't be read can't be shown to leave the system's own alone.
    unit("acme-broken.service");
    folderOf(unitFolder + "/acme-broken.service.d");
    link("/opt/acme/nowhere.conf", unitFolder + "/acme-broken.service.d/gone.conf");

    // What systemctl doesn't read for [Install], or reads as saying nothing.
    unit("acme-typed.service");
    dropIn(unitFolder + "/service.d", "also.conf", also);
    unit("acme-prefix-sync.service");
    dropIn(unitFolder + "/acme-prefix-.service.d", "also.conf", also);
    unit("acme-masked.service");
    dropIn(runtime + "/acme-masked.service.d", "also.conf", also);
    // Same file name, but in /etc, which ranks before /run: the empty file hides the one with the
    // Also=.
    dropIn(unitFolder + "/acme-masked.service.d", "also.conf", "");
    unit("acme-nulled.service");
    dropIn(runtime + "/acme-nulled.service.d", "also.conf", also);
    folderOf(unitFolder + "/acme-nulled.service.d");
    link("/dev/null", unitFolder + "/acme-nulled.service.d/also.conf");
    unit("acme-overridden.service");
    dropIn(runtime + "/acme-overridden.service.d", "also.conf", also);
    // The file in /etc replaces its namesake in /run as a whole. The two aren't merged, so the
    // Also= is gone.
    dropIn(unitFolder + "/acme-overridden.service.d", "also.conf", "[Install]\nWantedBy=multi-user.target\n");
    unit("acme-aside.service");
    // Three names a drop-in reader passes over: a hidden file, an editor's backup and a wrong
    // ending.
    dropIn(unitFolder + "/acme-aside.service.d", ".also.conf", also);
    plant(unitFolder + "/acme-aside.service.d/also.conf~", also);
    plant(unitFolder + "/acme-aside.service.d/also.txt", also);
    // The backslash joins both lines, so Also=acme-clock.service is part of the WantedBy= value
    // and not a setting.
    unit("acme-wanted.service", "WantedBy=multi-user.target \\\nAlso=acme-clock.service\n");
    unit("acme-quiet.service");
    // The name appears four times and never as a setting of [Install]: under [Unit], behind each
    // of the two comment signs, and after an empty line that has ended the continuation.
    dropIn(
        unitFolder + "/acme-quiet.service.d", "also.conf",
        "[Unit]\nAlso=acme-clock.service\n[Install]\n# Also=acme-clock.service\n; Also=acme-clock.service\n"
        "WantedBy=multi-user.target \\\n\nacme-clock.service\n");

    struct Case {
        std::string unit;
        bool refused;
    };
    const Case cases[] = {
        {"acme-etc.service", true},
        {"acme-run.service", true},
        {"acme-pool@1.service", true},
        {"acme-alias.service", true},
        {"acme-target.service", true},
        {"acme-dangling.service", true},
        {"acme-linked-drop-in.service", true},
        {"acme-first.service", true},
        {"acme-continued.service", true},
        {"acme-returned.service", true},
        {"acme-bom.service", true},
        {"acme-marked.service", true},
        {"acme-broken.service", true},
        {"acme-typed.service", false},
        {"acme-prefix-sync.service", false},
        {"acme-masked.service", false},
        {"acme-nulled.service", false},
        {"acme-overridden.service", false},
        {"acme-aside.service", false},
        {"acme-wanted.service", false},
        {"acme-quiet.service", false},
    };
    for (const auto& c : cases) {
        ::unlink(forgetLog.c_str());
        auto outcome = perform(PrivilegedOperation::bootout(c.unit));
        EXPECT_EQ(outcome.ok, !c.refused) << c.unit << ": " << outcome.message << daemon_->log();
        // systemd runs here (its runtime folder is there), so it is asked what it loaded first.
        const bool disabled =
            readFile(forgetLog).value_or("").find("disable --now -- " + c.unit + "\n") != std::string::npos;
        // Searched for instead of compared whole, because a query line may stand before the
        // disable line.
        EXPECT_EQ(disabled, !c.refused) << c.unit;
        if (c.refused) {
            EXPECT_EQ(outcome.message, systemOwn) << c.unit;
        }
    }
}
