/*
 * Builds the background items screen: a toolbar that stays and, under it, one of three faces, of
 * which the results face is a lazy column of rows. Signals from the background model, the review
 * queue and the helper ask for a refresh, which updates the toolbar, then swaps the face if it
 * changed or else reloads the rows. A reload turns the report into cached texts, then a flat list
 * of row kinds, then one key per row. The column builds its widgets from those caches by index, so
 * they have to be filled in that order.
 */
#include "ui/screens/background/BackgroundView.h"

#include <unistd.h>

#include <filesystem>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/components/CardSlice.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/EmptyState.h"
#include "ui/components/FileIcon.h"
#include "ui/components/Hairline.h"
#include "ui/components/IconTile.h"
#include "ui/components/Labels.h"
#include "ui/components/LazyColumn.h"
#include "ui/components/Pill.h"
#include "ui/components/ProgressLine.h"
#include "ui/components/ScreenColumn.h"
#include "ui/components/Spinner.h"
#include "ui/components/StdText.h"
#include "ui/components/SymbolLabel.h"
#include "ui/screens/storage/StorageActions.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

using ScreenColumn::padded;
using ScreenColumn::wrapping;

namespace BT = BackgroundText;

namespace {

// The real user id, which the administrator's commands and queue items are built with. getuid()
// cannot fail, so there is no error to handle.
uint32_t uid() {
    return uint32_t(::getuid());
}

// Only the enabled state counts. In any other state the button over root's leftovers copies
// commands instead of queueing files.
bool helperReady(const AppModel& model) {
    return model.helperAvailability() == PrivilegedHelper::Availability::enabled;
}

// The returned function keeps a reference to the model and looks the id up afresh at each call, so
// it must not outlive the model. The callers here hand it straight to a text function and don't
// keep it.
BT::Contains queueContains(const AppModel& model) {
    return [&model](const std::string& id) { return model.cleanup().contains(id); };
}

// Turns a described button into a widget. It has no parent yet: the caller has to put it in a
// layout, which gives it an owner.
HButton* makeButton(const BT::Button& look, bool small = true,
                    HButton::Kind kind = HButton::Kind::secondary) {
    auto* b = new HButton(q(look.title), kind, small);
    if (!look.symbol.empty()) b->setSymbol(look.symbol);
    b->setToolTip(q(look.help));
    b->setEnabled(look.enabled);
    return b;
}

// A label with a symbol, wrapping.
QWidget* symbolLine(const std::string& symbol, const std::string& text, Tint tint, double size) {
    return new SymbolLabel(symbol, q(text), tint, UiFont::font(size), true);
}

// The texts take the free width and the button sits at their lower edge. Without a button
// description in the last argument the texts get the whole row.
QWidget* header(AppModel& model, const BackgroundReport& report, const std::string& sentence,
                const std::optional<BT::Button>& all) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(new CapsLabel(q(BT::caps(report))));
    auto* takeaway = wrapping(sentence, &ThemeColors::ink, UiFont::font(28, QFont::Light));
    takeaway->setObjectName("takeaway");
    column->addWidget(takeaway);
    column->addWidget(wrapping(BT::headerDetail, &ThemeColors::inkDull, UiFont::font(13)));
    row->addLayout(column, 1);
    if (all) {
        auto* b = makeButton(*all, true, HButton::Kind::primary);
        // A null leftover is how the add-all button asks; a row passes its own leftover to the
        // same call.
        QObject::connect(b, &QAbstractButton::clicked, b, [&model] { model.queueLeftovers(nullptr); });
        row->addWidget(b, 0, Qt::AlignBottom);
    }
    return box;
}

// The padded inside of a card's first slice: the text, a gap and an optional button.
QWidget* intro(QWidget* text, QWidget* trailing) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    // The stretch goes to the text, so a long introduction wraps in the space that is left and the
    // button keeps its own width.
    row->addWidget(text, 1);
    if (trailing) {
        row->addSpacing(8);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    return box;
}

