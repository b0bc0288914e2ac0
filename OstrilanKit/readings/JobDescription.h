#pragma once
// What a running process is, in plain words, as the command describer worked it out.
#include "foundation/Hash.h"
#include "readings/JobKind.h"

#include <optional>
#include <string>

namespace ostrilan {

struct JobDescription {
    std::string title; // the command in short ("vite build"); may name a file of the user's
    std::string what;  // plain words ("Vite build")
    JobKind kind = JobKind::program;
    std::optional<std::string> project; // the project folder's name
    std::optional<int> port;            // the port named on the command line, 1 to 65535
    std::string publicTitle;            // like title, but naming no file of the user's ("node script")
    bool operator==(const JobDescription&) const = default;
};

} // namespace ostrilan

template <> struct std::hash<ostrilan::JobDescription> {
    size_t operator()(const ostrilan::JobDescription& d) const noexcept {
        size_t seed = 0;
        ostrilan::hashCombine(seed, d.title);
        ostrilan::hashCombine(seed, d.what);
        ostrilan::hashCombine(seed, d.kind);
        ostrilan::hashCombine(seed, d.project);
        ostrilan::hashCombine(seed, d.port);
        ostrilan::hashCombine(seed, d.publicTitle);
        return seed;
    }
};
