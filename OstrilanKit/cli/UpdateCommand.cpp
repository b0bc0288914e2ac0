/*
 * Fetches the published release, compares it with the installed version and, when given a tree,
 * replaces that tree if the release is newer. Every outcome is printed to standard output. The
 * result is false only when a step failed or was refused; being up to date counts as success.
 */
#include "cli/UpdateCommand.h"

#include "cli/DiskReport.h"
#include "foundation/Fmt.h"
#include "platform/InstallTree.h"
#include "update/AppVersion.h"
#include "update/UpdateInstaller.h"

#include <cstdio>

namespace ostrilan::OstrilanCLI {

namespace {

using DiskReport::writeLine;

bool fail(const UpdateError& error) {
    writeLine(stdout, "error: " + error.description());
    return false;
}

// A missing manifest and an empty version both give no value, so callers need a single fallback.
std::optional<std::string> versionAt(const std::string& tree) {
    auto manifest = platform::InstallTree::manifest(tree);
    if (!manifest || manifest->version.empty()) return std::nullopt;
    return manifest->version;
}

// A tree whose files are the package manager's is updated by it, never replaced here.
bool packageManaged(const std::string& tree) {
    // Either sign is enough: the manifest's own kind, or the package manager owning one of the two
    // programs.
    auto manifest = platform::InstallTree::manifest(tree);
    if (manifest && manifest->kind == platform::InstallTree::Kind::package) return true;
    for (const char* program : {"/bin/ostrilan-cli", "/bin/ostrilan"})
        if (platform::InstallTree::ownedByPackage(tree + program)) return true;
    return false;
}

} // namespace

bool update(const std::optional<std::string>& feed, const std::optional<std::string>& install) {
    const UpdateTrust trust = UpdateTrust::current();
    const std::string feedURL = feed.value_or(UpdateInstaller::feedURL());
    std::string installed = AppVersion::current();
    // If the tree's version can't be read, the comparison keeps the version of the running
    // program.
    if (install)
        if (auto version = versionAt(*install)) installed = *version;

    auto published = UpdateInstaller::fetchFeed(feedURL, trust);
    if (!published) return fail(published.error());
    writeLine(stdout, "Feed: " + feedURL);
    std::string latest = "Latest: " + published->version;
    if (published->size) latest += " \u00b7 " + Fmt::bytes(*published->size);
    latest += " \u00b7 sha256 " + published->sha256.substr(0, 12) + "\u2026";
    writeLine(stdout, latest);
    writeLine(stdout, "Installed: " + installed);

    bool newer = AppVersion::isNewer(published->version, installed);
    // Without a tree to install into, this is a check only and ends here.
    if (!install) {
        writeLine(stdout, newer ? "An update is available." : "Up to date.");
        return true;
    }
    if (!newer) {
        writeLine(stdout, "Up to date; nothing to install.");
        return true;
    }
    // Must come before the install, which would replace files the package manager keeps track of.
    if (packageManaged(*install))
        return fail(UpdateError::cantReplace(
            "the package manager installed this copy, so updates come through the package manager"));
    auto done = UpdateInstaller::install(*published, feedURL, *install, {}, trust);
    if (!done) return fail(done.error());
    // Read again from the tree, so the message names what is there now; the published version
    // stands in if that fails.
    std::string now = versionAt(*install).value_or(published->version);
    writeLine(stdout, "Installed " + now + " at " + *install + ".");
    return true;
}

} // namespace ostrilan::OstrilanCLI
