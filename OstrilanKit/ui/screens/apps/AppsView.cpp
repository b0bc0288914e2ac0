/*
 * Builds the apps screen: a toolbar that stays, and below it one of three faces for nothing
 * scanned, scanning, or the list. Input goes to the model, and the model's change signals ask for
 * a refresh, which updates the toolbar and then either swaps the face, moves the progress on or
 * reloads the rows. A reload stores one snapshot in members (the sorted apps, their marks, the
 * scale and the row kinds) that the list's callbacks read by index. Those members therefore have
 * to be replaced together, before the rows are handed to the column.
 */
#include "ui/screens/apps/AppsView.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "scan/ScanOutcome.h"
#include "ui/components/Accessibility.h"
#include "ui/components/Bars.h"
#include "ui/components/CardSlice.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/EmptyState.h"
#include "ui/components/FileIcon.h"
#include "ui/components/Hairline.h"
#include "ui/components/Labels.h"
#include "ui/components/LazyColumn.h"
#include "ui/components/Painting.h"
#include "ui/components/Pill.h"
#include "ui/components/ProgressLine.h"
#include "ui/components/ScreenColumn.h"
#include "ui/components/Spinner.h"
#include "ui/components/StdText.h"
#include "ui/screens/findings/FindingRowView.h"
#include "ui/screens/storage/StorageActions.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

using ScreenColumn::padded;
using ScreenColumn::wrapping;

namespace {

// One choice of the picker: the title, filled with `selected` while chosen.
class Segment : public ButtonBase {
  public:
    // The button is not checkable, so a click does not toggle it. The chosen state lives in
    // chosen_ and changes only through setChosen, which lets the picker keep a single segment
    // marked.
    Segment(const QString& title, bool chosen) : chosen_(chosen) {
        setText(title);
        setCheckable(false);
        setChoice(chosen);
        setFocusPolicy(Qt::StrongFocus);
    }
    void setChosen(bool chosen) {
        // The picker calls this on every segment at each refresh, so unchanged ones leave without
        // a repaint.
        if (chosen == chosen_) return;
        chosen_ = chosen;
        setChoice(chosen);
        update();
    }
    static QFont font(bool chosen) { return UiFont::font(11.5, chosen ? QFont::DemiBold : QFont::Normal); }
    // Measured in the bold font even when not chosen, so the segment keeps its width when the
    // choice moves.
    int textWidth() const { return QFontMetrics(font(true)).horizontalAdvance(text()); }
    QSize sizeHint() const override { return QSize(textWidth() + 20, 24); }
    // Allows 8 around the text where the preferred size has 20, so the picker can shrink without
    // cutting off a title.
    QSize minimumSizeHint() const override { return QSize(textWidth() + 8, 24); }

  protected:
    // The chosen fill takes precedence over the hover fill. Both, and the focus ring, use a box 2
    // inside the edge, so neighbouring segments don't touch.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = ThemeRuntime::colors();
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        const double radius = Painting::cornerRadius(6, 2);
        if (chosen_)
            p.fillPath(Painting::roundedRect(box, radius), ThemeRuntime::resolve(c.selected));
        else if (hovered())
            p.fillPath(Painting::roundedRect(box, radius), ThemeRuntime::resolve(c.hover));
        p.setFont(font(chosen_));
        p.setPen(ThemeRuntime::resolve(chosen_ ? c.ink : c.inkDull));
        p.drawText(rect(), Qt::AlignCenter, text());
        if (showsFocus()) Painting::focusRing(p, box, radius);
    }

  private:
    bool chosen_;
};