// The first slice of the crash-loop card, laid out by how far the log reading got. A failed
// reading shows its whole text as a warning, while a finished one may carry a warning below its
// text and shows its age at the right.
QWidget* crashStatus(const BT::LogStatus& status) {
    using K = BackgroundModel::LogState::Kind;
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    switch (status.kind) {
    case K::idle:
        row->addWidget(wrapping(status.text, &ThemeColors::inkDull, UiFont::font(12)), 1);
        break;
    case K::reading:
        row->addWidget(new Spinner(14), 0, Qt::AlignTop);
        row->addWidget(wrapping(status.text, &ThemeColors::inkDull, UiFont::font(12)), 1);
        break;
    case K::failed:
        row->addWidget(symbolLine("exclamationmark.triangle", status.text, &ThemeColors::warning, 12), 1);
        break;
    case K::done: {
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        column->addWidget(wrapping(status.text, &ThemeColors::inkDull, UiFont::font(12)));
        if (status.warning)
            column->addWidget(
                symbolLine("exclamationmark.triangle", *status.warning, &ThemeColors::warning, 12));
        row->addLayout(column, 1);
        row->addSpacing(8);
        row->addWidget(new ThemedLabel(q(status.age), &ThemeColors::inkFaint, UiFont::font(11)), 0,
                       Qt::AlignTop);
        break;
    }
    }
    return box;
}

// With no lines this would be an empty box that still gets its padding, so reloadRows() asks for a
// footer row only when there are lines.
QWidget* footer(const BackgroundReport& report) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const auto& line : BT::footer(report))
        column->addWidget(symbolLine(line.symbol, line.text, &ThemeColors::inkFaint, 11));
    return box;
}

// Tells a row which edges of the card it forms. With three rows after an introduction the places
// are middle, middle and bottom; without one they are top, middle and bottom. A single row is the
// bottom after an introduction and the whole card otherwise. The count must be at least 1.
CardSlice::Place placeOf(size_t index, size_t count, bool afterIntro) {
    // A card's first slice is its introduction when it has one; its rows follow.
    const bool last = index + 1 == count;
    if (afterIntro) return last ? CardSlice::Place::bottom : CardSlice::Place::middle;
    if (count == 1) return CardSlice::Place::whole;
    if (index == 0) return CardSlice::Place::top;
    return last ? CardSlice::Place::bottom : CardSlice::Place::middle;
}

} // namespace

// Needs only the model, so the row widgets call it as well. The text is read as UTF-8 with its
// length given, which keeps paths with letters outside ASCII whole.
void BackgroundView::copy(AppModel& model, const std::string& text, const std::string& toast) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    model.showToast(toast);
}

// Answers the one button over root's leftovers. The helper's state is read at the click, not when
// the row was built, so the click follows the current state even if the button was made under
// another.
void BackgroundView::adminAll(AppModel& model) {
    const auto& report = model.background().report();
    if (!report) return;
    if (!helperReady(model)) {
        copy(model, BT::copyAllText(*report, uid()), BT::copyAllToast(report->adminOnly().size()));
        return;
    }
    // add() returns a count, and the toast is worded from it, so items that were already queued
    // don't swell the number.
    model.showToast(BT::addedToast(model.cleanup().add(BT::adminItems(*report, uid()))));
}

