/*
 * Holds the duplicate sets on show, the selection and the search options, and fills them from a
 * new search, the saved snapshot or a built-in sample. Searching, reading and history checks run
 * on worker threads, and their results are applied back in this object, after checking that its
 * state still allows it. `groups_` is what is shown, while `found_` keeps the fuller sets once
 * cleaned copies have been taken out, so they can come back. `generation_` rises when the sets are
 * replaced, which lets a late result notice that it is out of date. Changes are announced through
 * `changed`.
 */
#include "cleanup/DuplicatesModel.h"

#include <chrono>
#include <utility>

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include "cleanup/DuplicateFinder.h"
#include "concurrency/MainThread.h"
#include "foundation/Checked.h"
#include "platform/Paths.h"

namespace ostrilan {

namespace {

std::vector<DuplicateFile> sampleCopies(const std::string& name, int64_t size, Date now,
                                        std::initializer_list<std::pair<const char*, int>> rows) {
    std::vector<DuplicateFile> files;
    for (const auto& [folder, days] : rows) {
        DuplicateFile file;
        file.path = Paths::home() + "/" + folder + "/" + name;
        file.size = size;
        file.allocated = size;
        // The day count is widened before multiplying, since from 24,856 days on the seconds no
        // longer fit in a 32-bit int. An age of 21 days becomes 1,814,400 seconds.
        file.modified = now - std::chrono::seconds(int64_t(days) * 86'400);
        file.created = file.modified;
        files.push_back(std::move(file));
    }
    return files;
}

} // namespace

DuplicatesModel::DuplicatesModel(QObject* parent)
    : DuplicatesModel(Paths::appSupport() + "/duplicates.json", parent) {}

DuplicatesModel::DuplicatesModel(std::string savePath, QObject* parent)
    : QObject(parent), savePath_(std::move(savePath)) {
    options_.roots = {Paths::home()};
    options_.minSize = 1'000'000;
    // `options_` is what the user edits and `searched_` is what the shown sets came from; they
    // start out equal.
    searched_ = options_;
}

DuplicatesModel::~DuplicatesModel() = default;

void DuplicatesModel::setOptions(DuplicateOptions options) {
    if (options == options_) return;
    options_ = std::move(options);
    emit changed();
}

// One search runs at a time: a call during a search, or without a progress object, returns a
// finished future and changes nothing.
QFuture<void> DuplicatesModel::scan(std::shared_ptr<DuplicateProgress> progress) {
    if (isScanning_ || !progress) return QtFuture::makeReadyFuture();
    isScanning_ = true;
    current_ = progress;
    // The worker and the completion both use this copy, so options edited during the search affect
    // neither the search nor what `searched_` records.
    const DuplicateOptions options = options_;
    // The wall clock gives the date that is saved, and the steady clock measures the duration,
    // which a change of system time would otherwise distort. The date is taken at the start, so
    // that whatever is cleaned while the search runs counts as cleaned after it.
    const Date start = std::chrono::system_clock::now();
    const auto clock = std::chrono::steady_clock::now();

    poll_ = new QTimer(this);
    poll_->setInterval(250);
    // The worker doesn't signal its progress; the timer fetches a snapshot four times a second,
    // which keeps the number of `changed` signals independent of the number of files.
    connect(poll_, &QTimer::timeout, this, [this, progress] {
        progress_ = progress->snapshot();
        emit changed();
    });
    poll_->start();
    progress_ = progress->snapshot();
    emit changed();

    // The worker holds its own share of the progress object and its own options, so it doesn't
    // touch the model.
    auto work = QtConcurrent::run([options, progress] { return DuplicateFinder::find(options, *progress); });
    return MainThread::then(
        this, work, [this, progress, start, clock, options](std::vector<DuplicateGroup> found) {
            delete poll_;
            poll_ = nullptr;
            // The last tick may be up to a quarter of a second old, so the final counts are
            // fetched once more after the timer is gone.
            progress_ = progress->snapshot();
            isScanning_ = false;
            // A cancelled search returns no groups. Leaving here keeps the earlier sets, their
            // date and the saved file instead of replacing them with an empty result.
            if (progress->isCancelled()) {
                emit changed();
                return;
            }
            duration_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock).count();
            groups_ = std::move(found);
            // The fuller sets belonged to the previous search, and a put-back must not bring them
            // back over the new result.
            found_.reset();
            ++generation_;
            searched_ = options;
            selectSuggested();
            hasScanned_ = true;
            scannedAt_ = start;
            save();
            emit changed();
        });
}

QFuture<void> DuplicatesModel::restore(std::vector<LedgerEntry> history) {
    return restoreWith(
        [history = std::move(history)](Date date) { return CleanedItems::after(date, history); });
}

// Loads the saved sets unless a search has already finished or is running. The file is read and
// pruned on the worker, with the saved date deciding which cleanings count.
QFuture<void> DuplicatesModel::restoreWith(CleanedSince cleanedSince) {
    if (hasScanned_ || isScanning_) return QtFuture::makeReadyFuture();
    struct Read {
        Saved saved; // its groups without what the history cleaned
        std::optional<std::vector<DuplicateGroup>> found;
    };
    auto work = QtConcurrent::run([path = savePath_,
                                   cleanedSince = std::move(cleanedSince)]() -> std::optional<Read> {
        auto saved = SnapshotWriter::read(path, decode);
        if (!saved) return std::nullopt;
        Read read{std::move(*saved), std::nullopt};
        CleanedItems cleaned = cleanedSince(read.saved.date);
        if (!cleaned.isEmpty()) {
            auto kept = pruned(read.saved.groups, [&](const std::string& p) { return cleaned.covers(p); });
            // The exchange puts the pruned sets in place and hands the full ones to `found`. When
            // nothing was taken out, `found` stays empty and no second list is kept.
            if (kept != read.saved.groups) read.found = std::exchange(read.saved.groups, std::move(kept));
        }
        return read;
    });
    return MainThread::then(this, work, [this](std::optional<Read> read) {
        // Checked again because a search may have started or ended while the file was being read,
        // and its result is newer than the snapshot.
        if (!read || hasScanned_ || isScanning_) return;
        Saved& saved = read->saved;
        groups_ = std::move(saved.groups);
        found_ = std::move(read->found);
        ++generation_;
        duration_ = saved.duration;
        scannedAt_ = saved.date;
        // The options shown are those of the sets shown; a file without them leaves the others.
        if (!saved.roots.empty()) options_.roots = std::move(saved.roots);
        if (saved.minSize) options_.minSize = *saved.minSize;
        if (saved.includeAppData) options_.includeAppData = *saved.includeAppData;
        if (saved.includeGitRepositories) options_.includeGitRepositories = *saved.includeGitRepositories;
        // The sets now shown came from these options, so a later save has to write them back with
        // the sets.
        searched_ = options_;
        selectSuggested();
        hasScanned_ = true;
        emit changed();
    });
}

// Works on its own copy of the sets, so callers can compare the result with what they had. A set
// of three that loses one file stays with two, while a set of two that loses one is dropped, since
// a single file has no duplicate.
std::vector<DuplicateGroup> DuplicatesModel::pruned(std::vector<DuplicateGroup> groups,
                                                    const std::function<bool(const std::string&)>& gone) {
    std::vector<DuplicateGroup> out;
    for (auto& group : groups) {
        std::erase_if(group.files, [&](const DuplicateFile& file) { return gone(file.path); });
        for (auto& file : group.files)
            std::erase_if(file.otherNames, gone);
        if (group.files.size() < 2) continue;
        // A keeper that is still there is kept, even where the rules would suggest another, so the
        // user's choice survives.
        if (!group.keeper()) group.keeperPath = DuplicateGroup::suggestKeeper(group.files);
        out.push_back(std::move(group));
    }
    return out;
}

void DuplicatesModel::removeCleaned(const CleanedItems& cleaned) {
    if (cleaned.isEmpty() || groups_.empty()) return;
    auto gone = [&](const std::string& p) { return cleaned.covers(p); };
    auto kept = pruned(groups_, gone);
    // What was taken stays in the sets as found, so that a put-back can give it back.
    if (kept != groups_) {
        // The first removal stores the full sets. Later ones leave them alone, because `groups_`
        // has by then lost files and would overwrite the fuller list. Moving from `groups_` is
        // fine as the next line assigns it again.
        if (!found_) found_ = std::move(groups_);
        groups_ = std::move(kept);
        ++generation_;
    }
    // Paths already cleaned must not stay selected, or a put-back would return them ready to be
    // cleaned again.
    std::erase_if(selected_, gone);
    save();
    emit changed();
}

// Gives back copies that the history no longer counts as cleaned. Without `found_` nothing was
// taken out, so there is nothing to return.
QFuture<void> DuplicatesModel::returnPutBack(std::function<CleanedSince()> history) {
    if (!found_ || !scannedAt_ || isScanning_ || !history) return QtFuture::makeReadyFuture();
    // What the history counts as cleaned is read on the worker; the sets are remade here, unless they
    // changed meanwhile, when the history is asked again.
    const uint64_t generation = generation_;
    // `history()` is called here, on the calling thread, and the function it returns runs on the
    // worker.
    auto work =
        QtConcurrent::run([cleanedSince = history(), date = *scannedAt_] { return cleanedSince(date); });
    return MainThread::then(this, work, [this, generation, history](CleanedItems cleaned) {
        if (!found_ || isScanning_) return;
        // The answer was asked for the older sets and their date, so it is dropped and the
        // question put again with the current ones.
        if (generation != generation_) {
            (void)returnPutBack(history);
            return;
        }
        // Pruning starts from the full sets, not the shown ones, because files and whole sets
        // missing from `groups_` can be regained from there alone.
        auto kept = pruned(*found_, [&](const std::string& p) { return cleaned.covers(p); });
        if (kept == groups_) return;
        groups_ = std::move(kept);
        // Once everything is back the two lists are equal, and the second is no longer needed.
        if (groups_ == *found_) found_.reset();
        ++generation_;
        emit changed();
    });
}

// Replaces the whole selection, the user's own ticks included, with each copy that isn't its set's
// keeper and whose action isn't to be left. It signals when that changes something.
void DuplicatesModel::selectSuggested() {
    std::set<std::string> chosen;
    for (const auto& group : groups_)
        for (const auto& file : group.files)
            if (file.path != group.keeperPath && group.actionFor(file) != DuplicateAction::leave)
                chosen.insert(file.path);
    if (chosen == selected_) return;
    selected_ = std::move(chosen);
    emit changed();
}

// `path` has to be one of the set's files; it is not checked here.
void DuplicatesModel::setKeeper(const std::string& path, const std::string& groupID) {
    auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.id == groupID; });
    if (it == groups_.end()) return;
    it->keeperPath = path;
    // The fuller sets get the same keeper, since a later put-back rebuilds the shown sets from
    // them and would otherwise restore the old choice.
    if (found_)
        for (auto& group : *found_)
            if (group.id == groupID) group.keeperPath = path;
    // The new keeper must leave the selection. The loop below then selects the other copies, the
    // former keeper among them, unless their action is to leave them.
    selected_.erase(path);
    for (const auto& file : it->extras())
        if (it->actionFor(file) != DuplicateAction::leave) selected_.insert(file.path);
    save();
    emit changed();
}

