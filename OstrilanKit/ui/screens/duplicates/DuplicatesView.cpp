/*
 * Draws the duplicates screen as one lazy column whose rows are built on demand from
 * DuplicatesModel. A model change requests refresh(), which settles the screen's state, runs
 * scan() over the sets of copies, lists the fixed rows and hands the column callbacks for
 * counting, keying, estimating and making rows. Those callbacks read the members refresh() has
 * just filled, so scan() has to run before the rows are set. Clicks go the other way: they change
 * the model or its options, and the screen follows through the next refresh. What each copy is
 * offered depends on whether its disk can make clones, and those answers are cached.
 */
#include "ui/screens/duplicates/DuplicatesView.h"

#include <sys/stat.h>

#include <filesystem>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "cleanup/DuplicatesModel.h"
#include "platform/FileManager.h"
#include "platform/Reflink.h"
#include "ui/components/Buttons.h"
#include "ui/components/CardSlice.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/FileIcon.h"
#include "ui/components/FlowLayout.h"
#include "ui/components/IconTile.h"
#include "ui/components/Labels.h"
#include "ui/components/LazyColumn.h"
#include "ui/components/Painting.h"
#include "ui/components/Pill.h"
#include "ui/components/ProgressLine.h"
#include "ui/components/ScreenPadding.h"
#include "ui/components/StdText.h"
#include "ui/components/SymbolLabel.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/ToastView.h"

