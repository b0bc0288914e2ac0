/*
 * Draws the Storage screen as one of three stacked faces and keeps it in step with the model.
 * Model signals ask for a refresh, which picks the face and, for the browser, builds one shared
 * StorageText::Folder that feeds the header, composition bar, legend and list. While the node and
 * outcome stay the same, a refresh rewrites just the large sentence, so the list is not disturbed.
 * The crumbs, banner, bar and list title are thrown away and remade for each new folder, inside
 * holder layouts that are built once.
 */
#include "ui/screens/storage/StorageView.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/components/Bars.h"
#include "ui/components/Buttons.h"
#include "ui/components/Card.h"
#include "ui/components/EmptyState.h"
#include "ui/components/IconTile.h"
#include "ui/components/Labels.h"
#include "ui/components/Painting.h"
#include "ui/components/ProgressLine.h"
#include "ui/components/StdText.h"
#include "ui/screens/storage/CrumbLayout.h"
#include "ui/screens/storage/FolderList.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/ToastView.h"

namespace ostrilan::ui {

namespace {

// One crumb: the label in capitals, 10.5 medium with tracking 1.4, `ink` when last. Given less
// than its text (the row decides), it ends in an ellipsis; its text is the label as drawn.
class CrumbButton : public PointerButton {
  public:
    // The last crumb is the folder already on show, so it is disabled and takes no focus;
    // rebuildCrumbs goes by that focus policy when it chains the Tab order. The accessible name is
    // the label as stored, so it stays whole when the drawn text is cut.
    CrumbButton(const StorageText::Crumb& crumb) : label_(capitals(q(crumb.label))), last_(crumb.isLast) {
        setObjectName("crumb");
        setFont(UiFont::tracked(10.5, QFont::Medium, 1.4));
        setText(label_);
        setAccessibleName(q(crumb.label));
        setToolTip(q(crumb.help));
        setEnabled(!crumb.isLast);
        setFocusPolicy(crumb.isLast ? Qt::NoFocus : Qt::StrongFocus);
    }
    // Measured from label_, not from text(): a crumb that has been cut must still report its
    // natural width, or it could not grow back when the row widens.
    QSize sizeHint() const override {
        const QFontMetricsF m(font());
        return QSize(int(std::ceil(m.horizontalAdvance(label_) + 2 * inset)), int(std::ceil(m.height() + 6)));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    static constexpr double inset = 4;

  protected:
    // Cuts afresh from the full label at each new width, so letters lost to a narrow row return in
    // a wide one. A crumb 60 wide leaves 52 for its text; below 8 the room is held at 0.
    void resizeEvent(QResizeEvent* event) override {
        PointerButton::resizeEvent(event);
        const QString shown =
            QFontMetricsF(font()).elidedText(label_, Qt::ElideRight, std::max(0.0, width() - 2 * inset));
        if (shown != text()) setText(shown);
    }
    void paintContent(QPainter& p) override {
        p.setFont(font());
        p.setPen(ThemeRuntime::resolve(last_ ? ThemeRuntime::colors().ink : ThemeRuntime::colors().inkFaint));
        p.drawText(QRectF(rect()).adjusted(inset, 3, -inset, -3), Qt::AlignCenter, text());
        if (hasFocus())
            Painting::strokeInside(p, QRectF(rect()), 4, ThemeRuntime::resolve(ThemeRuntime::colors().accent),
                                   2);
    }

  private:
    QString label_;
    bool last_;
};

// One line of the folder header: shrinks down to `minScale` of its size, then ends in "…".
class FitLabel : public ThemedLabel {
  public:
    // The Ignored width policy lets the layout make the label narrower than its sentence, so a
    // long one cannot force the window wider. The height is fixed for the full-size font, so what
    // lies below does not move when the text shrinks.
    FitLabel(Tint tint, double size, QFont::Weight weight, double minScale)
        : ThemedLabel(QString(), tint, UiFont::font(size, weight)), size_(size), weight_(weight),
          minScale_(minScale) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(int(std::ceil(QFontMetricsF(UiFont::font(size, weight)).height())));
    }
    void setSentence(const QString& text) {
        full_ = text;
        fit();
    }