// The face while the apps are read: how far, what is read, the progress line.
class ScanningFace : public ThemedWidget {
  public:
    // Ends with follow, which replaces the empty caps label and sets the first fraction, so the
    // face is right before the next model change.
    explicit ScanningFace(AppModel& model) : model_(model) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(22, 18, 22, 18);
        column->setSpacing(10);
        caps_ = new CapsLabel({});
        column->addWidget(caps_);
        column->addWidget(
            new ThemedLabel(AppsText::scanningTitle, &ThemeColors::ink, UiFont::font(28, QFont::Light)));
        column->addWidget(wrapping(AppsText::scanningMessage, &ThemeColors::inkDull, UiFont::font(13)));
        line_ = new ProgressLine(std::nullopt, &ThemeColors::accent);
        line_->setMaximumWidth(360);
        column->addWidget(line_);
        column->addStretch(1);
        follow();
    }
    // Called at each refresh while the scan runs. The caps label is replaced, not given a new
    // text, and the new one goes in at index 0 to stay above the title.
    void follow() {
        const auto& progress = model_.apps().progress();
        // deleteLater leaves the old label alive until the event loop runs; hiding it first keeps
        // it from showing beside its successor.
        caps_->hide();
        caps_->deleteLater();
        // The cast holds because the constructor installs a QVBoxLayout; changing the layout type
        // there means changing it here.
        auto* layout = static_cast<QVBoxLayout*>(this->layout());
        caps_ = new CapsLabel(q(AppsText::progressCaps(progress)));
        layout->insertWidget(0, caps_);
        line_->setFraction(AppsText::progressFraction(progress));
    }

  private:
    AppModel& model_;
    CapsLabel* caps_;
    ProgressLine* line_;
};

// The header: the caps line, the takeaway and what an uninstall does.
QWidget* header(const std::string& caps, const std::string& sentence) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new CapsLabel(q(caps)));
    auto* takeaway = wrapping(sentence, &ThemeColors::ink, UiFont::font(28, QFont::Light));
    takeaway->setObjectName("takeaway");
    column->addWidget(takeaway);
    auto* intro = wrapping(AppsText::intro, &ThemeColors::inkDull, UiFont::font(13));
    intro->setToolTip(AppsText::introHelp);
    column->addWidget(intro);
    return box;
}

// A caps label with its neighbours on one line.
QWidget* capsRow(const QString& text, QWidget* beside) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new CapsLabel(text));
    if (beside) row->addWidget(beside);
    row->addStretch(1);
    return box;
}

} // namespace

// Makes one segment for each threshold choice, in the same order, so that setDays can pair them by
// index.
ThresholdPicker::ThresholdPicker(int days, std::function<void(int)> choose, QWidget* parent)
    : ThemedWidget(parent), days_(days) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    setMaximumWidth(380);
    setAccessibleName(AppsText::pickerLabel);
    Accessibility::setRole(this, QAccessible::PageTabList);
    for (const auto& choice : AppsText::thresholdChoices()) {
        auto* segment = new Segment(choice.title, choice.days == days);
        segment->setAccessibleName(QString(AppsText::pickerLabel) + " " + choice.title);
        // The mark moves before the callback runs, so the picker already shows the new choice when
        // the model reacts. The day count is captured by value because the loop variable is gone
        // by the time of a click.
        connect(segment, &QAbstractButton::clicked, this, [this, choose, value = choice.days] {
            setDays(value);
            if (choose) choose(value);
        });
        row->addWidget(segment, 1);
        segments_.push_back(segment);
    }
    // Starts at 2 for the margin of 1 on each side, then adds the smallest width of each segment.
    // The picker never goes below 250, even when the sum is smaller.
    int least = 2;
    for (auto* segment : segments_)
        least += segment->minimumSizeHint().width();
    setMinimumWidth(std::max(250, least));
}

// Only moves the mark and does not call `choose`, so a refresh can pass in the model's value
// without writing it back. A count that is not among the choices, such as 45, leaves no segment
// marked.
void ThresholdPicker::setDays(int days) {
    days_ = days;
    const auto& choices = AppsText::thresholdChoices();
    for (size_t i = 0; i < segments_.size(); ++i)
        static_cast<Segment*>(segments_[i])->setChosen(choices[i].days == days);
}

void ThresholdPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = ThemeRuntime::colors();
    Painting::surface(p, QRectF(rect()), Painting::cornerRadius(8, 3), ThemeRuntime::resolve(c.card),
                      ThemeRuntime::resolve(c.line));
}

