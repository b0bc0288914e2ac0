/*
 * Shows one item of a finding as a clickable row: its texts are painted by hand, while the badge
 * and the two icon buttons are child widgets. currentLook() turns the item, the model's selection
 * and the review queue into a FindingItemLook, and sizing, painting and clicks read the stored
 * copy. lines() measures the texts for a width, and both heightForWidth() and paintEvent() use its
 * boxes, so the height asked for fits what is drawn. That cache is keyed by width alone, so
 * refresh() relies on the texts staying the same for the row's whole life.
 */
#include "ui/screens/findings/FindingItemRow.h"

#include <filesystem>

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "app/AppModel.h"
#include "platform/FileManager.h"
#include "scan/ScanOutcome.h"
#include "ui/components/Painting.h"
#include "ui/components/Pill.h"
#include "ui/components/StdText.h"
#include "ui/screens/findings/FocusRing.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {
constexpr double radius = 8, padH = 8, padV = 6, gap = 10, lineGap = 2, buttonSide = 28;
QFont titleFont() {
    return UiFont::font(12.5, QFont::Medium);
}
QFont smallFont() {
    return UiFont::font(10.5);
}
QFont blockedFont() {
    return UiFont::font(10.5, QFont::Medium);
}
QFont sizeFont() {
    return UiFont::font(12, QFont::Medium);
}
constexpr int noteKind = 0, blockedKind = 1;
constexpr double symbolSide = 10, symbolGap = 5;
} // namespace

// Keeps the item and the finding by reference, so both must outlive the row; of the outcome only
// the pointer to the tree's root is kept.
FindingItemRow::FindingItemRow(AppModel& model, const FindingItem& item, const Finding& finding,
                               const ScanOutcome& outcome, QWidget* parent)
    : ButtonBase(parent), model_(model), item_(item), finding_(finding), root_(outcome.root) {
    look_ = currentLook();
    setAccessibleName(q(item.title));
    setAccessibleDescription(q(look_.size));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Measured once, because the size text comes from the item and changes with neither the
    // selection nor the queue.
    sizeWidth_ = QFontMetricsF(sizeFont()).horizontalAdvance(q(look_.size));
    if (look_.detail) setToolTip(q(*look_.detail));
    if (look_.badge) badge_ = new SafetyBadge(*look_.badge, this);
    if (look_.revealPath) {
        const std::string path = *look_.revealPath;
        reveal_ = new IconButton(
            "magnifyingglass", "Show in the file manager", false,
            [path] {
                platform::FileManager::showItem(path, std::filesystem::path(path).parent_path().string());
            },
            this);
    }
    // Whether there is a button depends on the item and the finding alone, so it is settled here.
    // Later only "add" and "inReview" can alternate, which refresh() handles without making or
    // removing a button.
    if (look_.queue != FindingItemLook::Queue::none)
        queue_ = new IconButton(
            look_.queueSymbol, q(look_.queueHelp), look_.queue == FindingItemLook::Queue::inReview,
            [this] {
                // An item already in Review stays as it is, without a toast.
                if (look_.queue == FindingItemLook::Queue::add) model_.queue(item_, finding_);
            },
            this);
    connect(this, &QAbstractButton::clicked, this, [this] { select(); });
}

// The width taken at the right by the size text and whatever controls exist, each with a gap
// before it. A size text 40 wide with both buttons and no badge gives 40 + 2 * (10 + 28) = 116.
double FindingItemRow::trailingWidth() const {
    double w = sizeWidth_;
    if (badge_) w += gap + badge_->sizeHint().width();
    for (QWidget* button : {static_cast<QWidget*>(reveal_), static_cast<QWidget*>(queue_)})
        if (button) w += gap + buttonSide;
    return w;
}

