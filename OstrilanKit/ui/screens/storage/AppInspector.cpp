/*
 * Turns an installed app into ready-made texts and builds the details column from them. The model
 * overload of `AppInspectorText::app` collects the ticked paths, the running state and the queued
 * state, and the plain overload formats them without touching the model. `AppInspector::refresh`
 * stores that result in `shown_` and rebuilds the whole scroll area from it. Presses do not alter
 * the widgets directly: they change the apps model or the review queue, whose `changed` signals
 * request the next refresh.
 */
#include "ui/screens/storage/AppInspector.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "cleanup/CleanupItem.h"
#include "foundation/Fmt.h"
#include "platform/PathDisplay.h"
#include "ui/components/Buttons.h"
#include "ui/components/FileIcon.h"
#include "ui/components/IconTile.h"
#include "ui/components/Labels.h"
#include "ui/components/Painting.h"
#include "ui/components/Pill.h"
#include "ui/components/StdText.h"
#include "ui/screens/storage/InspectorParts.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"
#include "ui/windows/ToastView.h"

namespace ostrilan::ui {

namespace AppInspectorText {

// Walks the app's own related items rather than the chosen set, so a chosen path that is no longer
// listed adds nothing. With an app of 500 bytes and items of 200 and 50, of which the second is
// ticked, the total is 550.
int64_t uninstallTotal(const InstalledApp& app, const std::set<std::string>& chosen) {
    int64_t total = app.appSize;
    for (const auto& item : app.related)
        if (chosen.contains(item.path)) total += item.size;
    return total;
}

int64_t relatedTotal(const InstalledApp& app) {
    int64_t total = 0;
    for (const auto& item : app.related)
        total += item.size;
    return total;
}

// The two early returns leave the last sentence for the case where both counts are above zero. The
// menu entries are tested first, so an app with neither reads "and 0 related items"; zero takes
// the plural, and just 1 drops the "s".
std::string uninstallToast(const std::string& name, size_t related, size_t menuEntries) {
    const std::string items = std::to_string(related) + " related item" + (related == 1 ? "" : "s");
    const std::string entries = menuEntries == 1 ? "its menu entry" : "its menu entries";
    if (menuEntries == 0) return "Added " + name + " and " + items + " to Review.";
    if (related == 0) return "Added " + name + " and " + entries + " to Review.";
    return "Added " + name + ", " + items + " and " + entries + " to Review.";
}

// Recognises menu entries by comparing the path of each Trash action with the app's launchers;
// items with another kind of action are not entries.
std::string uninstallToast(const InstalledApp& app, const std::vector<CleanupItem>& items) {
    size_t entries = 0;
    for (const auto& item : items)
        if (auto* trash = std::get_if<CleanupAction::Trash>(&item.action.value);
            trash &&
            std::find(app.launchers.begin(), app.launchers.end(), trash->path) != app.launchers.end())
            ++entries;
    // The 1 stands for the app's own item, so five items with one launcher among them leave 3
    // related ones. The empty case is split off because the subtraction is unsigned and would wrap
    // below zero. The result also relies on the app's own item not being counted among the
    // entries.
    const size_t others = items.empty() ? 0 : items.size() - 1 - entries;
    return uninstallToast(app.name, others, entries);
}

// Depends on its arguments alone, the time included, so the same input gives the same texts.
// `chosen` affects the ticks and the button's title, while `running` and `queued` affect the
// button's state and, for `running`, the footnote.
App app(const InstalledApp& a, const std::set<std::string>& chosen, bool running, bool queued, Date now) {
    App out;
    out.name = a.name;
    out.lastUsed = a.lastUsedText(now);
    if (a.version) out.details.emplace_back("Version", *a.version);
    out.details.emplace_back("App", Fmt::bytes(a.appSize));
    // Every related item, as the list below shows them (hidden folders too).
    out.details.emplace_back("Its data", Fmt::bytes(relatedTotal(a)));
    // Counts every related item, ticked or not, so it can be larger than the figure on the button,
    // which `uninstallTotal` limits to the ticked ones.
    out.details.emplace_back("Total", Fmt::bytes(a.appSize + relatedTotal(a)));
    out.details.emplace_back("From", a.isAppStore ? "App Store" : "Downloaded");
    if (a.bundleID) out.details.emplace_back("App ID", *a.bundleID);
    out.noData = a.related.empty();
    for (const auto& item : a.related) {
        Related r;
        r.path = item.path;
        r.kind = item.kind;
        r.shownPath = Fmt::path(item.path);
        r.size = Fmt::bytes(item.size);
        r.chosen = chosen.contains(item.path);
        r.enabled = !item.needsAdmin;
        // The need for an administrator takes precedence over the confidence: such a row says why
        // it is disabled, however sure the match is.
        if (item.needsAdmin) {
            r.ownership = "Needs an administrator";
        } else {
            switch (item.confidence) {
            case RelatedItem::Confidence::low:
                r.ownership = "Might be this app's";
                break;
            case RelatedItem::Confidence::medium:
                r.ownership = "Probably this app's";
                break;
            case RelatedItem::Confidence::high:
                r.ownership = "Belongs to this app";
                break;
            }
        }
        // The dull tint needs both conditions. An item of high confidence that needs an
        // administrator still gets the warning tint, as do low and medium confidence.
        r.ownershipTint = item.confidence == RelatedItem::Confidence::high && !item.needsAdmin
                              ? &ThemeColors::inkDull
                              : &ThemeColors::warning;
        // Both the kind and the size must match. The limit is exclusive: 50,000,000 bytes shows no
        // warning, one byte more does.
        r.documentsWarning =
            (item.kind == RelatedItem::Kind::appData || item.kind == RelatedItem::Kind::sandboxedData ||
             item.kind == RelatedItem::Kind::sharedData) &&
            item.size > 50'000'000;
        out.related.push_back(std::move(r));
    }
    out.uninstallTitle = "Uninstall: add " + Fmt::bytes(uninstallTotal(a, chosen)) + " to Review";
    // A queued app disables the button too, but keeps the ordinary footnote; a running app is the
    // one case that explains itself there.
    out.uninstallEnabled = !running && !queued;
    if (running) {
        out.footnote = a.name + " is running. Quit it first.";
        out.footnoteTint = &ThemeColors::warning;
    } else {
        out.footnote = "Everything goes to the Trash, so you can put it back from History.";
    }
    return out;
}

// Builds the uninstall with an empty second argument, because just the first item's id is looked
// up. This relies on `CleanupItem::uninstall` putting the app's own item first. An app that yields
// no items counts as not queued.
bool isQueued(const AppModel& model, const InstalledApp& app) {
    // The id the uninstall gives the app's own item: "trash:" and its path, or a Flatpak app's
    // removal command.
    const auto items = CleanupItem::uninstall(app, {});
    return !items.empty() && model.cleanup().contains(items.front().id);
}

// Chosen items are kept per app path, and an app without an entry is treated as having nothing
// ticked. The clock is read here, so the "last used" text is as fresh as the latest call.
App app(const AppModel& model, const InstalledApp& a) {
    const auto& chosenAll = model.apps().chosenRelated();
    const auto found = chosenAll.find(a.path);
    const std::set<std::string> chosen = found == chosenAll.end() ? std::set<std::string>{} : found->second;
    const bool running =
        AppsModel::isRunning(a, model.apps().runningBundlePaths(), AppsModel::workspaceBundlePaths());
    return app(a, chosen, running, isQueued(model, a), std::chrono::system_clock::now());
}

} // namespace AppInspectorText

namespace {

// One related item: its check box, kind, path, ownership and size; a press ticks or unticks it.
class RelatedRow : public PointerButton {
  public:
    // The check state is set once from the item. A later change reaches the screen through a new
    // row, since the inspector's refresh builds its rows again.
    explicit RelatedRow(const AppInspectorText::Related& item) : item_(item) {
        setCheckable(true);
        setChecked(item.chosen);
        setEnabled(item.enabled);
        setAccessibleName(q(item.kind + " " + item.shownPath));
        setToolTip(q(item.shownPath));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::StrongFocus);
    }
    // Adds up the same fonts and 1-point gaps that `paintContent` uses: one title line, two small
    // lines and, where present, the warning. The extra 4 matches the 2-point inset at top and
    // bottom there. Change both together, or the last line is cut.
    QSize sizeHint() const override {
        const double lines =
            QFontMetricsF(UiFont::font(12, QFont::Medium)).height() + 1 +
            2 * (QFontMetricsF(UiFont::font(10)).height() + 1) +
            (item_.documentsWarning ? QFontMetricsF(UiFont::font(10, QFont::Medium)).height() + 1 : 0);
        return QSize(240, int(std::ceil(lines)) + 4);
    }
    QSize minimumSizeHint() const override { return QSize(120, sizeHint().height()); }

