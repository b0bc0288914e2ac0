/*
 * Shows two notices that follow the app model: a toast capsule laid over the bottom of a host
 * widget, and a banner asking for disk access. A toast change runs through follow(), which copies
 * the text, sizes and places the widget from it, and tells assistive technologies. A left click
 * asks the model to dismiss the toast, and the view hides once the model reports the change. The
 * banner builds its children once in its constructor and afterwards just switches its visibility
 * with the model's access flag.
 */
#include "ui/windows/ToastView.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/components/Buttons.h"
#include "ui/components/EmptyState.h"
#include "ui/components/IconTile.h"
#include "ui/components/Painting.h"
#include "ui/theme/UiFont.h"

namespace ostrilan::ui {

namespace {

// Margin on each side of the capsule: sizeHint() adds it, paintEvent() takes it off again, and
// place() lets the lower one reach into the bottom gap. The three must agree or the capsule
// shifts.
constexpr double shadowRoom = 16; // for the capsule's blurred shadow

QFont toastFont() {
    return UiFont::font(12, QFont::Medium);
}

} // namespace

ToastView::ToastView(AppModel& model, QWidget* host) : ThemedWidget(host), model_(model), host_(host) {
    setCursor(Qt::PointingHandCursor);
    setToolTip("Dismiss");
    host_->installEventFilter(this);
    connect(&model_, &AppModel::toastChanged, this, [this] { follow(false); });
    follow(true);
}

// A toast that is already up when the view is created is shown silently, and clearing a toast is
// not announced either.
bool ToastView::announces(const std::optional<std::string>& toast, bool firstShow) {
    return toast.has_value() && !firstShow;
}

// The text has to be set before place(), because sizeHint() measures text_. Raising the view keeps
// it above siblings that were added to the host after it.
void ToastView::follow(bool firstShow) {
    const auto& toast = model_.toast();
    text_ = toast ? QString::fromStdString(*toast) : QString();
    setAccessibleName(text_);
    setVisible(toast.has_value());
    place();
    raise();
    update();
    // While the host is hidden isVisible() is false, so nothing is announced and announced_ keeps
    // its earlier text.
    if (announces(toast, firstShow) && isVisible()) {
        announced_ = text_;
        QAccessibleEvent event(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

// Leaves 14 beside the text and 8 above and below it, plus the shadow margin. Rounding up keeps
// the text from being cut: an advance of 100.3 gives 100.3 + 28 + 32 = 160.3, so 161.
QSize ToastView::sizeHint() const {
    const QFontMetricsF metrics(toastFont());
    return QSize(int(std::ceil(metrics.horizontalAdvance(text_) + 28 + 2 * shadowRoom)),
                 int(std::ceil(metrics.height() + 16 + 2 * shadowRoom)));
}

// Measures bottomGap to the capsule rather than to the widget. With a host 600 high and a view 47
// high, y is 600 - 22 - 47 + 16 = 547; the widget ends at 594 and the capsule, 16 higher, at 578,
// which is 22 above the host's edge. A text wider than the host is limited to the host's width.
void ToastView::place() {
    const QSize size = sizeHint().boundedTo(host_->size());
    setGeometry((host_->width() - size.width()) / 2,
                host_->height() - bottomGap - size.height() + int(shadowRoom), size.width(), size.height());
}

// A child gets no resize event when its parent changes size, hence the filter on the host. Passing
// the event on to the base class leaves the host's own handling intact.
bool ToastView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) place();
    return ThemedWidget::eventFilter(watched, event);
}

// Acts on release inside the widget, so a press that is dragged off before release cancels.
void ToastView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        model_.dismissToast();
}

// Skips painting when there is no toast, while a toast holding an empty string still gets its
// capsule. A radius of half the height makes the ends round.
void ToastView::paintEvent(QPaintEvent*) {
    if (text_.isEmpty() && !model_.toast()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
    const double radius = capsule.height() / 2;
    Painting::shadow(painter, capsule, radius, QColor(0, 0, 0, 64), 12, 0, 4);
    const auto& colors = ThemeRuntime::colors();
    painter.fillPath(Painting::capsule(capsule), ThemeRuntime::resolve(colors.cardRaised));
    Painting::strokeInside(painter, capsule, radius, ThemeRuntime::resolve(colors.lineStrong));
    painter.setFont(toastFont());
    painter.setPen(ThemeRuntime::resolve(colors.ink));
    painter.drawText(capsule, Qt::AlignCenter, text_);
}

// The consequence lands between two fixed sentences, so callers pass a complete sentence with its
// own full stop.
QString FullDiskAccessBanner::explanation(const QString& consequence) {
    return "This computer hides the Trash, mail, photos and other apps' private data from a program that "
           "may not read them. " +
           consequence + " Ostrilan only reads.";
}

FullDiskAccessBanner::FullDiskAccessBanner(AppModel& model, const QString& consequence, bool compact,
                                           QWidget* parent)
    : ThemedWidget(parent), model_(model), consequence_(consequence), compact_(compact),
      layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    // Built once: the texts never change, only whether the banner shows.
    auto* button = new HButton(buttonTitle, HButton::Kind::secondary, true);
    connect(button, &QAbstractButton::clicked, this, [this] { model_.openFullDiskAccessSettings(); });
    const QString text = explanation(consequence_);
    if (!compact_) {
        content_ = new Banner("lock.shield", &ThemeColors::warning, title, text, button);
    } else {
        // The compact form is put together by hand, with the button under the text instead of
        // beside it. Its tinted background comes from paintEvent(), behind this plain widget.
        content_ = new QWidget;
        auto* column = new QVBoxLayout(content_);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(8);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new SymbolView("lock.shield", &ThemeColors::warning, 13), 0, Qt::AlignTop);
        auto* message = new ThemedLabel(text, &ThemeColors::inkDull, UiFont::font(11));
        message->setWordWrap(true);
        message->setObjectName("explanation");
        // The stretch of 1 gives the message the width left over by the symbol, and the text wraps
        // within it.
        row->addWidget(message, 1);
        column->addLayout(row);
        column->addWidget(button, 0, Qt::AlignLeft);
        setAccessibleName(text);
    }
    layout_->addWidget(content_);
    connect(&model_, &AppModel::hasFullDiskAccessChanged, this, &FullDiskAccessBanner::refresh);
    // The signal reports later changes alone, so the starting visibility is set here.
    refresh();
}

void FullDiskAccessBanner::refresh() {
    // With access granted the banner shows nothing and takes no room.
    setVisible(!model_.hasFullDiskAccess());
}

void FullDiskAccessBanner::paintEvent(QPaintEvent*) {
    if (!compact_ || model_.hasFullDiskAccess()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = Painting::cornerRadius(10, 3);
    const Tint warning(&ThemeColors::warning);
    Painting::surface(painter, QRectF(rect()), radius, warning.resolve(0.09), warning.resolve(0.25));
}

} // namespace ostrilan::ui
