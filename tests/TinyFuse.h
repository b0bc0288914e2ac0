/*
 * Keeps a tree of nodes in a vector, where a node's index is also the inode number and the node id
 * the kernel uses. mount() builds the tree, opens the device, mounts it and starts one thread,
 * which reads a request at a time, answers it from the nodes and writes the reply back. A pipe
 * wakes that thread when unmount() wants it to end. One mutex guards the nodes between the serving
 * thread and a test that asks present() what is left.
 */
#pragma once
// A tiny FUSE file system for tests that need a mount of a user's own (as sshfs is): folders and
// files held in memory, served by a thread of the process that mounts it, speaking the kernel's
// protocol on /dev/fuse directly, so no FUSE library or tool is needed. It can be read, listed,
// unlinked and have its modes and times set; anything that would add or rename fails (EROFS).
//
// Mount it in a private mount namespace (a child after unshare(CLONE_NEWNS)); the mount and the
// thread go when the object does, or with the process.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ostrilan::testing {

class TinyFuse {
  public:
    TinyFuse() = default;
    // The object owns descriptors and a thread that holds its `this`, so a copy would close and
    // join the same things twice.
    TinyFuse(const TinyFuse&) = delete;
    TinyFuse& operator=(const TinyFuse&) = delete;
    ~TinyFuse() { unmount(); }

    // Mounts at the folder `at` a tree of `files` (path below the top → contents; a path ending in
    // "/" is a folder), everything owned by uid:gid. Nothing when it is mounted, else why not (no
    // /dev/fuse here, mounting refused, …), for a test to print as its reason to skip.
    std::optional<std::string> mount(const std::string& at, const std::map<std::string, std::string>& files,
                                     uid_t uid, gid_t gid) {
        // The tree is complete before the thread starts, so building it takes no lock.
        nodes_.clear();
        nodes_.push_back(Node{}); // node ids start at 1, the top
        // Parent 0 marks the top: pathOf stops at id 1, and a listing gives the top itself as its
        // "..".
        nodes_.push_back(Node{0, "", true, 0755, uid, gid, {}, {}});
        for (const auto& [path, contents] : files)
            add(path, contents, uid, gid);
        fuse_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse_ < 0)
            return std::string("no FUSE here: /dev/fuse can't be opened (") + std::strerror(errno) + ")";
        // rootmode is octal text, a folder with mode 0755. default_permissions has the kernel
        // check modes and owners from the attributes served here, so the handlers check none, and
        // allow_other opens the mount to users other than uid.
        const std::string options = "fd=" + std::to_string(fuse_) +
                                    ",rootmode=40755,user_id=" + std::to_string(uid) +
                                    ",group_id=" + std::to_string(gid) + ",allow_other,default_permissions";
        if (::pipe2(stop_, O_CLOEXEC) != 0) return std::string("no pipe: ") + std::strerror(errno);
        // The kernel's first request (INIT) waits on the device until the thread serves it.
        if (::mount("tinyfuse", at.c_str(), "fuse.tinyfuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            // The text is made before unmount() runs, whose own system calls could change errno.
            const std::string why =
                std::string("no FUSE here: mounting one was refused (") + std::strerror(errno) + ")";
            unmount();
            return why;
        }
        // Set only after the mount succeeded, so that unmount() never detaches a folder this
        // object did not mount on.
        at_ = at;
        thread_ = std::thread([this] { serve(); });
        return std::nullopt;
    }