void DuplicatesModel::toggle(const std::string& path) {
    // `erase` returns how many entries it removed, so 0 means the path wasn't selected and is
    // added.
    if (!selected_.erase(path)) selected_.insert(path);
    emit changed();
}

void DuplicatesModel::removeRoot(const std::string& root) {
    std::erase(options_.roots, root);
    emit changed();
}

bool DuplicatesModel::looksInLibrary() const {
    if (options_.includeAppData) return true;
    const std::string library = Paths::home() + "/Library";
    return std::any_of(options_.roots.begin(), options_.roots.end(),
                       [&](const std::string& root) { return root.starts_with(library); });
}

// Goes through each set's extras, so a keeper yields no item even if its path is selected. A file
// for which no cleanup item can be made is passed over.
std::vector<CleanupItem> DuplicatesModel::selectedItems() const {
    std::vector<CleanupItem> items;
    for (const auto& group : groups_)
        for (const auto& file : group.extras())
            if (selected_.contains(file.path))
                if (auto item = CleanupItem::from(file, group)) items.push_back(std::move(*item));
    return items;
}

int64_t DuplicatesModel::selectedBytes() const {
    int64_t sum = 0;
    // The sum stops at the type's limit instead of overflowing.
    for (const auto& item : selectedItems())
        sum = Checked::saturatedSum(sum, item.size);
    return sum;
}

