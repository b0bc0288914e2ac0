/*
 * Builds the details column from plain values that InspectorText computes, so the widgets here
 * decide layout but not wording. InspectorView watches the model, asks InspectorText::column()
 * what to show, and swaps a node inspector, an app inspector or a placeholder into body_.
 * NodeInspector reads its values once, in its constructor, and never updates them; a change of
 * findings, queue or kept paths reaches it as a new instance. AIExplainBox listens to the local
 * model's signals itself and replaces only its own body. Button handlers change the model or the
 * queue and touch no widgets, so what is on screen follows from the change signals.
 */
#include "ui/screens/storage/InspectorView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "cleanup/CleanupItem.h"
#include "ui/components/Buttons.h"
#include "ui/components/FileIcon.h"
#include "ui/components/FlowLayout.h"
#include "ui/components/IconTile.h"
#include "ui/components/Labels.h"
#include "ui/components/Painting.h"
#include "ui/components/Pill.h"
#include "ui/components/ProgressLine.h"
#include "ui/components/StdText.h"
#include "ui/screens/storage/AppInspector.h"
#include "ui/screens/storage/InspectorParts.h"
#include "ui/screens/storage/StorageActions.h"
#include "ui/theme/ThemeColors.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// A symbol and a wrapped text beside it, as one label.
QWidget* symbolLine(const std::string& symbol, const std::string& text, Tint tint, const QFont& font) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // pointSizeF() is -1 for a font sized in pixels, hence the fallback of 11. The top alignment
    // keeps the symbol at the first line when the text wraps.
    row->addWidget(new SymbolView(symbol, tint, font.pointSizeF() > 0 ? font.pointSizeF() : 11), 0,
                   Qt::AlignTop);
    row->addWidget(inspectorText(text, tint, font), 1);
    return line;
}

// The answer's card: `cardRaised`, radius 9 (3 under square corners).
class AnswerCard : public ThemedWidget {
  public:
    // Minimum makes the size hint the lower bound of the height, so a tight column can't squeeze
    // the card below its text.
    AnswerCard() { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum); }

  protected:
    // The colour and the radius are looked up at each paint, so a theme change needs a repaint and
    // no new card.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Painting::roundedRect(QRectF(rect()), Painting::cornerRadius(9, 3)),
                   ThemeRuntime::resolve(ThemeRuntime::colors().cardRaised));
    }
};

} // namespace

// The local-model box.

AIExplainBox::AIExplainBox(AppModel& model, ScanNode::Ptr node, QWidget* parent)
    : ThemedWidget(parent), model_(model), node_(std::move(node)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    layout_->addWidget(new SectionLabel("Local AI", std::string("brain.head.profile")), 0, Qt::AlignLeft);
    // The four signals can share one loop only because their member pointers have the same type;
    // the monitor's signal belongs to another class and is connected separately. With `this` as
    // context the connections end with the box, which matters because each new NodeInspector for a
    // folder makes a new one.
    for (auto signal : {&AppModel::aiExplanationsChanged, &AppModel::aiRunningChanged,
                        &AppModel::aiErrorsChanged, &AppModel::preferredAIModelChanged})
        connect(&model_, signal, this, [this] { refresh_.request(); });
    connect(&model_.ollama(), &OllamaMonitor::changed, this, [this] { refresh_.request(); });
    // Called directly, so that the body exists and shown() is filled in when the constructor
    // returns.
    refresh();
}

