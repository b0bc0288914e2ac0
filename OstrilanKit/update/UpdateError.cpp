/*
 * Holds the wording of the update errors: `description` picks a sentence by kind and puts in the
 * texts that the kind carries.
 */
#include "update/UpdateError.h"

namespace ostrilan {

// Only `download`, `cantReplace` and `transport` use `detail`, and only `versionMismatch` uses
// `found` and `expected`. The other kinds ignore those fields, so text stored there never reaches
// the user.
std::string UpdateError::description() const {
    switch (kind) {
    case Kind::download:
        return "The download failed: " + detail;
    case Kind::versionMismatch:
        // With `expected` "2.1" and `found` "2.0" this reads "The download is version 2.0, not
        // 2.1, so it wasn't installed."
        return "The download is version " + found + ", not " + expected + ", so it wasn't installed.";
    case Kind::cantReplace:
        return "Ostrilan couldn't replace itself: " + detail;
    case Kind::badFeed:
        return "The update information couldn't be read.";
    case Kind::insecureDownload:
        return "The download address isn't https, so it wasn't used.";
    case Kind::checksumMismatch:
        return "The download didn't match the published checksum, so it wasn't installed.";
    case Kind::noAppInArchive:
        return "The download didn't contain Ostrilan.";
    case Kind::notSigned:
        return "The downloaded app isn't validly signed, so it wasn't installed.";
    case Kind::differentDeveloper:
        return "The downloaded app is signed by a different developer than this copy, so it wasn't "
               "installed.";
    case Kind::wrongApp:
        return "The download is a different app, so it wasn't installed.";
    case Kind::insecureFeed:
        return "The update address isn't https, so Ostrilan didn't use it. Set an https address for the "
               "update feed.";
    case Kind::transport:
        return "Couldn't reach the update server (" + detail + "). Check the network, or try again later.";
    case Kind::notAnAddress:
        return "The update address isn't a web address, so Ostrilan didn't use it. Set an https address, "
               "such "
               "as https://example.org/update.json, for the update feed.";
    }
    // The switch has no default, so a compiler can warn about a kind without a sentence; an empty
    // string is left for a value outside the enumeration.
    return {};
}

} // namespace ostrilan
