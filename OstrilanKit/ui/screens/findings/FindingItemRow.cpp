#include "ui/screens/findings/FindingItemRow.h"

#include <filesystem>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "platform/FileManager.h"
#include "scan/ScanOutcome.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/Painting.h"
#include "ui/components/Pill.h"
#include "ui/components/SymbolLabel.h"
#include "ui/screens/findings/FocusRing.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {
constexpr double radius = 8;
QString q(const std::string& text) {
    return QString::fromStdString(text);
}
} // namespace

FindingItemRow::FindingItemRow(AppModel& model, const FindingItem& item, const Finding& finding,
                               const ScanOutcome& outcome, QWidget* parent)
    : ButtonBase(parent), model_(model), item_(item), finding_(finding) {
    if (item.path && outcome.root) node_ = outcome.root->find(*item.path);
    look_ = currentLook();
    setAccessibleName(q(item.title));
    setAccessibleDescription(q(look_.size));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The labels inside draw with a window's text role, not a button's: their own colours.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);

    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(8, 6, 8, 6);
    h->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ElidedLabel(q(look_.title), &ThemeColors::ink, UiFont::font(12.5, QFont::Medium)));
    if (look_.detail)
        texts->addWidget(
            new ElidedLabel(q(*look_.detail), &ThemeColors::inkFaint, UiFont::font(10.5), Qt::ElideMiddle));
    for (const auto& note : look_.notes) {
        auto* label = new ThemedLabel(q(note), &ThemeColors::inkDull, UiFont::font(10.5));
        label->setWordWrap(true);
        texts->addWidget(label);
    }
    if (look_.blocked)
        texts->addWidget(new SymbolLabel("hand.raised.fill", q(*look_.blocked), &ThemeColors::danger,
                                         UiFont::font(10.5, QFont::Medium), true));
    h->addLayout(texts, 1);
    if (look_.badge) h->addWidget(new SafetyBadge(*look_.badge), 0, Qt::AlignTop);
    auto* size = new ThemedLabel(q(look_.size), &ThemeColors::ink, UiFont::font(12, QFont::Medium));
    h->addWidget(size, 0, Qt::AlignTop);
    if (look_.revealPath) {
        const std::string path = *look_.revealPath;
        reveal_ = new IconButton("magnifyingglass", "Show in the file manager", false, [path] {
            platform::FileManager::showItem(path, std::filesystem::path(path).parent_path().string());
        });
        h->addWidget(reveal_, 0, Qt::AlignTop);
    }
    if (look_.queue != FindingItemLook::Queue::none) {
        queue_ = new IconButton(look_.queueSymbol, q(look_.queueHelp),
                                look_.queue == FindingItemLook::Queue::inReview, [this] {
                                    // An item already in Review stays as it is, without a toast.
                                    if (look_.queue == FindingItemLook::Queue::add)
                                        model_.queue(item_, finding_);
                                });
        h->addWidget(queue_, 0, Qt::AlignTop);
    }
    connect(this, &QAbstractButton::clicked, this, [this] { select(); });
}

FindingItemLook FindingItemRow::currentLook() const {
    const bool selected = node_ && model_.selectedNode() == node_;
    const CleanupQueue& queue = model_.cleanup();
    return FindingItemLook::of(item_, finding_, selected,
                               [&queue](const std::string& id) { return queue.contains(id); });
}

void FindingItemRow::refresh() {
    look_ = currentLook();
    if (queue_) {
        queue_->setSymbol(look_.queueSymbol, q(look_.queueHelp));
        queue_->setActive(look_.queue == FindingItemLook::Queue::inReview);
    }
    update();
}

void FindingItemRow::select() {
    // Without a node the click does nothing, and never clears another selection.
    if (node_) model_.setSelectedNode(node_);
}

void FindingItemRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = ThemeRuntime::colors();
    const QRectF r = rect();
    if (look_.selected)
        p.fillPath(Painting::roundedRect(r, radius), ThemeRuntime::resolve(c.selected));
    else if (hovered())
        p.fillPath(Painting::roundedRect(r, radius), ThemeRuntime::resolve(c.hover));
    if (hasFocus()) paintFocusRing(p, r, radius);
}

} // namespace ostrilan::ui
