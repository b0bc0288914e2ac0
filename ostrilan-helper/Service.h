#pragma once
// What the daemon does for one accepted connection: it reports the protocol version and carries
// out one operation on behalf of the connection's user, after the shared rules allow it.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "MoveRecords.h"
#include "OstrilanPrivileged/PrivilegedOperation.h"
#include "OstrilanPrivileged/PrivilegedOutcome.h"
#include "UserTrash.h"

namespace ostrilan {

class Service {
  public:
    // Looks the user up in the user database: primary group (20 without an entry) and home folder.
    Service(uid_t uid, MoveRecords& records);
    Service() = delete;

    static int64_t version();

    // What must let an operation through before it is carried out: nothing, or the sentence of
    // its refusal.
    using Gate = std::function<std::optional<std::string>(const PrivilegedOperation&)>;

    // The answer bytes to a perform request's operation, read from its JSON, once `gate` lets it
    // through; logs one line.
    std::string perform(const nlohmann::json& operationJson, const Gate& gate);
    PrivilegedOutcome perform(const PrivilegedOperation& operation);

    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    const std::optional<std::string>& home() const { return home_; }

  private:
    PrivilegedOutcome trash(const std::string& path);
    // Puts back an item of `trash`, the Trash it was moved to.
    PrivilegedOutcome restore(const UserTrash& trash, const std::string& trashedPath,
                              const std::string& originalPath);
    PrivilegedOutcome bootout(const std::string& unit);
    PrivilegedOutcome deleteSnapshot(const std::string& name);
    std::optional<UserTrash> openTrash() const;
    // The Trash for items in the open folder `folder` at `folderPath`: the home Trash when both lie
    // on one mount, else that mount's top-directory Trash (made when missing and `make`); the
    // sentence of the refusal when there is none. `home` is moved into the result only when it is the one.
    std::expected<UserTrash, std::string> trashBeside(int folder, const std::string& folderPath,
                                                      UserTrash& home, bool make) const;
    // The Trash an item that goes back to `path` was moved to; nothing without a home Trash.
    std::optional<UserTrash> trashServing(const std::string& path) const;

    uid_t uid_;
    gid_t gid_;
    std::optional<std::string> home_;
    MoveRecords& records_;
};

// The stamped name for an item whose name is taken in the Trash: "x 2024-05-01T10.11.12.plist",
// "Caches 2024-05-01T10.11.12"; a number after the stamp when that one is taken too.
std::string stampedName(const std::string& name, const std::string& stamp, int number = 1);

} // namespace ostrilan