// Counts every set shown, whatever is selected, so it can differ from `selectedBytes`.
int64_t DuplicatesModel::reclaimable() const {
    int64_t sum = 0;
    for (const auto& group : groups_)
        sum = Checked::saturatedSum(sum, group.reclaimable());
    return sum;
}

void DuplicatesModel::loadSample(Date now) {
    // Set before anything else, because `save` does nothing while it is true: keeper changes made
    // on the sample can't overwrite the real snapshot.
    isSample_ = true;
    struct Row {
        const char* name;
        int64_t size;
        std::initializer_list<std::pair<const char*, int>> copies;
    };
    // The files a Linux home gathers twice, in its own folders.
    const Row rows[] = {
        {"debian-13.1.0-amd64-DVD-1.iso",
         3'140'000'000,
         {{"Downloads", 21}, {"Downloads/Old installers", 64}}},
        {"Llama-3.2-3B-Instruct-Q4_K_M.gguf",
         2'020'000'000,
         {{".lmstudio/models/lmstudio-community", 40}, {".cache/huggingface/hub/llama-3.2-3b", 38}}},
        {"Lisbon trip.mp4", 1'480'000'000, {{"Videos", 120}, {"Desktop", 33}}},
        {"docker-desktop-amd64.deb", 642'000'000, {{"Downloads", 9}, {"Desktop/Installers", 75}}},
        {"Brand guidelines.pdf", 212'000'000, {{"Documents/Design", 200}, {"Downloads", 18}, {"Desktop", 2}}},
        {"node",
         146'000'000,
         {{".local/share/mise/installs/node/22.11.0/bin", 30}, {".cache/mise/node/22.11.0/bin", 30}}},
        {"IMG_4821.jpg", 4'600'000, {{"Pictures/Exports", 50}, {"Desktop", 49}, {"Downloads", 49}}},
    };
    std::vector<DuplicateGroup> sample;
    for (const auto& row : rows) {
        DuplicateGroup group;
        group.id = row.name;
        group.size = row.size;
        group.files = sampleCopies(row.name, row.size, now, row.copies);
        group.keeperPath = DuplicateGroup::suggestKeeper(group.files);
        sample.push_back(std::move(group));
    }
    groups_ = std::move(sample);
    found_.reset();
    ++generation_;
    const std::string& home = Paths::home();
    options_.roots = {home + "/Downloads", home + "/Documents", home + "/Desktop",
                      home + "/Videos",    home + "/Pictures",  home + "/.cache"};
    duration_ = 94;
    scannedAt_ = now - std::chrono::seconds(300);
    hasScanned_ = true;
    selectSuggested();
    emit changed();
}

void DuplicatesModel::save() {
    if (!scannedAt_ || isSample_) return;
    // The options come from `searched_`, so edits made since the search aren't stored as if the
    // sets had come from them.
    Saved saved{*scannedAt_,
                duration_,
                searched_.roots,
                found(),
                searched_.minSize,
                searched_.includeAppData,
                searched_.includeGitRepositories};
    // The closure owns its copy of the data, so encoding doesn't depend on the model's later
    // state.
    writer_.write([saved = std::move(saved)] { return encode(saved); }, savePath_);
}

Json DuplicatesModel::encode(const Saved& saved) {
    Json groups = Json::array();
    for (const auto& group : saved.groups)
        groups.push_back(group);
    Json out{{"date", json::toReferenceSeconds(saved.date)},
             {"duration", saved.duration},
             {"roots", saved.roots},
             {"groups", std::move(groups)}};
    // These three keys are left out when unset, and `restoreWith` then keeps the option the model
    // already has.
    if (saved.minSize) out["minSize"] = *saved.minSize;
    if (saved.includeAppData) out["includeAppData"] = *saved.includeAppData;
    if (saved.includeGitRepositories) out["includeGitRepositories"] = *saved.includeGitRepositories;
    return out;
}

// The date, duration, roots and groups are required, and one bad group spoils the whole snapshot
// rather than being skipped. The three search options may be absent and stay empty.
DuplicatesModel::Saved DuplicatesModel::decode(const Json& value) {
    json::requireObjectValue(value, "the duplicates snapshot");
    Saved saved;
    saved.date = json::requireDate(value, "date");
    saved.duration = json::requireDouble(value, "duration");
    saved.roots = json::requireStringArray(value, "roots");
    for (const auto& group : json::requireArray(value, "groups"))
        saved.groups.push_back(group.get<DuplicateGroup>());
    saved.minSize = json::optionalInt64(value, "minSize");
    saved.includeAppData = json::optionalBool(value, "includeAppData");
    saved.includeGitRepositories = json::optionalBool(value, "includeGitRepositories");
    return saved;
}

} // namespace ostrilan
