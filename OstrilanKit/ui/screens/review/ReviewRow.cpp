/*
 * Turns one queued cleanup item into a row of widgets. look() does the deciding: it reads the item
 * and the copied queue state and returns plain values, and the constructor lays out widgets from
 * those values without consulting the state again. After construction, hover and keyboard focus
 * only change the background and the opacity of the button group, through setHovering(). The row's
 * buttons act outside it, on the file manager, the command copy or the model's cleanup queue.
 */
#include "ui/screens/review/ReviewRow.h"

#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "foundation/Fmt.h"
#include "platform/FileManager.h"
#include "ui/components/Buttons.h"
#include "ui/components/Painting.h"
#include "ui/components/Pill.h"
#include "ui/components/ProgressLine.h"
#include "ui/components/Spinner.h"
#include "ui/components/SymbolLabel.h"
#include "ui/screens/findings/CommandCopy.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// The 24-point tile that shows what happens to the item.
class ActionTile : public ThemedWidget {
  public:
    // Created without a parent; the row's layout adopts the tile when it is added.
    ActionTile(std::string symbol, const QString& help) : symbol_(std::move(symbol)) {
        setFixedSize(24, 24);
        setToolTip(help);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Colours are resolved on each paint rather than stored, so a repaint picks up the theme's
        // current values.
        const auto& c = ThemeRuntime::colors();
        p.fillPath(Painting::roundedRect(rect(), Painting::cornerRadius(5, 3)),
                   ThemeRuntime::resolve(c.cardRaised));
        Symbols::paint(p, rect(), symbol_, ThemeRuntime::resolve(c.inkDull), 11);
    }

  private:
    std::string symbol_;
};

} // namespace

// Pure function of its two arguments, so a row's content can be checked without building a widget.
// Fields that do not apply keep the defaults declared in Look.
ReviewRow::Look ReviewRow::look(const CleanupItem& item, const ReviewState& state) {
    Look look;
    // Chooses symbol, tooltip and path by the action's type at compile time. The last branch takes
    // whatever is neither Trash nor Command and reads action.duplicate, so a further action type
    // needs its own branch before it. A command sets no revealPath, which is what leaves the file
    // manager button out of its row.
    std::visit(
        [&](const auto& action) {
            using A = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<A, CleanupAction::Trash>) {
                look.tileSymbol = "trash";
                look.tileHelp = "Moves to the Trash";
                look.revealPath = action.path;
            } else if constexpr (std::is_same_v<A, CleanupAction::Command>) {
                look.tileSymbol = "terminal";
                look.tileHelp = "Runs a cleanup command";
            } else {
                look.tileSymbol = "square.on.square";
                look.tileHelp =
                    "Moves the duplicate to the Trash and puts a space-free copy of the kept file in "
                    "its place";
                look.revealPath = action.duplicate;
            }
        },
        item.action.value);
    look.title = item.title;
    look.source = "from " + item.source;
    look.detail = item.detail;
    // A detail that starts like a path, such as "~/Library/Caches", uses the normal font; other
    // text, such as a command line, is set in monospace. An empty detail counts as monospaced too.
    look.monospacedDetail = !(item.detail.starts_with("~") || item.detail.starts_with("/"));
    // The min keeps the end iterator inside the list: five notes give three, two give two, none
    // gives an empty list.
    look.notes.assign(item.notes.begin(), item.notes.begin() + std::min<size_t>(3, item.notes.size()));
    // A missing verdict means the item is not checked yet and shows as "Checking…". A verdict that
    // is neither warning nor blocked leaves Verdict::none, so the row shows no verdict line for
    // it.
    const Preflight* verdict = state.verdict(item.id);
    if (!verdict) {
        look.verdict = Look::Verdict::checking;
        look.verdictText = "Checking…";
    } else if (verdict->kind == Preflight::Case::warning) {
        look.verdict = Look::Verdict::warning;
        look.verdictText = verdict->message;
    } else if (verdict->kind == Preflight::Case::blocked) {
        look.verdict = Look::Verdict::blocked;
        look.verdictText = verdict->message;
    }
    // runningItemID is optional, and an empty optional never equals a string, so no row counts as
    // running when nothing runs.
    look.running = state.runningItemID == item.id;
    look.spinner = look.running;
    // The badge marks exceptions: an item rated safe gets none.
    if (item.safety != SafetyLevel::safe) look.badge = item.safety;
    look.size = Fmt::bytesFine(item.size);
    // Copying is offered only when the command needs admin rights and its check came back blocked.
    // An unchecked admin command has a null verdict and gets no button yet.
    if (const auto* command = std::get_if<CleanupAction::Command>(&item.action.value))
        look.copyCommand = command->commandSpec.needsAdmin && verdict && verdict->isBlocked();
    // Depends on the whole run, not on this item: while anything runs, no row can be taken out of
    // the queue.
    look.removeEnabled = !state.isRunning;
    return look;
}