namespace ostrilan::ui {

namespace {

namespace D = DuplicatesText;

// The label has no parent yet: the layout it is added to gives it one, so a caller must place it
// in a layout or own it.
ThemedLabel* label(const std::string& text, Tint tint, const QFont& font) {
    return new ThemedLabel(q(text), tint, font);
}

// A card: `card` fill, 1-point `line` border, radius 12 (3 square).
class CardBox : public ThemedWidget {
  protected:
    // The colours are looked up at each paint, so a repaint after a theme change picks up the new
    // ones without the card being rebuilt.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = ThemeRuntime::colors();
        Painting::surface(p, QRectF(rect()), Painting::cornerRadius(12, 3), ThemeRuntime::resolve(c.card),
                          ThemeRuntime::resolve(c.line));
    }
};

// A root's chip: folder symbol, the folder and its remove button, outlined.
class RootChip : public ThemedWidget {
  public:
    // The remove callback is moved into the button, which holds it from then on. The fixed size
    // policy at the end keeps the flow layout from stretching the chip beyond its text.
    RootChip(const D::Chip& chip, std::function<void()> remove) {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(5);
        auto* symbol = new SymbolView("folder", &ThemeColors::inkFaint, 10);
        symbol->setObjectName("chipSymbol");
        line->addWidget(symbol, 0, Qt::AlignVCenter);
        line->addWidget(label(chip.text, &ThemeColors::ink, UiFont::font(12)));
        auto* x = new IconButton("xmark", q(chip.help), false, std::move(remove));
        x->setObjectName("chipRemove");
        x->setFixedSize(18, 18);
        line->addWidget(x, 0, Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Painting::strokeInside(p, QRectF(rect()), Painting::cornerRadius(7, 2),
                               ThemeRuntime::resolve(ThemeRuntime::colors().line));
    }
};

// A check box in the theme's text colour at 12 points.
QCheckBox* checkBox(const std::string& title, const std::string& help, bool checked) {
    // The ticked state is set before the box is returned, so a caller that connects afterwards
    // hears only later changes. The ink colour is resolved here and stored in the box's palette,
    // unlike the painted widgets, which look theirs up at each paint.
    auto* box = new QCheckBox(q(title));
    box->setFont(UiFont::font(12));
    box->setToolTip(q(help));
    box->setChecked(checked);
    QPalette palette = box->palette();
    palette.setColor(QPalette::WindowText, ThemeRuntime::resolve(ThemeRuntime::colors().ink));
    box->setPalette(palette);
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

// One copy of a set: where it is, when it changed, what happens to it.
class CopyRow : public ThemedWidget {
  public:
    // Builds the row from left to right: folder and details, the two hover buttons, an optional
    // badge, then the outcome. The look has already decided which of these appear; the constructor
    // only lays them out. Both callbacks are kept beyond this call, so they must capture by value
    // whatever they need.
    CopyRow(const D::CopyLook& look, const std::string& path, std::function<void()> keep,
            std::function<void()> toggle) {
        setAccessibleName(q(path));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(8, 5, 8, 5);
        line->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        // Elided on the left, so a long path loses its start and the nearest folders stay
        // readable.
        texts->addWidget(new ElidedLabel(q(look.folder), &ThemeColors::ink, UiFont::font(12), Qt::ElideLeft));
        texts->addWidget(label(look.details, &ThemeColors::inkFaint, UiFont::font(11)));
        for (const auto& name : look.otherNames) {
            // The middle goes when it is long, so both "Also named" and the file's name stay.
            auto* other = new ElidedLabel(q(name), &ThemeColors::inkFaint, UiFont::font(11), Qt::ElideMiddle);
            other->setToolTip(D::otherNameHelp);
            texts->addWidget(other);
        }
        line->addLayout(texts, 1);
        line->addSpacing(8);
        // The path is captured by value because the button outlives the constructor's reference to
        // it.
        reveal_ = new IconButton("magnifyingglass", D::revealHelp, false, [path] {
            platform::FileManager::showItem(path, std::filesystem::path(path).parent_path().string());
        });
        line->addWidget(reveal_);
        // Without a keep button keep_ stays null, which is why the loops over the two controls
        // test each pointer.
        if (look.keepButton) {
            keep_ = new HButton("Keep this one", HButton::Kind::ghost, true);
            keep_->setToolTip(D::keepHelp);
            keep_->setAccessibleName(q("Keep " + path));
            connect(keep_, &QAbstractButton::clicked, this, std::move(keep));
            line->addWidget(keep_);
        }
        if (look.badge) line->addWidget(new SafetyBadge(*look.badge));
        auto* outcome = new QWidget;
        // One width for every kind of outcome, so the column lines up from row to row whether it
        // holds a symbol, plain text or a check box.
        outcome->setFixedWidth(168);
        auto* slot = new QHBoxLayout(outcome);
        slot->setContentsMargins(0, 0, 0, 0);
        switch (look.outcome) {
        case D::CopyLook::Outcome::keeping:
            slot->addWidget(new SymbolLabel("checkmark.circle.fill", q(look.outcomeText),
                                            &ThemeColors::success, UiFont::font(12, QFont::Medium)));
            break;
        case D::CopyLook::Outcome::leftAlone: {
            auto* text = label(look.outcomeText, &ThemeColors::inkFaint, UiFont::font(12));
            text->setToolTip(q(look.outcomeHelp));
            slot->addWidget(text);
            break;
        }
        case D::CopyLook::Outcome::checkbox: {
            auto* box = checkBox(look.outcomeText, look.outcomeHelp, look.selected);
            box->setAccessibleName(q(look.outcomeText + " " + path));
            // Replaces the ink set by checkBox() with a duller one when the copy is not ticked, so
            // ticked copies stand out.
            QPalette palette = box->palette();
            palette.setColor(QPalette::WindowText,
                             ThemeRuntime::resolve(look.selected ? ThemeRuntime::colors().ink
                                                                 : ThemeRuntime::colors().inkDull));
            box->setPalette(palette);
            // The model flips the path whatever the box now shows.
            connect(box, &QCheckBox::clicked, this, [toggle] { toggle(); });
            slot->addWidget(box);
            break;
        }
        }
        slot->addStretch(1);
        line->addWidget(outcome);
        // Transparent, not hidden, until the pointer is over the row, so the keyboard still
        // reaches them (and shows them while one has focus).
        for (QWidget* w : std::initializer_list<QWidget*>{reveal_, keep_})
            if (w) {
                // The button takes ownership of its effect. The filter on the button lets the row
                // hear its focus changes, which are delivered to the button and not to the row.
                auto* effect = new QGraphicsOpacityEffect(w);
                effect->setOpacity(0);
                w->setGraphicsEffect(effect);
                w->installEventFilter(this);
            }
    }

  protected:
    void enterEvent(QEnterEvent*) override { setHover(true); }
    void leaveEvent(QEvent*) override { setHover(false); }
    void paintEvent(QPaintEvent*) override {
        if (!hover_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Color hover = ThemeRuntime::colors().hover;
        // Half the theme's hover alpha: a hover colour at 0.08 is filled at 0.04 here.
        p.fillPath(Painting::roundedRect(QRectF(rect()), Painting::cornerRadius(7, 2)),
                   ThemeRuntime::resolve(hover.opacity(hover.alpha() * 0.5)));
    }

  private:
    // Watches the focus of the two buttons and passes the event on, so they still handle it
    // themselves. Qt has already moved the focus when it sends these events, so hasFocus() in
    // showControls() gives the new state.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) showControls();
        return ThemedWidget::eventFilter(watched, event);
    }
    void setHover(bool on) {
        hover_ = on;
        showControls();
        update();
    }
    // Pointer hover shows both controls, while focus shows just the one that has it. With the
    // pointer elsewhere and the focus on the keep button, that button gets opacity 1 and the
    // reveal button 0.
    void showControls() {
        for (QWidget* w : std::initializer_list<QWidget*>{reveal_, keep_})
            if (w)
                if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect()))
                    effect->setOpacity(hover_ || w->hasFocus() ? 1 : 0);
    }
    bool hover_ = false;
    IconButton* reveal_ = nullptr;
    HButton* keep_ = nullptr;
};

} // namespace

