#pragma once
// The startup disk's space: the container that holds the data volume, its volumes with their roles,
// and the space the data volume uses. A value record; its JSON form is stored in the saved scan.
#include <sys/statvfs.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "platform/Shell.h"

namespace ostrilan {

struct APFSVolumeInfo {
    std::string name;
    std::vector<std::string> roles; // "Data", "VM", "System", "Preboot", ...
    int64_t used = 0;
    std::string device; // such as disk3s5

    bool operator==(const APFSVolumeInfo&) const = default;
};

struct VolumeInfo {
    int64_t containerTotal = 0;
    int64_t containerFree = 0;
    int64_t dataUsed = 0;
    std::vector<APFSVolumeInfo> volumes; // in the listing's order; empty when the layout is unknown
    std::optional<int64_t> availableForImportantUse;
    // The volumes are the startup disk's partitions, each its own file system: none of them adds to
    // the data volume's space, and used stays what the file system holds.
    bool partitions = false;

    bool operator==(const VolumeInfo&) const = default;

    // Used bytes of the volumes with neither the "Data" nor the "VM" role.
    int64_t systemVolumesUsed() const;
    // Used bytes of the volumes with the "VM" role.
    int64_t swapVolumeUsed() const;
    // The space in use as the disk line shows it: the container's capacity less its free space when
    // a shared container's layout is known, else what the file system holds (`dataUsed`, counted as df counts
    // it), so blocks reserved for root count as neither used nor free.
    int64_t usedSpace() const;

    // The startup disk's figures as df gives them, for every place that states one: used is what
    // the file system holds (`usedSpace`), free what an ordinary user may still write, and blocks
    // kept back for root (ext4's reserved blocks) are reserved, neither used nor free. The
    // percentage is df's "Use%": used ÷ (used + free), rounded up to a whole percent.
    struct DiskFigures {
        int64_t total = 0;
        int64_t used = 0;
        int64_t free = 0;
        int64_t reserved = 0;  // total − used − free, when above 0
        int64_t purgeable = 0; // the important-use capacity beyond free, when above 0
        int usedPercent = 0;   // 0 … 100; 0 when nothing is used or free
        int freePercent() const { return 100 - usedPercent; }
        double usedFraction() const { return usedPercent / 100.0; }
        bool operator==(const DiskFigures&) const = default;
    };
    DiskFigures diskFigures() const;

    // The full reading: file-system figures, then the container listing. Blocks while the listing
    // tool runs (15 s at most); never fails, unreadable values are 0 and the list stays empty.
    static VolumeInfo current();
    // A cheap reading of the file system that keeps an earlier full reading's layout; runs the full
    // reading only when the file system cannot be read and there is no earlier reading.
    static VolumeInfo quick(const std::optional<VolumeInfo>& previous);
    // The startup volume's display name, worked out once per process.
    static const std::string& startupVolumeName();

    // The data volume's file-system figures; all 0 and an empty device when they cannot be read.
    struct FileSystemFigures {
        int64_t size = 0;
        int64_t available = 0;
        int64_t used = 0;
        std::string device; // mounted-from name without "/dev/"
    };
    // The folder whose figures count: "/System/Volumes/Data" when it exists, else "/".
    static std::string dataVolumePath();
    static FileSystemFigures dataVolumeFigures();
    // The figures of one statvfs reading, device left empty: size = all blocks, available = the
    // blocks an unprivileged user may still write, used = all blocks less the free ones (reserved
    // blocks are free, not used), each times the fragment size.
    static FileSystemFigures figuresFrom(const struct statvfs& fs);

    // The reading built from its parts: the file-system figures, the important-use capacity and the
    // listing tool's result. Pure; a failed run or an unusable listing leaves the figures as they are.
    static VolumeInfo assemble(const FileSystemFigures& figures, std::optional<int64_t> importantUse,
                               const Shell::Result& listing);
    // The same from `lsblk -J -b -o NAME,LABEL,FSTYPE,TYPE,SIZE,FSUSED`: the partitions of the disk
    // that holds `figures.device`, the one holding it counted as the file system counts it. A failed
    // run, bad JSON or no such device leaves the figures as they are and the list empty.
    static VolumeInfo assemblePartitions(const FileSystemFigures& figures,
                                         std::optional<int64_t> importantUse, const Shell::Result& listing);
};

void to_json(Json& j, const APFSVolumeInfo& volume);
void from_json(const Json& j, APFSVolumeInfo& volume); // throws DecodeError
void to_json(Json& j, const VolumeInfo& info);
void from_json(const Json& j, VolumeInfo& info); // throws DecodeError

} // namespace ostrilan

template <> struct std::hash<ostrilan::APFSVolumeInfo> {
    size_t operator()(const ostrilan::APFSVolumeInfo& volume) const noexcept;
};
