#include "assistant/AssistantKeychain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")
#include <sys/wait.h>
#include <unistd.h>

#include "TestRoot.h"

using namespace ostrilan;

// These tests never reach a real keyring: each runs again in a child of its own, either on a private
// session bus with a Secret Service unlocked by a test password, or with no session bus at all.
namespace {

constexpr const char* marker = "OSTRILAN_TEST_PRIVATE_KEYRING";

std::string self() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Runs the current test again in a child; true when it passed there. `withService` starts a private
// session bus with gnome-keyring on it; otherwise the child has no bus at all.
bool runInChild(bool withService) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    modelservertest::TestRoot root;
    std::filesystem::create_directories(root / "home/data");
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv(marker, withService ? "service" : "none", 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "home/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        const std::string program = self();
        if (withService) {
            const char* script = "printf %s test-password | gnome-keyring-daemon --unlock "
                                 "--components=secrets >/dev/null || exit 3\n"
                                 "exec \"$0\" \"$1\"";
            ::execlp("dbus-run-session", "dbus-run-session", "--", "/bin/sh", "-c", script, program.c_str(),
                     filter.c_str(), static_cast<char*>(nullptr));
        } else {
            ::execl(program.c_str(), program.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool inChild(const char* kind) {
    const char* value = std::getenv(marker);
    return value && std::string(value) == kind;
}

size_t storedItems(AssistantProvider provider) {
    static const SecretSchema schema = {"org.ostrilan.assistant",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, {}}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    GError* error = nullptr;
    const std::string account = Assistant::toString(provider);
    GList* items = secret_password_search_sync(&schema, SECRET_SEARCH_ALL, nullptr, &error, "service",
                                               "org.ostrilan.assistant", "account", account.c_str(), nullptr);
    if (error) g_error_free(error);
    size_t count = g_list_length(items);
    g_list_free_full(items, g_object_unref);
    return count;
}

} // namespace

TEST(AssistantKeychain, RoundTripOnAPrivateSecretService) {
    if (!inChild("service")) {
        if (!std::filesystem::exists("/usr/bin/gnome-keyring-daemon"))
            GTEST_SKIP() << "gnome-keyring isn't installed";
        EXPECT_TRUE(runInChild(true));
        return;
    }
    EXPECT_EQ(AssistantKeychain::key(AssistantProvider::claude), std::nullopt);
    ASSERT_TRUE(AssistantKeychain::setKey("  sk-ant-first \n", AssistantProvider::claude).has_value());
    EXPECT_EQ(AssistantKeychain::key(AssistantProvider::claude), "sk-ant-first");
    EXPECT_EQ(AssistantKeychain::key(AssistantProvider::openAI), std::nullopt);

    // Replaced in one call: still one item, holding the new key.
    ASSERT_TRUE(AssistantKeychain::setKey("sk-ant-second", AssistantProvider::claude).has_value());
    EXPECT_EQ(AssistantKeychain::key(AssistantProvider::claude), "sk-ant-second");
    EXPECT_EQ(storedItems(AssistantProvider::claude), 1u);

    ASSERT_TRUE(AssistantKeychain::setKey("xai-key", AssistantProvider::grok).has_value());
    // Only blanks and line breaks: the stored key goes and none is added.
    ASSERT_TRUE(AssistantKeychain::setKey(" \n\t", AssistantProvider::claude).has_value());
    EXPECT_EQ(AssistantKeychain::key(AssistantProvider::claude), std::nullopt);
    EXPECT_EQ(storedItems(AssistantProvider::claude), 0u);
    EXPECT_EQ(AssistantKeychain::key(AssistantProvider::grok), "xai-key");
    EXPECT_EQ(AssistantKeychain::label(AssistantProvider::grok), "Ostrilan: Grok API key");
}

TEST(AssistantKeychain, WithoutASecretServiceNothingIsKept) {
    if (!inChild("none")) {
        EXPECT_TRUE(runInChild(false));
        return;
    }
    EXPECT_EQ(AssistantKeychain::key(AssistantProvider::openAI), std::nullopt);
    auto saved = AssistantKeychain::setKey("sk-secret", AssistantProvider::openAI);
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(
        saved.error().message.starts_with("Ostrilan couldn't save the OpenAI API key in your keyring"))
        << saved.error().message;
    EXPECT_EQ(saved.error().message.find("sk-secret"), std::string::npos);
    // Nothing in the clear under the home folder either.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::getenv("HOME"))) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path());
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text.find("sk-secret"), std::string::npos) << entry.path();
    }
    // A removal the keyring never confirmed is a failure too, not a removed key.
    auto removed = AssistantKeychain::setKey(" \n", AssistantProvider::openAI);
    ASSERT_FALSE(removed.has_value());
    EXPECT_TRUE(
        removed.error().message.starts_with("Ostrilan couldn't remove the OpenAI API key from your keyring"))
        << removed.error().message;
}