// Lays out the texts for one width and keeps the result, since the layout's height questions and
// each repaint ask for the same width again. The reference returned is overwritten by a call with
// another width.
const FindingItemRow::Lines& FindingItemRow::lines(int width) const {
    if (lines_.width == width) return lines_;
    Lines l;
    l.width = width;
    // At width 400 with 116 of trailing controls this leaves 400 - 16 - 10 - 116 = 258. The floor
    // of 40 keeps the wrapping width positive in a very narrow row and matches what
    // minimumSizeHint() sets aside for text.
    l.textWidth = std::max(40.0, width - 2 * padH - gap - trailingWidth());
    const QFontMetricsF title(titleFont()), small(smallFont()), blocked(blockedFont());
    double y = padV + title.height();
    if (look_.detail) y += lineGap + small.height();
    // Appends one wrapped text below the previous ones and moves y past it. The huge box height
    // means that only the width limits the text; the indent narrows the box as well as shifting
    // it, so the right edge stays the same.
    auto wrap = [&](const std::string& text, const QFontMetricsF& m, double indent, int kind) {
        const QRectF box = m.boundingRect(QRectF(0, 0, l.textWidth - indent, 1e6), Qt::TextWordWrap, q(text));
        y += lineGap;
        l.wrapped.push_back({QRectF(padH + indent, y, l.textWidth - indent, box.height()), kind});
        y += box.height();
    };
    for (const auto& note : look_.notes)
        wrap(note, small, 0, noteKind);
    // Indented by 10 + 5 = 15 to leave room for the symbol that paintEvent() draws at the left
    // padding.
    if (look_.blocked) wrap(*look_.blocked, blocked, symbolSide + symbolGap, blockedKind);
    // An item with a title alone still gets 2 * 6 + 28 = 40, enough for the buttons and their
    // padding.
    l.height = std::max(y + padV, 2 * padV + buttonSide);
    lines_ = std::move(l);
    return lines_;
}

int FindingItemRow::heightForWidth(int width) const {
    // Rounded up, because rounding down would cut off a fraction of the last line.
    return int(std::ceil(lines(width).height));
}

// The width at which the title fits without being elided; detail and notes don't widen the row,
// they elide or wrap.
QSize FindingItemRow::sizeHint() const {
    const int w = int(std::ceil(2 * padH + gap + trailingWidth() +
                                QFontMetricsF(titleFont()).horizontalAdvance(q(look_.title))));
    return QSize(w, heightForWidth(w));
}

QSize FindingItemRow::minimumSizeHint() const {
    const int w = int(std::ceil(2 * padH + gap + trailingWidth() + 40));
    return QSize(w, heightForWidth(w));
}

void FindingItemRow::resizeEvent(QResizeEvent*) {
    // The trailing controls at the top right, in order: badge, size (drawn), reveal, queue.
    double x = width() - padH;
    // Placed from the right edge inwards, and a missing button takes no room. At width 400 with
    // both buttons, queue starts at 364 and reveal at 326; the size then ends at 316, and the
    // badge ends one gap before the size.
    for (QWidget* button : {static_cast<QWidget*>(queue_), static_cast<QWidget*>(reveal_)})
        if (button) {
            x -= buttonSide;
            button->setGeometry(int(x), int(padV), int(buttonSide), int(buttonSide));
            x -= gap;
        }
    x -= sizeWidth_;
    if (badge_) {
        const QSize hint = badge_->sizeHint();
        badge_->setGeometry(int(x - gap - hint.width()), int(padV), hint.width(), hint.height());
    }
}

const ScanNode::Ptr& FindingItemRow::node() const {
    // A separate flag records that the lookup was done, so that a path missing from the tree,
    // which leaves the node null, is not searched for again.
    if (!looked_) {
        looked_ = true;
        if (item_.path && root_) node_ = root_->find(*item_.path);
    }
    return node_;
}