// Shows one leftover from texts worked out beforehand; it decides nothing about them itself. The
// administrator flag changes only the icon's tint and, later, the context menu, while the button's
// behaviour comes from the row's action.
LeftoverRowView::LeftoverRowView(AppModel& model, const LaunchdLeftover& leftover, const BT::LeftoverRow& row,
                                 bool admin, QWidget* parent)
    : ThemedWidget(parent), model_(model), leftover_(leftover), row_(row), admin_(admin) {
    setAttribute(Qt::WA_Hover);
    setAccessibleName(q(row.title));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    layout->addWidget(
        new IconTile(row.symbol, admin ? Tint(&ThemeColors::inkFaint) : Tint(&ThemeColors::secondary), 30), 0,
        Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(new ElidedLabel(q(row.title), &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold)));
    // Elided in the middle, so both the folder it starts in and the file name stay readable in a
    // narrow window.
    texts->addWidget(
        new ElidedLabel(q(row.path), &ThemeColors::inkFaint, UiFont::font(10.5), Qt::ElideMiddle));
    texts->addWidget(wrapping(row.note, &ThemeColors::inkDull, UiFont::font(12)));
    if (row.commands) {
        QFont mono = UiFont::font(10.5);
        mono.setFamily("monospace");
        mono.setStyleHint(QFont::Monospace);
        auto* commands = wrapping(*row.commands, &ThemeColors::inkFaint, mono);
        // Selectable text lets the user take a single command without the button, which copies the
        // full text.
        commands->setTextInteractionFlags(Qt::TextSelectableByMouse);
        commands->setContentsMargins(0, 2, 0, 0);
        texts->addWidget(commands);
    } else {
        texts->addWidget(new ElidedLabel(q(row.kind), &ThemeColors::inkFaint, UiFont::font(10.5)));
    }
    layout->addLayout(texts, 1);
    layout->addSpacing(12);
    layout->addWidget(new SafetyBadge(row.safety), 0, Qt::AlignTop);
    // The handler gets its own copy of the path and needs nothing from the row.
    const std::string path = leftover.plist.path;
    auto* reveal = new IconButton("magnifyingglass", "Show in the file manager", false,
                                  [path] { StorageActions::reveal(path); });
    reveal->setAccessibleName(q("Show " + row.title + " in the file manager"));
    layout->addWidget(reveal, 0, Qt::AlignTop);
    button_ = makeButton(row.button);
    // A common least width keeps the buttons of the rows in line although their titles differ in
    // length.
    button_->setMinimumWidth(96);
    // Buttons in different rows can carry the same title, so the leftover's title is added to tell
    // them apart in a screen reader.
    button_->setAccessibleName(q(row.button.title + " " + row.title));
    connect(button_, &QAbstractButton::clicked, this, [this] { act(model_, leftover_, row_); });
    layout->addWidget(button_, 0, Qt::AlignTop);
}

// Carries out what the row offers. An item already in review has nothing left to do, so its case
// is empty on purpose: a click must not queue it twice. The button doesn't change here; the
// queue's changed signal leads to a reload, which works the row out again.
void LeftoverRowView::act(AppModel& model, const LaunchdLeftover& leftover, const BT::LeftoverRow& row) {
    switch (row.action) {
    case BT::LeftoverRow::Action::add:
        model.queueLeftovers(&leftover);
        break;
    case BT::LeftoverRow::Action::inReview:
        break;
    case BT::LeftoverRow::Action::copy:
        BackgroundView::copy(model, row.copyText, BT::copiedCommands);
        break;
    }
}

// Paints only the hover tint. The colour is looked up at each paint, so none is stored that a
// theme change would make stale.
void LeftoverRowView::paintEvent(QPaintEvent*) {
    if (!hovering_) return;
    QPainter(this).fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().hover.opacity(0.5)));
}

void LeftoverRowView::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void LeftoverRowView::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

// exec() runs an event loop of its own while the menu is open, and a reload in that time may
// remove this row. The actions therefore hold copies of the path and the text and a guarded
// pointer to the model, and nothing touches the row after exec() returns.
void LeftoverRowView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu;
    const std::string path = leftover_.plist.path;
    menu.addAction("Show in the file manager", [path] { StorageActions::reveal(path); });
    QPointer<AppModel> model(&model_);
    if (admin_) {
        // Offered for root's leftovers even when the row's button queues the file with the helper.
        menu.addAction("Copy the commands", [model, text = row_.copyText] {
            if (model) BackgroundView::copy(*model, text, BT::copiedCommands);
        });
    } else {
        menu.addAction("Copy path", [model, path] {
            if (model) StorageActions::copyPath(*model, path);
        });
    }
    menu.exec(event->globalPos());
}

