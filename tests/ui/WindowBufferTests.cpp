// The window's buffer made before its first paint: the paint that follows keeps it and fills every
// pixel of it, and what is not a shown window is left alone.
#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "ui/windows/WindowBuffer.h"

namespace {

// Paints a pattern that differs in every row and column, so that a part of the buffer the first
// paint skipped shows.
class Pattern : public QWidget {
  public:
    using QWidget::QWidget;
    bool painted = false;

  protected:
    void showEvent(QShowEvent*) override {
        if (isWindow()) ostrilan::ui::WindowBuffer::prepare(*this);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); x += 8)
                p.fillRect(x, y, 8, 1, QColor(x % 256, y % 256, 90));
        painted = true;
    }
};

bool paintedWithin(Pattern& window) {
    QElapsedTimer clock;
    clock.start();
    while (!window.painted && clock.elapsed() < 10'000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return window.painted;
}

TEST(WindowBuffer, FirstPaintFillsThePreparedBuffer) {
    for (const QSize size : {QSize(203, 131), QSize(640, 1)}) {
        SCOPED_TRACE(size.width());
        Pattern window;
        window.resize(size);
        window.show();
        ASSERT_NE(window.backingStore(), nullptr);
        EXPECT_EQ(window.backingStore()->size(), size); // made at show, before any paint
        ASSERT_TRUE(paintedWithin(window));
        QPaintDevice* buffer = window.backingStore()->paintDevice();
        ASSERT_EQ(buffer->devType(), QInternal::Image);
        const QImage shown = static_cast<const QImage*>(buffer)->convertToFormat(QImage::Format_RGB32);
        const QImage drawn = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), drawn.size());
        EXPECT_EQ(shown, drawn);
    }
}

TEST(WindowBuffer, LeavesWhatIsNotAShownWindowAlone) {
    Pattern hidden;
    hidden.resize(50, 40);
    ostrilan::ui::WindowBuffer::prepare(hidden); // never shown: no buffer to make
    EXPECT_EQ(hidden.backingStore(), nullptr);

    Pattern window;
    window.resize(120, 90);
    auto* child = new Pattern(&window);
    child->setGeometry(10, 10, 30, 20);
    window.show();
    ASSERT_TRUE(paintedWithin(window));
    ostrilan::ui::WindowBuffer::prepare(*child); // a child: the window's buffer keeps its size
    EXPECT_EQ(window.backingStore()->size(), QSize(120, 90));
    window.hide();
    ostrilan::ui::WindowBuffer::prepare(window);
    EXPECT_EQ(window.backingStore()->size(), QSize(120, 90));
}

} // namespace
