// The daemon asks the sandbox's real authorization service (polkitd on its own system bus) before
// every operation, and does nothing when it gets no answer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "OstrilanPrivileged/HelperIdentity.h"
#include "OstrilanPrivileged/PrivilegedCoding.h"
#include "Sandbox.h"
#include "helper/HelperClient.h"

using namespace ostrilan;
using namespace sandbox;

namespace {

// The tests compare these three sentences whole with what the client returns, so any change of
// wording has to be made here too.
const std::string notAllowed =
    "The system's authorization service doesn't let this account do that, so nothing "
    "was done. Ask an administrator to clean this up.";
const std::string passwordNeeded =
    "This needs an administrator's password, and none was given, so nothing was "
    "done. Try again and enter the password when you're asked for it.";
const std::string noAnswer =
    "Ostrilan's helper couldn't ask the system's authorization service (polkit) whether "
    "you may do this, so nothing was done. Make sure polkit is installed and running, "
    "then try again.";

// Each test gets a daemon of its own, while the installed helper is reused from one test to the
// next.
class HelperAuthorization : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SANDBOX();
        resetFolders();
        // Installs only when the status asks for it, so a test that leaves the registration intact
        // spares the next one the work.
        if (PrivilegedHelper::status() != PrivilegedHelper::ServiceStatus::enabled) installHelper();
        ASSERT_TRUE(startAuthority());
        for (const auto& user : {alice(), carol(), dave()}) {
            removeTree(user.home + "/.local");
            makeTrash(user);
        }
        // Started last, once the service is up and the accounts have their trash, so the first
        // request already finds both.
        daemon_ = std::make_unique<Daemon>();
        ASSERT_TRUE(daemon_->ready()) << daemon_->log();
    }
    void TearDown() override {
        // The daemon goes first. The service is then started again because
        // WithoutAnAnswerNothingIsDone stops it and may end before starting it itself.
        daemon_.reset();
        startAuthority();
    }
    std::unique_ptr<Daemon> daemon_;
};

} // namespace

TEST_F(HelperAuthorization, RegistrationDeclaresOneActionPerOperation) {
    // A missing file becomes an empty text in which no action is found, so the checks below fail
    // instead of throwing.
    auto policy = readFile(HelperIdentity::installedPolicy).value_or("");
    for (const char* action : {"org.ostrilan.helper.trash", "org.ostrilan.helper.restore",
                               "org.ostrilan.helper.forget-job", "org.ostrilan.helper.delete-snapshot"})
        EXPECT_NE(policy.find(std::string("<action id=\"") + action + "\">"), std::string::npos) << action;
    EXPECT_NE(policy.find("<allow_active>auth_admin_keep</allow_active>"), std::string::npos) << policy;
}

TEST_F(HelperAuthorization, EveryOperationIsServedOnlyWhenTheServiceAllowsIt) {
    struct Case {
        User user;
        bool ok;
        std::string message;
    };
    // alice is allowed by the rules; carol is denied; dave meets the helper's own policy, which
    // wants an administrator's password, and no agent is there to ask for it.
    const Case cases[] = {
        {alice(), true, "Moved to the Trash."},
        {carol(), false, notAllowed},
        {dave(), false, passwordNeeded},
    };
    for (const auto& c : cases) {
        std::string item = "/Library/Caches/com.example." + c.user.name;
        writeFile(item, "cache of " + c.user.name);
        auto outcome = perform(PrivilegedOperation::trash(item), c.user);
        EXPECT_EQ(outcome.ok, c.ok) << c.user.name << ": " << outcome.message;
        EXPECT_EQ(outcome.message, c.message) << c.user.name;
        // A refusal has to leave the file alone: for carol ok is false, so exists(item) must be
        // true.
        EXPECT_EQ(exists(item), !c.ok) << c.user.name;
        // The job action is asked about under its own name, with the same answer.
        auto forget = perform(PrivilegedOperation::bootout("example-agent.service"), c.user);
        // For alice only the trash operation is checked. The refused accounts must get the same
        // sentence for both operations.
        if (!c.ok) {
            EXPECT_EQ(forget.message, c.message) << c.user.name;
        }
    }
    // One daemon served all three accounts, so its single log has to name both actions as refused.
    EXPECT_NE(daemon_->log().find("org.ostrilan.helper.trash: polkit doesn't allow it"), std::string::npos)
        << daemon_->log();
    EXPECT_NE(daemon_->log().find("org.ostrilan.helper.forget-job: polkit doesn't allow it"),
              std::string::npos)
        << daemon_->log();
}

TEST_F(HelperAuthorization, WithoutAnAnswerNothingIsDone) {
    const std::string item = "/Library/Caches/com.example.cache";
    writeFile(item, "cache");
    stopAuthority();
    auto outcome = perform(PrivilegedOperation::trash(item), alice());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, noAnswer);
    EXPECT_TRUE(exists(item));
    ASSERT_TRUE(startAuthority());
    // The daemon wasn't restarted in between, so this shows that it asks the service anew and
    // recovers once an answer can be had.
    EXPECT_TRUE(perform(PrivilegedOperation::trash(item), alice()).ok);
}
