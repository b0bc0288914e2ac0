#pragma once
// The model behind the duplicates screen: the search options, a search run off the main thread with
// its progress polled every 0.25 s, the groups it found with their keepers, the copies chosen for
// removal, and the snapshot "duplicates.json" that brings the groups back at the next start. Lives
// on the main thread; `changed` is emitted when an observed property changes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QFuture>
#include <QObject>

#include "actions/CleanedItems.h"
#include "actions/LedgerEntry.h"
#include "cleanup/CleanupItem.h"
#include "cleanup/DuplicateGroup.h"
#include "cleanup/DuplicateProgress.h"
#include "cleanup/SnapshotWriter.h"

class QTimer;

namespace ostrilan {

class DuplicatesModel : public QObject {
    Q_OBJECT

  public:
    // The record of "duplicates.json": the sets as the search found them (with the keepers chosen
    // since), what a cleanup took from them included, so that a put-back brings those back; a
    // restore leaves out what the history cleaned since and what is gone from disk.
    struct Saved {
        Date date; // when the search behind the groups started
        double duration = 0;
        std::vector<std::string> roots;
        std::vector<DuplicateGroup> groups;
        // The other options of that search; absent in a file written before they were kept.
        std::optional<int64_t> minSize;
        std::optional<bool> includeAppData;
        std::optional<bool> includeGitRepositories;
    };

    explicit DuplicatesModel(QObject* parent = nullptr);
    // `savePath` stands in for "duplicates.json" in the app's folder.
    DuplicatesModel(std::string savePath, QObject* parent);
    ~DuplicatesModel() override;

    const DuplicateOptions& options() const { return options_; }
    void setOptions(DuplicateOptions options);
    const std::vector<DuplicateGroup>& groups() const { return groups_; }
    bool isScanning() const { return isScanning_; }
    const std::optional<DuplicateProgress::Snapshot>& progress() const { return progress_; }
    bool hasScanned() const { return hasScanned_; }
    double duration() const { return duration_; }
    const std::optional<Date>& scannedAt() const { return scannedAt_; }
    const std::set<std::string>& selected() const { return selected_; }
    const std::shared_ptr<DuplicateProgress>& current() const { return current_; }
    const std::string& savePath() const { return savePath_; }

    // One search with the current options; a second call while one runs returns at once.
    QFuture<void> scan(std::shared_ptr<DuplicateProgress> progress);
    // Loads the snapshot once, without what the history cleaned after it was taken.
    QFuture<void> restore(std::vector<LedgerEntry> history);
    // The same, with what was cleaned since the save read (on the worker) from `cleanedSince`.
    QFuture<void> restoreWith(CleanedSince cleanedSince);
    void removeCleaned(const CleanedItems& cleaned);
    // Gives back to their sets the copies a cleanup took that the history no longer counts as
    // cleaned (they were put back); `history` gives what the history
    // counts now each time it is asked.
    QFuture<void> returnPutBack(std::function<CleanedSince()> history);
    // The groups without the files and names `gone` marks; groups left with one file drop out, a group that
    // lost its keeper gets the suggested one.
    static std::vector<DuplicateGroup> pruned(std::vector<DuplicateGroup> groups,
                                              const std::function<bool(const std::string&)>& gone);

    void selectSuggested();
    void setKeeper(const std::string& path, const std::string& groupID);
    void toggle(const std::string& path);
    void removeRoot(const std::string& root);

    bool looksInLibrary() const;
    std::vector<CleanupItem> selectedItems() const;
    int64_t selectedBytes() const;
    int64_t reclaimable() const;

    // Fills the model with a made-up sample of seven groups; nothing is saved from then on.
    void loadSample(Date now);
    // Blocks until the snapshot writes started so far have finished.
    void flush() const { writer_.wait(); }

    static Json encode(const Saved& saved);
    static Saved decode(const Json& json); // throws DecodeError

  signals:
    void changed();

  private:
    void save();
    // The sets as found, with what cleanups took from them.
    const std::vector<DuplicateGroup>& found() const { return found_ ? *found_ : groups_; }

    DuplicateOptions options_;
    DuplicateOptions searched_; // the options behind `groups_`
    std::vector<DuplicateGroup> groups_;
    // The sets before cleanups took copies from them; absent while nothing was taken.
    std::optional<std::vector<DuplicateGroup>> found_;
    uint64_t generation_ = 0; // grows whenever the sets are replaced or pruned
    bool isScanning_ = false;
    std::optional<DuplicateProgress::Snapshot> progress_;
    bool hasScanned_ = false;
    double duration_ = 0;
    std::optional<Date> scannedAt_;
    std::set<std::string> selected_;
    std::shared_ptr<DuplicateProgress> current_;
    std::string savePath_;
    SnapshotWriter writer_;
    bool isSample_ = false;
    QTimer* poll_ = nullptr;
};

} // namespace ostrilan
