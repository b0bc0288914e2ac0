/*
 * Gives widget tests one offscreen QApplication, which googletest sets up before the first test
 * and tears down after the last, and helpers to draw a widget, read its pixels, drive its window
 * and list texts that do not fit. A widget goes through render into an image of twice its size;
 * probe and contains turn design points into that image's device pixels, while near and over
 * supply the comparison and the expected colour. The applied theme is shared state, so a
 * ThemeScope has to be alive before expected colours are resolved. pressKey sends nothing until
 * the window has a native handle, which activate brings about by showing it.
 */
#include "UiTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include "ui/components/Labels.h"
#include "ui/snapshot/Snapshotter.h"
#include "ui/theme/ThemeLibrary.h"
#include "ui/theme/ThemeRuntime.h"
#include "ui/theme/UiFont.h"

// The keyboard's own way in (declared in QtTest/qtestkeyboard.h, defined in QtGui).
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);
QT_END_NAMESPACE

namespace {

class OffscreenApplication : public ::testing::Environment {
  public:
    void SetUp() override {
        // The platform plugin is chosen while QApplication is constructed, so both variables have
        // to be set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        // QApplication keeps a reference to argc and uses argv for its whole life, hence statics
        // rather than locals of this method.
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        ostrilan::ui::UiFont::pinForOffscreen();
    }
    void TearDown() override {
        delete app;
        app = nullptr;
    }
    QApplication* app = nullptr;
};

// Runs during static initialisation, before any test starts; googletest takes ownership of the
// environment and deletes it, so nothing here may.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

} // namespace

namespace uitest {

QImage render(QWidget& widget, QSize size, const std::string& name, QColor background) {
    widget.resize(size);
    // A widget never shown does not settle its layouts by itself.
    ostrilan::ui::Snapshotter::settleLayouts(widget);
    // A 200 by 4 widget gets a 400 by 8 image; with the ratio set, painting still happens in
    // design points.
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(background);
    // DrawChildren without DrawWindowBackground keeps the widget's own palette background out, so
    // `background` stays visible wherever nothing is painted.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const std::filesystem::path folder = OSTRILAN_UI_RENDERS;
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString((folder / (name + ".png")).string()));
    return image;
}

QColor probe(const QImage& image, double x, double y) {
    // Rounds down to the pixel that covers the point: 0.25 reads pixel 0, 3.5 reads pixel 7. The
    // point has to lie inside the image, or the colour returned is invalid.
    return image.pixelColor(int(std::floor(x * 2)), int(std::floor(y * 2)));
}

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QColor over(QColor colour, double alpha, QColor under) {
    // Mixes in plain 8-bit steps: 255 at 0.25 over 0 is 63.75, rounded to 64. The alpha of `under`
    // is not read and the result is opaque.
    auto mix = [&](int c, int u) { return int(std::lround(c * alpha + u * (1 - alpha))); };
    return QColor(mix(colour.red(), under.red()), mix(colour.green(), under.green()),
                  mix(colour.blue(), under.blue()));
}

QColor over(QColor colour, QColor under) {
    return over(colour, colour.alphaF(), under);
}

bool contains(const QImage& image, QColor colour, int tolerance, QRectF area) {
    const double ratio = image.devicePixelRatio();
    QRect pixels = image.rect();
    // The area is widened outwards to whole pixels, then clipped to the image. One that lies
    // wholly outside leaves no pixels, so the answer is false.
    if (!area.isEmpty())
        pixels =
            QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (near(image.pixelColor(x, y), colour, tolerance)) return true;
    return false;
}

bool activate(QWidget& window) {
    window.show();
    window.activateWindow();
    QElapsedTimer clock;
    clock.start();
    // Activation arrives through the event loop, so events are pumped in slices of up to 20 ms,
    // and the request is repeated, for at most 20 seconds.
    while (!window.isActiveWindow() && clock.elapsed() < 20'000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!window.isActiveWindow()) window.activateWindow();
    }
    return window.isActiveWindow();
}

