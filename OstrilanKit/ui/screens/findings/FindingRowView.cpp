/*
 * Builds the row of one finding: a clickable header with its texts and review button, and below it
 * a list of item rows that exist only while the row is open. Clicks don't alter the row directly;
 * they change the model's open findings or its queue, and the model's signals then request a
 * refresh. refresh() works out the look afresh, hands a changed one to apply(), lets showItems()
 * fill or empty the list, and passes the refresh on to the item rows. The constructor needs the
 * look first, because it decides which widgets are made at all. FindingCard puts the same row into
 * a card.
 */
#include "ui/screens/findings/FindingRowView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "scan/ScanOutcome.h"
#include "ui/components/Pill.h"
#include "ui/components/StdText.h"
#include "ui/components/SymbolLabel.h"
#include "ui/components/WrappedText.h"
#include "ui/screens/findings/CommandCopy.h"
#include "ui/screens/findings/FindingItemRow.h"
#include "ui/screens/findings/FocusRing.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {
constexpr int padH = 16, padV = 13, chevronWidth = 12;
} // namespace

// The function returned refers to the monitor itself, so the monitor must outlive every row that
// holds the function.
RunningAppNames sampledRunningAppNames(const MemoryMonitor& memory) {
    return [&memory] {
        std::set<std::string> names;
        // Before the first sample the monitor would list them at once, reading every process.
        if (!memory.hasSample()) return names;
        // Collected by name, so several running apps that share a name give one entry.
        for (const auto& [path, app] : memory.runningApps())
            names.insert(app.name);
        return names;
    };
}

FindingRowHeader::FindingRowHeader(QWidget* parent) : ButtonBase(parent) {
    // The labels inside draw with a window's text role, not a button's: their own colours.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void FindingRowHeader::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    update();
}

void FindingRowHeader::keyPressEvent(QKeyEvent* event) {
    // Return and Enter click the header at once, and the early return keeps the base class from
    // handling the key as well.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    ButtonBase::keyPressEvent(event);
}

void FindingRowHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = ThemeRuntime::colors();
    if (hovered()) p.fillRect(rect(), ThemeRuntime::resolve(c.hover.opacity(0.5)));
    // The chevron, turned a quarter clockwise while open, 4 points below the top padding.
    const QRectF box(padH, padV + 4, chevronWidth, chevronWidth);
    // The painter turns about its origin, so the origin is moved to the centre of the box, here
    // (22, 23), and back again. Without that the chevron would swing out of its place. Restoring
    // the painter keeps the turn from the focus ring drawn afterwards.
    p.save();
    p.translate(box.center());
    if (expanded_) p.rotate(90);
    p.translate(-box.center());
    Symbols::paint(p, box, "chevron.right", ThemeRuntime::resolve(c.inkFaint), 10);
    p.restore();
    if (hasFocus()) paintFocusRing(p, rect(), 4);
}

