#include "cleanup/TrashLedger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "foundation/AtomicFile.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace ostrilan {

namespace {

// Writes `bytes` to a new file at `path`; never replaces one.
bool writeNew(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string setAsidePath(const std::string& path) {
    std::string stem = path;
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        stem = path.substr(0, dot);
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return stem + ".unreadable-" + std::to_string(seconds) + ".json";
}

} // namespace

TrashLedger::TrashLedger(std::string path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    load();
}

std::string TrashLedger::defaultPath() {
    return Paths::appSupport() + "/history.json";
}

void TrashLedger::load() {
    auto bytes = AtomicFile::read(path_);
    if (!bytes) {
        // A missing file is an empty history; one that is there but can't be read is kept as it is.
        struct stat info {};
        readOnly_ = ::stat(path_.c_str(), &info) == 0 || errno != ENOENT;
        if (readOnly_)
            Log::error("history", "The history can't be read, so it won't be written over: " + path_);
        return;
    }
    Json parsed;
    bool isJson = true;
    try {
        parsed = Json::parse(*bytes);
    } catch (const Json::exception&) {
        isJson = false;
    }
    if (isJson && parsed.is_array()) {
        try {
            entries_ = parsed.get<std::vector<LedgerEntry>>();
            return;
        } catch (const std::exception&) {
            entries_.clear();
            for (const auto& element : parsed) {
                try {
                    entries_.push_back(element.get<LedgerEntry>());
                } catch (const std::exception&) {
                    // An unreadable record is dropped here; the set-aside copy keeps it.
                }
            }
        }
    }
    // Keep the bytes as read beside the file before any save replaces it; without that copy the
    // file is never replaced.
    const std::string aside = setAsidePath(path_);
    if (!writeNew(aside, *bytes) && AtomicFile::read(aside) != bytes) {
        readOnly_ = true;
        Log::error("history",
                   "The unreadable history couldn't be set aside, so it won't be written over: " + path_);
    }
}

void TrashLedger::save() {
    if (readOnly_) return;
    std::string text;
    try {
        text = encodeHistory(entries_);
    } catch (const std::exception& error) {
        Log::error("history", std::string("The history couldn't be encoded: ") + error.what());
        return;
    }
    if (auto written = AtomicFile::write(path_, text, 0600); !written)
        Log::error("history", "The history couldn't be saved: " + written.error());
}

void TrashLedger::add(LedgerEntry entry) {
    entries_.insert(entries_.begin(), std::move(entry));
    save();
    emit changed();
}

} // namespace ostrilan
