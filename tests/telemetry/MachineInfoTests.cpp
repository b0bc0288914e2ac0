/*
 * Checks how the machine's name, chip, memory, cores and system version are put together from
 * kernel and system files. The tests write just the files they need into an empty `Fixture`, build
 * `Sources` that point there and compare what `MachineInfo::current` returns. Since most figures
 * have a chain of fallbacks, adding or spoiling one file shows which source wins.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "readings/MachineInfo.h"
#include "readings/Sysctl.h"

using namespace ostrilan;
namespace fs = std::filesystem;

namespace {
// Starts empty, so any file a test does not write is absent and its fallback is used. The
// destructor deletes the folder, so the object must outlive all reads through `sources()`.
struct Fixture {
    std::string root;
    Fixture() {
        char pattern[] = "/tmp/ostrilan-machine-XXXXXX";
        root = mkdtemp(pattern);
    }
    ~Fixture() { fs::remove_all(root); }
    void write(const std::string& relative, const std::string& contents) {
        fs::create_directories(fs::path(root + "/" + relative).parent_path());
        std::ofstream(root + "/" + relative) << contents;
    }
    // Every path is set below the root; one left at its default could let the host's own files
    // into the result.
    MachineInfo::Sources sources() const {
        MachineInfo::Sources s;
        s.kernel = {root + "/proc", root + "/sys"};
        s.osRelease = root + "/etc/os-release";
        s.machineInfo = root + "/etc/machine-info";
        return s;
    }
};
} // namespace

TEST(MachineInfo, ReadsKernelFilesWithFallbacks) {
    Fixture f;
    f.write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Example CPU @ 3.00GHz\n\nprocessor\t: 1\n");
    f.write("proc/meminfo", "MemTotal:       16384000 kB\nMemFree: 1 kB\n");
    f.write("sys/class/dmi/id/product_name", "MacBookAir10,1\n");
    f.write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    f.write("etc/machine-info", "PRETTY_HOSTNAME=\"Studio Box\"\n");
    // This variable overrides the computer name, so a value inherited from the caller's shell
    // would hide the name in machine-info.
    unsetenv("OSTRILAN_SNAPSHOT_COMPUTER_NAME");
    MachineInfo info = MachineInfo::current(f.sources());
    EXPECT_EQ(info.modelIdentifier, "MacBookAir10,1");
    EXPECT_EQ(info.marketingName, "MacBook Air");
    EXPECT_EQ(info.chip, "Example CPU @ 3.00GHz");
    // The kernel's "kB" is 1024 bytes.
    EXPECT_EQ(info.memory, 16384000LL * 1024);
    EXPECT_EQ(info.computerName, "Studio Box");
    EXPECT_EQ(info.osVersion, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_FALSE(info.performanceCores);
    EXPECT_FALSE(info.gpuWorkingSet);

    setenv("OSTRILAN_SNAPSHOT_COMPUTER_NAME", "Studio", 1);
    EXPECT_EQ(MachineInfo::current(f.sources()).computerName, "Studio");
    unsetenv("OSTRILAN_SNAPSHOT_COMPUTER_NAME");

    // With no files at all, the texts fall back to fixed words and the memory is still above 0.
    Fixture empty;
    MachineInfo bare = MachineInfo::current(empty.sources());
    EXPECT_EQ(bare.modelIdentifier, "Computer");
    EXPECT_EQ(bare.marketingName, "Computer");
    EXPECT_EQ(bare.chip, "Apple silicon");
    EXPECT_GT(bare.memory, 0);
}

// Without a Mac model the line names the firmware's product, else the host's chassis, never "Mac".
TEST(MachineInfo, NameWithoutAMacModel) {
    struct Case {
        const char* product;     // sys/class/dmi/id/product_name, or none
        const char* chassisType; // sys/class/dmi/id/chassis_type, or none
        const char* machineInfo; // etc/machine-info, or none
        const char* name;
    };
    // The product name comes first, then the CHASSIS word of machine-info, then the firmware's
    // chassis number: "vm" beats the number 10, which alone means a laptop. Unknown words and
    // unspecific numbers end at "Computer".
    Case cases[] = {
        {"Standard PC (Q35 + ICH9, 2009)", nullptr, nullptr, "Standard PC (Q35 + ICH9, 2009)"},
        {nullptr, "10\n", nullptr, "Laptop"},
        {nullptr, "23\n", nullptr, "Server"},
        {nullptr, "1\n", nullptr, "Computer"},
        {nullptr, "10\n", "CHASSIS=vm\n", "Virtual machine"},
        {nullptr, nullptr, "CHASSIS=desktop\n", "Desktop"},
        {nullptr, nullptr, "CHASSIS=spaceship\n", "Computer"},
    };
    for (const Case& c : cases) {
        Fixture f;
        if (c.product) f.write("sys/class/dmi/id/product_name", std::string(c.product) + "\n");
        if (c.chassisType) f.write("sys/class/dmi/id/chassis_type", c.chassisType);
        if (c.machineInfo) f.write("etc/machine-info", c.machineInfo);
        const MachineInfo info = MachineInfo::current(f.sources());
        EXPECT_EQ(info.marketingName, c.name) << (c.product ? c.product : "");
        // The telemetry export's model: the product, else the same chassis word.
        EXPECT_EQ(info.modelIdentifier, c.name) << (c.product ? c.product : "");
    }
}

TEST(MachineInfo, HybridCoreCounts) {
    Fixture f;
    f.write("sys/devices/cpu_core/cpus", "0-3\n");
    f.write("sys/devices/cpu_atom/cpus", "4-9\n");
    // CPUs 0/1 and 2/3 are two threads of one core each; the efficiency cores have one thread.
    for (int cpu = 0; cpu < 10; ++cpu) {
        std::string base = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        // CPUs 0 to 3 get core ids 0, 0, 1, 1 and CPUs 4 to 9 their own number, so ten CPUs make 2
        // performance and 6 efficiency cores. Counting CPUs instead of distinct cores would give 4
        // and 6.
        f.write(base + "core_id", std::to_string(cpu < 4 ? cpu / 2 : cpu) + "\n");
        f.write(base + "physical_package_id", "0\n");
    }
    MachineInfo info = MachineInfo::current(f.sources());
    EXPECT_EQ(info.performanceCores, 2);
    EXPECT_EQ(info.efficiencyCores, 6);
    // The text is built from the fields alone, so they are set by hand; the 6 efficiency cores
    // remain from the reading above.
    info.cores = 10;
    info.performanceCores = 4;
    EXPECT_EQ(info.coresText(), "10 cores (4P + 6E)");
    // The split is shown only when both counts are known.
    info.efficiencyCores.reset();
    EXPECT_EQ(info.coresText(), "10 cores");
}

TEST(MachineInfo, MarketingNames) {
    // The names share beginnings, so "MacBookAir" must not be taken for "MacBook" or "Mac". Here
    // an unknown model gives "Mac"; avoiding that for other machines is up to `current`.
    std::pair<const char*, const char*> cases[] = {
        {"MacBookAir10,1", "MacBook Air"},
        {"MacBookPro18,3", "MacBook Pro"},
        {"MacBook10,1", "MacBook"},
        {"Mac15,3", "Mac"},
        {"iMac21,1", "iMac"},
        {"Macmini9,1", "Mac mini"},
        {"Standard PC (Q35 + ICH9, 2009)", "Mac"},
    };
    for (const auto& [model, name] : cases)
        EXPECT_EQ(MachineInfo::marketingNameFor(model), name) << model;
}

// Installed memory from the kernel's memory blocks (a 16 GiB machine reads 16 GiB, not what the
// firmware leaves), else MemTotal; the GPU's working set from an amdgpu card's video memory.
TEST(MachineInfo, InstalledMemoryAndVideoMemory) {
    Fixture f;
    f.write("proc/meminfo", "MemTotal:       16180000 kB\n");
    EXPECT_EQ(MachineInfo::current(f.sources()).memory, 16180000LL * 1024);
    EXPECT_FALSE(MachineInfo::current(f.sources()).gpuWorkingSet);

    // The kernel writes this size in hexadecimal without a prefix: 0x8000000 is 134217728 bytes,
    // and 128 such blocks make 16 GiB.
    f.write("sys/devices/system/memory/block_size_bytes", "8000000\n"); // 128 MiB
    for (int i = 0; i < 128; ++i)
        f.write("sys/devices/system/memory/memory" + std::to_string(i) + "/online", "1\n");
    f.write("sys/devices/system/memory/auto_online_blocks", "online\n");
    f.write("sys/devices/system/memory/memoryX/online", "1\n"); // not a block's name
    EXPECT_EQ(MachineInfo::current(f.sources()).memory, 16LL << 30);

    // The block folders are still there, but without a usable block size the memory falls back to
    // MemTotal.
    f.write("sys/devices/system/memory/block_size_bytes", "not hex\n");
    EXPECT_EQ(MachineInfo::current(f.sources()).memory, 16180000LL * 1024);

    f.write("sys/class/drm/card0/device/vendor", "0x8086\n"); // no video memory file: not amdgpu
    f.write("sys/class/drm/card1/device/mem_info_vram_total", "8573157376\n");
    f.write("sys/class/drm/card1-DP-1/device/mem_info_vram_total", "1\n");
    f.write("sys/class/drm/card2/device/mem_info_vram_total", "536870912\n");
    // The result is card1's own figure: the connector folder card1-DP-1 is not a card, and card2's
    // 512 MiB is not added.
    EXPECT_EQ(MachineInfo::current(f.sources()).gpuWorkingSet, 8573157376LL);
}

TEST(Sysctl, UnknownNamesAreAbsent) {
    EXPECT_FALSE(Sysctl::string("kern.nonexistent"));
    EXPECT_FALSE(Sysctl::int64("vm.nonexistent"));
    // No fixture roots are passed here, so this reads the machine that runs the test.
    EXPECT_TRUE(Sysctl::int64("hw.memsize"));
}