FindingItemLook FindingItemRow::currentLook() const {
    // By path, so that drawing the row never walks the tree; the same node has the same path.
    const auto& chosen = model_.selectedNode();
    // The order of the tests matters: node() may walk the tree, so it runs only once the paths are
    // equal. The final comparison is of the nodes themselves, so an equal path in another tree
    // does not count as selected.
    const bool selected = chosen && item_.path && chosen->path == *item_.path && node() == chosen;
    const CleanupQueue& queue = model_.cleanup();
    return FindingItemLook::of(item_, finding_, selected,
                               [&queue](const std::string& id) { return queue.contains(id); });
}

// Only the selected flag and the queue state can differ here, since all else comes from the item
// and the finding. So a repaint and the queue button's new state are enough, and no geometry has
// to be worked out again.
void FindingItemRow::refresh() {
    FindingItemLook next = currentLook();
    if (next == look_) return;
    look_ = std::move(next);
    if (queue_) {
        queue_->setSymbol(look_.queueSymbol, q(look_.queueHelp));
        queue_->setActive(look_.queue == FindingItemLook::Queue::inReview);
    }
    update();
}

void FindingItemRow::select() {
    // Without a node the click does nothing, and never clears another selection.
    if (node()) model_.setSelectedNode(node());
}

void FindingItemRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = ThemeRuntime::colors();
    const QRectF r = rect();
    // Selection wins over hover, so a selected row keeps its colour under the pointer.
    if (look_.selected)
        p.fillPath(Painting::roundedRect(r, radius), ThemeRuntime::resolve(c.selected));
    else if (hovered())
        p.fillPath(Painting::roundedRect(r, radius), ThemeRuntime::resolve(c.hover));
    const Lines& l = lines(width());
    const QFontMetricsF title(titleFont()), small(smallFont());
    // Title and detail move y by the same steps as in lines(); the wrapped boxes already hold
    // their own positions below them. A change to the spacing has to be made in both places.
    double y = padV;
    p.setFont(titleFont());
    p.setPen(ThemeRuntime::resolve(c.ink));
    p.drawText(QRectF(padH, y, l.textWidth, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
               title.elidedText(q(look_.title), Qt::ElideRight, l.textWidth));
    y += title.height();
    if (look_.detail) {
        y += lineGap;
        p.setFont(smallFont());
        p.setPen(ThemeRuntime::resolve(c.inkFaint));
        p.drawText(QRectF(padH, y, l.textWidth, small.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   small.elidedText(q(*look_.detail), Qt::ElideMiddle, l.textWidth));
    }
    // Counts note boxes only. It stays in step with look_.notes because lines() adds one box per
    // note in their order, and the blocked reason after them.
    size_t note = 0;
    for (const auto& [box, kind] : l.wrapped) {
        if (kind == noteKind) {
            p.setFont(smallFont());
            p.setPen(ThemeRuntime::resolve(c.inkDull));
            p.drawText(box, Qt::TextWordWrap, q(look_.notes[note++]));
        } else {
            const QColor danger = ThemeRuntime::resolve(c.danger);
            // The symbol is centred on the first line's height, so it stays beside the first line
            // when the reason wraps.
            Symbols::paint(p, QRectF(padH, box.top(), symbolSide, QFontMetricsF(blockedFont()).height()),
                           "hand.raised.fill", danger, symbolSide);
            p.setFont(blockedFont());
            p.setPen(danger);
            p.drawText(box, Qt::TextWordWrap, q(*look_.blocked));
        }
    }
    // The size, at the top right before the buttons.
    double x = width() - padH;
    // Steps back over the buttons exactly as resizeEvent() does, so the drawn size ends one gap
    // before the leftmost button.
    for (QWidget* button : {static_cast<QWidget*>(queue_), static_cast<QWidget*>(reveal_)})
        if (button) x -= buttonSide + gap;
    p.setFont(sizeFont());
    p.setPen(ThemeRuntime::resolve(c.ink));
    p.drawText(QRectF(x - sizeWidth_, padV, sizeWidth_ + 1, buttonSide), Qt::AlignRight | Qt::AlignVCenter,
               q(look_.size));
    if (hasFocus()) paintFocusRing(p, r, radius);
}

} // namespace ostrilan::ui