// Takes over the finding and a share of the outcome, which keeps both alive for the item rows that
// refer to them. Without a function for the running apps, the names come from the model's memory
// monitor.
FindingRowView::FindingRowView(AppModel& model, Finding finding, std::shared_ptr<const ScanOutcome> outcome,
                               bool showsSafety, RunningAppNames running, QWidget* parent)
    : QWidget(parent), model_(model), finding_(std::move(finding)), outcome_(std::move(outcome)),
      showsSafety_(showsSafety),
      running_(running ? std::move(running) : sampledRunningAppNames(model.memory())) {
    // Read before anything is built, since the optional parts below are made or left out according
    // to it.
    look_ = currentLook();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    header_ = new FindingRowHeader;
    header_->setExpanded(look_.expanded);
    header_->setToolTip(q(look_.help));
    header_->setAccessibleName(q(look_.title));
    header_->setAccessibleDescription(q(look_.explanation));
    auto* h = new QHBoxLayout(header_);
    h->setContentsMargins(padH, padV, padH, padV);
    h->setSpacing(12);
    // Keeps free the strip in which the header's paintEvent() draws the chevron, which is not a
    // widget and so takes no room by itself.
    h->addSpacing(chevronWidth);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(7);
    // Title, count, explanation, command, hint, badge and size depend on the finding alone, so
    // they are set once here. What can change later is left to apply().
    auto* title = new ThemedLabel(q(look_.title), &ThemeColors::ink, UiFont::font(13.5, QFont::DemiBold));
    titleLine->addWidget(title, 0, Qt::AlignBaseline);
    if (look_.count)
        titleLine->addWidget(new ThemedLabel(q(*look_.count), &ThemeColors::inkFaint, UiFont::font(11)), 0,
                             Qt::AlignBaseline);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    // Drawn, not a label: a column of rows lays these out again on every reload.
    texts->addWidget(new WrappedText(q(look_.explanation), &ThemeColors::inkDull, UiFont::font(12)));
    if (look_.command) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        auto* command = new ThemedLabel(q(*look_.command), &ThemeColors::inkFaint, UiFont::monospaced(11));
        command->setWordWrap(true);
        command->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(command, 1, Qt::AlignVCenter);
        // The command can be dereferenced on a click because this button is made only when the
        // look has a command, which it takes from the finding. The copied text is quoted the same
        // way as the text shown.
        copy_ = new IconButton("doc.on.doc", copyCommandHelp, false,
                               [this] { copyCommand(model_, *finding_.command); });
        line->addWidget(copy_, 0, Qt::AlignVCenter);
        texts->addLayout(line);
    }
    if (look_.hint)
        texts->addWidget(new SymbolLabel("hand.point.right", q(*look_.hint), &ThemeColors::inkDull,
                                         UiFont::font(11), true));
    // Made even when none of the apps is running, and hidden then, so that apply() can show it
    // once one of them starts and a refresh follows.
    if (finding_.isActionable() && !finding_.quitApps.empty()) {
        quit_ = new SymbolLabel("exclamationmark.circle", q(look_.quitFirst.value_or("")),
                                &ThemeColors::warning, UiFont::font(11), true);
        quit_->setVisible(look_.quitFirst.has_value());
        texts->addWidget(quit_);
    }
    h->addLayout(texts, 1);
    if (look_.badge) h->addWidget(new SafetyBadge(*look_.badge), 0, Qt::AlignTop);
    QFont sizeFont = UiFont::font(17, QFont::Light);
    h->addWidget(new ThemedLabel(q(look_.size), &ThemeColors::ink, sizeFont), 0, Qt::AlignTop);
    auto* actionBox = new QWidget;
    // The box is there even without a button. Its minimum width keeps the sizes of rows with and
    // without a button aligned, as long as no button is wider than 96.
    actionBox->setMinimumWidth(96);
    auto* actionLayout = new QHBoxLayout(actionBox);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->addStretch(1);
    // A finding that is not actionable gets no button, and that does not change during the row's
    // life. The button is made without text, which the first apply() fills in.
    if (look_.action != FindingRowLook::Action::none) {
        action_ = new HButton({}, HButton::Kind::secondary, true);
        connect(action_, &QAbstractButton::clicked, this, [this] {
            if (look_.action == FindingRowLook::Action::add) model_.queue(finding_, false);
        });
        actionLayout->addWidget(action_, 0, Qt::AlignTop);
    }
    h->addWidget(actionBox, 0, Qt::AlignTop);
    stack->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, [this] { toggle(); });

    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(34, 0, 10, 10);
    listLayout_->setSpacing(1);
    stack->addWidget(list_);

    // Opening one row leaves the others as they are.
    connect(&model_, &AppModel::expandedFindingsChanged, this, [this] {
        if (model_.expandedFindings().contains(finding_.id) != look_.expanded) refresh_.request();
    });
    connect(&model_, &AppModel::selectedNodeChanged, this, [this] { refresh_.request(); });
    // A change of the queue can alter this row's button as well as the buttons of its open items.
    connect(&model_.cleanup(), &CleanupQueue::changed, this, [this] { refresh_.request(); });
    // Fills in the button's text and, if the finding is already open in the model, makes its item
    // rows straight away.
    refresh();
}

FindingRowLook FindingRowView::currentLook() const {
    const bool actionable = finding_.isActionable();
    const bool expanded = model_.expandedFindings().contains(finding_.id);
    const CleanupQueue& queue = model_.cleanup();
    const bool queued = actionable && FindingRowLook::isQueued(finding_, [&queue](const std::string& id) {
                            return queue.contains(id);
                        });
    // The running apps are asked for only when the answer can show, that is for an actionable
    // finding with apps to quit; for others an empty set gives the same look.
    const std::set<std::string> running =
        actionable && !finding_.quitApps.empty() && running_ ? running_() : std::set<std::string>{};
    return FindingRowLook::of(finding_, expanded, queued, running, showsSafety_);
}

