/*
 * Each OSTRILAN_FIELD_PRINTER line defines a PrintTo for one record, which googletest finds
 * through the record's namespace when an assertion on it fails. That PrintTo unpacks the record
 * with a structured binding and hands the values, with the field list as text, to printFields,
 * which cuts one name off the text for each value. printValue picks a form by the value's static
 * type, calls itself for what an optional, a variant or a list holds, and gives the rest, nested
 * records among it, back to googletest. The concepts SavedAsJson and Streamable come from
 * RecordPrinters.h, so that header has to be included first.
 */
#pragma once
// Included after RecordPrinters.h in every test file: a failed EXPECT_EQ on a kit record that is not
// saved as JSON shows its fields by name, e.g. `SafePath{kind=0, payload="/x"}`, instead of a dump
// of its bytes. Texts are shown escaped, so a control character or a byte that is not UTF-8 is
// visible in a CI log.
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <gtest/gtest-printers.h>

namespace ostrilan::printers {

// A C-style literal; well-formed UTF-8 stays readable, every other byte shows as \xNN.
inline void printText(std::ostream& out, std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    // Writes the high half of the byte first: 0xe9 >> 4 is 14, so 'e', and 0xe9 & 15 is 9, so '9',
    // giving \xe9.
    auto hex = [&](unsigned char c) { out << "\\x" << digits[c >> 4] << digits[c & 15]; };
    out << '"';
    // The loop header has no step, since a multi-byte sequence moves on by its whole length and
    // the other cases by one byte.
    for (size_t i = 0; i < text.size();) {
        // Plain char may be signed; a byte such as 0xc3 would then be negative and pass the < 0x20
        // test below as a control character.
        const auto c = static_cast<unsigned char>(text[i]);
        // The backslash is escaped along with the quote, so one that the text really holds shows
        // doubled and can't be taken for the start of an escape written here.
        if (c == '"' || c == '\\') {
            out << '\\' << char(c);
        } else if (c == '\n') {
            out << "\\n";
        } else if (c == '\t') {
            out << "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            // Newline and tab were taken above; the escape character shows as \x1b and delete as
            // \x7f, so neither acts on the terminal that displays the log.
            hex(c);
        } else if (c >= 0x80) {
            // The lead byte gives the length of the sequence: 0xc3 gives 2, 0xe2 gives 3 and 0xf0
            // gives 4. Continuation bytes (0x80 to 0xbf) can't lead one, and 0xc0 and 0xc1 could
            // only begin an overlong form, so these give 0.
            const size_t length = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
            // The bounds test comes before the loop reads text[i + k]: a text cut off after 0xc3
            // has length 2 but one byte left, so it is invalid and nothing past the end is read.
            bool valid = length != 0 && i + length <= text.size();
            for (size_t k = 1; valid && k < length; ++k)
                valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
            // Only the lead byte is escaped, and the next round judges the following byte on its
            // own: 0xe2 followed by 'A' shows as \xe2 and then a plain A.
            if (!valid) {
                hex(c);
                ++i;
                continue;
            }
            // The sequence is written in one piece, so 0xc3 0xa9 reaches the log as é.
            out << text.substr(i, length);
            i += length;
            continue;
        } else {
            // What is left is printable ASCII, 0x20 to 0x7e without the quote and the backslash.
            out << char(c);
        }
        ++i;
    }
    out << '"';
}

// The general templates answer false and the partial specialisations answer true, whatever the
// optional or the variant holds. They match the bare type only, which is what printValue has: its
// T is deduced from a const T& and so carries neither const nor a reference.
template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T> struct IsVariant : std::false_type {};
template <typename... T> struct IsVariant<std::variant<T...>> : std::true_type {};

// The first branch that fits wins, so their order matters: text stands before ranges because a
// std::string is a range too, and bool before the numbers because it is arithmetic. A new special
// case has to go above any more general one that would also accept its type.
template <typename T> void printValue(std::ostream& out, const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        printText(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out << (value ? "true" : "false");
    } else if constexpr (std::is_arithmetic_v<T>) {
        // The unary plus promotes small types to int. Without it a uint8_t of 65 would be streamed
        // as the character A instead of 65.
        out << +value;
    } else if constexpr (IsOptional<T>::value) {
        // An empty optional shows a bare none, while an optional holding the text none shows it in
        // quotes, so the two can be told apart. An optional<bool> holding false shows false, as
        // the test is for presence and not for the value.
        if (value)
            printValue(out, *value);
        else
            out << "none";
    } else if constexpr (IsVariant<T>::value) {
        // Only the value held is printed, not which alternative it is. A record held here still
        // names itself through its own printer, but two alternatives that are both plain numbers
        // look alike.
        std::visit([&](const auto& alternative) { printValue(out, alternative); }, value);
    } else if constexpr (std::is_enum_v<T> && requires { toString(value); }) {
        // toString is looked up when the template is instantiated, through the namespace of the
        // enumeration, so this header needs no declaration of it. An enumeration that has both
        // toString and to_json takes this branch.
        out << toString(value); // the enumeration's raw value
    } else if constexpr (std::is_enum_v<T> && !SavedAsJson<T>) {
        // An enumeration that has to_json but no toString is kept out of this branch and reaches
        // the last one, where the PrintTo in RecordPrinters.h writes its JSON form.
        out << static_cast<std::underlying_type_t<T>>(value);
    } else if constexpr (requires { value.time_since_epoch(); }) {
        // This accepts time points of any clock that have time_since_epoch. The cast cuts towards
        // zero, so 1.9 ms after the epoch shows as 1ms.
        out << std::chrono::duration_cast<std::chrono::milliseconds>(value.time_since_epoch()).count()
            << "ms";
    } else if constexpr (std::ranges::range<T> && !requires { typename T::key_type; }) {
        // Maps and sets have a key_type and are left to googletest; lists such as vectors and
        // arrays come here. The separator is empty before the first element, so three numbers give
        // [1, 2, 3] and an empty list gives [].
        out << '[';
        const char* separator = "";
        for (const auto& element : value) {
            out << separator;
            printValue(out, element);
            separator = ", ";
        }
        out << ']';
    } else {
        // Nested records, maps, sets and enumerations known only by to_json end here. googletest
        // uses their PrintTo or operator<< where it finds one, which is how a record inside a
        // record gets its field names as well.
        out << ::testing::PrintToString(value);
    }
}

// `Name{first=…, second=…}`: the record's last name, then each field given by name.
template <typename... Fields>
void printFields(std::ostream& out, std::string_view type, std::string_view names, const Fields&... fields) {
    // Cuts at the last "::", so ProcFs::Stat shows as Stat. Records that share a last name look
    // alike in the output: ProcessJob::Member and ProcessStopper::Member both show as Member with
    // pid and started.
    if (const auto colon = type.rfind("::"); colon != std::string_view::npos) type.remove_prefix(colon + 2);
    out << type << '{';
    const char* separator = "";
    // Each call uses up the front of `names`, which is captured by reference. The comma fold at
    // the end runs the calls from left to right, and that order is what keeps each name with its
    // own value.
    auto field = [&](const auto& value) {
        // With "device, inode" the first call takes "device" and leaves " inode". The second finds
        // no comma, takes the whole rest and leaves the text empty; its leading space is dropped
        // below.
        const auto comma = names.find(',');
        auto name = names.substr(0, comma);
        names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
        while (name.starts_with(' '))
            name.remove_prefix(1);
        out << separator << name << '=';
        printValue(out, value);
        separator = ", ";
    };
    (field(fields), ...);
    out << '}';
}

} // namespace ostrilan::printers

