/*
 * A footer button that mirrors the update model: each change signal runs refresh(), which hides
 * the row when there is no update to offer or sets its text, tooltip and enabled state. A click
 * runs confirm(), which puts a question to the user and starts the installation if the first
 * button is chosen. The wording comes from static functions that need no widget, and painting uses
 * the text stored by the last refresh.
 */
#include "ui/windows/UpdateFooterRow.h"

#include <cmath>

#include <QPainter>
#include <QPointer>

#include "app/AppModel.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

QFont rowFont() {
    return UiFont::font(11, QFont::Medium);
}

} // namespace

// 0.126 gives 12.6 and so 13, while 0.996 already gives 100. The fraction is not clamped, so its
// range is up to the caller.
int UpdateFooterRow::percent(double fraction) {
    return int(std::round(fraction * 100));
}

// States other than installing and downloading fall through to the plain offer, including a check
// that runs while an update is already known.
std::string UpdateFooterRow::label(const UpdateFeed& feed, const UpdateModel::State& state) {
    using Kind = UpdateModel::State::Kind;
    if (state.kind == Kind::installing) return "Installing " + feed.version + "\u2026";
    if (state.kind == Kind::downloading)
        return "Downloading " + std::to_string(percent(state.fraction)) + "%\u2026";
    return "Update to " + feed.version;
}

std::string UpdateFooterRow::tooltip(const UpdateFeed& feed) {
    return "Ostrilan " + feed.version + " is available";
}

DialogContent UpdateFooterRow::question(const UpdateFeed& feed, bool replaceable) {
    DialogContent content;
    content.title = "Install Ostrilan " + feed.version + "?";
    std::vector<std::string> parts;
    if (feed.notes) parts.push_back(*feed.notes);
    if (replaceable)
        parts.push_back(
            "Ostrilan checks the download is signed by the same developer, replaces this copy and "
            "opens again.");
    for (size_t i = 0; i < parts.size(); ++i)
        content.message += (i == 0 ? "" : "\n\n") + parts[i]; // empty notes still count as a part
    // The accepting button has to stay first, since confirm() recognises consent by index 0.
    content.buttons = {{replaceable ? "Install and Restart" : "Download", DialogButton::Role::accept, true},
                       {"Not Now", DialogButton::Role::decline, false}};
    return content;
}

bool UpdateFooterRow::pressable(UpdateModel::State::Kind kind) {
    using Kind = UpdateModel::State::Kind;
    return kind != Kind::downloading && kind != Kind::installing && kind != Kind::checking;
}

UpdateFooterRow::UpdateFooterRow(AppModel& model, bool compact, QWidget* parent)
    : PointerButton(parent), model_(model), compact_(compact) {
    // The full row stretches with the sidebar and may shrink to minimumSizeHint(), where
    // paintContent() shortens the text with an ellipsis.
    setSizePolicy(compact_ ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &UpdateFooterRow::confirm);
    connect(&model_.updates(), &UpdateModel::changed, this, &UpdateFooterRow::refresh);
    refresh();
}

void UpdateFooterRow::refresh() {
    const UpdateModel& updates = model_.updates();
    // A copy the package manager owns gets its updates through it: there is nothing to install here.
    const auto feed = updates.managedByPackageManager() ? std::nullopt : updates.available();
    setVisible(feed.has_value());
    if (!feed) return;
    text_ = QString::fromStdString(label(*feed, updates.state()));
    setToolTip(QString::fromStdString(tooltip(*feed)));
    // The compact form draws no text, so the tooltip's sentence serves as its accessible name.
    setAccessibleName(compact_ ? toolTip() : text_);
    setEnabled(pressable(updates.state().kind));
    // The width in sizeHint() depends on text_, so the layout has to ask for it again.
    updateGeometry();
    update();
}

// Reads the feed afresh, as it may have gone since the row was drawn. confirming_ stops a second
// click from opening another question while one is up.
void UpdateFooterRow::confirm() {
    const auto feed = model_.updates().available();
    if (!feed || confirming_) return;
    confirming_ = true;
    const QPointer<UpdateFooterRow> self(this);
    // Taken before asking, because this row may be deleted meanwhile; after the question, members
    // are touched only if self is still set.
    AppModel& model = model_;
    // With no ask function set there is no choice, and nothing is installed.
    const auto choice = ask_ ? ask_(question(*feed, model.updates().replacesInPlace()), this) : std::nullopt;
    if (self) confirming_ = false; // the sidebar may have been rebuilt while the question was up
    if (choice == size_t(0)) (void)model.updates().install(); // not awaited: the row follows the state
}

// The text starts at 18 when painted, and the extra 2 keeps it from being shortened at its
// preferred size. An advance of 80.4 gives 97.4, rounded to 98, plus 2 = 100, which leaves 82 for
// the text.
QSize UpdateFooterRow::sizeHint() const {
    if (compact_) return QSize(32, 28);
    return QSize(int(std::ceil(11 + 6 + QFontMetricsF(rowFont()).horizontalAdvance(text_))) + 2, 20);
}

QSize UpdateFooterRow::minimumSizeHint() const {
    return compact_ ? sizeHint() : QSize(40, 20);
}

void UpdateFooterRow::paintContent(QPainter& painter) {
    const auto& colors = ThemeRuntime::colors();
    const QColor accent = ThemeRuntime::resolve(colors.accent);
    if (compact_) {
        Symbols::paint(painter, QRectF(rect()), "arrow.down.circle.fill", accent, 15);
        return;
    }
    Symbols::paint(painter, QRectF(0, 0, 12, height()), "arrow.down.circle.fill", accent, 11);
    painter.setFont(rowFont());
    painter.setPen(ThemeRuntime::resolve(colors.ink));
    const QRectF box(18, 0, width() - 18, height());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(rowFont()).elidedText(text_, Qt::ElideRight, box.width()));
}

} // namespace ostrilan::ui