  protected:
    // The fit depends on the width, which is not settled when the sentence is first set.
    void resizeEvent(QResizeEvent* event) override {
        ThemedLabel::resizeEvent(event);
        fit();
    }

  private:
    // Steps down by half a point until the sentence fits or the smallest size is passed, then cuts
    // what still overflows. At size 28 and scale 0.7 the floor is 19.6: the steps reach 20, then
    // 19.5, which is raised back to 19.6. With scale 1.0 the loop does not run and the text is
    // just cut. The accessible name keeps the whole sentence.
    void fit() {
        const double smallest = size_ * minScale_;
        double size = size_;
        while (size > smallest &&
               QFontMetricsF(UiFont::font(size, weight_)).horizontalAdvance(full_) > width())
            size -= 0.5;
        const QFont f = UiFont::font(std::max(size, smallest), weight_);
        setFont(f);
        setText(QFontMetricsF(f).elidedText(full_, Qt::ElideRight, width()));
        setAccessibleName(full_);
    }
    double size_;
    QFont::Weight weight_;
    double minScale_;
    QString full_;
};

// The folder list's card: `card` with a hairline, radius 12 (3 under square corners), the list
// inset so that its rows stay inside the rounded shape, filling all the height it is given.
class FolderCard : public ThemedWidget {
  public:
    explicit FolderCard(QWidget* list) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(list, 1);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Painting::surface(p, QRectF(rect()), Card::radius(),
                          ThemeRuntime::resolve(ThemeRuntime::colors().card),
                          ThemeRuntime::resolve(ThemeRuntime::colors().line));
    }
};

// A new widget each call, since one widget cannot stand in two places; it has no parent until the
// caller adds it to a row.
QWidget* separator() {
    return new SymbolView("chevron.right", &ThemeColors::inkFaint, 8);
}

} // namespace

// The scanning placeholder.

ScanningPlaceholder::ScanningPlaceholder(AppModel& model, QWidget* parent)
    : ThemedWidget(parent), model_(model),
      title_(new ThemedLabel(QString(), &ThemeColors::ink, UiFont::font(16, QFont::DemiBold))),
      numbers_(new ThemedLabel(QString(), &ThemeColors::inkDull, UiFont::font(13))),
      path_(new ThemedLabel(QString(), &ThemeColors::inkFaint, UiFont::font(11))),
      line_(new ProgressLine(std::nullopt, &ThemeColors::accent)),
      stop_(new HButton("Stop", HButton::Kind::secondary, true)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new IconTile("magnifyingglass", &ThemeColors::accent, 56), 0, Qt::AlignHCenter);
    for (QWidget* w :
         {static_cast<QWidget*>(title_), static_cast<QWidget*>(numbers_), static_cast<QWidget*>(path_)})
        column->addWidget(w, 0, Qt::AlignHCenter);
    // The same 420 is the limit refresh() cuts the path to; the two must change together.
    path_->setMaximumWidth(420);
    line_->setFixedWidth(320);
    column->addWidget(line_, 0, Qt::AlignHCenter);
    column->addWidget(stop_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // The scan may be over by the time of the click, hence the test. No widget is changed here:
    // the face switches when StorageView hears from the model.
    connect(stop_, &QAbstractButton::clicked, this, [this] {
        if (const auto& progress = model_.activeScan()) progress->cancel();
    });
    // A braced list like this needs members of one type, so a signal with other parameters has to
    // be connected separately.
    for (auto signal :
         {&AppModel::scanProgressChanged, &AppModel::scanStageChanged, &AppModel::volumeChanged})
        connect(&model_, signal, this, [this] { refresh_.request(); });
    // Signals tell of changes alone, so the first values are read here.
    refresh();
}

// Copies one StorageText::scanning value into the widgets. Lines whose value is absent are hidden
// as well as emptied, so they take up no room in the column.
void ScanningPlaceholder::refresh() {
    shown_ = StorageText::scanning(model_.scanStage(), model_.scanStageTitle(), model_.scanProgress(),
                                   model_.volume());
    title_->setText(q(shown_.title));
    numbers_->setVisible(shown_.numbers.has_value());
    numbers_->setText(q(shown_.numbers.value_or("")));
    path_->setVisible(shown_.path.has_value());
    const QString path = q(shown_.path.value_or(""));
    // Cut in the middle, so both the start of the path and its last part stay readable; the
    // tooltip has it whole.
    path_->setText(QFontMetricsF(path_->font()).elidedText(path, Qt::ElideMiddle, 420));
    path_->setToolTip(path);
    line_->setVisible(shown_.progressLine);
    line_->setFraction(shown_.fraction);
}