namespace ostrilan {
// An enumeration compared on its own: its raw value where it has one, else its number.
template <typename T>
requires std::is_enum_v<T> &&
    (!SavedAsJson<T>)&&(!Streamable<T>)void PrintTo(const T& value, std::ostream* out) {
    // The constraint is the opposite of the one in RecordPrinters.h on SavedAsJson, so the two
    // PrintTo templates never compete for one enumeration. An enumeration that can be streamed, as
    // an unscoped one can through its conversion to int, is left to googletest.
    printers::printValue(*out, value);
}
} // namespace ostrilan

// A printer for an aggregate record, its fields named in their order of declaration (a wrong count
// does not compile).
#define OSTRILAN_FIELD_PRINTER(Type, ...)                                                                    \
    inline void PrintTo(const Type& ostrilanRecord_, std::ostream* ostrilanOut_) {                           \
        const auto& [__VA_ARGS__] = ostrilanRecord_;                                                         \
        ::ostrilan::printers::printFields(*ostrilanOut_, #Type, #__VA_ARGS__, __VA_ARGS__);                  \
    }

#include "OstrilanPrivileged/PrivilegedRules.h"
#include "actions/CleanedItems.h"
#include "actions/LedgerEntry.h"
#include "actions/ReliefStep.h"
#include "appindex/AppIndex.h"
#include "apps/AppsModel.h"
#include "apps/BackgroundModel.h"
#include "apps/BackgroundScanner.h"
#include "apps/CrashLoop.h"
#include "assistant/AIExplainer.h"
#include "assistant/LLMGuard.h"
#include "assistant/OllamaClient.h"
#include "assistant/OllamaModel.h"
#include "cleanup/CleanupItem.h"
#include "cleanup/DuplicateGroup.h"
#include "cleanup/DuplicateProgress.h"
#include "cleanup/LedgerDay.h"
#include "cleanup/RunningState.h"
#include "cleanup/SafetyGuard.h"
#include "cleanup/TrashLedger.h"
#include "devices/DeviceBackups.h"
#include "devices/DeviceLink.h"
#include "devices/MobileDevice.h"
#include "foundation/Uuid.h"
#include "memory/CommandDescriber.h"
#include "memory/DeveloperToolTable.h"
#include "memory/JobBuilder.h"
#include "memory/MemoryDiagnosis.h"
#include "memory/MemoryRelief.h"
#include "memory/OllamaMonitor.h"
#include "memory/ProcessDetails.h"
#include "memory/ProcessSampler.h"
#include "memory/ProcessStopper.h"
#include "memory/ReliefInput.h"
#include "memory/ReliefPlan.h"
#include "memory/SwapInspector.h"
#include "memory/SwapReport.h"
#include "platform/DesktopApps.h"
#include "platform/ProcFs.h"
#include "platform/RunningApps.h"
#include "readings/AppMemoryUsage.h"
#include "readings/JobDescription.h"
#include "readings/MemorySnapshot.h"
#include "readings/ProcessJob.h"
#include "readings/RunningProcesses.h"
#include "readings/VolumeInfo.h"
#include "scan/GitSafety.h"
#include "scan/ScanProgress.h"
#include "telemetry/IOKitStats.h"
#include "telemetry/ProgramLoadWindow.h"
#include "telemetry/SMCReader.h"
#include "telemetry/SystemCounters.h"
#include "telemetry/TemperatureReader.h"
#include "tools/DerivedData.h"
#include "tools/DeveloperReport.h"
#include "tools/DockerFindings.h"
#include "tools/DockerUsage.h"
#include "tools/OllamaStore.h"
#include "tools/Providers.h"
#include "tools/SimulatorFindings.h"
#include "tools/XcodeInstalls.h"
#include "update/UpdateError.h"
#include "update/UpdateFeed.h"
#include "update/UpdateModel.h"

namespace ostrilan::SystemCounters {
// These stand in the namespace of their records because googletest finds PrintTo by
// argument-dependent lookup, which searches the namespace that declares the type. A CpuTicks whose
// three fields are the numbers 0, 25 and 100 shows as CpuTicks{cpu=0, busy=25, total=100}.
OSTRILAN_FIELD_PRINTER(CpuTicks, cpu, busy, total)
OSTRILAN_FIELD_PRINTER(InterfaceBytes, received, sent)
} // namespace ostrilan::SystemCounters

namespace ostrilan {
// The binding goes by position and the names are printed as written here. A field added to or
// removed from a record stops the build until its line is changed, but two names swapped here, or
// two fields of one type swapped in the record, still compile and put the wrong label on each
// value. So change a record and its line together.
OSTRILAN_FIELD_PRINTER(FanReading, rpm, max)
OSTRILAN_FIELD_PRINTER(PowerReading, watts, onAC, batteryPercent, charging)
OSTRILAN_FIELD_PRINTER(Temperatures, soc, hottest, battery, ssd, socSource)
OSTRILAN_FIELD_PRINTER(TemperatureReader::Kind, isBattery, isSSD, isSoC, isProcessor)
OSTRILAN_FIELD_PRINTER(ProgramLoadWindow::Program, id, name, average, peak, current, memory, processCount)
OSTRILAN_FIELD_PRINTER(ProcFs::Stat, pid, comm, state, parent, userTicks, systemTicks, started, residentPages,
                       kernelThread, thread)
OSTRILAN_FIELD_PRINTER(ProcFs::FileIdentity, device, inode)
OSTRILAN_FIELD_PRINTER(CleanedItems, trashed, clones, commands)
OSTRILAN_FIELD_PRINTER(AppIndex::Entry, name, bundleID, path, executable, bundleName, source, version,
                       program, uninstallCommand, launchers)
OSTRILAN_FIELD_PRINTER(AppIndex::Resolution, name, installed, bundleID, appPath, isApple)
OSTRILAN_FIELD_PRINTER(UpdateModel::State, kind, feed, fraction, message)
OSTRILAN_FIELD_PRINTER(UpdateFeed, version, build, url, sha256, size, date, minimumSystemVersion, notes,
                       signature)
OSTRILAN_FIELD_PRINTER(UpdateError, kind, detail, expected, found)
OSTRILAN_FIELD_PRINTER(OllamaError, kind, status, body, detail, timedOut)
OSTRILAN_FIELD_PRINTER(AIExplanation, summary, createdBy, safeToDelete, reason, model)
OSTRILAN_FIELD_PRINTER(OllamaDetails, family, parameterSize, quantizationLevel, contextLength)
OSTRILAN_FIELD_PRINTER(OllamaModel, name, size, modifiedAt, details, capabilities)
OSTRILAN_FIELD_PRINTER(OllamaLoadedModel, name, size, sizeVRAM, expiresAt, contextLength, details)
OSTRILAN_FIELD_PRINTER(OllamaModelShape, blockCount, kvHeads, keyLength, valueLength, maxContext)
OSTRILAN_FIELD_PRINTER(ProcessJob::Member, pid, started)
OSTRILAN_FIELD_PRINTER(ProcessJob, root, description, launcher, started, ports, members, resident, signalable,
                       runBy)
OSTRILAN_FIELD_PRINTER(JobDescription, title, what, kind, project, port, publicTitle)
OSTRILAN_FIELD_PRINTER(AppMemoryUsage, id, name, bundlePath, memory, cpu, processCount, pids, job)
OSTRILAN_FIELD_PRINTER(MemorySnapshot, date, physical, appMemory, wired, compressed, compressedOriginal,
                       compressedStore, cached, free, available, swapUsed, swapTotal, pressure, freePercent,
                       swapIns, swapOuts, pageSize)
OSTRILAN_FIELD_PRINTER(SafetyGuard::SafePath, kind, payload)
OSTRILAN_FIELD_PRINTER(DuplicateProgress::Snapshot, phase, filesSeen, bytesHashed, bytesToHash)
OSTRILAN_FIELD_PRINTER(CleanupAction::Trash, path)
OSTRILAN_FIELD_PRINTER(CleanupAction::Command, commandSpec)
OSTRILAN_FIELD_PRINTER(CleanupAction::CloneReplace, duplicate, keeper)
OSTRILAN_FIELD_PRINTER(CleanupAction, value)
OSTRILAN_FIELD_PRINTER(CleanupItem, id, title, detail, size, safety, action, source, quitApps, quitBundleIDs,
                       worktreeRepos, notes, identicalTo, launchdService)
OSTRILAN_FIELD_PRINTER(Preflight, kind, message)
OSTRILAN_FIELD_PRINTER(CleanupOutcome, id, title, success, message, bytes, ledger)
OSTRILAN_FIELD_PRINTER(RunningState, bundleIDs, appNames, processNames, appKeys, workingDirectories,
                       openFiles, othersUnchecked)
OSTRILAN_FIELD_PRINTER(DuplicateOptions, roots, minSize, includeAppData, includeGitRepositories)
OSTRILAN_FIELD_PRINTER(LedgerDay, id, date, entries, runCount)
OSTRILAN_FIELD_PRINTER(LedgerRun, id, date, entries)
OSTRILAN_FIELD_PRINTER(LedgerTotals, freed, inTrash, restored, restoredCount, items)
OSTRILAN_FIELD_PRINTER(FolderStamp, seconds, nanoseconds, size, inode, isKnown)
OSTRILAN_FIELD_PRINTER(ItemIdentity, device, inode, size, modified, born, changed)
OSTRILAN_FIELD_PRINTER(VolumeInfo::DiskFigures, total, used, free, reserved, purgeable, usedPercent)
OSTRILAN_FIELD_PRINTER(GitRepoStatus, path, mainRepository, branch, changes, ahead)
OSTRILAN_FIELD_PRINTER(ScanProgress::Snapshot, bytes, files, current, unitsDone, unitsTotal)
OSTRILAN_FIELD_PRINTER(DeveloperReport::Installed, label, value)
OSTRILAN_FIELD_PRINTER(Uuid, bytes)
OSTRILAN_FIELD_PRINTER(AppsModel::Saved, date, apps)
OSTRILAN_FIELD_PRINTER(AppsModel::Progress, done, total)
OSTRILAN_FIELD_PRINTER(LaunchdSpawn, date, domain, label)
OSTRILAN_FIELD_PRINTER(CrashLoop, label, domain, spawns, plist, program, appName, appPath, lastExitCode,
                       keepAlive, isUnit)
OSTRILAN_FIELD_PRINTER(BackgroundModel::LogState, kind, date, warning, message)
OSTRILAN_FIELD_PRINTER(LaunchdSchedule, runAtLoad, keepAlive, interval, times, watchesPaths, onDemand,
                       atStartup, isOff)
OSTRILAN_FIELD_PRINTER(LaunchdPlist, path, folder, label, program, schedule, isUnreadable, isMalformed, size,
                       description, isEnabled)
OSTRILAN_FIELD_PRINTER(LaunchdStatus, isRunning, runs, lastExitCode, program, path, parentBundleID, keepAlive)
OSTRILAN_FIELD_PRINTER(LaunchdLeftover, plist, reason, status, onDetachableDisk)
OSTRILAN_FIELD_PRINTER(DeviceStorage, total, free)
OSTRILAN_FIELD_PRINTER(DeviceBattery, level, isCharging, isPluggedIn, cycleCount, designCapacity,
                       fullChargeCapacity, health, temperature)
OSTRILAN_FIELD_PRINTER(DeviceApp, id, name, version, appSize, dataSize)
OSTRILAN_FIELD_PRINTER(DeviceReport, id, kind, process, date)
OSTRILAN_FIELD_PRINTER(MobileDevice, id, name, deviceClass, productType, osVersion, connection, storage,
                       battery, apps, reports, lastSeen)
OSTRILAN_FIELD_PRINTER(DeviceBackup, path, deviceName, productType, osVersion, udid, date, isEncrypted, size,
                       isLatest)
OSTRILAN_FIELD_PRINTER(MemoryDiagnosis, level, title, detail)
OSTRILAN_FIELD_PRINTER(ReliefInput::Model, name, size, inUse, pinned)
OSTRILAN_FIELD_PRINTER(ReliefPlan, steps, demand, comfortable)
OSTRILAN_FIELD_PRINTER(ProcessStopper::AppOutcome, kind, message)
OSTRILAN_FIELD_PRINTER(ProcessStopper::Member, pid, started)
OSTRILAN_FIELD_PRINTER(SwapHolder, id, name, bundlePath, compressed, processes)
OSTRILAN_FIELD_PRINTER(SwapReport, date, holders, swapUsed, swapTotal, writtenSinceBoot, readSinceBoot)
OSTRILAN_FIELD_PRINTER(ProcessSampler::Grouping, key, bundle)
OSTRILAN_FIELD_PRINTER(ReliefStep::UnloadModel, name)
OSTRILAN_FIELD_PRINTER(ReliefStep::StopJob, job)
OSTRILAN_FIELD_PRINTER(ReliefStep::QuitApp, bundle)
OSTRILAN_FIELD_PRINTER(ReliefStep::RelaunchApp, bundle)
OSTRILAN_FIELD_PRINTER(ReliefStep::AppIcon, bundle)
OSTRILAN_FIELD_PRINTER(ReliefStep::SymbolIcon, name)
OSTRILAN_FIELD_PRINTER(ReliefStep, id, action, title, subject, detail, consequence, gain, recommended,
                       caution, icon)
OSTRILAN_FIELD_PRINTER(JobProcess, pid, parent, isHost)
OSTRILAN_FIELD_PRINTER(MemoryRelief::Run::Status, kind, text)
OSTRILAN_FIELD_PRINTER(MemoryRelief::Run::Item, step, status)
OSTRILAN_FIELD_PRINTER(MemoryRelief::Event, id, date, text)
OSTRILAN_FIELD_PRINTER(OllamaMonitor::GuardEvent, id, date, text)
OSTRILAN_FIELD_PRINTER(PrivilegedRules::Verdict, kind, payload)
} // namespace ostrilan

namespace ostrilan::platform {
// `platform` is a namespace of its own for this lookup: a PrintTo for DesktopApp placed in
// ostrilan would not be found, as argument-dependent lookup doesn't go on to the enclosing
// namespace.
OSTRILAN_FIELD_PRINTER(DesktopApp, source, name, id, version, path, executable, program, launchers,
                       windowClass)
OSTRILAN_FIELD_PRINTER(RunningApps::App, pid, bundleID, name, path)
} // namespace ostrilan::platform

namespace ostrilan::LLMGuard {
// A field whose type is an enumeration of this namespace shows its toString text where the
// namespace declares one, since printValue finds that function through the same lookup.
OSTRILAN_FIELD_PRINTER(Fit, model, weights, kvCache, required, available, verdict, spillsToCPU, total)
OSTRILAN_FIELD_PRINTER(Setting, key, recommended, why, current)
OSTRILAN_FIELD_PRINTER(SettingsError, kind, key, detail)
OSTRILAN_FIELD_PRINTER(OllamaInstall, kind, location)
} // namespace ostrilan::LLMGuard

namespace ostrilan::RunningProcesses {
OSTRILAN_FIELD_PRINTER(WorkingDirectory, pid, name, path)
} // namespace ostrilan::RunningProcesses

namespace ostrilan::GitSafety {
OSTRILAN_FIELD_PRINTER(Inspection, statuses, broken)
} // namespace ostrilan::GitSafety

namespace ostrilan::Providers {
// A field list may run over several lines: the preprocessor turns the white space between two
// names into a single space, and printFields drops the spaces in front of a name. A list spread
// over two lines therefore prints like one on a single line.
OSTRILAN_FIELD_PRINTER(DockerImage, repository, tag, size, created, imageID)
OSTRILAN_FIELD_PRINTER(RuntimeJSON, identifier, version, build, state, deletable, lastUsedAt, path, sizeBytes,
                       platformIdentifier)
OSTRILAN_FIELD_PRINTER(DeviceListJSON::Device, udid, name, isAvailable, dataPath, dataPathSize)
OSTRILAN_FIELD_PRINTER(DeviceListJSON, devices)
OSTRILAN_FIELD_PRINTER(DockerUsage, type, count, active, size, reclaimable)
OSTRILAN_FIELD_PRINTER(ToolAnswers, runtimes, devices, brew, snapshots, xcodeSelect, xcodes, docker,
                       dockerImages)
OSTRILAN_FIELD_PRINTER(DerivedDataFolder, path, workspace, size, modified)
OSTRILAN_FIELD_PRINTER(LocalOllamaModel, name, size, modified, sharedBytes)
OSTRILAN_FIELD_PRINTER(OllamaBlob, name, size, modified)
OSTRILAN_FIELD_PRINTER(XcodeApp, path, version, build, lastUsed, size)
} // namespace ostrilan::Providers

namespace ostrilan::DeviceLink {
// If a record moves up into ostrilan, its line has to move too. Left here it would still compile,
// because the name is found in the enclosing namespace, but googletest would no longer find the
// printer.
OSTRILAN_FIELD_PRINTER(Attached, udid, connection)
} // namespace ostrilan::DeviceLink

namespace ostrilan::DeviceBackups {
OSTRILAN_FIELD_PRINTER(Listing, unreadable, backups)
} // namespace ostrilan::DeviceBackups

namespace ostrilan::ProcessDetails {
OSTRILAN_FIELD_PRINTER(Basics, pid, parent, uid, started)
} // namespace ostrilan::ProcessDetails

namespace ostrilan::CommandDescriber {
// Tool::Command shows as Command, as CleanupAction::Command does; the field names, what and kind
// here against commandSpec there, tell them apart.
OSTRILAN_FIELD_PRINTER(Tool::Command, what, kind)
OSTRILAN_FIELD_PRINTER(Tool, what, kind, commands)
OSTRILAN_FIELD_PRINTER(Unwrapped, script, rest, name)
OSTRILAN_FIELD_PRINTER(PackageTool, name, arguments)
OSTRILAN_FIELD_PRINTER(PackageScript, manager, script)
OSTRILAN_FIELD_PRINTER(ManagerCommand, manager, command)
} // namespace ostrilan::CommandDescriber

namespace ostrilan::SwapInspector {
// The macro makes inline functions, so the header can be included in many test files of one
// program without duplicate definitions at link time.
OSTRILAN_FIELD_PRINTER(Group, id, name, bundlePath)
OSTRILAN_FIELD_PRINTER(Row, pid, bytes)
} // namespace ostrilan::SwapInspector
