#pragma once
// The errors of the update engine, each with the sentence the user is shown.
#include <string>

namespace ostrilan {

struct UpdateError {
    enum class Kind {
        download,        // detail: why the transfer failed
        versionMismatch, // expected, found
        cantReplace,     // detail: why the swap failed
        badFeed,
        insecureDownload,
        checksumMismatch,
        noAppInArchive,
        notSigned,
        differentDeveloper,
        wrongApp,
        insecureFeed, // the feed address is not https
        transport,    // detail: what went wrong on the way to the server, in a few words
        notAnAddress, // the feed address is not an address at all
    };
    Kind kind = Kind::badFeed;
    std::string detail;
    std::string expected;
    std::string found;

    static UpdateError download(std::string detail) { return {Kind::download, std::move(detail), {}, {}}; }
    static UpdateError cantReplace(std::string detail) {
        return {Kind::cantReplace, std::move(detail), {}, {}};
    }
    static UpdateError transport(std::string detail) { return {Kind::transport, std::move(detail), {}, {}}; }
    static UpdateError versionMismatch(std::string expected, std::string found) {
        return {Kind::versionMismatch, {}, std::move(expected), std::move(found)};
    }
    static UpdateError of(Kind kind) { return {kind, {}, {}, {}}; }

    // The full sentence shown to the user.
    std::string description() const;

    bool operator==(const UpdateError&) const = default;
};

} // namespace ostrilan