// Shows one crashing service. What the row lacks is left out: without a path to the app a warning
// symbol takes the icon's place, without a unit file there is no magnifier, and without commands
// no copy button.
CrashLoopRowView::CrashLoopRowView(AppModel& model, const BT::CrashRow& row, QWidget* parent)
    : ThemedWidget(parent), row_(row) {
    setAttribute(Qt::WA_Hover);
    setAccessibleName(q(row.title));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    if (row.appIcon)
        layout->addWidget(new FileIcon(*row.appIcon, 30), 0, Qt::AlignTop);
    else
        layout->addWidget(
            new IconTile("exclamationmark.arrow.triangle.2.circlepath", &ThemeColors::warning, 30), 0,
            Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(new ElidedLabel(q(row.title), &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold)));
    texts->addWidget(new ElidedLabel(q(row.label), &ThemeColors::inkFaint, UiFont::font(10.5)));
    texts->addWidget(wrapping(row.started, &ThemeColors::inkDull, UiFont::font(12)));
    texts->addWidget(wrapping(row.advice, &ThemeColors::inkDull, UiFont::font(12)));
    layout->addLayout(texts, 1);
    layout->addSpacing(12);
    // The badge is the same for every crash loop, unlike a leftover's, which comes from its row.
    layout->addWidget(new SafetyBadge(SafetyLevel::review), 0, Qt::AlignTop);
    if (row.reveal) {
        auto* reveal = new IconButton("magnifyingglass", "Show the unit file in the file manager", false,
                                      [path = *row.reveal] { StorageActions::reveal(path); });
        layout->addWidget(reveal, 0, Qt::AlignTop);
    }
    if (row.commands) {
        auto* copy = new HButton("Copy", HButton::Kind::secondary, true);
        copy->setSymbol("doc.on.doc");
        copy->setToolTip("Copy the command that turns it off");
        copy->setAccessibleName(q("Copy the command that turns off " + row.title));
        // The guarded pointer turns the click into nothing once the model is gone.
        QPointer<AppModel> target(&model);
        connect(copy, &QAbstractButton::clicked, this, [target, text = *row.commands] {
            if (target) BackgroundView::copy(*target, text, BT::copiedCommands);
        });
        layout->addWidget(copy, 0, Qt::AlignTop);
    }
}

void CrashLoopRowView::paintEvent(QPaintEvent*) {
    if (!hovering_) return;
    QPainter(this).fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().hover.opacity(0.5)));
}

void CrashLoopRowView::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void CrashLoopRowView::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

// Lays the page out as one flat list. A leftover section appears only with at least one row, but
// the header and the crash section's caps and status are there in any case, so the list has three
// entries or more. For two leftovers, none of root's, one loop and a footer it has nine: header,
// caps, introduction, leftovers 0 and 1, caps, status, loop 0, footer. The index in a row counts
// within its own section, not within the page.
std::vector<BackgroundView::Row> BackgroundView::rows(size_t leftovers, size_t admin, size_t loops,
                                                      bool withFooter) {
    using K = Row::Kind;
    std::vector<Row> list{{K::header}};
    if (leftovers > 0) {
        list.push_back({K::leftoverCaps});
        list.push_back({K::leftoverIntro});
        for (size_t i = 0; i < leftovers; ++i)
            list.push_back({K::leftover, i});
    }
    if (admin > 0) {
        list.push_back({K::adminCaps});
        list.push_back({K::adminIntro});
        for (size_t i = 0; i < admin; ++i)
            list.push_back({K::admin, i});
    }
    list.push_back({K::crashCaps});
    list.push_back({K::crashStatus});
    for (size_t i = 0; i < loops; ++i)
        list.push_back({K::crash, i});
    if (withFooter) list.push_back({K::footer});
    return list;
}

// The toolbar and its line are built once and stay; the faces are swapped below them. The scan
// button starts without a title and gets it from the first refresh.
BackgroundView::BackgroundView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    auto* toolbar = new QWidget;
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(18, 12, 18, 12);
    bar->setSpacing(12);
    bar->addWidget(new ElidedLabel(BT::toolbarText, &ThemeColors::inkDull, UiFont::font(12)), 1);
    bar->addSpacing(8);
    scan_ = new HButton({}, HButton::Kind::secondary, true);
    scan_->setSymbol("arrow.clockwise");
    connect(scan_, &QAbstractButton::clicked, this, [this] { model_.background().scan(true); });
    bar->addWidget(scan_);
    layout_->addWidget(toolbar);
    layout_->addWidget(new Hairline);
    // These three signals cover what the rows depend on: the report and the log, the queue, and
    // whether the helper can be used.
    connect(&model_.background(), &BackgroundModel::changed, this, [this] { refresh_.request(); });
    connect(&model_.cleanup(), &CleanupQueue::changed, this, [this] { refresh_.request(); });
    connect(&model_, &AppModel::helperAvailabilityChanged, this, [this] { refresh_.request(); });
    // Called directly, so a face is in place before any signal arrives.
    refresh();
}

