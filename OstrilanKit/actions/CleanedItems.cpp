#include "actions/CleanedItems.h"

#include <algorithm>
#include <vector>

namespace ostrilan {

CleanedItems::CleanedItems(std::span<const LedgerEntry> entries) {
    for (const auto& entry : entries) {
        if (entry.restored) continue;
        switch (entry.kind) {
        case LedgerEntry::Kind::trash:
            if (entry.originalPath) {
                auto [it, inserted] = trashed.try_emplace(*entry.originalPath, 0);
                it->second = std::max(it->second, entry.size);
            }
            break;
        case LedgerEntry::Kind::clone:
            if (entry.originalPath) clones.insert(*entry.originalPath);
            break;
        case LedgerEntry::Kind::command:
            if (entry.command) commands.insert(*entry.command);
            break;
        }
    }
}

CleanedItems CleanedItems::after(Date date, std::span<const LedgerEntry> entries) {
    std::vector<LedgerEntry> later;
    for (const auto& entry : entries)
        if (entry.date > date) later.push_back(entry);
    return CleanedItems(later);
}

namespace {
bool isInside(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}
} // namespace

bool CleanedItems::covers(const std::string& path) const {
    if (trashed.contains(path) || clones.contains(path)) return true;
    for (const auto& [folder, size] : trashed)
        if (isInside(path, folder)) return true;
    for (const auto& folder : clones)
        if (isInside(path, folder)) return true;
    return false;
}

} // namespace ostrilan
