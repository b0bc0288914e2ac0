#pragma once
// The Duplicates screen: the heading, the access banner while app data is searched, where to look
// (folder chips, "Add folder", the minimum size, two options and the search button), the progress
// card while a search runs, and the results: the selection row and every set of copies with each
// copy's outcome. One lazy column, so only the sets in view are widgets; rows are made again only
// when what they show changed.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QWidget>

#include "cleanup/CleanupItem.h"
#include "ui/components/Coalesced.h"
#include "ui/screens/duplicates/DuplicatesText.h"

class QVBoxLayout;

namespace ostrilan {
class AppModel;
class DuplicatesModel;
} // namespace ostrilan

namespace ostrilan::ui {

class LazyColumn;

class DuplicatesView : public QWidget {
    Q_OBJECT
  public:
    explicit DuplicatesView(AppModel& model, QWidget* parent = nullptr);

    // The folder chooser: the folders picked, none when cancelled. A non-native directory dialog
    // with several folders at once and the button "Add" by default.
    using ChooseFolders = std::function<std::vector<std::string>(QWidget* parent)>;
    void setChooseFolders(ChooseFolders choose) { choose_ = std::move(choose); }
    static std::vector<std::string> chooseWithDialog(QWidget* parent);

    void refresh();
    // The user's acts, as the buttons do them.
    void addFolder();
    void search();
    void addToReview();

    // The selected copies that would go to Review, and their bytes, as the screen offers them.
    std::vector<CleanupItem> selectedItems() const;
    struct Selection {
        size_t count = 0;
        int64_t bytes = 0;
    };
    Selection selection() const;
    bool cloneWorks(const std::string& path) const;
    // A stand-in for the file systems' answer; what was offered under the old answer is asked again.
    void setCloneWorks(DuplicatesText::CloneWorks works);
    // What the heading says of clones, from the sets (or, without a clone among them, the search
    // folders).
    DuplicatesText::CloneReach cloneReach() const;

    DuplicatesText::State shownState() const { return state_; }
    LazyColumn* column() const { return column_; }
    int redraws() const { return redraws_; }

  private:
    // The selection's count and bytes; with `keys`, each set row's key too (one pass over the sets).
    Selection scan(std::vector<std::string>* keys) const;
    enum class Kind { header, banner, where, progress, caption, selection, group };
    QWidget* makeRow(size_t index);
    std::string keyOf(size_t index) const;

    AppModel& model_;
    DuplicatesModel& duplicates_;
    ChooseFolders choose_ = chooseWithDialog;
    DuplicatesText::CloneWorks cloneProbe_;
    mutable std::map<std::string, bool> cloneByFolder_;
    // Per set, what each copy is offered, as worked out for its keeper.
    struct Offered {
        std::string id, keeper;
        std::vector<DuplicateAction> actions;
        size_t cloneCandidates = 0, clones = 0; // copies the model would clone, and those offered so
    };
    // Whether a search folder's file system can clone (the probe, given one, is asked of "<folder>/").
    bool folderClones(const std::string& folder) const;
    mutable std::vector<Offered> offered_;
    std::vector<std::string> groupKeys_; // the set rows' keys, made once per redraw
    QVBoxLayout* layout_;
    LazyColumn* column_;
    DuplicatesText::State state_ = DuplicatesText::State::neverSearched;
    std::vector<Kind> rows_; // the group rows follow the others, one per group
    size_t groupStart_ = 0;
    Selection selection_;
    int redraws_ = 0;
    Coalesced refresh_{this, [this] { refresh(); }};
};

} // namespace ostrilan::ui