void BackgroundView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The helper's state first, so the root-owned list words its advice by it; then a first scan.
    QPointer<BackgroundView> self(this);
    // The answer may come after the view is gone, hence the guarded pointer.
    model_.refreshHelperStatus().then(this, [self] {
        if (!self) return;
        auto& background = self->model_.background();
        // The screen can be shown many times; a report already there is kept, and a running scan
        // is not started again.
        if (!background.report() && !background.isScanning()) background.scan(true);
    });
}

// The button's words depend on the current time as well as on the model, so they are worked out
// again at each refresh.
void BackgroundView::followToolbar() {
    const auto& background = model_.background();
    const auto& report = background.report();
    const auto b = BT::scanButton(report ? &*report : nullptr, background.isScanning(),
                                  background.logState().kind == BackgroundModel::LogState::Kind::reading,
                                  std::chrono::system_clock::now());
    scan_->setText(q(b.title));
    scan_->setToolTip(q(b.help));
    scan_->setEnabled(b.enabled);
    // The new title may be wider or narrower, and this has the toolbar's layout measure the button
    // again.
    scan_->updateGeometry();
}

// A new face fills its own rows, so rows are reloaded here only when the results were already
// showing. The other two faces have fixed texts and need nothing.
void BackgroundView::refresh() {
    followToolbar();
    const auto f = BT::face(model_.background().report().has_value(), model_.background().isScanning());
    // The built flag covers the first call, when the stored face may equal the wanted one although
    // no widget exists yet.
    if (f != face_ || !built_)
        showFace(f);
    else if (f == BT::Face::results)
        reloadRows();
}

// Replaces everything under the toolbar. The results face is kept in the column pointer and the
// other two in the face widget; code that needs the list tests the column for null.
void BackgroundView::showFace(BT::Face f) {
    face_ = f;
    built_ = true;
    QWidget* old = ScreenColumn::takeFace(faceWidget_, column_);
    QWidget* fresh = nullptr;
    switch (f) {
    case BT::Face::empty: {
        auto* look = new HButton(BT::scanTitle, HButton::Kind::primary, false);
        look->setSymbol("play.fill");
        connect(look, &QAbstractButton::clicked, this, [this] { model_.background().scan(true); });
        faceWidget_ = fresh =
            new EmptyState("arrow.triangle.2.circlepath", BT::emptyTitle, BT::emptyMessage, look);
        break;
    }
    case BT::Face::asking: {
        auto* box = new QWidget;
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(22, 18, 22, 18);
        column->setSpacing(10);
        column->addWidget(new CapsLabel(BT::askingCaps));
        column->addWidget(
            new ThemedLabel(BT::askingTitle, &ThemeColors::ink, UiFont::font(28, QFont::Light)));
        column->addWidget(wrapping(BT::askingMessage, &ThemeColors::inkDull, UiFont::font(13)));
        auto* line = new ProgressLine(std::nullopt, &ThemeColors::accent);
        line->setMaximumWidth(360);
        column->addWidget(line);
        column->addStretch(1);
        faceWidget_ = fresh = box;
        break;
    }
    case BT::Face::results:
        column_ = new LazyColumn;
        column_->setAccessibleName("Background");
        fresh = column_;
        break;
    }
    ScreenColumn::swapFace(layout_, old, fresh);
    // The new column is empty, so the old keys must go. A page has at least three rows, so the
    // fresh keys then differ from the empty list and the reload can't stop early.
    keys_.clear();
    if (column_) reloadRows();
}