// Lays out icon, names, gap, last use, size bar, size and button from left to right. The `width`
// argument is the expected row width, used to fit the columns before the first resize event
// arrives.
AppRowView::AppRowView(const AppsText::Row& row, std::function<void()> select, int width, QWidget* parent)
    : ThemedWidget(parent), row_(row), select_(std::move(select)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(q(row.name + ", " + row.size));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);
    layout->addWidget(new FileIcon(row.path, 28), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(new ElidedLabel(q(row.name), &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold)));
    texts->addWidget(new ElidedLabel(q(row.detail), &ThemeColors::inkDull, UiFont::font(12)));
    auto* names = new QWidget;
    names_ = names;
    names->setLayout(texts);
    layout->addWidget(names, 1);
    // Kept as a member because fitColumns shrinks it to 0 in a tight row and restores it to 12.
    gap_ = new QSpacerItem(12, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    layout->addSpacerItem(gap_);
    auto* usage = new ThemedLabel(q(row.usage), row.usageTint, UiFont::font(12));
    usage_ = usage;
    usage->setObjectName("usage");
    usage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    usage->setToolTip(q(row.usageHelp));
    layout->addWidget(usage, 0, Qt::AlignVCenter);
    auto* bar = new SizeBar(row.fraction, &ThemeColors::accent);
    bar_ = bar;
    layout->addWidget(bar, 0, Qt::AlignVCenter);
    auto* size = new ThemedLabel(q(row.size), &ThemeColors::ink, UiFont::font(17, QFont::Light));
    size_ = size;
    // Must come after the names, gap, usage, bar and size exist, since fitColumns uses all of them
    // without a null check.
    fitColumns(width);
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size->setToolTip(q(row.sizeHelp));
    layout->addWidget(size, 0, Qt::AlignVCenter);
    button_ = new HButton(q(row.button), HButton::Kind::secondary, true);
    button_->setMinimumWidth(96);
    // An app already in Review can't be added from here again; the button then only states that
    // fact.
    button_->setEnabled(!row.inReview);
    button_->setToolTip(q(row.buttonHelp));
    button_->setAccessibleName(q((row.inReview ? "In Review: " : "Uninstall ") + row.name));
    // Runs the same callback as a press on the row: it opens the inspector and removes nothing by
    // itself.
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (select_) select_();
    });
    layout->addWidget(button_, 0, Qt::AlignVCenter);
}

// Runs once from the constructor and again on every resize, so it sets each width outright instead
// of adjusting the last one. In a tight row the bar is hidden, the gap is 0 and the names may
// shrink to 40.
void AppRowView::fitColumns(int width) {
    // Every row of the list has the same width, so the columns stay aligned in every fit. The last
    // use is what the screen is about: it keeps its 130-point slot. The size bar gives way first
    // (narrower, then gone), then the room after the names and the names themselves (they end in
    // an ellipsis).
    const bool narrow = width < narrowWidth, tight = width < tightWidth;
    usage_->setFixedWidth(usageWidth);
    bar_->setFixedWidth(narrow ? 44 : 100);
    size_->setFixedWidth(narrow ? 80 : 92);
    bar_->setVisible(!tight);
    names_->setMinimumWidth(tight ? 40 : 96);
    // The layout is invalidated only when the gap really changes, not at every resize step. The
    // invalidation is needed because a layout doesn't notice changeSize on its spacer.
    if (gap_->sizeHint().width() != (tight ? 0 : 12)) {
        gap_->changeSize(tight ? 0 : 12, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        if (layout()) layout()->invalidate();
    }
}

// Takes over from the width guessed at construction once the row has its real size.
void AppRowView::resizeEvent(QResizeEvent* event) {
    ThemedWidget::resizeEvent(event);
    fitColumns(event->size().width());
}

void AppRowView::setHovering(bool hovering) {
    // Skips the repaint when the state is unchanged.
    if (hovering == hovering_) return;
    hovering_ = hovering;
    update();
}

void AppRowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& c = ThemeRuntime::colors();
    // Selection hides the hover tint, so a selected row looks the same under the pointer. An
    // ordinary row is left unpainted, and the card behind shows through.
    if (row_.selected)
        p.fillRect(rect(), ThemeRuntime::resolve(c.selected));
    else if (hovering_)
        p.fillRect(rect(), ThemeRuntime::resolve(c.hover.opacity(0.5)));
}

void AppRowView::enterEvent(QEnterEvent*) {
    setHovering(true);
}