void AIExplainBox::refresh() {
    const InspectorText::Explain next = InspectorText::explain(model_, node_->path);
    // The signals don't tell this box which path they concern, so an unchanged result must leave
    // the button or spinner in place. The body_ test lets the first call through even if the
    // result equals a default Explain.
    if (body_ && next.state == shown_.state && next.note == shown_.note && next.error == shown_.error &&
        next.summary == shown_.summary)
        return;
    shown_ = next;
    // deleteLater() waits for the event loop, so a button inside the old body can still finish its
    // click handler if that click led here.
    if (body_) body_->deleteLater();
    // Created without a parent; addWidget() at the end of the method hands it to this box.
    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    using State = InspectorText::Explain::State;
    if (shown_.state == State::answered) {
        auto* card = new AnswerCard;
        auto* inside = new QVBoxLayout(card);
        inside->setContentsMargins(10, 10, 10, 10);
        inside->setSpacing(8);
        inside->addWidget(inspectorText(shown_.summary, &ThemeColors::ink, UiFont::font(12)));
        inside->addWidget(new KeyValueRow("Probably made by", q(shown_.createdBy)));
        inside->addWidget(new Pill(q(shown_.pill), Tint(shown_.pillTint), std::string("sparkles")), 0,
                          Qt::AlignLeft);
        inside->addWidget(inspectorText(shown_.reason, &ThemeColors::inkDull, UiFont::font(11)));
        inside->addWidget(inspectorText(shown_.credit, &ThemeColors::inkFaint, UiFont::font(10)));
        column->addWidget(card);
    } else if (shown_.state == State::asking) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* spinner = new ProgressLine(std::nullopt, &ThemeColors::accent);
        spinner->setFixedWidth(36);
        row->addWidget(spinner);
        row->addWidget(new ThemedLabel(InspectorText::askingText, &ThemeColors::inkDull, UiFont::font(12)));
        row->addStretch(1);
        column->addLayout(row);
    } else {
        // The handler holds its own ScanNode::Ptr, so the node outlives the box for as long as the
        // button can be pressed. The click doesn't show the spinner itself: that appears when a
        // model signal brings refresh() back and explain() reports the asking state.
        auto* ask = new HButton(InspectorText::askTitle, HButton::Kind::secondary, true);
        ask->setSymbol("sparkles");
        // Not tied to the box: the answer lands in the model's store for the folder's path.
        connect(ask, &QAbstractButton::clicked, &model_,
                [model = &model_, node = node_] { model->explainWithAI(node); });
        column->addWidget(ask, 0, Qt::AlignLeft);
        column->addWidget(inspectorText(shown_.note, &ThemeColors::inkFaint, UiFont::font(10.5)));
    }
    // Placed after the three states, so an error shows below whichever of them is current, for
    // instance under the button that asks again.
    if (shown_.error) {
        auto* error = inspectorText(*shown_.error, &ThemeColors::warning, UiFont::font(11));
        error->setObjectName("aiError");
        column->addWidget(error);
    }
    layout_->addWidget(body_);
}

// The folder and file inspector.

void NodeInspector::addToReview(AppModel& model, const ScanNode& node) {
    // Looks the entry up at the press instead of relying on what the inspector showed when it was
    // built. Without a scan outcome the findings are null and are passed on as such.
    const InspectorText::FindingEntry entry =
        InspectorText::findingEntry(model.outcome() ? &model.outcome()->findings : nullptr, node.path);
    if (!entry) return;
    auto item = CleanupItem::from(*entry.item, *entry.finding);
    // A finding item that gives no cleanup item ends here: nothing is queued and no toast claims
    // otherwise.
    if (!item) return;
    // `entry` points into the outcome's findings. The text is taken before add(), so nothing reads
    // through those pointers after the queue's listeners have run.
    const std::string toast = InspectorText::addedToast(*entry.item);
    model.cleanup().add({*item});
    model.showToast(toast);
}