// Brings the caches, the row list and the keys up to date, and hands the column new rows only when
// a key changed. Without a column or a report it leaves everything as it was.
void BackgroundView::reloadRows() {
    if (!column_) return;
    const auto& report = model_.background().report();
    if (!report) return;
    const bool helper = helperReady(model_);
    // The queue knows a leftover by the trash id made from its own id, so the raw id would not be
    // found.
    const auto queued = [this](const LaunchdLeftover& leftover) {
        return model_.cleanup().contains(CleanupItem::trashID(leftover.id()));
    };
    // The rows' texts follow the report and the helper; between those only the queue changes, and
    // only the rows whose item came or went are worked out again.
    const BuiltFor identity{report->date, report->leftovers.size(), helper};
    // If the helper becomes ready under the same report, the identity differs in its last part
    // alone, and root's rows change from copying commands to queueing.
    if (builtFor_ != identity) {
        builtFor_ = identity;
        removable_ = report->removable();
        admin_ = report->adminOnly();
        // The row texts run parallel to the leftovers, index by index. Both pairs must be refilled
        // together, since later code uses one index for the two.
        removableRows_.clear();
        adminRows_.clear();
        for (const auto& leftover : removable_)
            removableRows_.push_back(BT::userRow(leftover, queued(leftover)));
        for (const auto& leftover : admin_)
            adminRows_.push_back(BT::adminRow(leftover, helper, queued(leftover), uid()));
        leftoverIntro_ = removable_.empty() ? std::string() : report->finding().explanation;
        adminHead_.intro = admin_.empty() ? std::string() : report->adminFinding(helper).explanation;
        footerShown_ = !BT::footer(*report).empty();
    } else {
        using A = BT::LeftoverRow::Action;
        // A row is out of date when the queue's answer disagrees with the action it was built
        // with. If an item was just queued, the answer is true while the row still says add, so
        // that one row is made again.
        for (size_t i = 0; i < removable_.size(); ++i)
            if (queued(removable_[i]) != (removableRows_[i].action == A::inReview))
                removableRows_[i] = BT::userRow(removable_[i], queued(removable_[i]));
        // A row that copies commands doesn't depend on the queue and is left out of the
        // comparison; only a change of the helper replaces it.
        for (size_t i = 0; i < admin_.size(); ++i)
            if (adminRows_[i].action != A::copy && queued(admin_[i]) != (adminRows_[i].action == A::inReview))
                adminRows_[i] = BT::adminRow(admin_[i], helper, queued(admin_[i]), uid());
    }
    // Looking for the apps goes to the disk, so it happens only when the loops changed. The size
    // test also catches rows that don't match the stored loops in number.
    if (loopsShown_ != model_.background().crashLoops() || crashRows_.size() != loopsShown_.size()) {
        loopsShown_ = model_.background().crashLoops();
        crashRows_.clear();
        for (const auto& loop : loopsShown_) {
            std::error_code ignored;
            // This form of exists() reports errors instead of throwing; a path that can't be read
            // counts as an app that isn't there, as does a loop without one.
            crashRows_.push_back(
                BT::crashRow(loop, loop.appPath && std::filesystem::exists(*loop.appPath, ignored)));
        }
    }
    addAll_ = BT::addAll(removable_, queueContains(model_));
    {
        // adminButton() leaves the introduction empty, so the cached one is moved out before the
        // assignment and put back after it.
        auto intro = std::move(adminHead_.intro);
        adminHead_ = BT::adminButton(admin_, helper, queueContains(model_));
        adminHead_.intro = std::move(intro);
    }
    // Has to follow the crash rows, because the wording depends on whether there are any.
    logStatus_ =
        BT::logStatus(model_.background().logState(), !crashRows_.empty(), std::chrono::system_clock::now());
    // The first number is all of the report's leftovers, not just the user's own.
    takeaway_ = BT::takeaway(report->leftovers.size(), admin_.size(), crashRows_.size());
    rows_ = rows(removable_.size(), admin_.size(), crashRows_.size(), footerShown_);
    // A change the rows don't show (a verdict of the queue's check) costs no reload; otherwise the
    // column keeps every widget whose key stayed and makes only the others.
    std::vector<std::string> keys(rows_.size());
    // keyOf() reads the row list and the cached texts, so this can only come after all of them are
    // set.
    for (size_t i = 0; i < rows_.size(); ++i)
        keys[i] = keyOf(i);
    if (keys == keys_) return;
    keys_ = std::move(keys);
    // Bounded because the column may ask with an index from an earlier, longer list.
    auto key = [this](size_t i) { return i < keys_.size() ? keys_[i] : std::string(); };
    // Like the other lists' tables in shape only: the heights are this screen's own row kinds'.
    auto estimate = [](const Row& row) {
        switch (row.kind) {
        case Row::Kind::header:
            return 190;
        case Row::Kind::leftoverCaps:
        case Row::Kind::adminCaps:
        case Row::Kind::crashCaps:
            return 40;
        case Row::Kind::leftoverIntro:
        case Row::Kind::adminIntro:
        case Row::Kind::crashStatus:
            return 64;
        case Row::Kind::leftover:
        case Row::Kind::crash:
            return 96;
        case Row::Kind::admin:
            return 120;
        case Row::Kind::footer:
            return 50;
        }
        return 0;
    };
    auto rows = LazyColumn::Rows::over<Row>(
        rows_, key, [this](size_t i) { return makeRow(i); }, estimate);
    rows.name = [this](size_t i) { return nameOf(i); };
    column_->setRows(std::move(rows), true);
}

