/*
 * Looks up a user by number with the reentrant password call and copies the name, group and home
 * folder out of the call's buffer, which ends with the function.
 */
#include "UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace ostrilan {

std::optional<UserAccount> UserAccount::lookup(uid_t uid) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> storage(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry didn't fit. Starting from 16384 bytes, the buffer doubles up to
    // 1048576, which is tried once before giving up.
    while (::getpwuid_r(uid, &entry, storage.data(), storage.size(), &found) == ERANGE &&
           storage.size() < (1u << 20))
        storage.resize(storage.size() * 2);
    if (!found) return std::nullopt;
    UserAccount account;
    account.name = found->pw_name ? found->pw_name : "";
    account.gid = found->pw_gid;
    if (found->pw_dir && found->pw_dir[0] == '/') account.home = found->pw_dir;
    return account;
}

} // namespace ostrilan
