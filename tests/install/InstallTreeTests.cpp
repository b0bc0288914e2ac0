// The built programs installed into temporary prefixes as a Linux program is laid out: the tree,
// its programs run from there and from wherever the tree is moved, the desktop entry and AppStream
// data as the validators see them, and the Debian package built from the same binaries.
#include "../update/UpdateFixture.h"

#include "foundation/Text.h"
#include "platform/InstallTree.h"
#include "platform/Shell.h"
#include "update/UpdateFeed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace ostrilan;
using namespace updatetest;
namespace fs = std::filesystem;

namespace {

constexpr double installTimeout = 280;

// Every file a tree at any prefix holds, below the prefix.
const std::vector<std::string> treeFiles = {
    "bin/ostrilan",
    "bin/ostrilan-cli",
    "libexec/ostrilan/ostrilan-helper",
    "libexec/ostrilan/ostrilan-cli-ui",
    "libexec/ostrilan/org.ostrilan.helper.socket",
    "libexec/ostrilan/org.ostrilan.helper.service",
    "libexec/ostrilan/org.ostrilan.helper.policy",
    "share/applications/org.ostrilan.Ostrilan.desktop",
    "share/icons/hicolor/scalable/apps/org.ostrilan.Ostrilan.svg",
    "share/icons/hicolor/16x16/apps/org.ostrilan.Ostrilan.png",
    "share/icons/hicolor/22x22/apps/org.ostrilan.Ostrilan.png",
    "share/icons/hicolor/24x24/apps/org.ostrilan.Ostrilan.png",
    "share/icons/hicolor/32x32/apps/org.ostrilan.Ostrilan.png",
    "share/icons/hicolor/48x48/apps/org.ostrilan.Ostrilan.png",
    "share/icons/hicolor/64x64/apps/org.ostrilan.Ostrilan.png",
    "share/icons/hicolor/128x128/apps/org.ostrilan.Ostrilan.png",
    "share/icons/hicolor/256x256/apps/org.ostrilan.Ostrilan.png",
    "share/icons/hicolor/512x512/apps/org.ostrilan.Ostrilan.png",
    "share/doc/ostrilan/copyright",
    "share/doc/ostrilan/changelog.gz",
    "share/man/man1/ostrilan.1.gz",
    "share/man/man1/ostrilan-cli.1.gz",
    "share/metainfo/org.ostrilan.Ostrilan.metainfo.xml",
    "share/polkit-1/actions/org.ostrilan.helper.policy",
    "share/ostrilan/install.json",
};

std::string said(const Shell::Result& result) {
    return "status " + std::to_string(result.status) + "\n" + result.stdoutText + result.stderrText;
}

// Installs the build into `prefix` (stripped, so the copies stay small).
void install(const std::string& prefix) {
    auto result = Shell::run(OSTRILAN_CMAKE, {"--install", OSTRILAN_BUILD_DIR, "--prefix", prefix, "--strip"},
                             installTimeout);
    ASSERT_EQ(result.status, 0) << said(result);
}

// The installed CLI's update check against a local feed, its certificate trusted the way any
// installed copy trusts one: in the system's store, here a private mount namespace's.
Shell::Result updateCheck(const std::string& cli, const Server& server) {
    auto hash = Shell::run("openssl", {"x509", "-hash", "-noout", "-in", server.certificate}, 30);
    std::string name = hash.stdoutText.substr(0, hash.stdoutText.find('\n'));
    return Shell::run("unshare",
                      {"--mount", "--propagation", "private", "/bin/sh", "-c",
                       "mount -t tmpfs tmpfs /etc/ssl/certs && cp \"$1\" \"/etc/ssl/certs/$2.0\" && "
                       "exec \"$3\" update --feed=\"$4\"",
                       "sh", server.certificate, name, cli, server.url("/update.json")},
                      120);
}

class InstalledTree : public ::testing::Test {
  protected:
    static inline TempDir* root = nullptr;
    static inline std::string prefix;

    static void SetUpTestSuite() {
        root = new TempDir;
        prefix = root->path + "/opt/ostrilan";
        install(prefix);
    }
    static void TearDownTestSuite() {
        delete root;
        root = nullptr;
    }
};

} // namespace