void pressKey(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QString text;
    if (key == Qt::Key_Space) text = " ";
    if (key == Qt::Key_Return || key == Qt::Key_Enter) text = "\r";
    if (key == Qt::Key_Tab) text = "\t";
    if (key == Qt::Key_Escape) text = "\x1b";
    // The press may close and destroy the window; the guarded pointer then turns null and the
    // release is not sent.
    QPointer<QWindow> handle = window.windowHandle();
    if (!handle) return;
    qt_handleKeyEvent(handle, QEvent::KeyPress, key, modifiers, text);
    if (handle) qt_handleKeyEvent(handle, QEvent::KeyRelease, key, modifiers, text);
}

ThemeScope::ThemeScope(const std::string& themeId, std::optional<ostrilan::ui::Appearance> scheme) {
    ostrilan::ui::ThemeRuntime::apply(ostrilan::ui::ThemeLibrary::theme(themeId));
    ostrilan::ui::ThemeRuntime::setColorScheme(scheme);
}

// Returns to the fixed default, not to what was set before, so leaving a nested scope also ends
// the outer one's theme.
ThemeScope::~ThemeScope() {
    ostrilan::ui::ThemeRuntime::apply(ostrilan::ui::ThemeLibrary::theme("ostrilan"));
    ostrilan::ui::ThemeRuntime::setColorScheme(std::nullopt);
}

namespace {

// The widget lies past the right edge of the scroll area's viewport it is shown in.
bool pastItsScrollArea(QWidget* widget, QWidget* root) {
    // Climbs up to and including `root`; the nearest scroll area decides, and outer ones are not
    // looked at.
    for (QWidget* up = widget->parentWidget(); up && up != root->parentWidget(); up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            // Maps the point just past the label's right edge, so scrolling is taken into account;
            // one point of overhang is tolerated.
            const QPoint right = widget->mapTo(scroll->viewport(), QPoint(widget->width(), 0));
            return right.x() > scroll->viewport()->width() + 1;
        }
    return false;
}

} // namespace

std::vector<std::string> cutTexts(QWidget* root) {
    std::vector<std::string> cut;
    auto note = [&](const QString& text, int width) {
        cut.push_back(text.toStdString() + " (" + std::to_string(width) + " wide)");
    };
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // isVisibleTo asks whether the label would show if `root` did, so this works on a root
        // that was never shown, while labels on hidden pages are skipped.
        if (!label->isVisibleTo(root) || label->text().isEmpty() || label->width() <= 0) continue;
        const QFontMetricsF metrics(label->font());
        const QString text = label->text();
        // Half a point of slack, since text advances are fractional and widget widths are whole.
        const double room = label->contentsRect().width() + 0.5;
        bool fits = !text.contains(QChar(0x200B)); // the text as given, no break marks added
        if (label->wordWrap()) {
            // A plain wrapping label cannot break inside a word, so its widest word has to fit; a
            // BreakingLabel can, and only its height is checked.
            if (!qobject_cast<ostrilan::ui::BreakingLabel*>(label))
                for (const QString& word : text.split(QRegularExpression("[\\s/]+"), Qt::SkipEmptyParts))
                    fits = fits && metrics.horizontalAdvance(word) <= room;
            fits = fits && label->heightForWidth(label->width()) <= label->height() + 1;
        } else {
            // An ellipsis in the text means it was already shortened to fit, so its width no
            // longer matters.
            fits = text.contains(QChar(0x2026)) || metrics.horizontalAdvance(text) <= room;
        }
        if (!fits || pastItsScrollArea(label, root)) note(text, label->width());
    }
    for (QAbstractButton* crumb : root->findChildren<QAbstractButton*>("crumb")) {
        if (!crumb->isVisibleTo(root)) continue;
        const QString text = crumb->text();
        // A crumb 60 wide leaves its text 52 points, plus the same half point of slack as above.
        const double room = crumb->width() - 8 + 0.5; // its padding
        if (!text.contains(QChar(0x2026)) && QFontMetricsF(crumb->font()).horizontalAdvance(text) > room)
            note(text, crumb->width());
    }
    return cut;
}

} // namespace uitest