// Builds the row once from the given state. running_ is fixed here and there is no method to
// refresh the content, so showing a later state takes a new row. The caller passes the hover state
// in so that a replacement row can start out highlighted.
ReviewRow::ReviewRow(AppModel& model, const CleanupItem& item, const ReviewState& state, bool hovering,
                     QWidget* parent)
    : ThemedWidget(parent), model_(model), id_(item.id), hovering_(hovering) {
    // Local to the constructor: callbacks that outlive it must copy what they need from it.
    const Look l = look(item, state);
    running_ = l.running;
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QString::fromStdString(l.title + ", " + l.size));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(16, 11, 16, 11);
    h->setSpacing(12);
    h->addWidget(new ActionTile(l.tileSymbol, QString::fromStdString(l.tileHelp)), 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(7);
    titleLine->addWidget(new ThemedLabel(QString::fromStdString(l.title), &ThemeColors::ink,
                                         UiFont::font(13.5, QFont::DemiBold)),
                         0, Qt::AlignBaseline);
    titleLine->addWidget(
        new ThemedLabel(QString::fromStdString(l.source), &ThemeColors::inkFaint, UiFont::font(11)), 0,
        Qt::AlignBaseline);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    // Starts empty because the text is elided with the label's own font metrics, which exist only
    // once the label has its font.
    auto* detail = new ThemedLabel({}, &ThemeColors::inkFaint,
                                   l.monospacedDetail ? UiFont::monospaced(11) : UiFont::font(11));
    // Eliding in the middle keeps both the start of a path and its file name within 520 pixels;
    // the tooltip below carries the full text.
    detail->setText(detail->fontMetrics().elidedText(QString::fromStdString(l.detail), Qt::ElideMiddle, 520));
    detail->setToolTip(QString::fromStdString(l.detail));
    texts->addWidget(detail);
    for (const auto& note : l.notes)
        texts->addWidget(
            new ThemedLabel(QString::fromStdString(note), &ThemeColors::inkDull, UiFont::font(11)));
    switch (l.verdict) {
    case Look::Verdict::warning:
        texts->addWidget(new SymbolLabel("exclamationmark.triangle.fill",
                                         QString::fromStdString(l.verdictText), &ThemeColors::warning,
                                         UiFont::font(11, QFont::Medium), true));
        break;
    case Look::Verdict::blocked:
        texts->addWidget(new SymbolLabel("hand.raised.fill", QString::fromStdString(l.verdictText),
                                         &ThemeColors::danger, UiFont::font(11, QFont::Medium), true));
        break;
    case Look::Verdict::checking:
        texts->addWidget(
            new ThemedLabel(QString::fromStdString(l.verdictText), &ThemeColors::inkFaint, UiFont::font(11)));
        break;
    case Look::Verdict::none:
        break;
    }
    // Stretch 1 gives the text column the spare width, which pushes spinner, badge, size and
    // buttons to the right edge.
    h->addLayout(texts, 1);
    h->addSpacing(12);
    if (l.spinner) {
        auto* spinner = new Spinner(16, &ThemeColors::inkDull);
        spinner->setObjectName("runningSpinner");
        h->addWidget(spinner, 0, Qt::AlignTop);
    }
    if (l.badge) h->addWidget(new SafetyBadge(*l.badge), 0, Qt::AlignTop);
    h->addWidget(
        new ThemedLabel(QString::fromStdString(l.size), &ThemeColors::ink, UiFont::font(17, QFont::Light)), 0,
        Qt::AlignTop);

    // The buttons share one container so that a single opacity effect covers them all, and so that
    // focus on any of them can be found with isAncestorOf.
    controls_ = new QWidget;
    auto* buttons = new QHBoxLayout(controls_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    if (l.revealPath) {
        // A copy, because the click handler runs long after l is gone.
        const std::string path = *l.revealPath;
        buttons->addWidget(new IconButton("magnifyingglass", "Show in the file manager", false, [path] {
            platform::FileManager::showItem(path, std::filesystem::path(path).parent_path().string());
        }));
    }
    if (l.copyCommand)
        buttons->addWidget(new IconButton("doc.on.doc", copyCommandHelp, false, [this, item] {
            // std::get cannot throw here: copyCommand is set only for items whose action is a
            // Command. The handler holds its own copy of the item.
            copyCommand(model_, std::get<CleanupAction::Command>(item.action.value).commandSpec);
        }));
    // Captures the queue and a copy of the id instead of this, so the handler itself uses no
    // member of the row.
    auto* remove = new IconButton("xmark", "Take out of Review (nothing is removed)", false,
                                  [&queue = model.cleanup(), id = item.id] { queue.remove(id); });
    remove->setEnabled(l.removeEnabled);
    buttons->addWidget(remove);
    h->addWidget(controls_, 0, Qt::AlignTop);
    // hovering_ already has this value, so the call sets the initial opacity without emitting
    // hoverChanged.
    setHovering(hovering);
    // A control with keyboard focus is drawn fully, as under the pointer.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* before, QWidget* now) {
        // Both directions matter: focus leaving the buttons must dim them again, focus arriving
        // must light them. Passing the current hovering_ recomputes the opacity without changing
        // the hover state, so no signal goes out.
        if ((before && controls_->isAncestorOf(before)) || (now && controls_->isAncestorOf(now)))
            setHovering(hovering_);
    });
}