void FindingRowView::toggle() {
    // Works on a copy of the set. Erasing returns 0 when the finding was closed, and then it is
    // inserted; otherwise the erasing has already closed it. The row itself changes only when the
    // model's signal comes back.
    auto ids = model_.expandedFindings();
    if (!ids.erase(finding_.id)) ids.insert(finding_.id);
    model_.setExpandedFindings(std::move(ids));
}

// Reads the label and not the look, so it gives the text that the widget really holds; it is empty
// when there is nothing to quit.
QString FindingRowView::quitFirstText() const {
    return quit_ && look_.quitFirst ? quit_->textLabel()->text() : QString();
}

void FindingRowView::refresh() {
    FindingRowLook next = currentLook();
    // Every row in view hears each change of the queue or of the open rows; one whose look stays
    // the same touches no widget, so nothing is laid out again.
    const bool same = applied_ && next == look_;
    // Stored before apply() and showItems() run, because both read look_. On the first call
    // apply() runs even if the look is equal, since the constructor had stored it without filling
    // in the widgets.
    look_ = std::move(next);
    applied_ = true;
    if (!same) apply();
    showItems();
    // Done even when this row's own look is the same: the selected node, and one item of several
    // being queued, show only in the item rows.
    for (FindingItemRow* row : items_)
        row->refresh();
}

void FindingRowView::apply() {
    header_->setExpanded(look_.expanded);
    if (action_) {
        action_->setText(q(look_.actionTitle));
        action_->setSymbol(look_.action == FindingRowLook::Action::inReview ? "checkmark" : "plus");
        action_->setToolTip(q(look_.actionHelp));
        // Once everything is in Review the button stays visible as a mark but can't be clicked.
        action_->setEnabled(look_.action == FindingRowLook::Action::add);
        // "Add" and "In Review" differ in width, so the layout has to ask for the button's size
        // again.
        action_->updateGeometry();
    }
    if (quit_) {
        quit_->textLabel()->setText(q(look_.quitFirst.value_or("")));
        quit_->setVisible(look_.quitFirst.has_value());
    }
}

// Brings the list in line with look_.expanded. Calling it again in the same state is harmless: an
// open list is kept and an empty closed one has nothing to remove.
void FindingRowView::showItems() {
    if (!look_.expanded) {
        list_->setVisible(false);
        // Closed rows keep no item widgets.
        for (FindingItemRow* row : items_) {
            // The deletion waits for the event loop. Hiding the rows now means that, if the
            // finding is opened again before then, the old ones take no room beside the new.
            row->hide();
            row->deleteLater();
        }
        // The pointers must go now, because refresh() walks this list right after showItems()
        // returns.
        items_.clear();
        if (more_) {
            more_->hide();
            more_->deleteLater();
            more_ = nullptr;
        }
        return;
    }
    // The rows are already there and can't be out of date, because how many there are and the
    // "more" line depend on the finding alone.
    if (!items_.empty() || more_) return list_->setVisible(true);
    // Filled while hidden and shown once: each row shown into a visible list would lay it out again.
    list_->setVisible(false);
    for (size_t i = 0; i < look_.itemRows; ++i) {
        // Each row keeps a reference into finding_.items, so the finding must not be replaced, nor
        // its items changed, while rows exist. The outcome is dereferenced here, so a finding with
        // items needs one before it is opened.
        auto* row = new FindingItemRow(model_, finding_.items[i], finding_, *outcome_);
        listLayout_->addWidget(row);
        items_.push_back(row);
    }
    if (look_.more) {
        more_ = new ThemedLabel(q(*look_.more), &ThemeColors::inkFaint, UiFont::font(11));
        more_->setContentsMargins(8, 8, 8, 8);
        more_->setAlignment(Qt::AlignCenter);
        listLayout_->addWidget(more_);
    }
    list_->setVisible(true);
}

// A single row in a card, with its safety badge turned on. The finding and the outcome are moved
// on into the row, which is their owner; the card keeps only the pointer to the row.
FindingCard::FindingCard(AppModel& model, Finding finding, std::shared_ptr<const ScanOutcome> outcome,
                         RunningAppNames running, QWidget* parent)
    : Card(nullptr, 0, false, parent) {
    row_ = new FindingRowView(model, std::move(finding), std::move(outcome), true, std::move(running));
    setContent(row_);
}

} // namespace ostrilan::ui