// Both signals go through refresh_ instead of calling refresh() directly; the last line fills the
// column for the first time without waiting for a signal. The change in disk access matters
// because refresh() decides from it whether the banner row is there.
DuplicatesView::DuplicatesView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), duplicates_(model.duplicates()), layout_(new QVBoxLayout(this)),
      column_(new LazyColumn) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    column_->setObjectName("duplicatesColumn");
    column_->setAccessibleName("Duplicates");
    layout_->addWidget(column_);
    connect(&duplicates_, &DuplicatesModel::changed, this, [this] { refresh_.request(); });
    connect(&model_, &AppModel::hasFullDiskAccessChanged, this, [this] { refresh_.request(); });
    refresh();
}

// Runs a modal folder dialog and returns the chosen paths, or an empty list when it is cancelled,
// which addFolder() takes as nothing to do.
std::vector<std::string> DuplicatesView::chooseWithDialog(QWidget* parent) {
    QFileDialog dialog(parent);
    // Must be Qt's own dialog: a native one has no item views among its children, so the loop
    // below would find nothing to switch to extended selection.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, "Add");
    // Several folders at once: the non-native dialog's views take an extended selection.
    for (auto* view : dialog.findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    std::vector<std::string> out;
    if (dialog.exec() != QDialog::Accepted) return out;
    // Paths go back in the local 8-bit encoding, the form in which calls such as stat() take them.
    for (const QString& folder : dialog.selectedFiles())
        out.push_back(std::string(folder.toLocal8Bit().constData()));
    return out;
}

// Replaces the disk check with the given function; an empty one brings the real check back. Both
// caches hold answers from the previous source, so they are dropped before the redraw. Without
// clearing offered_, scan() would keep the old actions, since neither set nor keeper has changed.
void DuplicatesView::setCloneWorks(DuplicatesText::CloneWorks works) {
    cloneProbe_ = std::move(works);
    cloneByFolder_.clear();
    offered_.clear();
    refresh();
}

// Tells whether the copy at this path can be made a clone. cloneByFolder_ holds three sorts of
// key: plain folder paths, "dev:" plus a device number, and the "folder:" keys of folderClones().
// For /a/x/1 and /a/y/2 on device 5, the first call probes and stores "dev:5" and "/a/x"; the
// second stats /a/y, finds "dev:5" and stores "/a/y" without a probe.
bool DuplicatesView::cloneWorks(const std::string& path) const {
    if (cloneProbe_) return cloneProbe_(path);
    // Asked once per device: a folder is stat'ed once, a device probed once.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (auto it = cloneByFolder_.find(folder); it != cloneByFolder_.end()) return it->second;
    struct stat info {};
    bool works = false;
    // A folder that can't be stat'ed counts as unable to clone, and that answer is cached too, so
    // it holds until setCloneWorks() clears the map.
    if (::stat(folder.c_str(), &info) == 0) {
        const std::string device = "dev:" + std::to_string(info.st_dev);
        auto known = cloneByFolder_.find(device);
        if (known == cloneByFolder_.end())
            known = cloneByFolder_.emplace(device, platform::Reflink::works(path)).first;
        works = known->second;
    }
    cloneByFolder_[folder] = works;
    return works;
}

// The same question for a search folder, where there is no copy to probe with. The slash added for
// a replaced probe makes the folder itself the parent path of what it is given: "/a/b/" has the
// parent "/a/b". Answers are cached per folder here, not per device.
bool DuplicatesView::folderClones(const std::string& folder) const {
    if (cloneProbe_) return cloneProbe_(folder + "/");
    const std::string key = "folder:" + folder;
    if (auto it = cloneByFolder_.find(key); it != cloneByFolder_.end()) return it->second;
    return cloneByFolder_[key] = platform::Reflink::worksInFolder(folder);
}

// Sums what scan() stored for each set, so it describes the sets as of the last scan(). Sets with
// 3 candidates of which 1 can be cloned, and 2 of which 2 can, give 5 and 3. With no candidates at
// all, each search folder counts as one candidate instead.
D::CloneReach DuplicatesView::cloneReach() const {
    size_t candidates = 0, clonable = 0;
    for (const Offered& known : offered_) {
        candidates += known.cloneCandidates;
        clonable += known.clones;
    }
    if (candidates == 0)
        // Nothing to clone among the sets (or none found yet): the search folders' own file systems.
        for (const auto& root : duplicates_.options().roots) {
            ++candidates;
            if (folderClones(root)) ++clonable;
        }
    return D::cloneReach(candidates, clonable);
}

// The count and size of the ticked copies, worked out afresh. No keys are built, but offered_ is
// still brought up to date on the way.
DuplicatesView::Selection DuplicatesView::selection() const {
    return scan(nullptr);
}

// One pass over all sets that does three jobs: it renews offered_ where a set has changed, adds up
// the ticked copies, and, when keys is given, writes a key for each set. It is const yet writes
// offered_, which is a cache. Entries are matched by position, then checked by id, so a set that
// moves in the list has its entry worked out again.
DuplicatesView::Selection DuplicatesView::scan(std::vector<std::string>* keys) const {
    Selection s;
    const auto& selected = duplicates_.selected();
    const auto& groups = duplicates_.groups();
    auto works = [this](const std::string& p) { return cloneWorks(p); };
    if (keys) keys->assign(groups.size(), {});
    offered_.resize(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        const DuplicateGroup& group = groups[g];
        // What a copy is offered changes only with its set's keeper.
        Offered& known = offered_[g];
        // The number of files is compared as well, since actions[f] is read for each file below
        // and must have an entry for it even after a copy has left the set.
        if (known.id != group.id || known.keeper != group.keeperPath ||
            known.actions.size() != group.files.size()) {
            known.id = group.id;
            known.keeper = group.keeperPath;
            known.actions.clear();
            known.cloneCandidates = known.clones = 0;
            // A set whose keeper can't be found offers nothing: each of its copies is left alone.
            const bool kept = group.keeper() != nullptr;
            for (const auto& file : group.files) {
                // The model's action, worked out once per copy; a clone this disk can't make is
                // left alone (as DuplicatesText::offered says).
                const DuplicateAction action = kept ? group.actionFor(file) : DuplicateAction::leave;
                const bool clone = action == DuplicateAction::clone;
                known.actions.push_back(clone && !works(file.path) ? DuplicateAction::leave : action);
                // Candidates are counted before the disk is considered and clones after it. Three
                // copies meant to be cloned, one of them on a disk that can do it, give 3 and 1.
                if (clone) {
                    ++known.cloneCandidates;
                    if (known.actions.back() == DuplicateAction::clone) ++known.clones;
                }
            }
        }
        std::string* key = keys ? &(*keys)[g] : nullptr;
        if (key) {
            key->reserve(group.id.size() + 1 + group.files.size());
            *key = group.id;
            *key += ':';
        }
        for (size_t f = 0; f < group.files.size(); ++f) {
            const DuplicateFile& file = group.files[f];
            const bool keeper = file.path == group.keeperPath;
            // The keeper is not treated as picked even if its path is among the selected ones, so
            // it can't add to the count or the bytes.
            const bool picked = !keeper && !selected.empty() && selected.contains(file.path);
            // Each file adds a mark, a letter for its action, and the number of its other names if
            // it has some. For id "g7" with a keeper of action value 0 and a ticked copy of action
            // value 1 with two other names, the key is "g7:ka1b#2;". A change in any of these
            // gives the row a new key.
            if (key) {
                *key += keeper ? 'k' : picked ? '1' : '0';
                *key += char('a' + int(known.actions[f])); // the figure and the outcome follow it
                // A name put in the Trash elsewhere leaves the set, and its line with it.
                if (!file.otherNames.empty()) *key += '#' + std::to_string(file.otherNames.size()) + ';';
            }
            // A ticked copy that would be left alone adds nothing, so the totals agree with what
            // selectedItems() drops for want of clone support.
            if (!picked || known.actions[f] == DuplicateAction::leave) continue;
            ++s.count;
            s.bytes += file.allocated;
        }
    }
    return s;
}

// The items that go to review: the model's own, less the clones that can't be made. The "clone:"
// prefix is 6 characters long, so substr(6) of "clone:/a/b" is the path "/a/b".
std::vector<CleanupItem> DuplicatesView::selectedItems() const {
    std::vector<CleanupItem> items;
    for (auto& item : duplicates_.selectedItems()) {
        // A clone where this disk can't make one is not offered.
        if (item.id.starts_with("clone:") && !cloneWorks(item.id.substr(6))) continue;
        items.push_back(std::move(item));
    }
    return items;
}

// Rebuilds everything the column reads, in a fixed order. The state comes first because it decides
// which rows exist; scan() then fills groupKeys_, offered_ and selection_, which keyOf() and
// makeRow() use. rows_ lists just the rows above the sets; the sets themselves are reached by
// index from groupStart_ on.
void DuplicatesView::refresh() {
    ++redraws_;
    const auto& groups = duplicates_.groups();
    state_ = D::state(duplicates_.isScanning(), duplicates_.hasScanned(), !groups.empty());
    selection_ = scan(&groupKeys_);
    rows_ = {Kind::header};
    if (duplicates_.looksInLibrary() && !model_.hasFullDiskAccess()) rows_.push_back(Kind::banner);
    rows_.push_back(Kind::where);
    if (state_ == D::State::searching)
        rows_.push_back(Kind::progress);
    else if (state_ == D::State::found) {
        rows_.push_back(Kind::caption);
        rows_.push_back(Kind::selection);
    }
    // Row i from here on is set i - groupStart_. With results and no banner the rows above are
    // header, where, caption and selection, so groupStart_ is 4 and row 4 is set 0; with the
    // banner it is 5.
    groupStart_ = rows_.size();
    const size_t groupRows = state_ == D::State::found ? groups.size() : 0;

    LazyColumn::Rows source;
    // The number of set rows is captured as it is now, while the callbacks read the model's
    // current list. If sets go away before the next refresh, an index can lie past the end, which
    // is why each callback checks it against groups.size().
    source.count = [this, groupRows] { return groupStart_ + groupRows; };
    source.key = [this](size_t i) { return keyOf(i); };
    source.make = [this](size_t i) { return makeRow(i); };
    // The sets of copies are the list's items, by their name and what they hold.
    source.name = [this](size_t i) -> std::string {
        const auto& groups = duplicates_.groups();
        if (i < groupStart_ || i - groupStart_ >= groups.size()) return {};
        const auto heading = DuplicatesText::groupHeading(groups[i - groupStart_]);
        return heading.name + ", " + heading.facts + (heading.freed.empty() ? "" : ", " + heading.freed);
    };
    source.estimate = [this](size_t i, int) -> int {
        if (i >= groupStart_) {
            const auto& groups = duplicates_.groups();
            const size_t g = i - groupStart_;
            if (g >= groups.size()) return 0;
            int names = 0;
            for (const auto& file : groups[g].files)
                names += int(file.otherNames.size());
            // A base height for heading and padding, then 38 for each copy and 15 for each extra
            // name line: 3 copies with 2 other names between them give 62 + 114 + 30 = 206. It has
            // to follow the layout in makeRow() and CopyRow when that changes.
            return 62 + 38 * int(groups[g].files.size()) + 15 * names;
        }
        switch (rows_[i]) {
        case Kind::header:
            return 130;
        case Kind::banner:
            return 90;
        case Kind::where:
            return 150;
        case Kind::progress:
            return 120;
        case Kind::caption:
            return 40;
        case Kind::selection:
            return 50;
        case Kind::group:
            return 0;
        }
        return 0;
    };
    column_->setRows(std::move(source), true);
}

// A string standing for what a row shows. Whatever makeRow() draws from changing data has to be
// reflected here, otherwise a row could keep its key although its content has changed.
std::string DuplicatesView::keyOf(size_t i) const {
    const auto& groups = duplicates_.groups();
    if (i >= groupStart_) {
        const size_t g = i - groupStart_;
        if (g >= groups.size()) return {};
        if (g >= groupKeys_.size()) return {};
        // The last set is drawn as the bottom of the card with space beneath it, so its key is
        // marked. When a set becomes the last one, or stops being it, its key changes even though
        // its copies have not.
        return g + 1 == groups.size() ? groupKeys_[g] + ":last" : groupKeys_[g];
    }
    const auto& options = duplicates_.options();
    switch (rows_[i]) {
    case Kind::header:
        // Made of the very texts the header shows, so any change in wording or figures changes the
        // key.
        return "header:" +
               D::kicker(state_, groups.size(), duplicates_.scannedAt(), std::chrono::system_clock::now()) +
               D::takeaway(state_, duplicates_.reclaimable()) +
               D::description(state_, options.minSize, cloneReach());
    case Kind::banner:
        return "banner";
    case Kind::where: {
        // Covers all that the card depends on: state for the search button, clone reach for the
        // help text, size, both check boxes and the folders in order. State 2, reach 1, 1000
        // bytes, app data on and folders /x and /y give "where:2:1:1000a|/x|/y".
        std::string key = "where:" + std::to_string(int(state_)) + ":" + std::to_string(int(cloneReach())) +
                          ":" + std::to_string(options.minSize) + (options.includeAppData ? "a" : "") +
                          (options.includeGitRepositories ? "g" : "");
        for (const auto& root : options.roots)
            key += "|" + root;
        return key;
    }
    case Kind::progress: {
        const auto& progress = duplicates_.progress();
        return "progress:" + D::phaseCaption(progress) + D::progressLine(progress);
    }
    case Kind::caption:
        return "caption:" + D::resultsCaption(duplicates_.duration());
    case Kind::selection:
        // "none" or "some" is kept apart from the count because "Pick none" is enabled by the
        // model's selection. A ticked copy that is left alone leaves the count at 0 and yet must
        // be possible to untick.
        return "selection:" + std::to_string(selection_.count) + ":" + std::to_string(selection_.bytes) +
               ":" + (duplicates_.selected().empty() ? "none" : "some");
    case Kind::group:
        break;
    }
    return {};
}

// Builds the widget for one row, or returns null for a set index past the end of the model's list.
// Values used by the click handlers are copied into them, because the model's lists can change
// while the widget is on screen.
QWidget* DuplicatesView::makeRow(size_t index) {
    const auto& groups = duplicates_.groups();
    const auto& options = duplicates_.options();
    if (index >= groupStart_) {
        const size_t g = index - groupStart_;
        if (g >= groups.size()) return nullptr;
        const DuplicateGroup& group = groups[g];
        // What each copy is offered, as the selection row counted it this redraw.
        const auto heading = D::groupHeading(group, g < offered_.size() && offered_[g].id == group.id
                                                        ? offered_[g].actions
                                                        : std::vector<DuplicateAction>{});
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(16, 12, 16, 12);
        column->setSpacing(6);
        auto* head = new QHBoxLayout;
        head->setSpacing(12);
        head->addWidget(new FileIcon(heading.iconPath, 26));
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        names->addWidget(
            new ElidedLabel(q(heading.name), &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold)));
        auto* facts = label(heading.facts, &ThemeColors::inkDull, UiFont::font(12));
        if (!heading.factsHelp.empty()) facts->setToolTip(q(heading.factsHelp));
        names->addWidget(facts);
        head->addLayout(names, 1);
        head->addSpacing(12);
        auto* freed =
            label(heading.freed, heading.freedTint, UiFont::font(heading.freedLarge ? 17 : 12, QFont::Light));
        freed->setToolTip(D::freedHelp);
        head->addWidget(freed);
        column->addLayout(head);
        auto* copies = new QVBoxLayout;
        copies->setContentsMargins(38, 0, 0, 0);
        copies->setSpacing(0);
        const auto now = std::chrono::system_clock::now();
        // Asks the same cached check as scan(), so the row's outcome agrees with the actions
        // counted in the selection.
        auto works = [this](const std::string& p) { return cloneWorks(p); };
        // The set's id and the file's path are copied for the callbacks; references into the
        // model's groups could dangle once that list is replaced.
        const std::string id = group.id;
        for (const auto& file : group.files) {
            const auto look =
                D::copyLook(group, file, duplicates_.selected().contains(file.path), now, works);
            const std::string path = file.path;
            copies->addWidget(new CopyRow(
                look, path,
                [this, path, id] {
                    // Review gets what the screen offers: no clone where this disk can't make one.
                    model_.chooseKeeper(path, id, [this](const CleanupItem& item) {
                        return !item.id.starts_with("clone:") || cloneWorks(item.id.substr(6));
                    });
                },
                [this, path] { duplicates_.toggle(path); }));
        }
        column->addLayout(copies);
        const bool last = g + 1 == groups.size();
        return screenPadded(
            new CardSlice(content, last ? CardSlice::Place::bottom : CardSlice::Place::middle, true), 0,
            last ? 18 : 0);
    }
    switch (rows_[index]) {
    case Kind::header: {
        auto* header = new QWidget;
        auto* stack = new QVBoxLayout(header);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        stack->addWidget(new CapsLabel(q(D::kicker(state_, groups.size(), duplicates_.scannedAt(),
                                                   std::chrono::system_clock::now()))),
                         0, Qt::AlignLeft);
        auto* big = label(D::takeaway(state_, duplicates_.reclaimable()), &ThemeColors::ink,
                          UiFont::font(28, QFont::Light));
        big->setWordWrap(true);
        stack->addWidget(big);
        const auto reach = cloneReach();
        auto* about =
            label(D::description(state_, options.minSize, reach), &ThemeColors::inkDull, UiFont::font(13));
        about->setWordWrap(true);
        about->setToolTip(QString::fromStdString(D::descriptionHelp(reach)));
        stack->addWidget(about);
        return screenPadded(header, 18, 0);
    }
    case Kind::banner:
        return screenPadded(new FullDiskAccessBanner(model_, D::bannerConsequence, false), 30, 0);
    case Kind::where: {
        auto* where = new QWidget;
        auto* stack = new QVBoxLayout(where);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        stack->addWidget(new CapsLabel("Where to look"), 0, Qt::AlignLeft);
        auto* card = new CardBox;
        auto* inside = new QVBoxLayout(card);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->setSpacing(0);
        auto* rootsBox = new QWidget;
        auto* roots = new FlowLayout(6, std::nullopt, rootsBox);
        roots->setContentsMargins(12, 12, 12, 12);
        for (const auto& root : options.roots)
            roots->addWidget(new RootChip(D::chip(root), [this, root] { duplicates_.removeRoot(root); }));
        auto* add = new HButton("Add folder", HButton::Kind::ghost, true);
        add->setSymbol("plus");
        connect(add, &QAbstractButton::clicked, this, [this] { addFolder(); });
        roots->addWidget(add);
        inside->addWidget(rootsBox);
        auto* rule = new QWidget;
        rule->setFixedHeight(1);
        // A plain QWidget doesn't paint its palette's Window colour by itself; without this the
        // rule would be invisible.
        rule->setAutoFillBackground(true);
        QPalette palette = rule->palette();
        palette.setColor(QPalette::Window, ThemeRuntime::resolve(ThemeRuntime::colors().line));
        rule->setPalette(palette);
        inside->addWidget(rule);
        auto* optionsBox = new QWidget;
        auto* line = new QHBoxLayout(optionsBox);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(16);
        auto* picker = new QComboBox;
        picker->setCursor(Qt::PointingHandCursor);
        picker->setFont(UiFont::font(12));
        picker->setAccessibleName("Minimum size");
        for (const auto& choice : D::minSizes()) {
            picker->addItem(q(choice.label), QVariant::fromValue<qlonglong>(choice.bytes));
            if (choice.bytes == options.minSize) picker->setCurrentIndex(picker->count() - 1);
        }
        // activated is sent for the user's choice and not for setCurrentIndex(), so filling the
        // list doesn't write the options back. The handler changes one field of a fresh copy of
        // the options, so the others keep their current values.
        connect(picker, &QComboBox::activated, this, [this, picker](int i) {
            DuplicateOptions o = duplicates_.options();
            o.minSize = picker->itemData(i).toLongLong();
            duplicates_.setOptions(o);
        });
        line->addWidget(picker);
        auto* appData = checkBox(D::appDataTitle, D::appDataHelp(cloneReach()), options.includeAppData);
        // Connected after checkBox() has set the state; toggled also fires on setChecked(), so an
        // earlier connection would write the options while the row is being built.
        connect(appData, &QCheckBox::toggled, this, [this](bool on) {
            DuplicateOptions o = duplicates_.options();
            o.includeAppData = on;
            duplicates_.setOptions(o);
        });
        line->addWidget(appData);
        auto* git = checkBox(D::gitTitle, D::gitHelp, options.includeGitRepositories);
        connect(git, &QCheckBox::toggled, this, [this](bool on) {
            DuplicateOptions o = duplicates_.options();
            o.includeGitRepositories = on;
            duplicates_.setOptions(o);
        });
        line->addWidget(git);
        line->addStretch(1);
        const auto look = D::searchButton(state_, !options.roots.empty());
        auto* button = new HButton(q(look.title), look.kind, true);
        button->setSymbol(look.symbol);
        button->setEnabled(look.enabled);
        if (!look.help.empty()) button->setToolTip(q(look.help));
        connect(button, &QAbstractButton::clicked, this, [this] { search(); });
        line->addWidget(button);
        inside->addWidget(optionsBox);
        stack->addWidget(card);
        return screenPadded(where, 30, 0);
    }
    case Kind::progress: {
        const auto& progress = duplicates_.progress();
        auto* panel = new QWidget;
        auto* stack = new QVBoxLayout(panel);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        stack->addWidget(new CapsLabel(q(D::phaseCaption(progress))), 0, Qt::AlignLeft);
        auto* card = new CardBox;
        auto* inside = new QVBoxLayout(card);
        inside->setContentsMargins(16, 16, 16, 16);
        inside->setSpacing(8);
        // The bar appears only when the progress has a fraction to show; otherwise the text lines
        // stand alone.
        if (auto f = D::fraction(progress)) inside->addWidget(new ProgressLine(*f, &ThemeColors::accent));
        inside->addWidget(label(D::progressLine(progress), &ThemeColors::inkDull, UiFont::font(12)));
        inside->addWidget(label(D::progressNote, &ThemeColors::inkFaint, UiFont::font(11)));
        stack->addWidget(card);
        return screenPadded(panel, 30, 18);
    }
    case Kind::caption:
        return screenPadded(new CapsLabel(q(D::resultsCaption(duplicates_.duration()))), 30, 10);
    case Kind::selection: {
        auto* content = new QWidget;
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(16, 12, 16, 12);
        line->setSpacing(10);
        // Count and bytes are those scan() left in selection_ at the last refresh, so the summary
        // and the add button quote the same figures.
        auto* summary = label(D::selectionSummary(selection_.count), &ThemeColors::inkDull, UiFont::font(12));
        summary->setWordWrap(true);
        line->addWidget(summary, 1);
        auto* suggested = new HButton("Pick suggested", HButton::Kind::ghost, true);
        suggested->setToolTip(D::pickSuggestedHelp);
        connect(suggested, &QAbstractButton::clicked, this, [this] { duplicates_.selectSuggested(); });
        line->addWidget(suggested);
        auto* none = new HButton("Pick none", HButton::Kind::ghost, true);
        none->setEnabled(!duplicates_.selected().empty());
        connect(none, &QAbstractButton::clicked, this, [this] {
            // Unticks every copy, as the model's own toggle does one at a time.
            const auto picked = duplicates_.selected();
            // Walks a copy of the selection: toggle() takes paths out of the model's own set,
            // which must not change under the loop.
            for (const auto& path : picked)
                duplicates_.toggle(path);
        });
        line->addWidget(none);
        auto* add =
            new HButton(q(D::addTitle(selection_.count, selection_.bytes)), HButton::Kind::primary, true);
        add->setSymbol("plus");
        add->setEnabled(selection_.count > 0);
        connect(add, &QAbstractButton::clicked, this, [this] { addToReview(); });
        line->addWidget(add);
        return screenPadded(
            new CardSlice(content, groups.empty() ? CardSlice::Place::whole : CardSlice::Place::top, false),
            0, 0);
    }
    case Kind::group:
        break;
    }
    return nullptr;
}

