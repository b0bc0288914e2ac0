#pragma once
// A user's entry in the password database.
#include <sys/types.h>

#include <optional>
#include <string>

namespace ostrilan {

struct UserAccount {
    std::string name;
    gid_t gid = 0;
    std::string home; // empty unless the database gives an absolute path

    // Nothing when the database has no entry for `uid`.
    static std::optional<UserAccount> lookup(uid_t uid);
};

} // namespace ostrilan