// Gives the spoken or searched name of a list item, its title followed by its kind. A row that
// shows commands has an empty kind, so its name is the title alone, without a trailing comma.
// Captions, introductions and the footer have none.
std::string BackgroundView::nameOf(size_t i) const {
    // The leftovers and the crash loops are the list's items; the rest is what it shows.
    if (i >= rows_.size()) return {};
    const Row& row = rows_[i];
    auto leftover = [](const BT::LeftoverRow& r) { return r.title + (r.kind.empty() ? "" : ", " + r.kind); };
    switch (row.kind) {
    case Row::Kind::leftover:
        return row.index < removableRows_.size() ? leftover(removableRows_[row.index]) : std::string();
    case Row::Kind::admin:
        return row.index < adminRows_.size() ? leftover(adminRows_[row.index]) : std::string();
    case Row::Kind::crash:
        if (row.index >= crashRows_.size()) return {};
        return crashRows_[row.index].title + ", " + crashRows_[row.index].label;
    default:
        return {};
    }
}

// A key holds what can change in a row's look, so an equal key lets the column keep the widget.
// The section index is used here without a bounds test: the row list must have been made from the
// current caches, as reloadRows() does.
std::string BackgroundView::keyOf(size_t i) const {
    if (i >= rows_.size()) return {};
    const Row& row = rows_[i];
    const auto& report = model_.background().report();
    if (!report) return {};
    const bool last = i + 1 == rows_.size();
    const std::string end = last ? "|last" : "";
    // The end mark belongs to the card's last row, whose slice is the bottom one. With id x,
    // button Add, no commands and safety text s, the last row's key is leftover|x|Add||s|end. When
    // another leftover follows it, the mark drops off and the row is rebuilt as a middle slice.
    auto leftoverKey = [&](const BT::LeftoverRow& r, size_t index, size_t count) {
        return r.id + "|" + r.button.title + "|" + r.commands.value_or("") + "|" +
               std::string(toString(r.safety)) + (index + 1 == count ? "|end" : "") + end;
    };
    switch (row.kind) {
    case Row::Kind::header:
        return "header|" + BT::caps(*report) + takeaway_ + (addAll_ ? addAll_->title : std::string());
    case Row::Kind::leftoverCaps:
        return "leftoverCaps";
    case Row::Kind::leftoverIntro:
        return "leftoverIntro|" + leftoverIntro_;
    case Row::Kind::leftover:
        return "leftover|" + leftoverKey(removableRows_[row.index], row.index, removableRows_.size());
    case Row::Kind::adminCaps:
        return "adminCaps";
    case Row::Kind::adminIntro:
        return "adminIntro|" + adminHead_.intro + adminHead_.button.title +
               (adminHead_.button.enabled ? "" : "|off");
    case Row::Kind::admin:
        return "admin|" + leftoverKey(adminRows_[row.index], row.index, adminRows_.size());
    case Row::Kind::crashCaps:
        return "crashCaps";
    case Row::Kind::crashStatus:
        // With no loops the status is the whole card, otherwise its top; the mark makes it a new
        // row when that changes.
        return "crashStatus|" + logStatus_.text + logStatus_.warning.value_or("") + logStatus_.age +
               (crashRows_.empty() ? "|alone" : "");
    case Row::Kind::crash: {
        const auto& r = crashRows_[row.index];
        return "crash|" + r.id + "|" + r.started + (row.index + 1 == crashRows_.size() ? "|end" : "") + end;
    }
    case Row::Kind::footer:
        return "footer";
    }
    return {};
}