void AppRowView::leaveEvent(QEvent*) {
    setHovering(false);
}

// Reacts to the press, not the release. Other buttons, or a row without a callback, go on to the
// base class.
void AppRowView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && select_) {
        select_();
        event->accept();
        return;
    }
    ThemedWidget::mousePressEvent(event);
}

void AppRowView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu;
    // The action gets its own copy of the path, so it needs nothing from this row while exec runs
    // the menu's own event loop.
    const std::string path = row_.path;
    menu.addAction("Show in the file manager", [path] { StorageActions::reveal(path); });
    menu.exec(event->globalPos());
}

// Plans the list from counts alone, top to bottom. Two apps with leftovers give six rows: header,
// caps, app 0, app 1, leftovers caps, leftovers. With no apps the "nothing" row takes their place.
// The number in an app row is an index into sorted_, not into the rows.
std::vector<AppsView::Row> AppsView::rows(size_t apps, bool leftovers) {
    using K = Row::Kind;
    std::vector<Row> list{{K::header}, {K::listCaps}};
    if (apps == 0) list.push_back({K::nothing});
    for (size_t i = 0; i < apps; ++i)
        list.push_back({K::app, i});
    if (leftovers) {
        list.push_back({K::leftoversCaps});
        list.push_back({K::leftovers});
    }
    return list;
}

// The path is set before the inspector is shown, so the inspector opens on the new app and not on
// the previous one.
void AppsView::select(AppModel& model, const std::string& path) {
    model.apps().setSelectedID(path);
    model.setInspectorVisible(true);
}

// Without an app index nothing happens; the toolbar button is disabled in that state as well.
void AppsView::startScan(AppModel& model) {
    // Not awaited: the screen follows the scan through the model.
    if (auto index = model.appIndex()) model.apps().scan(index);
}

// Builds the toolbar once for the life of the view, connects the model and ends with a direct
// refresh, which creates the first face without waiting for a signal.
AppsView::AppsView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    auto* toolbar = new QWidget;
    auto* lines = new QVBoxLayout(toolbar);
    lines->setContentsMargins(18, 12, 18, 12);
    lines->setSpacing(8);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(12);
    lines->addLayout(bar);
    // The search and the scan button move to a second line when one line cannot hold them.
    secondLine_ = new QHBoxLayout;
    secondLine_->setSpacing(12);
    lines->addLayout(secondLine_);
    firstLine_ = bar;
    auto* label = new ThemedLabel(AppsText::pickerLabel, &ThemeColors::inkDull, UiFont::font(12));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    bar->addWidget(label);
    pickerLabel_ = label;
    // Starts from the model's threshold and writes each choice back to it; the list then changes
    // through the model's signal.
    picker_ = new ThresholdPicker(model_.apps().thresholdDays(),
                                  [this](int days) { model_.apps().setThresholdDays(days); });
    bar->addWidget(picker_, 1);
    search_ = new QLineEdit;
    search_->setPlaceholderText(AppsText::searchPlaceholder);
    search_->setAccessibleName(AppsText::searchPlaceholder);
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(100);
    search_->setMaximumWidth(180);
    search_->setFont(UiFont::font(12));
    search_->setText(q(model_.apps().search()));
    // Connected after the initial setText, so filling in the model's search does not write it
    // straight back.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { model_.apps().setSearch(text.toStdString()); });
    bar->addWidget(search_, 1);
    // This stretch and the spacing after it belong to the search and scan button; resizeEvent
    // drops them and adds new ones when the two change lines.
    bar->addStretch(1);
    bar->addSpacing(8);
    // Created without a title; the refresh at the end of the constructor gives it its text, help
    // and enabled state.
    scan_ = new HButton({}, HButton::Kind::secondary, true);
    scan_->setSymbol("arrow.clockwise");
    connect(scan_, &QAbstractButton::clicked, this, [this] { startScan(model_); });
    bar->addWidget(scan_);
    layout_->addWidget(toolbar);
    auto* rule = new Hairline;
    layout_->addWidget(rule);

    auto* find = new QShortcut(QKeySequence::Find, this);
    // Works wherever the focus is in the window, not just inside this view.
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        // Selecting the old text lets the next typed letter replace it.
        search_->selectAll();
    });

    // The review queue matters here as well as the apps, because each row shows whether its app is
    // in Review. The index and the scan outcome decide the scan button and the leftovers rows.
    connect(&model_.apps(), &AppsModel::changed, this, [this] { refresh_.request(); });
    connect(&model_.cleanup(), &CleanupQueue::changed, this, [this] { refresh_.request(); });
    for (auto signal : {&AppModel::appIndexChanged, &AppModel::outcomeChanged})
        connect(&model_, signal, this, [this] { refresh_.request(); });
    refresh();
}

void AppsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool two = event->size().width() < twoLineWidth;
    // indexOf gives -1 when the search is not on the second line, so this compares the wanted
    // place with the present one. Without the early return each resize would add another stretch
    // and spacing.
    if (two == (search_->parentWidget() && secondLine_->indexOf(search_) >= 0)) return;
    QHBoxLayout* from = two ? firstLine_ : secondLine_;
    QHBoxLayout* to = two ? secondLine_ : firstLine_;
    // removeWidget only takes the widgets out of the layout. They live on, so the search text, the
    // focus target and the connections survive the move.
    from->removeWidget(search_);
    from->removeWidget(scan_);
    // Repeats the order set in the constructor (search, stretch, spacing of 8, scan button), so
    // moving back to one line restores the first arrangement.
    to->addWidget(search_, 1);
    to->addStretch(1);
    to->addSpacing(8);
    to->addWidget(scan_);
    // Spacings left behind by the move go with it.
    for (int i = from->count() - 1; i >= 0; --i)
        if (from->itemAt(i)->spacerItem()) delete from->takeAt(i);
}

void AppsView::followToolbar() {
    const auto& apps = model_.apps();
    // Reads the clock at each refresh, so the "Scanned … ago" help is as fresh as the last
    // refresh, not live.
    const auto b = AppsText::scanButton(apps.hasScanned(), apps.isScanning(), model_.appIndex() != nullptr,
                                        apps.scannedAt(), std::chrono::system_clock::now());
    scan_->setText(q(b.title));
    scan_->setToolTip(q(b.help));
    scan_->setEnabled(b.enabled);
    // "Scan again" and the first title differ in length, so the layout has to ask for the button's
    // size anew.
    scan_->updateGeometry();
    picker_->setDays(apps.thresholdDays());
    // Set only when the texts differ. Setting it on every refresh would move the cursor to the end
    // while the user is typing in the middle of a word.
    if (search_->text().toStdString() != apps.search()) search_->setText(q(apps.search()));
}

// The toolbar is updated every time, the content only as far as needed. The empty face has nothing
// to update in place, so it is rebuilt when the app index appears or goes away, and otherwise left
// alone.
void AppsView::refresh() {
    followToolbar();
    const auto f = AppsText::face(model_.apps().isScanning(), model_.apps().hasScanned());
    const bool hasIndex = model_.appIndex() != nullptr;
    // Past this test the face shown is already the wanted one. The cast to ScanningFace below
    // relies on that.
    if (f != face_ || !built_ || (f == AppsText::Face::empty && hasIndex != hadIndex_))
        showFace(f);
    else if (f == AppsText::Face::scanning)
        static_cast<ScanningFace*>(faceWidget_)->follow();
    else if (f == AppsText::Face::scanned)
        reloadRows();
    // Stored after the comparison above; set earlier, a change of the index would never be
    // noticed.
    hadIndex_ = hasIndex;
}