NodeInspector::NodeInspector(AppModel& model, ScanNode::Ptr node, QWidget* parent)
    : ThemedWidget(parent), model_(model), node_(std::move(node)) {
    // A snapshot: the rest of the constructor reads shown_ alone for its texts and choices. Ages
    // count from this moment and don't advance while the inspector stays open.
    shown_ = InspectorText::node(*node_, model_.outcome() ? &model_.outcome()->findings : nullptr,
                                 model_.cleanup(), model_.keptPaths(), std::chrono::system_clock::now());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = inspectorColumn(content);

    // 1. The tile.
    QWidget* icon = shown_.tileSymbol ? static_cast<QWidget*>(new IconTile(
                                            *shown_.tileSymbol, Tint(categoryColor(shown_.tileCategory)), 58))
                                      : static_cast<QWidget*>(new FileIcon(node_->path, 68));
    column->addWidget(new InspectorTile(icon));

    // 2. Name and subtitle.
    auto* title = new QVBoxLayout;
    title->setSpacing(4);
    auto* name = inspectorText(shown_.name, &ThemeColors::ink, UiFont::font(15, QFont::DemiBold));
    name->setObjectName("inspectorName");
    // Room for two lines, so a very long name can't push the actions down. With a line spacing of
    // 18.4 this is ceil(36.8) + 2 = 39 pixels.
    name->setMaximumHeight(int(std::ceil(QFontMetricsF(name->font()).lineSpacing() * 2)) + 2);
    title->addWidget(name);
    auto* subtitle = inspectorText(shown_.subtitle, &ThemeColors::inkDull, UiFont::font(12));
    subtitle->setObjectName("inspectorSubtitle");
    title->addWidget(subtitle);
    column->addLayout(title);

    // 3. Actions.
    auto* actions = new QWidget;
    auto* flow = new FlowLayout(6);
    actions->setLayout(flow);
    auto* show = new HButton("File Manager", HButton::Kind::secondary, true);
    show->setSymbol("magnifyingglass");
    show->setToolTip("Show in File Manager");
    connect(show, &QAbstractButton::clicked, this, [path = node_->path] { StorageActions::reveal(path); });
    flow->addWidget(show);
    auto* copy = new HButton("Copy path", HButton::Kind::secondary, true);
    copy->setSymbol("doc.on.doc");
    connect(copy, &QAbstractButton::clicked, this, [this] { StorageActions::copyPath(model_, node_->path); });
    flow->addWidget(copy);
    // No finding entry means no button at all; a queued item keeps a disabled one as a status. The
    // press doesn't relabel it: the queue's change signal makes InspectorView build a new
    // inspector, which then reads "In Review".
    if (shown_.review != InspectorText::Node::Review::none) {
        const bool queued = shown_.review == InspectorText::Node::Review::queued;
        auto* review = new HButton(queued ? "In Review" : "Review", HButton::Kind::primary, true);
        review->setSymbol(queued ? "checkmark" : "plus");
        review->setEnabled(!queued);
        // The visible label is shortened to "Review", so the accessible name and the tooltip carry
        // the full action.
        review->setAccessibleName(queued ? "In Review" : "Add to Review");
        review->setToolTip(queued ? "Already in Review" : "Add to Review");
        connect(review, &QAbstractButton::clicked, this, [this] { addToReview(model_, *node_); });
        flow->addWidget(review);
    }
    column->addWidget(actions);

    // 4. The keep control.
    using Keep = InspectorText::Node::Keep;
    if (shown_.keep == Keep::kept || shown_.keep == Keep::keptHere) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(symbolLine("hand.raised.fill", InspectorText::keptNotice, &ThemeColors::inkDull,
                                  UiFont::font(11)),
                       1);
        // offerAgain() takes this node's own path, so the button appears only when that very path
        // is on the list. Under a kept parent folder the notice stands alone.
        if (shown_.keep == Keep::keptHere) {
            auto* again = new HButton("Offer again", HButton::Kind::ghost, true);
            connect(again, &QAbstractButton::clicked, this, [this] { model_.offerAgain(node_->path); });
            row->addWidget(again);
        }
        column->addLayout(row);
    } else if (shown_.keep == Keep::neverOffer) {
        auto* never = new HButton("Never offer this", HButton::Kind::ghost, true);
        never->setSymbol("hand.raised");
        never->setToolTip(InspectorText::neverOfferHelp);
        connect(never, &QAbstractButton::clicked, this, [this] { model_.keep(node_->path); });
        column->addWidget(never, 0, Qt::AlignLeft);
    }

    // 5. What it is.
    auto* what = inspectorSection(column, "What is this", "questionmark.circle", 8);
    // An unrecognised item gets the explanation sentence and nothing else; its badge, hint, notes
    // and blocked reason are not looked at.
    if (shown_.recognised) {
        auto* explanation = inspectorText(shown_.explanation, &ThemeColors::ink, UiFont::font(12));
        explanation->setObjectName("inspectorExplanation");
        what->addWidget(explanation);
        if (shown_.showsBadge) {
            // The caption wraps beside the badge, as the explanation above it does.
            auto* badgeRow = new QHBoxLayout;
            badgeRow->setSpacing(6);
            badgeRow->addWidget(new SafetyBadge(shown_.badge), 0, Qt::AlignTop);
            auto* caption = inspectorText(shown_.caption, &ThemeColors::inkFaint, UiFont::font(11));
            caption->setObjectName("inspectorCaption");
            badgeRow->addWidget(caption, 1);
            what->addLayout(badgeRow);
        }
        if (shown_.partOf)
            what->addWidget(inspectorText(*shown_.partOf, &ThemeColors::inkFaint, UiFont::font(11)));
        if (shown_.manualHint)
            what->addWidget(
                symbolLine("hand.point.right", *shown_.manualHint, &ThemeColors::inkDull, UiFont::font(11)));
        for (const auto& note : shown_.notes)
            what->addWidget(inspectorText(note, &ThemeColors::inkDull, UiFont::font(11)));
        if (shown_.blockedReason)
            what->addWidget(symbolLine("hand.raised.fill", *shown_.blockedReason, &ThemeColors::danger,
                                       UiFont::font(11, QFont::Medium)));
    } else {
        what->addWidget(inspectorText(shown_.explanation, &ThemeColors::inkDull, UiFont::font(12)));
    }

    // 6. Details.
    auto* details = inspectorSection(column, "Details", "info.circle", 7);
    for (const auto& [key, value] : shown_.details)
        details->addWidget(new KeyValueRow(q(key), q(value)));
    auto* path = inspectorText(shown_.path, &ThemeColors::inkFaint, UiFont::monospaced(10.5));
    path->setObjectName("inspectorPath");
    // Selectable so that a part of the path can be taken by hand. This text has home as "~",
    // whereas the Copy path button uses node_->path in full.
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setWordWrap(true);
    details->addWidget(path);

    // 7. The local model's opinion, for folders.
    if (shown_.explainBox) column->addWidget(new AIExplainBox(model_, node_));
    // Takes up the spare height, so the sections of a short inspector stay together at the top.
    column->addStretch(1);
    // InspectorView::refresh() looks for this scroll area among the body's children to carry the
    // reading position over to the next instance.
    scroll_ = inspectorScroll(content);
    outer->addWidget(scroll_);
}