// The legend.

CompositionLegend::CompositionLegend(QWidget* parent) : ThemedWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void CompositionLegend::setEntries(std::vector<StorageText::LegendEntry> entries) {
    entries_ = std::move(entries);
    // Painted, not made of labels: its entries are read out as one description.
    QStringList parts;
    for (const auto& entry : entries_)
        parts << q(entry.title + " " + entry.bytes);
    setAccessibleName("Legend");
    setAccessibleDescription(parts.join(", "));
    // New entries can change the widest column and with it the number of rows, so the layout has
    // to ask for the height again; the repaint is needed even when the height stays.
    updateGeometry();
    update();
}

// N columns need N minimums and N - 1 gaps, so one gap is added to the width before dividing. With
// a gap of 10 and a minimum of 170, a width of 530 gives 540 / 180 = 3. The result is at least 1,
// so callers may divide by it, and no more than the number of entries, unless there are none.
int CompositionLegend::columns(double width, size_t entries, double minimum) {
    const int fit = std::max(1, int(std::floor((width + columnGap) / (minimum + columnGap))));
    return std::max(1, std::min(fit, int(std::max<size_t>(entries, 1))));
}

namespace {

// Measuring and painting both take their fonts from these two functions; if they differed, the
// columns would no longer fit their text.
QFont legendTitleFont() {
    return UiFont::font(12);
}
QFont legendBytesFont() {
    return UiFont::font(12, QFont::Medium);
}

} // namespace

double CompositionLegend::columnMinimum() const {
    // A column never cuts a title while its size stands whole: it is as wide as its widest entry.
    const QFontMetricsF titles(legendTitleFont()), bytes(legendBytesFont());
    double widest = minColumn;
    // The same parts paintEvent lays out: 16 for the swatch and its gap, the title, 6 between, the
    // bytes, and 1 spare. A title 120.2 wide with bytes 50 wide needs 193.2, so 194.
    for (const auto& e : entries_)
        widest = std::max(widest, std::ceil(16 + titles.horizontalAdvance(q(e.title)) + 6 +
                                            bytes.horizontalAdvance(q(e.bytes)) + 1));
    return widest;
}

// Rows are rounded up: 6 entries in 4 columns give (6 + 3) / 4 = 2 rows, with one gap between
// them. Without the early return an empty legend would come out at minus one gap.
int CompositionLegend::heightForWidth(int width) const {
    if (entries_.empty()) return 0;
    const int cols = columns(width, entries_.size(), columnMinimum());
    const int rows = int((entries_.size() + size_t(cols) - 1) / size_t(cols));
    return int(std::ceil(rows * rowHeight + (rows - 1) * rowGap));
}

// Before the first layout the width says little, so the height is worked out for at least 400.
QSize CompositionLegend::sizeHint() const {
    return QSize(400, heightForWidth(std::max(width(), 400)));
}

QRectF CompositionLegend::entryRect(size_t i) const {
    // Columns share the width; at least 170 each.
    const double minimum = columnMinimum();
    const int cols = columns(width(), entries_.size(), minimum);
    // The width is shared among the columns that would fit, not those in use, so a few entries
    // keep to the left instead of spreading out. With a gap of 10 and a minimum of 170, a width of
    // 750 fits 4 columns of 180, and two entries fill the first two.
    const int fit = std::max(1, int(std::floor((width() + columnGap) / (minimum + columnGap))));
    const double columnWidth = (width() - (fit - 1) * columnGap) / fit;
    // Entries run left to right, then down: in 3 columns the fifth, index 4, lands in row 1,
    // column 1, counted from 0.
    const int row = int(i) / cols, col = int(i) % cols;
    return QRectF(col * (columnWidth + columnGap), row * (rowHeight + rowGap), columnWidth, rowHeight);
}