// Takes the old face out, builds the new one and swaps them in the layout. face_ and built_ are
// what refresh compares against, so a face must be changed through here.
void AppsView::showFace(AppsText::Face f) {
    face_ = f;
    built_ = true;
    QWidget* old = ScreenColumn::takeFace(faceWidget_, column_);
    QWidget* fresh = nullptr;
    switch (f) {
    case AppsText::Face::empty: {
        QWidget* action;
        // With an index the empty face offers the scan button, without one a spinner. Refresh
        // rebuilds this face when the index arrives, which turns the spinner into the button.
        if (model_.appIndex()) {
            auto* look = new HButton(AppsText::lookTitle, HButton::Kind::primary, false);
            look->setSymbol("play.fill");
            connect(look, &QAbstractButton::clicked, this, [this] { startScan(model_); });
            action = look;
        } else {
            action = new QWidget;
            auto* row = new QHBoxLayout(action);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            row->addWidget(new Spinner(14));
            row->addWidget(new ThemedLabel(AppsText::readingIndex, &ThemeColors::inkDull, UiFont::font(12)));
            action->setAccessibleName(AppsText::readingIndex);
        }
        faceWidget_ = fresh =
            new EmptyState("app.dashed", AppsText::emptyTitle, AppsText::emptyMessage, action);
        break;
    }
    case AppsText::Face::scanning:
        faceWidget_ = fresh = new ScanningFace(model_);
        break;
    case AppsText::Face::scanned:
        // The list is held in column_, not in faceWidget_, which is why takeFace above receives
        // both.
        column_ = new LazyColumn;
        column_->setAccessibleName("Apps");
        fresh = column_;
        break;
    }
    ScreenColumn::swapFace(layout_, old, fresh);
    // A new column has no rows yet. It is filled after the swap because makeRow takes the row
    // width from its viewport.
    if (column_) reloadRows();
}

// Replaces the whole snapshot in dependency order: sorted_ first, then largest_ from its front,
// marks_ from its entries and rows_ from its size. Does nothing unless the list face is up.
void AppsView::reloadRows() {
    if (!column_) return;
    const auto& apps = model_.apps();
    // The filter reads the running apps: once per reload.
    const auto filtered = apps.filtered();
    int64_t bytes = 0;
    for (const auto& app : filtered)
        bytes += AppsText::total(app);
    // Counts every installed app, while the takeaway below counts the filtered ones: 40 installed
    // and 3 shown gives "40 installed" above a sentence about 3 apps.
    caps_ = AppsText::caps(apps.apps().size());
    takeaway_ = AppsText::takeaway(filtered.size(), bytes, apps.search(), apps.thresholdDays());
    sorted_ = AppsText::sorted(filtered);
    largest_ = AppsText::largest(sorted_);
    // Runs parallel to sorted_: entry i holds whether app i is selected, then whether it is in
    // Review. Working both out once lets the key, the name and the built row use the same answer.
    marks_.clear();
    marks_.reserve(sorted_.size());
    for (const auto& app : sorted_)
        marks_.emplace_back(apps.selectedID() == app.path, AppsText::queued(model_, app));
    rows_ = rows(sorted_.size(), AppsText::leftoversFinding(model_.outcome()) != nullptr);
    // The header's key contains its texts, and an app's key contains its path, total, scale, marks
    // and place in the card. A change in one of these gives the row another key; anything new that
    // alters a row's look belongs here too.
    auto key = [this](size_t i) -> std::string {
        if (i >= rows_.size()) return {};
        const Row& row = rows_[i];
        switch (row.kind) {
        case Row::Kind::header:
            return "header:" + caps_ + takeaway_;
        case Row::Kind::listCaps:
            return "caps";
        case Row::Kind::nothing:
            return "nothing";
        case Row::Kind::app: {
            const auto& app = sorted_[row.app];
            // The place is part of the key because it picks the card's shape: an app that becomes
            // the last one needs a rounded bottom even if its own data stayed the same.
            const bool first = row.app == 0, last = row.app + 1 == sorted_.size();
            return "app:" + app.path + "|" + std::to_string(AppsText::total(app)) + "|" +
                   std::to_string(largest_) + (marks_[row.app].first ? "|sel" : "") +
                   (marks_[row.app].second ? "|rev" : "") + (first ? "|first" : "") + (last ? "|last" : "");
        }
        case Row::Kind::leftoversCaps:
            return "leftoversCaps";
        case Row::Kind::leftovers:
            return "leftovers";
        }
        return {};
    };
    // Like the other lists' tables in shape only: the heights are this screen's own row kinds'.
    auto estimate = [](const Row& row) {
        // Goes by the row's kind alone. Two apps without leftovers add up to 170 + 40 + 57 + 57 =
        // 324.
        switch (row.kind) {
        case Row::Kind::header:
            return 170;
        case Row::Kind::listCaps:
        case Row::Kind::leftoversCaps:
            return 40;
        case Row::Kind::nothing:
            return 50;
        case Row::Kind::app:
            return 57;
        case Row::Kind::leftovers:
            return 120;
        }
        return 0;
    };
    // The callbacks hold `this` and look up rows_, sorted_ and marks_ at the time they are called,
    // so they see the current snapshot; the index checks cover a call with a position it no longer
    // has.
    auto rows = LazyColumn::Rows::over<Row>(
        rows_, key, [this](size_t i) { return makeRow(i); }, estimate);
    // The apps are the list's items, named as their rows are.
    rows.name = [this](size_t i) -> std::string {
        // Header, captions and leftovers get an empty name, since only apps count as items.
        if (i >= rows_.size() || rows_[i].kind != Row::Kind::app || rows_[i].app >= sorted_.size()) return {};
        const size_t app = rows_[i].app;
        // Goes through the same function as the visible row, so the spoken name and size match the
        // drawn ones.
        const auto shown = AppsText::row(sorted_[app], largest_, marks_[app].first, marks_[app].second,
                                         std::chrono::system_clock::now());
        return shown.name + ", " + shown.size;
    };
    column_->setRows(std::move(rows), true);
}