// Stores the hover state and brings the button opacity in line with it. It also serves as the
// recompute step when only focus moved, which is why it does its work even if the value is
// unchanged.
void ReviewRow::setHovering(bool hovering) {
    const bool changed = hovering != hovering_;
    hovering_ = hovering;
    if (controls_) {
        // Fully opaque draws without an effect: an effect at 1 would only cost a redirection.
        const QWidget* focused = QApplication::focusWidget();
        // isAncestorOf is false for the widget itself, so this is true for the buttons inside
        // controls_ and not for the container.
        const bool focusWithin = focused && controls_->isAncestorOf(focused);
        const double opacity = controlsOpacity(hovering_ || focusWithin, running_);
        // Hovered, focused within or running gives 1.0 and removes the effect; otherwise the
        // buttons are drawn at 0.55.
        if (opacity >= 1) {
            controls_->setGraphicsEffect(nullptr);
        } else {
            auto* effect = new QGraphicsOpacityEffect(controls_);
            effect->setOpacity(opacity);
            // The widget takes ownership of the effect and deletes the one it had, so repeated
            // calls do not pile up effects.
            controls_->setGraphicsEffect(effect);
        }
    }
    update();
    // Emitted last, when the row already shows the new state, and only for a real change.
    if (changed) emit hoverChanged(hovering_);
}

void ReviewRow::paintEvent(QPaintEvent*) {
    // Without hover the row paints no background of its own, and what lies behind it shows
    // through.
    if (!hovering_) return;
    QPainter p(this);
    p.fillRect(rect(), ThemeRuntime::resolve(ThemeRuntime::colors().hover.opacity(0.5)));
}

void ReviewRow::enterEvent(QEnterEvent*) {
    setHovering(true);
}

void ReviewRow::leaveEvent(QEvent*) {
    setHovering(false);
}

} // namespace ostrilan::ui