void CompositionLegend::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont titleFont = legendTitleFont(), bytesFont = legendBytesFont();
    const QFontMetricsF titleMetrics(titleFont), bytesMetrics(bytesFont);
    for (size_t i = 0; i < entries_.size(); ++i) {
        const auto& e = entries_[i];
        const QRectF r = entryRect(i);
        p.fillPath(Painting::roundedRect(QRectF(r.left(), r.center().y() - 4, 8, 8), 2),
                   ThemeRuntime::resolve(categoryColor(e.category)));
        const QString bytes = q(e.bytes);
        const double bytesWidth = bytesMetrics.horizontalAdvance(bytes);
        // The bytes are measured first and drawn whole; the title gets what is left, down to
        // nothing, and is cut to that.
        const double titleWidth = std::max(0.0, r.width() - 16 - 6 - bytesWidth);
        p.setFont(titleFont);
        p.setPen(ThemeRuntime::resolve(ThemeRuntime::colors().inkDull));
        p.drawText(QRectF(r.left() + 16, r.top(), titleWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(q(e.title), Qt::ElideRight, titleWidth));
        p.setFont(bytesFont);
        p.setPen(ThemeRuntime::resolve(ThemeRuntime::colors().ink));
        p.drawText(QRectF(r.right() - bytesWidth - 1, r.top(), bytesWidth + 1, r.height()),
                   Qt::AlignRight | Qt::AlignVCenter, bytes);
    }
}

// The entries are painted, not widgets with tooltips of their own, so the one under the pointer is
// found with the rectangles used for painting. Over a gap the tooltip is hidden, and the event
// still counts as handled.
bool CompositionLegend::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entryRect(i).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), q(entries_[i].help), this);
                return true;
            }
        QToolTip::hideText();
        return true;
    }
    return ThemedWidget::event(event);
}

// The screen.

StorageView::StorageView(AppModel& model, QWidget* parent) : ThemedWidget(parent), model_(model) {
    faces_ = new QStackedLayout(this);
    faces_->setContentsMargins(0, 0, 0, 0);
    auto* scan = new HButton(StorageText::emptyButton, HButton::Kind::primary, false);
    scan->setSymbol("play.fill");
    connect(scan, &QAbstractButton::clicked, this, [this] { model_.scan(); });
    empty_ = new EmptyState("internaldrive", StorageText::emptyTitle, StorageText::emptyMessage, scan);
    placeholder_ = new ScanningPlaceholder(model_);
    browser_ = buildBrowser();
    faces_->addWidget(empty_);
    faces_->addWidget(placeholder_);
    faces_->addWidget(browser_);
    // A cleanup takes what it removed out of the same tree: any outcome change presents it afresh.
    connect(&model_, &AppModel::outcomeChanged, this, [this] {
        // The node and outcome pointers may both be the same as before, so comparing them would
        // miss the change. The flag stays set until showFolder next runs, even if another face is
        // up meanwhile.
        outcomeDirty_ = true;
        refresh_.request();
    });
    for (auto signal :
         {&AppModel::storageStackChanged, &AppModel::isScanningChanged, &AppModel::volumeChanged})
        connect(&model_, signal, this, [this] { refresh_.request(); });
    // Has to come last: it uses the faces and the list made above.
    refresh();
}