// Asks for folders and merges them into the search folders. Nothing is written when the dialog is
// cancelled or the merge leaves the list as it was, so the options are not set again without
// cause.
void DuplicatesView::addFolder() {
    const auto chosen = choose_(window());
    if (chosen.empty()) return;
    auto same = [](const std::string& a, const std::string& b) {
        struct stat x {
        }, y{};
        // Two paths are the same folder when device and inode agree. stat() follows symbolic
        // links, so a link and the folder it points to match although their texts differ. If
        // either path can't be read they count as different.
        return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
               x.st_ino == y.st_ino;
    };
    DuplicateOptions o = duplicates_.options();
    auto roots = D::addRoots(o.roots, chosen, same);
    if (roots == o.roots) return;
    o.roots = std::move(roots);
    duplicates_.setOptions(o);
}

// One button both starts and stops. During a search it cancels the running one, if the model has
// one to give, and returns without starting another; with no folders to search it does nothing. A
// new progress object is made for each search, so a cancelled one is not used again.
void DuplicatesView::search() {
    if (duplicates_.isScanning()) {
        if (const auto& current = duplicates_.current()) current->cancel();
        return;
    }
    if (duplicates_.options().roots.empty()) return;
    // Not awaited: the screen follows the search through the model.
    duplicates_.scan(std::make_shared<DuplicateProgress>());
}

// The items are fetched anew from the model at the click instead of being taken from the last
// redraw. An empty list adds nothing and shows no toast; otherwise the toast gives the number of
// items handed over.
void DuplicatesView::addToReview() {
    const auto items = selectedItems();
    if (items.empty()) return;
    model_.cleanup().add(items);
    model_.showToast(D::addedToast(items.size()));
}

} // namespace ostrilan::ui