// Called by the column with an index into the row list, and gives null when the index or the
// report no longer fits. It works nothing out anew except the footer's lines and the header's
// caps; the other texts come from the caches.
QWidget* BackgroundView::makeRow(size_t index) {
    const auto& report = model_.background().report();
    if (!report || index >= rows_.size()) return nullptr;
    const Row& row = rows_[index];
    // The page's last row carries the 18 pixels of space at the bottom. Captions have a fixed 10
    // instead, as a further row follows each of them.
    const bool last = index + 1 == rows_.size();
    const int bottom = last ? 18 : 0;
    switch (row.kind) {
    case Row::Kind::header:
        return padded(header(model_, *report, takeaway_, addAll_), 18, bottom);
    case Row::Kind::leftoverCaps:
        return padded(new CapsLabel(BT::leftoverCaps), 30, 10);
    case Row::Kind::leftoverIntro: {
        auto* text = wrapping(leftoverIntro_, &ThemeColors::inkDull, UiFont::font(12));
        return padded(new CardSlice(intro(text, nullptr), CardSlice::Place::top, false), 0, bottom);
    }
    case Row::Kind::leftover: {
        // The leftovers and their row texts have the same length, so one test covers both.
        if (row.index >= removable_.size()) return nullptr;
        auto* view = new LeftoverRowView(model_, removable_[row.index], removableRows_[row.index], false);
        return padded(new CardSlice(view, placeOf(row.index, removable_.size(), true), true), 0, bottom);
    }
    case Row::Kind::adminCaps:
        return padded(new CapsLabel(BT::adminCaps), 30, 10);
    case Row::Kind::adminIntro: {
        const auto& head = adminHead_;
        auto* b = makeButton(head.button);
        b->setAccessibleName(q(head.copies ? head.button.title : head.button.title + " of root's"));
        // Reads the report again at the click rather than using the head this row was built from.
        connect(b, &QAbstractButton::clicked, this, [this] { adminAll(model_); });
        auto* text = wrapping(head.intro, &ThemeColors::inkDull, UiFont::font(12));
        return padded(new CardSlice(intro(text, b), CardSlice::Place::top, false), 0, bottom);
    }
    case Row::Kind::admin: {
        if (row.index >= admin_.size()) return nullptr;
        auto* view = new LeftoverRowView(model_, admin_[row.index], adminRows_[row.index], true);
        return padded(new CardSlice(view, placeOf(row.index, admin_.size(), true), true), 0, bottom);
    }
    case Row::Kind::crashCaps:
        return padded(new CapsLabel(BT::crashCaps), 30, 10);
    case Row::Kind::crashStatus: {
        // Must agree with the places of the rows below: they count as following an introduction,
        // which is this slice.
        return padded(new CardSlice(crashStatus(logStatus_),
                                    crashRows_.empty() ? CardSlice::Place::whole : CardSlice::Place::top,
                                    false),
                      0, bottom);
    }
    case Row::Kind::crash: {
        if (row.index >= crashRows_.size()) return nullptr;
        auto* view = new CrashLoopRowView(model_, crashRows_[row.index]);
        return padded(new CardSlice(view, placeOf(row.index, crashRows_.size(), true), true), 0, bottom);
    }
    case Row::Kind::footer:
        return padded(footer(*report), 30, bottom);
    }
    return nullptr;
}

// Only the rows the column has built so far, which may be fewer than the list holds; empty on the
// other faces.
std::vector<LeftoverRowView*> BackgroundView::leftoverRows() const {
    return column_ ? column_->builtChildren<LeftoverRowView>() : std::vector<LeftoverRowView*>{};
}

std::vector<CrashLoopRowView*> BackgroundView::crashRows() const {
    return column_ ? column_->builtChildren<CrashLoopRowView>() : std::vector<CrashLoopRowView*>{};
}

} // namespace ostrilan::ui