// Runs once and sets up the fixed frame. The holder layouts start empty and keep the places into
// which rebuildCrumbs and showFolder put the widgets they remake.
QWidget* StorageView::buildBrowser() {
    auto* browser = new QWidget;
    auto* column = new QVBoxLayout(browser);
    column->setContentsMargins(24, 16, 24, 18);
    column->setSpacing(16);

    auto* head = new QVBoxLayout;
    head->setSpacing(10);
    crumbHolder_ = new QVBoxLayout;
    crumbHolder_->setContentsMargins(0, 0, 0, 0);
    head->addLayout(crumbHolder_);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    // FitLabel is private to this source file, so showFolder casts both header labels back to it;
    // they must go on being made as that type.
    takeaway_ = new FitLabel(&ThemeColors::ink, 28, QFont::Light, 0.7);
    takeaway_->setObjectName("takeaway");
    detail_ = new FitLabel(&ThemeColors::inkDull, 13, QFont::Normal, 1.0);
    detail_->setObjectName("detail");
    header->addWidget(takeaway_);
    header->addWidget(detail_);
    head->addLayout(header);
    column->addLayout(head);

    bannerHolder_ = new QVBoxLayout;
    bannerHolder_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bannerHolder_);

    auto* composition = new QVBoxLayout;
    composition->setSpacing(10);
    barHolder_ = new QVBoxLayout;
    barHolder_->setContentsMargins(0, 0, 0, 0);
    composition->addLayout(barHolder_);
    legend_ = new CompositionLegend;
    composition->addWidget(legend_);
    column->addLayout(composition);

    auto* listColumn = new QVBoxLayout;
    listColumn->setSpacing(10);
    listTitleLayout_ = new QVBoxLayout;
    listTitleLayout_->setContentsMargins(0, 0, 0, 0);
    listColumn->addLayout(listTitleLayout_);
    list_ = new FolderListView(model_);
    auto* card = new FolderCard(list_);
    card->setObjectName("folderCard");
    listColumn->addWidget(card, 1);
    column->addLayout(listColumn, 1);
    return browser;
}

// Null when the folder last shown needed no banner. showFolder replaces the widget, so the pointer
// should not be kept across a refresh.
QWidget* StorageView::accessBanner() const {
    return banner_;
}

void StorageView::refresh() {
    const ScanNode::Ptr current = model_.currentStorageNode();
    face_ = StorageText::face(model_.outcome() != nullptr, current != nullptr, model_.isScanning());
    switch (face_) {
    case StorageText::Face::empty:
        faces_->setCurrentWidget(empty_);
        // Dropping the folder lets go of its tree and makes the next browser face build from
        // nothing. The list was handed the same shared folder, so it is told to let go too.
        folder_.reset();
        shownOutcome_ = nullptr;
        list_->rows().setFolder(nullptr);
        return;
    case StorageText::Face::scanning:
        faces_->setCurrentWidget(placeholder_);
        folder_.reset();
        shownOutcome_ = nullptr;
        list_->rows().setFolder(nullptr);
        return;
    case StorageText::Face::browser:
        faces_->setCurrentWidget(browser_);
        showFolder();
        return;
    }
}

void StorageView::rebuildCrumbs() {
    crumbs_ = StorageText::breadcrumbs(model_.storageStack(), VolumeInfo::startupVolumeName());
    // Deleted later, not at once: a click on a crumb or the back button may have led here, and
    // that button must outlive its own handler.
    if (crumbBar_) crumbBar_->deleteLater();
    crumbBar_ = new QWidget;
    crumbBar_->setObjectName("breadcrumbs");
    auto* row = new CrumbLayout(crumbBar_);
    row->setContentsMargins(-6, 0, 0, 0);
    row->setSpacing(4);
    row->setEllipsis(crumbs_.ellipsis);
    using Role = CrumbLayout::Role;
    // The stack is read at the click, not when the bar is built. With three folders on it, this
    // navigates to depth 2; an empty stack is the root, with nothing above it.
    auto* back = new IconButton("chevron.left", "Back up one folder", false, [this] {
        if (!model_.storageStack().empty()) model_.navigate(int(model_.storageStack().size()) - 1);
    });
    back->setAccessibleName("Back up one folder");
    back->setEnabled(crumbs_.backEnabled);
    row->add(back, Role::back);
    for (size_t i = 0; i < crumbs_.crumbs.size(); ++i) {
        // "…" is always there for the row to give the middle crumbs up into; shown when it does.
        if (i == 1) {
            row->add(separator(), Role::separator);
            row->add(new ThemedLabel("\u2026", &ThemeColors::inkFaint, UiFont::font(10.5, QFont::Medium)),
                     Role::ellipsis);
        }
        // Three crumbs thus go in as crumb, separator, ellipsis, separator, crumb, separator,
        // crumb, each with the role by which the row tells them apart.
        if (i > 0) row->add(separator(), Role::separator);
        const StorageText::Crumb crumb = crumbs_.crumbs[i];
        auto* button = new CrumbButton(crumb);
        // The depth is captured by value, since the loop's crumb is gone by the time of a click.
        connect(button, &QAbstractButton::clicked, this,
                [this, depth = crumb.depth] { model_.navigate(depth); });
        row->add(button, Role::crumb);
    }
    crumbHolder_->addWidget(crumbBar_);
    // Made after the list, the crumbs would follow it in the Tab order: they come first, as laid out.
    QWidget* previous = nullptr;
    // The direct children come in the order they were added, which is the order on screen. Those
    // that take no focus, such as the last crumb, are left out of the chain.
    for (QWidget* w : crumbBar_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->focusPolicy() == Qt::NoFocus) continue;
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
    // Joins the chain to the list, so Tab goes from the last focusable crumb into the rows.
    if (previous) QWidget::setTabOrder(previous, list_);
}