TEST_F(InstalledTree, HoldsTheLinuxLayoutAndItsManifest) {
    for (const auto& file : treeFiles)
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    for (const char* program : {"bin/ostrilan", "bin/ostrilan-cli", "libexec/ostrilan/ostrilan-helper",
                                "libexec/ostrilan/ostrilan-cli-ui"})
        EXPECT_EQ(::access((prefix + "/" + program).c_str(), X_OK), 0) << program;
    // The installed command line finds the icon drawing program in its own tree.
    const std::string icons = root->path + "/icons";
    auto drawn = Shell::run(prefix + "/bin/ostrilan-cli", {"iconset", icons}, 120);
    EXPECT_EQ(drawn.status, 0) << said(drawn);
    EXPECT_TRUE(fs::is_regular_file(icons + "/icon_16x16.png")) << said(drawn);
    // One icon: the installed hicolor files are the very ones `iconset` draws, the scalable form too.
    for (const auto& file : treeFiles)
        if (file.starts_with("share/icons/hicolor/")) {
            EXPECT_EQ(read(prefix + "/" + file),
                      read(icons + "/" + file.substr(std::string("share/icons/").size())))
                << file;
        }
    // Nothing of another system's bundle layout.
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.ends_with(".app") || name == "Info.plist" || name == "Contents") << entry.path();
    }
    auto manifest = platform::InstallTree::manifest(prefix);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->version, OSTRILAN_VERSION);
    EXPECT_EQ(manifest->appID, "org.ostrilan.Ostrilan");
    EXPECT_TRUE(manifest->feed.starts_with("https://")) << manifest->feed;
    EXPECT_EQ(manifest->kind, platform::InstallTree::Kind::selfContained);
    EXPECT_EQ(platform::InstallTree::treeOf(prefix + "/bin/ostrilan-cli"), prefix);
    // A folder of its own, which a self-contained update may swap as a whole.
    EXPECT_TRUE(platform::InstallTree::isFolderOfItsOwn(prefix));
    // The desktop entry starts the installed program; the install action names the installed helper.
    EXPECT_NE(read(prefix + "/share/applications/org.ostrilan.Ostrilan.desktop")
                  .find("Exec=\"" + prefix + "/bin/ostrilan\""),
              std::string::npos);
    EXPECT_NE(read(prefix + "/share/polkit-1/actions/org.ostrilan.helper.policy")
                  .find(prefix + "/libexec/ostrilan/ostrilan-helper"),
              std::string::npos);
}

TEST_F(InstalledTree, DesktopEntryAndAppStreamDataPassTheirValidators) {
    auto desktop = Shell::run("desktop-file-validate",
                              {prefix + "/share/applications/org.ostrilan.Ostrilan.desktop"}, 60);
    EXPECT_EQ(desktop.status, 0) << said(desktop);
    EXPECT_EQ(desktop.stdoutText, "") << said(desktop);
    auto metainfo = Shell::run(
        "appstreamcli",
        {"validate", "--no-net", prefix + "/share/metainfo/org.ostrilan.Ostrilan.metainfo.xml"}, 60);
    EXPECT_EQ(metainfo.status, 0) << said(metainfo);
}

TEST_F(InstalledTree, ItsProgramsRunFromTheTreeAndFromWhereverItIsMoved) {
    if (::geteuid() != 0) GTEST_SKIP() << "the update check trusts its feed in a private mount namespace";
    TempDir site, home;
    Server server(site.path);
    UpdateFeed feed;
    feed.version = "99.0";
    feed.url = "Ostrilan-99.0.zip";
    feed.sha256 = std::string(64, 'a');
    write(site.path + "/update.json", feed.toJson().dump());

    std::string moved = root->path + "/elsewhere/ostrilan";
    fs::create_directories(root->path + "/elsewhere");
    for (const std::string& tree : {prefix, moved}) {
        if (tree == moved) fs::rename(prefix, moved);
        auto report = Shell::run(tree + "/bin/ostrilan-cli", {"report"}, 240, {{"HOME", home.path}});
        EXPECT_EQ(report.status, 0) << tree << "\n" << said(report);
        EXPECT_FALSE(report.stdoutText.empty()) << tree;
        auto check = updateCheck(tree + "/bin/ostrilan-cli", server);
        EXPECT_EQ(check.status, 0) << tree << "\n" << said(check);
        EXPECT_NE(check.stdoutText.find("Latest: 99.0"), std::string::npos) << said(check);
        EXPECT_NE(check.stdoutText.find(std::string("\nInstalled: ") + OSTRILAN_VERSION + "\n"),
                  std::string::npos)
            << said(check);
        EXPECT_TRUE(check.stdoutText.ends_with("An update is available.\n")) << said(check);
    }
    fs::rename(moved, prefix);
}

