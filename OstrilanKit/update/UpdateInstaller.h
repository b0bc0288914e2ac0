#pragma once
// The update engine: where the feed is, fetching it, and turning a feed into an installed copy
// (download, checksum, signature, unpack, identity and version checks, swap). Every operation
// blocks its thread; the model runs them off the main thread.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "concurrency/Cancellation.h"
#include "update/UpdateError.h"
#include "update/UpdateFeed.h"
#include "update/UpdateTrust.h"

namespace ostrilan::UpdateInstaller {

// The built-in feed address (a build setting).
std::string defaultFeedURL();
// The running tree's manifest's feed when it is a well-formed address, else the built-in one.
std::string feedURL();

// Fetches and decodes the feed. A feed address that isn't https fails with insecureFeed before any
// connection; the network layer's failures come back as `transport` with its description. A
// cancelled `cancellation` ends the fetch at once, as a transport failure.
std::expected<UpdateFeed, UpdateError> fetchFeed(const std::string& url, const UpdateTrust& trust,
                                                 const Cancellation* cancellation = nullptr);

// The largest download accepted for a feed: its size when above zero, else 512 MiB.
int64_t sizeLimit(const UpdateFeed& feed);

using Progress = std::function<void(double fraction)>;

// Downloads the archive into a new private folder beside `near` (so the swap stays on one file
// system) under the fixed name "Ostrilan.zip"; returns the archive's path. On failure the folder is
// removed again.
std::expected<std::string, UpdateError> download(const UpdateFeed& feed, const std::string& feedURL,
                                                 const std::string& near, const Progress& progress,
                                                 const UpdateTrust& trust);

// SHA-256 over 1 MiB chunks, compared without regard to case.
std::expected<void, UpdateError> verifyChecksum(const std::string& archive, const std::string& expected);

// The publisher's signature over the archive; notSigned when it is missing or invalid.
std::expected<void, UpdateError> verifySignature(const std::string& archive, const UpdateFeed& feed,
                                                 const UpdateTrust& trust);

// Unpacks into "unpacked" beside the archive, refusing "..", absolute paths and writes through links;
// returns the first top-level folder (by name) that is a real folder holding an installed tree's
// manifest (share/ostrilan/install.json, through real folders).
std::expected<std::string, UpdateError> unpack(const std::string& archive);

// The new tree's manifest must name the installed tree's app identifier and exactly the feed's version.
std::expected<void, UpdateError> verify(const std::string& newApp, const std::string& installed,
                                        const std::string& version);

// True when the path is an installed tree whose manifest says it is self-contained, that is a folder
// of its own (platform::InstallTree::isFolderOfItsOwn), and the folder holding it is writable for this user.
bool canReplace(const std::string& installed);

// Swaps the new tree into the installed tree's place in one rename; the old tree is then kept beside
// it (platform::InstallTree::previousCopyOf) until the new one starts, replacing any kept before.
std::expected<void, UpdateError> replace(const std::string& installed, const std::string& newApp);

// Removes the download folder that holds `archive` (failures are ignored).
void removeDownloadFolder(const std::string& archive);

// The whole sequence: download, checksum, signature, unpack, verify, replace; the download folder is
// removed however it ends. A tree that isn't a folder of its own is refused first. Returns `over`.
std::expected<std::string, UpdateError> install(const UpdateFeed& feed, const std::string& feedURL,
                                                const std::string& over, const Progress& progress,
                                                const UpdateTrust& trust);

} // namespace ostrilan::UpdateInstaller