  protected:
    // The box does not follow the button's own state: the apps model's chosen set redraws it.
    void nextCheckState() override {}
    void paintContent(QPainter& p) override {
        const auto& c = ThemeRuntime::colors();
        const QRectF r = QRectF(rect()).adjusted(0, 2, 0, -2);
        const double box = 14;
        Symbols::paint(p, QRectF(r.left(), r.top() + 1, box, box),
                       item_.chosen ? "checkmark.square.fill" : "square",
                       ThemeRuntime::resolve(item_.chosen ? c.accent : c.inkFaint), box);
        const QFont sizeFont = UiFont::font(11.5, QFont::DemiBold);
        const QString size = q(item_.size);
        const double sizeWidth = QFontMetricsF(sizeFont).horizontalAdvance(size);
        const double left = r.left() + box + 8;
        // What remains between the check box and the size. In a row 240 wide with a size text of
        // 50, the text starts at 14 + 8 = 22 and gets 240 - 50 - 8 - 22 = 160. A very narrow row
        // gets 0 instead of a negative width.
        const double textWidth = std::max(0.0, r.right() - sizeWidth - 8 - left);
        double y = r.top();
        // Draws one line and moves `y` below it, so the calls have to follow the order on screen.
        auto line = [&](const QString& text, const QFont& font, const QColor& colour,
                        Qt::TextElideMode elide) {
            const QFontMetricsF m(font);
            p.setFont(font);
            p.setPen(colour);
            p.drawText(QRectF(left, y, textWidth, m.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       m.elidedText(text, elide, textWidth));
            y += m.height() + 1;
        };
        line(q(item_.kind), UiFont::font(12, QFont::Medium), ThemeRuntime::resolve(c.ink), Qt::ElideRight);
        // Elided in the middle so that both the start of the path and the name at its end stay
        // readable; the tool tip holds the uncut path.
        line(q(item_.shownPath), UiFont::font(10), ThemeRuntime::resolve(c.inkFaint), Qt::ElideMiddle);
        line(q(item_.ownership), UiFont::font(10), ThemeRuntime::resolve(c.*item_.ownershipTint),
             Qt::ElideRight);
        if (item_.documentsWarning)
            line(AppInspectorText::documentsWarning, UiFont::font(10, QFont::Medium),
                 ThemeRuntime::resolve(c.warning), Qt::ElideRight);
        p.setFont(sizeFont);
        p.setPen(ThemeRuntime::resolve(c.ink));
        p.drawText(QRectF(r.right() - sizeWidth - 1, r.top(), sizeWidth + 1,
                          QFontMetricsF(UiFont::font(12)).height()),
                   Qt::AlignRight | Qt::AlignVCenter, size);
        if (hasFocus()) Painting::strokeInside(p, QRectF(rect()), 4, ThemeRuntime::resolve(c.accent), 2);
    }

  private:
    // A copy, because `refresh` replaces the list the item came from while the old rows may still
    // be waiting for deletion.
    AppInspectorText::Related item_;
};

} // namespace

// An app that yields no items changes nothing and shows no toast. Otherwise the toast is worded
// from the very items that were added, so its counts match the queue's new entries.
void AppInspector::uninstall(AppModel& model, const InstalledApp& app) {
    const auto items = model.apps().uninstallItems(app);
    if (items.empty()) return;
    model.cleanup().add(items);
    model.showToast(AppInspectorText::uninstallToast(app, items));
}

// The three signals share one refresh request object. The first refresh is called directly, so
// `shown()` is filled by the time the constructor returns.
AppInspector::AppInspector(AppModel& model, InstalledApp app, QWidget* parent)
    : ThemedWidget(parent), model_(model), app_(std::move(app)), layout_(new QVBoxLayout(this)) {
    setObjectName("appInspector");
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&model_.apps(), &AppsModel::changed, this, [this] { refresh_.request(); });
    connect(&model_.cleanup(), &CleanupQueue::changed, this, [this] { refresh_.request(); });
    connect(&model_, &AppModel::hasFullDiskAccessChanged, this, [this] { refresh_.request(); });
    refresh();
}