// Builds the widget for one position of the snapshot, or returns null when the index or its app is
// out of range. Nothing is read from the filter here, so building a row is independent of later
// model changes until the next reload.
QWidget* AppsView::makeRow(size_t index) {
    if (index >= rows_.size()) return nullptr;
    const Row& row = rows_[index];
    const bool last = index + 1 == rows_.size();
    // Only the last row, whichever kind it is, gets the space below the list.
    const int bottom = last ? 18 : 0;
    switch (row.kind) {
    case Row::Kind::header:
        return padded(header(caps_, takeaway_), 18, bottom);
    case Row::Kind::listCaps:
        return padded(capsRow(AppsText::listCaps, new SafetyBadge(SafetyLevel::review)), 30, 10);
    case Row::Kind::nothing: {
        auto* text = new ThemedLabel(AppsText::nothingShown, &ThemeColors::inkFaint, UiFont::font(12));
        text->setWordWrap(true);
        auto* box = new QWidget;
        auto* inset = new QVBoxLayout(box);
        inset->setContentsMargins(16, 16, 16, 16);
        inset->addWidget(text);
        return padded(new CardSlice(box, CardSlice::Place::whole, false), 0, bottom);
    }
    case Row::Kind::app: {
        if (row.app >= sorted_.size()) return nullptr;
        const auto shown = AppsText::row(sorted_[row.app], largest_, marks_[row.app].first,
                                         marks_[row.app].second, std::chrono::system_clock::now());
        // Each app row is a slice of one shared card. Three apps give top, middle and bottom; a
        // single app is first and last at once and gets the whole card.
        const bool first = row.app == 0, lastApp = row.app + 1 == sorted_.size();
        const auto place = first && lastApp ? CardSlice::Place::whole
                           : first          ? CardSlice::Place::top
                           : lastApp        ? CardSlice::Place::bottom
                                            : CardSlice::Place::middle;
        // The row's width inside the screen's and the card's padding.
        auto* view = new AppRowView(
            shown, [this, path = shown.path] { select(model_, path); }, column_->viewport()->width() - 44);
        return padded(new CardSlice(view, place, !first), 0, bottom);
    }
    case Row::Kind::leftoversCaps:
        return padded(capsRow(AppsText::leftoversCaps, nullptr), 30, 10);
    case Row::Kind::leftovers: {
        // Looked up again instead of being stored, because the outcome may have been replaced
        // since rows_ was planned. If the finding has gone, no widget is built.
        const Finding* finding = AppsText::leftoversFinding(model_.outcome());
        if (!finding) return nullptr;
        auto* view = new FindingRowView(model_, *finding, model_.currentOutcome(), true);
        return padded(new CardSlice(view, CardSlice::Place::whole, false), 0, bottom);
    }
    }
    return nullptr;
}

// Gives an empty list while there is no column, as on the first empty face.
std::vector<AppRowView*> AppsView::appRows() const {
    return column_ ? column_->builtChildren<AppRowView>() : std::vector<AppRowView*>{};
}

} // namespace ostrilan::ui