// The column.

InspectorView::InspectorView(AppModel& model, QWidget* parent)
    : ThemedWidget(parent), model_(model), layout_(new QVBoxLayout(this)) {
    setObjectName("inspector");
    setFixedWidth(width);
    layout_->setContentsMargins(0, 0, 0, 0);
    // These signals cover both what is selected and what the node inspector's texts are read from.
    // NodeInspector connects to none of them, so a new source for its texts must be added here too
    // or the column will show old values.
    for (auto signal : {&AppModel::sectionChanged, &AppModel::selectedNodeChanged, &AppModel::outcomeChanged,
                        &AppModel::keptPathsChanged})
        connect(&model_, signal, this, [this] { refresh_.request(); });
    connect(&model_.cleanup(), &CleanupQueue::changed, this, [this] { refresh_.request(); });
    connect(&model_.apps(), &AppsModel::changed, this, [this] { refresh_.request(); });
    // Fills the column at once; body_ is null until this call and set after it.
    refresh();
}

void InspectorView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().panel));
}

// Decides whether the new content is the same thing as the old before replacing it. Nodes are
// compared by Ptr, so another node object for the same path counts as a new thing and starts at
// the top; apps are compared by path, because each Column carries its own InstalledApp value.
void InspectorView::refresh() {
    InspectorText::Column next = InspectorText::column(model_);
    // The same thing shown again keeps its place in the column.
    const bool same = body_ && next.content == shown_.content && next.node == shown_.node &&
                      (next.app ? shown_.app && next.app->path == shown_.app->path : !shown_.app);
    // An app's inspector follows the apps model and the queue by itself.
    if (same && shown_.content == InspectorText::Content::app) return;
    // The offset must be read before the old body is let go. A placeholder has no scroll area and
    // something newly selected starts at the top, so both give 0.
    QScrollArea* oldScroll = body_ ? body_->findChild<QScrollArea*>() : nullptr;
    const int offset = same && oldScroll ? oldScroll->verticalScrollBar()->value() : 0;
    // Only now may shown_ be overwritten, since the comparison above needed the old value. The
    // inspectors below are built from it.
    shown_ = std::move(next);
    // Taken out of the layout and hidden right away, because deleteLater() leaves the widget alive
    // until the event loop runs and it would otherwise show together with its successor. Deleting
    // it directly could destroy a button whose click is still being handled.
    if (body_) {
        layout_->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    switch (shown_.content) {
    case InspectorText::Content::node:
        body_ = new NodeInspector(model_, shown_.node);
        break;
    case InspectorText::Content::app:
        body_ = new AppInspector(model_, *shown_.app);
        break;
    case InspectorText::Content::placeholder: {
        body_ = new QWidget;
        auto* column = new QVBoxLayout(body_);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(12);
        // This stretch and the one after the message share the spare height and so centre the
        // placeholder vertically.
        column->addStretch(1);
        column->addWidget(new SymbolView("sidebar.right", &ThemeColors::inkFaint, 26), 0, Qt::AlignHCenter);
        auto* message = new ThemedLabel(q(shown_.placeholder), &ThemeColors::inkFaint, UiFont::font(12));
        message->setAlignment(Qt::AlignHCenter);
        message->setWordWrap(true);
        column->addWidget(message);
        column->addStretch(1);
        break;
    }
    }
    layout_->addWidget(body_);
    body_->show();
    // A new scroll area has no range yet, and setValue() clamps to the range, so an offset of 240
    // would become 0. Sizing the content first gives the bar its range; if the new content is
    // shorter and the maximum is 180, the column ends up at 180.
    if (QScrollArea* scroll = body_->findChild<QScrollArea*>(); scroll && offset > 0) {
        scroll->widget()->adjustSize();
        scroll->verticalScrollBar()->setValue(offset);
    }
}

} // namespace ostrilan::ui