    // May be called again or after a failed mount: each step first checks that there is something
    // to undo. The descriptors are closed after the join because the thread polls them until it
    // ends. The nodes stay, so present() still answers afterwards.
    void unmount() {
        // A detaching unmount succeeds even while something still has a file or a working folder
        // in the tree.
        if (!at_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
        at_.clear();
        if (thread_.joinable()) {
            (void)::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int* fd : {&fuse_, &stop_[0], &stop_[1]})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    // The paths still in the tree (folders end in "/"), the top left out.
    std::set<std::string> present() const {
        std::lock_guard hold(lock_);
        std::set<std::string> paths;
        // Skips the unused slot 0 and the top at 1. Removed nodes keep their slot, so `alive`
        // decides what is listed.
        for (size_t id = 2; id < nodes_.size(); ++id)
            if (nodes_[id].alive) paths.insert(pathOf(id) + (nodes_[id].folder ? "/" : ""));
        return paths;
    }

  private:
    // `children` maps names to ids, in name order, which is also the order of a listing. A
    // folder's `contents` stay empty, so it reports size 0.
    struct Node {
        uint64_t parent = 0;
        std::string name;
        bool folder = false;
        mode_t mode = 0644;
        uid_t uid = 0;
        gid_t gid = 0;
        std::string contents;
        std::map<std::string, uint64_t> children;
        bool alive = true;
        int64_t atime = 1'600'000'000, mtime = 1'600'000'000, ctime = 1'600'000'000;
    };

    // Walks the path one name at a time and makes what is missing on the way. For "a/b.txt" the
    // first round makes folder a, as it isn't the last name, and the second makes file b.txt under
    // it. "a/" has a single name, and its final slash makes it a folder.
    void add(const std::string& path, const std::string& contents, uid_t uid, gid_t gid) {
        uint64_t at = 1;
        size_t start = 0;
        while (start < path.size()) {
            size_t slash = path.find('/', start);
            const bool last = slash == std::string::npos || slash + 1 == path.size();
            const std::string name =
                path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            const bool folder = !last || path.back() == '/';
            auto found = nodes_[at].children.find(name);
            if (found == nodes_[at].children.end()) {
                nodes_.push_back(Node{at,
                                      name,
                                      folder,
                                      mode_t(folder ? 0755 : 0644),
                                      uid,
                                      gid,
                                      folder ? std::string() : contents,
                                      {}});
                // The parent is looked up again by index, because the push_back may have moved all
                // the nodes. The new node is the last one, so its id is size() - 1.
                found = nodes_[at].children.emplace(name, nodes_.size() - 1).first;
            }
            at = found->second;
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }

    // Climbs from the node to the top and puts each name in front: for b.txt in a the path is
    // "b.txt", then "a/b.txt". The top itself gives an empty path.
    std::string pathOf(uint64_t id) const {
        std::string path;
        for (; id > 1; id = nodes_[id].parent)
            path = nodes_[id].name + (path.empty() ? "" : "/") + path;
        return path;
    }

    fuse_attr attrOf(uint64_t id) const {
        const Node& node = nodes_[id];
        fuse_attr attr{};
        attr.ino = id;
        attr.size = node.contents.size();
        // Rounds up to blocks of 512 bytes: 0 bytes give 0, 1 byte gives 1 and 513 bytes give 2.
        attr.blocks = (attr.size + 511) / 512;
        attr.atime = uint64_t(node.atime);
        attr.mtime = uint64_t(node.mtime);
        attr.ctime = uint64_t(node.ctime);
        attr.mode = (node.folder ? S_IFDIR : S_IFREG) | (node.mode & 07777);
        attr.nlink = node.folder ? 2 : 1;
        attr.uid = node.uid;
        attr.gid = node.gid;
        attr.blksize = 4096;
        return attr;
    }

    // A reply is one write of header and body together. `len` counts the header too, the error
    // goes out negative (ENOENT as -ENOENT), and `unique` ties the reply to its request.
    void reply(uint64_t unique, int error, const void* body = nullptr, size_t size = 0) {
        std::vector<char> out(sizeof(fuse_out_header) + size);
        auto* header = reinterpret_cast<fuse_out_header*>(out.data());
        header->len = uint32_t(out.size());
        header->error = -error;
        header->unique = unique;
        if (size) std::memcpy(out.data() + sizeof(fuse_out_header), body, size);
        (void)::write(fuse_, out.data(), out.size());
    }

    // The raw bytes of the struct go to the kernel, so callers build it with {} and fields they
    // don't set are zero.
    template <typename T> void replyWith(uint64_t unique, const T& body) {
        reply(unique, 0, &body, sizeof body);
    }

    // Slot 0 is marked alive like any new node, so the lower bound is needed to refuse it.
    bool isLive(uint64_t id) const { return id >= 1 && id < nodes_.size() && nodes_[id].alive; }

    void serve() {
        // 1,114,112 bytes. The kernel hands over a request whole and refuses a read into too small
        // a buffer; this has ample room for the 64 KiB max_write announced in the INIT reply.
        std::vector<char> buffer(1 << 20 | 1 << 16);
        for (;;) {
            pollfd waits[2] = {{fuse_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // The stop pipe is looked at before the device, so the thread ends even when more
            // requests are waiting.
            if (waits[1].revents) return;
            ssize_t got = ::read(fuse_, buffer.data(), buffer.size());
            // ENOENT means that the request was withdrawn before it could be read; the next one
            // may be fine.
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
            if (got < ssize_t(sizeof(fuse_in_header))) return; // ENODEV: unmounted
            handle(*reinterpret_cast<const fuse_in_header*>(buffer.data()),
                   buffer.data() + sizeof(fuse_in_header));
        }
    }

    // Holds the lock for the whole request, the reply included, so present() sees the tree before
    // or after a removal and not in the middle of one.
    void handle(const fuse_in_header& in, const char* body) {
        std::lock_guard hold(lock_);
        const uint64_t id = in.nodeid;
        switch (in.opcode) {
        case FUSE_INIT: {
            const auto* init = reinterpret_cast<const fuse_init_in*>(body);
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            // Both sides then speak the older of the two minor versions.
            out.minor = std::min<uint32_t>(init->minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = init->max_readahead;
            out.max_background = 16;
            out.congestion_threshold = 12;
            out.max_write = 1 << 16;
            out.time_gran = 1;
            return replyWith(in.unique, out);
        }
        // Nodes are not freed before the next mount(), so the kernel's count of references needs
        // no tracking.
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT:
            return; // no answer is wanted
        case FUSE_LOOKUP: {
            if (!isLive(id)) return reply(in.unique, ENOENT);
            auto found = nodes_[id].children.find(body);
            if (found == nodes_[id].children.end()) return reply(in.unique, ENOENT);
            // The validity times stay zero, so the kernel doesn't rely on a cached name or
            // attribute and asks again.
            fuse_entry_out out{};
            out.nodeid = found->second;
            out.attr = attrOf(found->second);
            return replyWith(in.unique, out);
        }
        case FUSE_GETATTR: {
            if (!isLive(id)) return reply(in.unique, ENOENT);
            fuse_attr_out out{};
            out.attr = attrOf(id);
            return replyWith(in.unique, out);
        }
        case FUSE_SETATTR: {
            if (!isLive(id)) return reply(in.unique, ENOENT);
            const auto* set = reinterpret_cast<const fuse_setattr_in*>(body);
            Node& node = nodes_[id];
            if (set->valid & FATTR_MODE) node.mode = set->mode & 07777;
            if (set->valid & FATTR_UID) node.uid = set->uid;
            if (set->valid & FATTR_GID) node.gid = set->gid;
            if (set->valid & FATTR_SIZE) node.contents.resize(set->size);
            if (set->valid & FATTR_ATIME) node.atime = int64_t(set->atime);
            if (set->valid & FATTR_MTIME) node.mtime = int64_t(set->mtime);
            // Comes after the explicit times because the kernel sets both bits of a pair when it
            // wants the current time, and that has to win.
            if (set->valid & (FATTR_ATIME_NOW | FATTR_MTIME_NOW)) {
                const int64_t now = ::time(nullptr);
                if (set->valid & FATTR_ATIME_NOW) node.atime = now;
                if (set->valid & FATTR_MTIME_NOW) node.mtime = now;
            }
            node.ctime = ::time(nullptr);
            fuse_attr_out out{};
            out.attr = attrOf(id);
            return replyWith(in.unique, out);
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            if (!isLive(id)) return reply(in.unique, ENOENT);
            if (nodes_[id].folder != (in.opcode == FUSE_OPENDIR))
                return reply(in.unique, in.opcode == FUSE_OPEN ? EISDIR : ENOTDIR);
            fuse_open_out out{};
            return replyWith(in.unique, out);
        }
        case FUSE_READ: {
            if (!isLive(id)) return reply(in.unique, ENOENT);
            const auto* read = reinterpret_cast<const fuse_read_in*>(body);
            const std::string& contents = nodes_[id].contents;
            // A successful reply without a body is end of file. Below it, a read of 4096 bytes at
            // offset 4 of a 10-byte file is cut to 6.
            if (read->offset >= contents.size()) return reply(in.unique, 0);
            const size_t size = std::min<size_t>(read->size, contents.size() - read->offset);
            return reply(in.unique, 0, contents.data() + read->offset, size);
        }
        case FUSE_READDIR: {
            if (!isLive(id)) return reply(in.unique, ENOENT);
            const auto* read = reinterpret_cast<const fuse_read_in*>(body);
            std::vector<std::pair<std::string, uint64_t>> entries{
                {".", id}, {"..", nodes_[id].parent ? nodes_[id].parent : id}};
            for (const auto& [name, child] : nodes_[id].children)
                entries.emplace_back(name, child);
            std::vector<char> out;
            for (size_t i = read->offset; i < entries.size(); ++i) {
                const auto& [name, child] = entries[i];
                // An entry is its fixed part plus the name, padded to 8 bytes: the name starts at
                // 24, so a 5-byte name takes 29, rounded up to 32.
                const size_t size = FUSE_REC_ALIGN(FUSE_NAME_OFFSET + name.size());
                // Entries go out whole or not at all. What doesn't fit comes with the next
                // request, and an empty reply ends the listing.
                if (out.size() + size > read->size) break;
                const size_t at = out.size();
                out.resize(at + size, '\0');
                auto* entry = reinterpret_cast<fuse_dirent*>(out.data() + at);
                entry->ino = child;
                // The offset the kernel sends back to go on after this entry, used as the index
                // `i` starts from.
                entry->off = i + 1;
                entry->namelen = uint32_t(name.size());
                entry->type = nodes_[child].folder ? DT_DIR : DT_REG;
                std::memcpy(out.data() + at + FUSE_NAME_OFFSET, name.data(), name.size());
            }
            return reply(in.unique, 0, out.data(), out.size());
        }
        case FUSE_UNLINK:
        case FUSE_RMDIR: {
            if (!isLive(id)) return reply(in.unique, ENOENT);
            auto found = nodes_[id].children.find(body);
            if (found == nodes_[id].children.end()) return reply(in.unique, ENOENT);
            Node& child = nodes_[found->second];
            const bool folder = in.opcode == FUSE_RMDIR;
            if (child.folder != folder) return reply(in.unique, folder ? ENOTDIR : EISDIR);
            // Only empty folders go, so a node that is alive has living parents and its path
            // holds.
            if (folder && !child.children.empty()) return reply(in.unique, ENOTEMPTY);
            // The slot is kept because ids are indexes: erasing it would shift the ids that the
            // kernel still holds.
            child.alive = false;
            nodes_[id].children.erase(found);
            return reply(in.unique, 0);
        }
        case FUSE_STATFS: {
            fuse_statfs_out out{};
            out.st.bsize = out.st.frsize = 4096;
            out.st.namelen = 255;
            return replyWith(in.unique, out);
        }
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FLUSH:
        case FUSE_FSYNC:
        case FUSE_FSYNCDIR:
        case FUSE_ACCESS:
        case FUSE_DESTROY:
            // There is nothing to write back or release, so success is the whole answer.
            return reply(in.unique, 0);
        case FUSE_MKNOD:
        case FUSE_MKDIR:
        case FUSE_SYMLINK:
        case FUSE_LINK:
        case FUSE_RENAME:
        case FUSE_RENAME2:
        case FUSE_CREATE:
        case FUSE_WRITE:
        case FUSE_SETXATTR:
        case FUSE_REMOVEXATTR:
        case FUSE_TMPFILE:
            return reply(in.unique, EROFS);
        default:
            // Tells the kernel that the operation isn't offered here, rather than leaving its
            // caller waiting for a reply.
            return reply(in.unique, ENOSYS);
        }
    }

    // Mutable so that present(), which is const, can take it.
    mutable std::mutex lock_;
    std::vector<Node> nodes_;
    std::string at_;
    int fuse_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace ostrilan::testing