// Takes the short path when the list already shows this node of this outcome and no change has
// been flagged; otherwise rebuilds everything that depends on the folder.
void StorageView::showFolder() {
    const ScanNode::Ptr current = model_.currentStorageNode();
    const bool atRoot = model_.storageStack().empty();
    const bool same =
        folder_ && folder_->node == current && shownOutcome_ == model_.outcome() && !outcomeDirty_;
    outcomeDirty_ = false;
    if (same) {
        // The volume's figures move on every few seconds; the list keeps its place.
        static_cast<FitLabel*>(takeaway_)->setSentence(
            q(StorageText::takeaway(*folder_->node, atRoot, model_.volume())));
        return;
    }
    // Both are read before the folder and the rows are replaced, as they describe the old list.
    // Holding the pointer also keeps the old node alive until the end.
    const ScanNode::Ptr cameFrom = folder_ ? folder_->node : nullptr;
    const int wasCurrent = list_->currentIndex().row();
    // The sorted children point into the node, and the folder holds that node as well, so whoever
    // shares the folder can go on using them.
    folder_ = std::make_shared<const StorageText::Folder>(
        StorageText::Folder::of(current, model_.outcome() ? &model_.outcome()->findings : nullptr));
    shownOutcome_ = model_.outcome();
    const StorageText::Folder& f = *folder_;
    const ScanNode& node = *f.node;
    rebuildCrumbs();
    static_cast<FitLabel*>(takeaway_)->setSentence(q(StorageText::takeaway(node, atRoot, model_.volume())));
    static_cast<FitLabel*>(detail_)->setSentence(q(StorageText::detail(node, f.sorted)));

    if (banner_) banner_->deleteLater();
    // Cleared at once, because the old banner goes away later and the new folder may not need
    // another.
    banner_ = nullptr;
    if (StorageText::wantsAccessBanner(node)) {
        banner_ = new FullDiskAccessBanner(model_, StorageText::accessConsequence, false);
        bannerHolder_->addWidget(banner_);
    }

    if (bar_) bar_->deleteLater();
    bar_ = new SegmentedBar(f.segments, node.size, 10);
    // Given no volume, this name cannot depend on the disk's moving figures, so the short path
    // above need not renew it.
    bar_->setAccessibleName(q(StorageText::takeaway(node, false, std::nullopt)));
    barHolder_->addWidget(bar_);
    legend_->setEntries(f.legend);

    // Taking an item out of a layout hands over the item but does not delete its widget, so each
    // is disposed of separately.
    while (QLayoutItem* item = listTitleLayout_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    listTitleLayout_->addWidget(new CapsLabel(q(f.title)));
    list_->setAccessibleName(q(f.title));
    // The new rows must be in place before the current row is chosen below, as the row count and
    // indexes refer to them.
    list_->rows().setFolder(folder_);
    // The hovered number belonged to the old rows and could now point at a different item.
    list_->setHoveredRow(-1);
    // On a move to another folder, the list is given the node just left to place its current row
    // by. In the same folder the row number is kept, held to the last row: row 7 of a list cut to
    // 5 rows becomes row 4. A row of -1 means none was current, and none is set.
    if (cameFrom != folder_->node)
        list_->placeCurrent(cameFrom);
    else if (wasCurrent >= 0 && list_->rows().rowCount() > 0) // the same folder after a cleanup
        list_->setCurrentIndex(list_->rows().index(std::min(wasCurrent, list_->rows().rowCount() - 1)));
}

} // namespace ostrilan::ui