TEST(DebianPackage, CarriesTheTreeUnderUsrAndNamesTheLibrariesItLinks) {
    TempDir out;
    auto pack = Shell::run(
        OSTRILAN_CPACK,
        {"-G", "DEB", "--config", std::string(OSTRILAN_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.path},
        installTimeout);
    ASSERT_EQ(pack.status, 0) << said(pack);
    std::string deb = out.path + "/ostrilan_" + OSTRILAN_VERSION + "_amd64.deb";
    ASSERT_TRUE(fs::is_regular_file(deb)) << said(pack);

    auto contents = Shell::run("dpkg-deb", {"-c", deb}, 60);
    ASSERT_EQ(contents.status, 0) << said(contents);
    for (const auto& file : treeFiles)
        EXPECT_NE(contents.stdoutText.find(" ./usr/" + file + "\n"), std::string::npos) << file;
    EXPECT_EQ(contents.stdoutText.find(".app/"), std::string::npos) << contents.stdoutText;
    EXPECT_EQ(contents.stdoutText.find("/usr/local"), std::string::npos) << contents.stdoutText;

    auto fields = Shell::run("dpkg-deb",
                             {"-f", deb, "Package", "Version", "Architecture", "Depends", "Recommends"}, 60);
    ASSERT_EQ(fields.status, 0) << said(fields);
    const std::string& f = fields.stdoutText;
    EXPECT_NE(f.find("Package: ostrilan\n"), std::string::npos) << f;
    EXPECT_NE(f.find(std::string("Version: ") + OSTRILAN_VERSION + "\n"), std::string::npos) << f;
    EXPECT_NE(f.find("Architecture: amd64\n"), std::string::npos) << f;
    // Computed from the binaries (Qt 6, the C++ runtime, systemd's library), and the ones opened on use.
    for (const char* library :
         {"libqt6core6", "libqt6widgets6", "libqt6network6", "libstdc++6", "libsystemd0", "libplist",
          "libarchive13", "libssl3", "libsecret-1-0", "libicu"})
        EXPECT_NE(f.find(library), std::string::npos) << library << "\n" << f;
    EXPECT_NE(f.find("Recommends: libimobiledevice-utils"), std::string::npos) << f;

    // The package's manifest says the package manager updates it.
    auto unpacked = Shell::run("dpkg-deb", {"-x", deb, out.path + "/root"}, 60);
    ASSERT_EQ(unpacked.status, 0) << said(unpacked);
    auto manifest = platform::InstallTree::manifest(out.path + "/root/usr");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->kind, platform::InstallTree::Kind::package);
    EXPECT_EQ(manifest->version, OSTRILAN_VERSION);
    EXPECT_NE(read(out.path + "/root/usr/share/applications/org.ostrilan.Ostrilan.desktop")
                  .find("Exec=\"/usr/bin/ostrilan\""),
              std::string::npos);
    EXPECT_NE(
        read(out.path + "/root/usr/share/doc/ostrilan/copyright").find("Format: https://www.debian.org/"),
        std::string::npos);

    // The long description is paragraphs of lines that fit a terminal, after its one-line summary.
    auto description = Shell::run("dpkg-deb", {"-f", deb, "Description"}, 60);
    ASSERT_EQ(description.status, 0) << said(description);
    size_t lines = 0;
    for (const auto line : Text::splitDropEmpty(description.stdoutText, '\n')) {
        ++lines;
        EXPECT_LT(line.size(), 80u) << line;
    }
    EXPECT_GE(lines, 6u) << description.stdoutText;

    // Debian's package checker finds no error and no warning in it, and no program built without
    // the hardening flags (told only as information).
    auto lint = Shell::run(
        "lintian", {"--fail-on", "error,warning", "--display-info", "--tag-display-limit", "0", deb}, 900);
    EXPECT_EQ(lint.status, 0) << said(lint);
    EXPECT_EQ(lint.stdoutText.find("E: "), std::string::npos) << lint.stdoutText;
    EXPECT_EQ(lint.stdoutText.find("W: "), std::string::npos) << lint.stdoutText;
    EXPECT_EQ(lint.stdoutText.find("hardening-"), std::string::npos) << lint.stdoutText;
}