void AppInspector::refresh() {
    // The listed app as the apps model holds it now (its related items may have been pruned).
    for (const auto& listed : model_.apps().apps())
        if (listed.path == app_.path) app_ = listed;
    // If the loop found no listed app with this path, `app_` is still the last known copy, and the
    // column goes on showing that.
    shown_ = AppInspectorText::app(model_, app_);
    // Read before the old scroll area goes, as the new one starts at the top.
    const int offset = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
    // The old area is hidden at once but deleted later, because a signal from one of its own rows
    // or buttons may have led here and that widget must survive until its handler returns.
    if (scroll_) {
        layout_->removeWidget(scroll_);
        scroll_->hide();
        scroll_->deleteLater();
    }
    auto* content = new QWidget;
    auto* column = inspectorColumn(content);

    column->addWidget(new InspectorTile(FileIcon::forApp(app_.path, app_.launchers, 76)));

    auto* title = new QVBoxLayout;
    title->setSpacing(4);
    auto* name = inspectorText(shown_.name, &ThemeColors::ink, UiFont::font(15, QFont::DemiBold));
    name->setObjectName("appName");
    title->addWidget(name);
    title->addWidget(inspectorText(shown_.lastUsed, &ThemeColors::inkDull, UiFont::font(12)));
    column->addLayout(title);

    auto* details = inspectorSection(column, "Details", "info.circle", 7);
    for (const auto& [key, value] : shown_.details)
        details->addWidget(new KeyValueRow(q(key), q(value)));

    auto* files = inspectorSection(column, "Files it keeps", "shippingbox", 8);
    files->addWidget(new FullDiskAccessBanner(model_, AppInspectorText::accessConsequence, true));
    if (shown_.noData)
        files->addWidget(
            inspectorText(AppInspectorText::noDataText, &ThemeColors::inkFaint, UiFont::font(12)));
    for (const auto& item : shown_.related) {
        auto* row = new RelatedRow(item);
        // The path is captured by value: `item` refers into `shown_`, which the next refresh
        // overwrites. `app_` is read at the time of the click.
        connect(row, &QAbstractButton::clicked, this,
                [this, path = item.path] { model_.apps().toggleRelated(path, app_); });
        files->addWidget(row);
    }

    auto* button = new HButton(q(shown_.uninstallTitle), HButton::Kind::primary, false);
    button->setSymbol("trash");
    // The whole sentence: the small size where the full one would cut it in the 300-point column.
    if (button->sizeHint().width() > inspectorWidth - 32) {
        // Deleted directly, which is possible because the button has not been put in a layout or
        // connected yet. That is also why the click is connected after the size is settled.
        delete button;
        button = new HButton(q(shown_.uninstallTitle), HButton::Kind::primary, true);
        button->setSymbol("trash");
    }
    button->setEnabled(shown_.uninstallEnabled);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button, &QAbstractButton::clicked, this, [this] { uninstall(model_, app_); });
    column->addWidget(button);

    auto* foot = new QHBoxLayout;
    foot->setSpacing(8);
    auto* badge = new SafetyBadge(SafetyLevel::review);
    foot->addWidget(badge, 0, Qt::AlignTop);
    auto* note = inspectorText(shown_.footnote, Tint(shown_.footnoteTint), UiFont::font(11));
    note->setObjectName("appFootnote");
    foot->addWidget(note, 1);
    column->addLayout(foot);
    column->addStretch(1);

    scroll_ = inspectorScroll(content);
    layout_->addWidget(scroll_);
    scroll_->show();
    // The fresh content has not been laid out yet, and a scroll bar clamps its value to its
    // current range. Giving the content its size first makes room for the offset; if the list
    // became shorter, the value stops at the new end.
    if (offset > 0) {
        content->adjustSize();
        scroll_->verticalScrollBar()->setValue(offset);
    }
}

} // namespace ostrilan::ui
