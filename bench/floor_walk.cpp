// The floor for a metadata walk: a bare parallel walk of one file system that lists every folder with
// getdents64 and examines every entry with statx relative to the open folder, every folder a task of
// one shared queue, and adds up allocated blocks. It keeps no tree, no hard-link set and no names,
// so a real walk can only be slower; the benchmarks divide by its time.
//
//   floor_walk [--threads N] FOLDER     (default 6 threads, the walk's standard concurrency)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr unsigned statMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_BLOCKS | STATX_MTIME;

// A folder to list: opened relative to its parent, which stays open until its last child opened.
struct Task {
    std::shared_ptr<int> parent; // closes the parent's descriptor when the last child lets go
    std::string name;
};

struct Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Task> tasks;
    size_t busy = 0;
    bool done = false;
};

struct Totals {
    std::atomic<long long> bytes{0}, entries{0}, folders{0}, errors{0};
};

std::shared_ptr<int> shared(int fd) {
    return std::shared_ptr<int>(new int(fd), [](int* p) {
        close(*p);
        delete p;
    });
}

void worker(Queue& queue, Totals& totals, dev_t device) {
    std::vector<char> buffer(64 * 1024);
    long long bytes = 0, entries = 0, folders = 0, errors = 0;
    std::vector<Task> found;
    for (;;) {
        Task task;
        {
            std::unique_lock guard(queue.lock);
            if (queue.busy > 0) --queue.busy;
            queue.changed.wait(guard, [&] { return queue.done || !queue.tasks.empty() || queue.busy == 0; });
            if (queue.tasks.empty()) {
                queue.done = true;
                queue.changed.notify_all();
                break;
            }
            task = std::move(queue.tasks.back());
            queue.tasks.pop_back();
            ++queue.busy;
        }
        const int fd = openat(task.parent ? *task.parent : AT_FDCWD, task.name.c_str(), directoryFlags);
        task.parent.reset();
        if (fd < 0) {
            ++errors;
            continue;
        }
        ++folders;
        std::shared_ptr<int> self;
        for (;;) {
            const ssize_t count = getdents64(fd, buffer.data(), buffer.size());
            if (count <= 0) break;
            for (ssize_t at = 0; at < count;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                struct statx st;
                if (statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, statMask, &st) != 0) {
                    ++errors;
                    continue;
                }
                ++entries;
                bytes += (long long)st.stx_blocks * 512;
                if (S_ISDIR(st.stx_mode) && st.stx_dev_major == major(device) &&
                    st.stx_dev_minor == minor(device)) {
                    if (!self) self = shared(fd);
                    found.push_back(Task{self, name});
                }
            }
        }
        if (!self) close(fd);
        self.reset();
        if (!found.empty()) {
            std::lock_guard guard(queue.lock);
            for (auto& t : found)
                queue.tasks.push_back(std::move(t));
            queue.changed.notify_all();
        }
        found.clear();
    }
    totals.bytes += bytes;
    totals.entries += entries;
    totals.folders += folders;
    totals.errors += errors;
}

} // namespace

int main(int argc, char** argv) {
    int threads = 6;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else
            root = argv[i];
    }
    struct stat st;
    if (root.empty() || lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "usage: floor_walk [--threads N] FOLDER\n");
        return 2;
    }
    Queue queue;
    queue.tasks.push_back(Task{nullptr, root});
    queue.busy = size_t(threads); // every worker counts as busy until it first waits
    Totals totals;
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(worker, std::ref(queue), std::ref(totals), st.st_dev);
    for (auto& t : pool)
        t.join();
    std::printf("root %s\nthreads %d\nbytes %lld\nentries %lld\nfolders %lld\nerrors %lld\n", root.c_str(),
                threads, totals.bytes.load(), totals.entries.load(), totals.folders.load(),
                totals.errors.load());
    return 0;
}
