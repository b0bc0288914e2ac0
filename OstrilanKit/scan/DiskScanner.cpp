#include "scan/DiskScanner.h"

#include <fts.h>
#include <sys/stat.h>

#include <vector>

namespace ostrilan {

int64_t DiskScanner::quickSize(const std::string& path, HardLinkRegistry& hardLinks) {
    if (path.empty() || path.find('\0') != std::string::npos) return 0;
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    char* roots[] = {copy.data(), nullptr};
    FTS* walk = fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
    if (!walk) return 0;
    int64_t total = 0;
    while (FTSENT* entry = fts_read(walk)) {
        switch (entry->fts_info) {
        case FTS_DNR:
        case FTS_DP:
        case FTS_ERR:
        case FTS_NS:
            continue;
        default:
            break;
        }
        const struct stat* st = entry->fts_statp;
        if (!st) continue;
        if (entry->fts_info == FTS_F && st->st_nlink >= 2 && !hardLinks.claim(st->st_dev, st->st_ino)) continue;
        total += int64_t(st->st_blocks) * 512;
    }
    fts_close(walk);
    return total;
}

} // namespace ostrilan
